// consumer MOVIE.swf: plays the movie into a 32 x 32 engine texture through Quorbel and prints
// the colour of the texture's centre ("rgba r g b a"); exit 0 when the movie drew something.
// Built with QBL_SELF_TEXTURE (the second build), the host comes with its texture.
#include <Horde3D.h>
#include <quorbel.h>
#include <win32_host.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<char> movie((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (movie.empty() || !h3dInit()) return 3;
#ifdef QBL_SELF_TEXTURE
    const int texture = qblCreateTexture("movie", 32, 32, nullptr);
    if (!texture) return 4;
#else
    const int texture = qblCreateTexture("movie", 32, 32);
    if (!texture || !qblCreate(texture, 0, 0, 32, 32, nullptr)) return 4;
#endif
    if (!qblLoadFromMemory(texture, movie.data(), static_cast<int>(movie.size()))) return 5;
    for (int i = 0; i < 100; ++i) {
        Win32PumpMessages();
        qblRender();
        const unsigned char* p =
            static_cast<const unsigned char*>(h3dMapResStream(texture, 701, 0, 706, true, false));
        if (!p) return 6;
        const unsigned char* c = p + (16 * 32 + 16) * 4;  // BGRA
        const int r = c[2], g = c[1], b = c[0], a = c[3];
        h3dUnmapResStream(texture);
        if (a != 0) {
            std::printf("rgba %d %d %d %d\n", r, g, b, a);
            qblRemoveTexture(texture);
            h3dRelease();
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 7;
}
