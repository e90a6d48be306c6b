// The h3dut* functions. Apart from the shared message queue they use the public engine API only.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Horde3DUtils.h"
#include "api_guard.h"
#include "messages.h"

using h3d::guarded;

namespace {

// Reads a regular file only: a directory or a pipe is no content, and reading a pipe could block
// forever. A file beyond INT_MAX bytes, more than h3dLoadResource takes, is not read (tooLarge).
bool readFile(const std::string& path, std::vector<char>& data, bool& tooLarge) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return false;
    tooLarge = size > static_cast<std::uintmax_t>(std::numeric_limits<int>::max());
    if (tooLarge) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    tooLarge = data.size() > static_cast<size_t>(std::numeric_limits<int>::max());  // grew meanwhile
    return !in.bad() && !tooLarge;
}

// Names come from scene and material files, which users edit: one that is absolute or climbs out
// with ".." would read outside the content directory.
bool staysInside(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

std::vector<std::string> splitDirs(const char* dirs) {
    std::vector<std::string> out;
    std::stringstream ss(dirs ? dirs : "");
    std::string dir;
    while (std::getline(ss, dir, '|')) out.push_back(dir.empty() ? "." : dir);
    if (out.empty()) out.push_back(".");
    return out;
}

// Frame rate over the last half second, so the number can be read.
struct FpsMeter {
    std::chrono::steady_clock::time_point windowStart = std::chrono::steady_clock::now();
    int frames = 0;
    float fps = 0;
    void tick() {
        ++frames;
        auto now = std::chrono::steady_clock::now();
        float seconds = std::chrono::duration<float>(now - windowStart).count();
        if (seconds >= 0.5f) {
            fps = frames / seconds;
            frames = 0;
            windowStart = now;
        }
    }
};

}  // namespace

extern "C" {

bool h3dutLoadResourcesFromDisk(const char* contentDir) {
    return guarded("h3dutLoadResourcesFromDisk", false, [&]() -> bool {
        const std::vector<std::string> dirs = splitDirs(contentDir);
        bool allFound = true;
        std::vector<char> data;
        // Loading a resource may declare more (a material's shader and textures): ask again until
        // nothing is left unloaded.
        while (H3DRes res = h3dQueryUnloadedResource(0)) {
            const std::string name = h3dGetResName(res);
            bool found = false, tooLarge = false;
            if (!staysInside(name)) {
                h3d::postMessage(h3d::Level::Error,
                                 "Resource name '%s' leads outside the content directory; not loaded",
                                 name.c_str());
            } else {
                for (const std::string& dir : dirs) {
                    std::string path = dir;
                    path.append("/").append(name);
                    found = readFile(path, data, tooLarge);
                    if (found || tooLarge) break;
                }
                if (tooLarge)
                    h3d::postMessage(h3d::Level::Error, "Resource file '%s' is larger than 2 GiB; not loaded",
                                     name.c_str());
                else if (!found)
                    h3d::postMessage(h3d::Level::Error, "Resource file '%s' not found in '%s'", name.c_str(),
                                     contentDir ? contentDir : "");
            }
            if (found) {
                h3dLoadResource(res, data.data(), static_cast<int>(data.size()));
            } else {
                allFound = false;
                h3dLoadResource(res, nullptr, 0);
            }
        }
        return allFound;
    });
}

void h3dutShowText(const char* text, float x, float y, float size, float colR, float colG, float colB,
                   H3DRes fontMaterialRes, int layer) {
    guarded("h3dutShowText", [&] {
        if (!text) return;
        const float cell = 1.0f / 16;
        const float width = size * 0.5f;  // glyph cells are half as wide as high on screen
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
            if (*c != ' ') {
                // The font texture is a 16 x 16 grid of glyph cells in ASCII order, row 0 at the top.
                int column = *c % 16, row = *c / 16;
                float u0 = static_cast<float>(column) * cell, v1 = 1.0f - static_cast<float>(row) * cell;
                float u1 = u0 + cell, v0 = v1 - cell;
                h3dShowOverlay(x, y, u0, v1, x, y + size, u0, v0, x + width, y + size, u1, v0, x + width, y,
                               u1, v1, colR, colG, colB, 1, fontMaterialRes, layer);
            }
            x += width;
        }
    });
}

void h3dutShowFrameStats(H3DRes fontMaterialRes, H3DRes panelMaterialRes, int mode) {
    guarded("h3dutShowFrameStats", [&] {
        static FpsMeter meter;
        meter.tick();
        if (mode <= 0) return;
        const float size = 0.03f;
        std::vector<std::string> lines;
        char line[64];
        // Counters of the frames since the last call.
        const int tris = static_cast<int>(h3dGetStat(H3DStats::TriCount, true));
        const int batches = static_cast<int>(h3dGetStat(H3DStats::BatchCount, true));
        const int lights = static_cast<int>(h3dGetStat(H3DStats::LightPassCount, true));
        std::snprintf(line, sizeof line, "FPS:      %6.1f", meter.fps);
        lines.push_back(line);
        std::snprintf(line, sizeof line, "Frame ms: %6.2f", h3dGetStat(H3DStats::FrameTime, false));
        lines.push_back(line);
        if (mode >= 2) {
            std::snprintf(line, sizeof line, "Tris:     %6d", tris);
            lines.push_back(line);
            std::snprintf(line, sizeof line, "Batches:  %6d", batches);
            lines.push_back(line);
            std::snprintf(line, sizeof line, "Lights:   %6d", lights);
            lines.push_back(line);
        }
        const float left = 0.01f, top = 0.01f;
        const float w = 17 * size * 0.5f + 0.02f, h = lines.size() * size + 0.02f;
        // Panel below the text (layer 0), text above it (layer 1).
        h3dShowOverlay(left, top, 0, 1, left, top + h, 0, 0, left + w, top + h, 1, 0, left + w, top, 1, 1, 0,
                       0, 0, 0.6f, panelMaterialRes, 0);
        for (size_t i = 0; i < lines.size(); ++i)
            h3dutShowText(lines[i].c_str(), left + 0.01f, top + 0.01f + i * size, size, 1, 1, 1,
                          fontMaterialRes, 1);
    });
}

}  // extern "C"
