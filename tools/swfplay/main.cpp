// swfplay MOVIE.swf: watches a movie in a window, through the library and the engine as an application
// does. The window has the movie's size; mouse and keys go to the movie; the debug output (trace lines,
// warnings, the reasons of failures) goes to the terminal; the movie is loaded again when its file
// changes; ExternalInterface calls are printed and answered from --answer NAME=VALUE.
//
// The engine runs headless and the window shows the texture's pixels with glDrawPixels: the viewer's
// scene and content are not needed.
#include <GL/gl.h>
#include <GL/glfw.h>
#include <Horde3D.h>
#include <quorbel.h>
#include <sys/stat.h>
#include <win32_host.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "swf/movie.h"

namespace {

const char kUsage[] =
    "usage: swfplay MOVIE.swf [--answer NAME=VALUE]... [--frames N]\n"
    "  plays MOVIE.swf (a path relative to the current directory) in a window of its size;\n"
    "  --answer answers the movie's ExternalInterface.call(NAME, ...) with VALUE;\n"
    "  --frames N closes the window after N frames (for scripts).\n"
    "  Trace lines, warnings and errors are printed on stderr; the movie reloads when its file changes.\n";

enum { ImageElem = 701, ImgPixelStream = 706 };

int gTexture = 0;
bool gRunning = true;
std::map<std::string, std::string> gAnswers;

void GLFWCALL onMousePos(int x, int y) { qblSendMouseMove(gTexture, x, y); }
void GLFWCALL onMouseButton(int, int action) {
    if (action == GLFW_PRESS)
        qblSendMouseDown(gTexture);
    else
        qblSendMouseUp(gTexture);
}
// Printable keys as the letter's virtual key (GLFW 2 gives capitals), the rest left out.
void GLFWCALL onKey(int key, int action) {
    if (key < 32 || key > 126) return;
    qblSendMessage(gTexture, action == GLFW_PRESS ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(key), 0);
    if (action == GLFW_PRESS) qblSendMessage(gTexture, WM_CHAR, static_cast<WPARAM>(key), 0);
}
int GLFWCALL onClose() {
    gRunning = false;
    return 0;
}

const char* onMovieCall(const char* command, const char* args, void*) {
    std::printf("[call] %s(%s)\n", command, args);
    std::fflush(stdout);
    auto it = gAnswers.find(command);
    return it == gAnswers.end() ? nullptr : it->second.c_str();
}

void printDebugOutput(LPCSTR text, void*) { std::fputs(text, stderr); }

long long modified(const char* path) {
    struct stat info = {};
    return stat(path, &info) == 0
               ? static_cast<long long>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec
               : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    long frames = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (!std::strcmp(argv[i], "--answer") && i + 1 < argc && std::strchr(argv[i + 1], '=')) {
            const std::string a = argv[++i];
            gAnswers[a.substr(0, a.find('='))] = a.substr(a.find('=') + 1);
        } else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
        } else if (argv[i][0] != '-' && !path) {
            path = argv[i];
        } else {
            std::fprintf(stderr, "swfplay: bad argument %s\n%s", argv[i], kUsage);
            return 1;
        }
    }
    if (!path) {
        std::fprintf(stderr, "%s", kUsage);
        return 1;
    }
    // The stage size, from the file's header.
    FILE* file = std::fopen(path, "rb");
    std::string bytes;
    if (file) {
        char buffer[65536];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
        std::fclose(file);
    }
    std::string error;
    auto movie = swf::loadMovie(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
    if (!movie) {
        std::fprintf(stderr, "swfplay: %s: %s\n", path, file ? error.c_str() : "cannot be read");
        return 1;
    }
    const int width = std::max(1, std::min(4096, static_cast<int>(movie->header.stage.width() / 20)));
    const int height = std::max(1, std::min(4096, static_cast<int>(movie->header.stage.height() / 20)));

    Win32SetDebugOutputHandler(printDebugOutput, nullptr);
    if (!h3dInit()) return 1;  // headless: the window shows the texture itself
    if (!glfwInit() || !glfwOpenWindow(width, height, 8, 8, 8, 8, 0, 0, GLFW_WINDOW)) {
        std::fprintf(stderr, "swfplay: no window\n");
        h3dRelease();
        return 1;
    }
    glfwSetWindowTitle((std::string("swfplay ") + path).c_str());
    gTexture = qblCreateTexture("swfplay", width, height);
    qblCreate(gTexture, 0, 0, width, height, nullptr);
    qblSetCallBack(gTexture, onMovieCall, nullptr);
    qblLoadFromFile(gTexture, path);
    glfwSetWindowCloseCallback(onClose);
    glfwSetMousePosCallback(onMousePos);
    glfwSetMouseButtonCallback(onMouseButton);
    glfwSetKeyCallback(onKey);

    long long loaded = modified(path);
    for (long frame = 0; gRunning && frame != frames; ++frame) {
        qblRender();
        if (const void* pixels = h3dMapResStream(gTexture, ImageElem, 0, ImgPixelStream, true, false)) {
            // Rows top first, premultiplied: drawn bottom-up with the pixel zoom flipping them.
            glClearColor(0.5f, 0.5f, 0.5f, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glRasterPos2f(-1, 1);
            glPixelZoom(1, -1);
            glDrawPixels(width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
            h3dUnmapResStream(gTexture);
        }
        glfwSwapBuffers();  // also pumps the Windows layer's messages: the movie's timers
        glfwSleep(0.01);
        if (frame % 50 == 0 && modified(path) != loaded) {
            loaded = modified(path);
            std::fprintf(stderr, "swfplay: %s changed, loading it again\n", path);
            qblLoadFromFile(gTexture, path);
        }
    }
    qblRemoveTexture(gTexture);
    h3dRelease();
    glfwTerminate();
    return 0;
}
