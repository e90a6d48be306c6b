/* minimal MOVIE.swf: the whole life of a movie on an engine texture, in C (it builds as C++ too). Starts the engine headless
   (no window: nothing is drawn on screen, the texture still gets every frame), makes a 64 x 64 texture
   with a player host, loads the movie, answers its calls, plays it for up to two seconds and prints the
   colour of the texture's centre ("rgba R G B A", straight alpha) and of its corner. Exit status 0 when
   the movie drew and called. */
#define _POSIX_C_SOURCE 199309L

#include <Horde3D.h>
#include <quorbel.h>
#ifndef _WIN32
#include <win32_host.h>
#endif

#include <stdio.h>
#include <time.h>

enum { Size = 64, ImageElem = 701, ImgPixelStream = 706 }; /* H3DTexRes's numbers */

static int calls = 0;

/* The movie's ExternalInterface.call and fscommand land here; the answer goes back to the movie. */
static const char* onMovieCall(const char* command, const char* args, void* userData) {
    (void)userData;
    printf("the movie called %s(%s)\n", command, args);
    ++calls;
    return "nice to meet you";
}

static void sleepMs(long ms) {
    struct timespec t = {0, ms * 1000000L};
    nanosleep(&t, NULL);
}

/* Texture pixels are premultiplied BGRA; this prints them with straight alpha. */
static void printPixel(const unsigned char* image, int x, int y) {
    const unsigned char* p = image + ((size_t)y * Size + (size_t)x) * 4;
    const int a = p[3];
    const int r = a ? p[2] * 255 / a : 0, g = a ? p[1] * 255 / a : 0, b = a ? p[0] * 255 / a : 0;
    printf("rgba %d %d %d %d at %d,%d\n", r, g, b, a, x, y);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: minimal MOVIE.swf (a path relative to the current directory)\n");
        return 2;
    }
    if (!h3dInit()) return 3; /* the engine first: the texture is the engine's */
#ifdef QBL_SELF_TEXTURE
    /* The self-texture build makes the host with its texture (and no FlashVars here). */
    const int texture = qblCreateTexture("movie", Size, Size, NULL);
    if (!texture) return 4;
#else
    const int texture = qblCreateTexture("movie", Size, Size);             /* BGRA8 */
    if (!texture || !qblCreate(texture, 0, 0, Size, Size, NULL)) return 4; /* a host over all of it */
#endif
    qblSetCallBack(texture, onMovieCall, NULL);
    if (!qblLoadFromFile(texture, argv[1])) return 5;

    int drawn = 0;
    for (int frame = 0; frame < 100 && !(drawn && calls); ++frame) {
#ifndef _WIN32
        Win32PumpMessages(); /* runs the movie's timers: without it the movie stays on frame 1 */
#endif
        qblRender(); /* every changed movie into its texture */
        const unsigned char* image =
            (const unsigned char*)h3dMapResStream(texture, ImageElem, 0, ImgPixelStream, true, false);
        if (!image) return 6;
        drawn = image[((Size / 2) * Size + Size / 2) * 4 + 3] != 0; /* some alpha in the centre */
        if (drawn && calls) {
            printPixel(image, Size / 2, Size / 2);
            printPixel(image, 0, 0);
        }
        h3dUnmapResStream(texture);
        sleepMs(20);
    }
    qblRemoveTexture(texture); /* the host goes; the texture stays the engine's */
    h3dRelease();
    return drawn && calls ? 0 : 7;
}
