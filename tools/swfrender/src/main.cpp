// swfrender: plays a movie headless through the player control and writes its frames as PNG
// files, prints its trace output and its calls to the host, or describes it (kUsage says how).
//
// Time is virtual: the Windows layer's clock advances exactly one frame duration per frame, and
// the movie's date is 2001-02-03 04:05:06 at UTC+05:45, so that runs repeat exactly.
#include <ShockwaveFlashObjects.h>
#include <win32_host.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "call_log.h"
#include "core/frame_clock.h"
#include "external_host.h"
#include "headless_container.h"
#include "input_script.h"
#include "movie_info.h"
#include "png_file.h"
#include "swf/movie.h"
#include "text_convert.h"

namespace {

struct Options {
    std::string movie;
    int frames = 1;
    std::string outDir;
    int width = 0, height = 0;
    int quality = 2;
    bool info = false;
    bool trace = false;
    std::string input;
    bool testHost = false;  // answer ExternalInterface calls as the conformance movies expect
    bool logCalls = false;  // [call], [fscommand], [getURL] and [return] lines with the trace
    std::vector<std::pair<std::string, std::string>> calls;  // --call NAME ARG, in order
    std::vector<std::string> answers;                        // --answer NAME=VALUE
    bool help = false, version = false;
};

const char* const kUsage =
    "usage: swfrender MOVIE.swf [--frames N] [--out DIR] [--size WxH] [--quality low|medium|high]\n"
    "                 [--trace] [--log-calls] [--call NAME ARG]... [--answer NAME=VALUE]...\n"
    "                 [--input input.json] [--test-host]\n"
    "       swfrender MOVIE.swf --info\n"
    "       swfrender --help | --version\n";

const char* const kHelp =
    "Plays MOVIE.swf headless in Quorbel's movie player, frame by frame on a virtual clock.\n"
    "\n"
    "  --frames N          play N frames (default 1)\n"
    "  --out DIR           write each frame as DIR/frame-0001.png ... (DIR is made when missing)\n"
    "  --size WxH          player size in pixels (default: the stage's); the stage is fit as showAll\n"
    "  --quality Q         low, medium or high (default)\n"
    "  --trace             print the movie's trace() lines on stdout\n"
    "  --log-calls         print, with the trace, the movie's calls to its host in the independent\n"
    "                      player's lines: [call] NAME(JSON, ...), [fscommand] CMD ARGS,\n"
    "                      [getURL] URL TARGET, and [return] JSON for each --call\n"
    "  --call NAME ARG     after the last frame's scripts, call the movie's ExternalInterface callback\n"
    "                      NAME with the string ARG (repeatable, in order; implies --log-calls)\n"
    "  --answer NAME=VALUE answer the movie's ExternalInterface.call(NAME) with the string VALUE; given\n"
    "                      more than once, successive calls get the answers in order, the last repeats;\n"
    "                      unanswered calls get null (implies --log-calls)\n"
    "  --input FILE        mouse and key events per frame (JSON)\n"
    "  --test-host         answer as the conformance movies' host does\n"
    "  --info              describe the movie: version, ActionScript, whether this player runs it,\n"
    "                      exports, first-frame callbacks, fonts, sounds, bitmaps and tags\n"
    "\n"
    "Warnings (what the player does not support) and the reasons of failures go to stderr.\n"
    "Exit status: 0 done, 1 the movie or an option could not be used.\n";

// 2001-02-03 04:05:06 local time at UTC+05:45, in milliseconds since 1970 UTC.
constexpr double kFixedOffsetMinutes = 5 * 60 + 45;
constexpr double kFixedUtcMs = 981'173'106'000.0 - kFixedOffsetMinutes * 60'000.0;

bool parseArgs(int argc, char** argv, Options& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                error = std::string(what) + " needs a value";
                return nullptr;
            }
            return argv[++i];
        };
        if (a == "--frames") {
            const char* v = next("--frames");
            if (!v) return false;
            char* end = nullptr;
            long n = std::strtol(v, &end, 10);
            if (*end || n < 1 || n > 1000000) {
                error = "--frames wants a number from 1";
                return false;
            }
            o.frames = static_cast<int>(n);
        } else if (a == "--out") {
            const char* v = next("--out");
            if (!v) return false;
            o.outDir = v;
        } else if (a == "--size") {
            const char* v = next("--size");
            if (!v) return false;
            if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2 || o.width < 1 || o.height < 1 ||
                o.width > 16384 || o.height > 16384) {
                error = "--size wants WxH, e.g. 640x480";
                return false;
            }
        } else if (a == "--quality") {
            const char* v = next("--quality");
            if (!v) return false;
            std::string q = v;
            if (q == "low")
                o.quality = 0;
            else if (q == "medium")
                o.quality = 1;
            else if (q == "high")
                o.quality = 2;
            else {
                error = "--quality is low, medium or high";
                return false;
            }
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--log-calls") {
            o.logCalls = true;
        } else if (a == "--call") {
            const char* name = next("--call");
            if (!name) return false;
            const char* arg = next("--call NAME");
            if (!arg) return false;
            o.calls.emplace_back(name, arg);
            o.logCalls = true;
        } else if (a == "--answer") {
            const char* v = next("--answer");
            if (!v) return false;
            if (!std::strchr(v, '=')) {
                error = "--answer wants NAME=VALUE";
                return false;
            }
            o.answers.push_back(v);
            o.logCalls = true;
        } else if (a == "--info") {
            o.info = true;
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--test-host") {
            o.testHost = true;
        } else if (a == "--input") {
            const char* v = next("--input");
            if (!v) return false;
            o.input = v;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else if (o.movie.empty()) {
            o.movie = a;
        } else {
            error = "more than one movie given";
            return false;
        }
    }
    if (o.help || o.version) return true;
    if (o.movie.empty()) {
        error = "no movie given";
        return false;
    }
    if (o.testHost && o.logCalls) {
        error = "--test-host answers the movie itself: no --log-calls, --call or --answer with it";
        return false;
    }
    if (!o.info && !o.trace && !o.logCalls && o.outDir.empty()) {
        error = "nothing to do: give --out DIR, --trace, --log-calls or --info";
        return false;
    }
    return true;
}

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void printTrace(void*, const char* line) {
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
}

std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!GetCurrentDirectoryA(sizeof cwd, cwd)) return path;
    return std::string(cwd) + "/" + path;
}

// The player's debug output: its warnings and the reasons of failures go to stderr as this tool's
// warnings; its trace lines come through the trace sink instead.
void printDiagnostic(LPCSTR text, void*) {
    static const char kPrefix[] = "Quorbel: ";
    const size_t prefix = std::strncmp(text, kPrefix, sizeof kPrefix - 1) == 0 ? sizeof kPrefix - 1 : 0;
    if (std::strncmp(text + prefix, "trace: ", 7) == 0) return;
    std::fprintf(stderr, "swfrender: %s", text + prefix);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "swfrender: %s\n", message.c_str());
    return 1;
}

int run(const Options& o) {
    std::vector<uint8_t> file;
    if (!readFile(o.movie, file)) return fail("cannot read " + o.movie);
    std::string error;
    if (o.info) return swfrender::printMovieInfo(file, std::cout, &error) ? 0 : fail(o.movie + ": " + error);

    std::shared_ptr<const swf::Movie> movie = swf::loadMovie(file.data(), file.size(), &error);
    if (!movie) return fail(o.movie + ": " + error);
    int width = o.width, height = o.height;
    if (!width) {
        width = static_cast<int>(std::lround(movie->header.stage.width() / swf::kTwipsPerPixel));
        height = static_cast<int>(std::lround(movie->header.stage.height() / swf::kTwipsPerPixel));
    }
    if (width < 1 || height < 1 || width > 16384 || height > 16384)
        return fail(o.movie + ": stage size " + std::to_string(width) + "x" + std::to_string(height) +
                    " cannot be drawn; give --size");

    swfrender::InputBatches input;
    if (!o.input.empty()) {
        std::ifstream in(o.input, std::ios::binary);
        if (!in) return fail("cannot read " + o.input);
        std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!swfrender::parseInputScript(json, input, &error)) return fail(o.input + ": " + error);
    }

    if (!o.outDir.empty()) {
        std::error_code made;
        std::filesystem::create_directories(o.outDir, made);
        if (made) return fail("cannot make " + o.outDir + ": " + made.message());
    }
    Win32SetDebugOutputHandler(printDiagnostic, nullptr);
    Win32UseManualClock(0);
    swfrender::HeadlessContainer container(width, height);
    if (!container.create(&error)) return fail(error);
    // With --log-calls the trace lines pass through the log, which folds the navigation entries.
    swfrender::CallLog log([&](const std::string& line) {
        if (o.trace || line.rfind('[', 0) == 0) printTrace(nullptr, line.c_str());
    });
    for (const std::string& a : o.answers) log.addAnswer(a);
    if (o.logCalls) {
        container.harness()->SetTraceSink(
            [](void* log, const char* line) { static_cast<swfrender::CallLog*>(log)->traceLine(line); },
            &log);
        container.harness()->SetNavigationLog(TRUE);
        container.onFlashCall([&](const std::string& request) { return log.answer(request); });
        container.onFSCommand([&](const std::string& c, const std::string& a) { log.fsCommand(c, a); });
    } else if (o.trace) {
        container.harness()->SetTraceSink(printTrace, nullptr);
        container.harness()->SetNavigationLog(TRUE);
    }
    container.harness()->SetQuality(o.quality);
    container.harness()->SetFixedDate(kFixedUtcMs, kFixedOffsetMinutes);

    swfrender::TestHost host(container.flash(), [&](const std::string& line) {
        if (o.trace) printTrace(nullptr, line.c_str());
    });
    if (o.testHost) container.onFlashCall([&](const std::string& request) { return host.answer(request); });

    BSTR path = swfrender::wide(absolutePath(o.movie));
    HRESULT hr = container.flash()->put_Movie(path);
    SysFreeString(path);
    if (hr != S_OK) return fail(o.movie + ": the player refused the movie");

    const double fps = core::FrameClock::sanitizeRate(movie->header.frameRate);
    std::vector<uint8_t> rgba;
    DWORD now = 0;
    for (int i = 1; i <= o.frames; ++i) {
        if (i > 1) {
            DWORD due = static_cast<DWORD>(std::llround((i - 1) * 1000.0 / fps));
            Win32AdvanceClock(due - now);
            now = due;
            Win32PumpMessages();
        }
        if (static_cast<size_t>(i - 1) < input.size()) {
            for (const swfrender::WindowMessage& m : input[i - 1]) {
                LRESULT result = 0;
                container.windowless()->OnWindowMessage(m.message, m.wParam, m.lParam, &result);
            }
        }
        if (i == o.frames) {
            for (const auto& [name, arg] : o.calls) {
                swfrender::WireValue text;
                text.kind = swfrender::WireValue::Kind::String;
                text.text = arg;
                BSTR in = swfrender::wide(swfrender::invokeRequest(name, {text}));
                BSTR out = nullptr;
                const HRESULT called = container.flash()->CallFunction(in, &out);
                log.returned(called == S_OK, out ? swfrender::narrow(out) : "");
                SysFreeString(in);
                SysFreeString(out);
            }
        }
        if (!o.outDir.empty()) {
            if (!container.draw(rgba)) return fail("the player could not draw frame " + std::to_string(i));
            char name[32];
            std::snprintf(name, sizeof name, "/frame-%04d.png", i);
            if (!swfrender::writePng(o.outDir + name, width, height, rgba, &error)) return fail(error);
        }
        if (container.quitRequested()) break;
        if (o.testHost && i == 1) host.callMovie();
    }
    log.flush();
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string error;
    if (!parseArgs(argc, argv, o, error)) {
        std::fprintf(stderr, "swfrender: %s\n%s", error.c_str(), kUsage);
        return 1;
    }
    if (o.help) {
        std::printf("%s\n%s", kUsage, kHelp);
        return 0;
    }
    if (o.version) {
        std::printf("swfrender %s (Quorbel)\n", QBL_VERSION);
        return 0;
    }
    try {
        return run(o);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
