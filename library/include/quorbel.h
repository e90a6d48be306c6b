// Quorbel: SWF movies as engine textures, behind a flat C interface (C and C++).
//
// Quick start (example/minimal/minimal.c is this, whole):
//
//     h3dInit();                                          // 1. the engine first: textures live there
//     int tex = qblCreateTexture("movie", 512, 512);      // 2. a BGRA8 texture of the engine ...
//     qblCreate(tex, 0, 0, 512, 512, NULL);               //    ... and a player host drawing into it
//     qblSetCallBack(tex, onCall, NULL);                  // 3. optional: the movie's calls to you
//     qblLoadFromFile(tex, "menu.swf");                   // 4. relative to the current directory
//     for (;;) {                                          // 5. once a frame:
//         Win32PumpMessages();                            //    the movies' timers (see "The pump")
//         qblRender();                                    //    changed movies into their textures
//         ... h3dRender(camera); h3dFinalizeFrame(); or read the pixels with h3dMapResStream ...
//     }
//     qblRemoveTexture(tex);                              // 6. the host goes, the texture stays
//     h3dRelease();
//
// Link Quorbel::Quorbel (CMake) or `pkg-config --cflags --libs quorbel`: that brings the engine and the
// Windows layer with it. Headers: quorbel.h, Horde3D.h (the engine) and, off Windows, win32_host.h (the
// pump and the handlers of the Windows layer).
//
// The pump. A movie advances on the Windows layer's timers, which fire only while the thread's messages
// are pumped. On Windows the application's message loop does it; elsewhere call Win32PumpMessages() once
// a frame (the GLFW 2 layer's glfwSwapBuffers already does). Without it every call still returns 1 but
// the movie stays on its first frame.
//
// The pixels. The texture is BGRA8: four bytes a pixel in the order B, G, R, A, rows from the top of the
// movie down (stream row 0 is the movie's top line; the self-texture build writes them bottom line
// first). Colours are premultiplied by alpha. The movie plays in window mode "transparent": its
// background colour is not painted, so wherever the movie draws nothing the rectangle is 0, 0, 0, 0, and
// half-covered pixels keep half their alpha. The stage is scaled to the rectangle keeping its aspect
// ("showAll", centred). Pixels outside the host's rectangle are never written.
//
// Diagnostics. The player writes the movie's trace() output, what it does not support (naming the tag,
// class, method or feature) and the reason behind each failure (what failed, with the file name) to the
// Windows layer's debug output, OutputDebugStringA, one line each, "Quorbel: trace: ...",
// "Quorbel: warning: ..." or "Quorbel: error: ...". By default those lines go to stderr when the
// environment variable QUORBEL_DEBUG_OUTPUT is set (to anything but 0); an application takes them with
// Win32SetDebugOutputHandler (win32_host.h) off Windows, or with a debugger on Windows.
//
// Every per-movie function takes the engine texture handle that the movie renders into; one player host
// (an embedded movie control with its drawing surface) lives per texture, from qblCreate until
// qblRemoveTexture. All functions run on the application thread that created the hosts; the library
// starts no threads and takes no locks.
//
// Ownership: the application owns its engine textures (the library never removes one, except in the
// self-texture build) and every text or buffer it passes in (the library copies what it needs before it
// returns). Texts the library returns stay the library's. Strings are zero-terminated, in the ANSI code
// page (Windows-1252).
//
// A "texture without a host" is a texture on which qblCreate never ran, or whose host was removed: every
// per-movie function returns its failure value there (0, or null where noted) and changes nothing. A host
// that could not create its movie control is inert: qblGetQuorbel finds it, qblSetCallBack stores the
// callback (which is never called), qblCallFunction answers an empty text, and every other per-movie
// function returns 0 and does nothing.
//
// A movie cannot take the application down: each player stops a movie's scripts (keeping its last
// picture, with a line in its trace log) when they nest deeper than 256 calls or the movie's
// ScriptLimits, run longer than 15 s in one frame (or the movie's ScriptLimits timeout), or hold more
// than the movie's memory budget: 256 MiB by default, or the whole number of MiB that the environment
// variable QUORBEL_MOVIE_MEMORY_MB holds when the host is created. Bitmaps past 8191 pixels a side,
// 16,777,215 pixels or the budget are not shown; files that are not regular files are never opened.
//
// Failing calls into the movie control are shown as an error report (a message box "ERROR: <hresult>
// line:<site>" captioned "Quorbel ERROR") and the operation goes on.
//
// Second build (libQuorbelSelfTexture): define QBL_SELF_TEXTURE before including this header (the CMake
// target QuorbelSelfTexture does it for its users). qblCreateTexture then creates the host as well and
// owns the texture; qblCreate, qblPlay and qblStop do not exist.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <win32_types.h>
#endif

#ifdef __cplusplus
class Quorbel;
extern "C" {
#else
typedef struct Quorbel Quorbel;
#endif

#if defined(__GNUC__)
#define QBL_API __attribute__((visibility("default")))
#else
#define QBL_API
#endif

// The movie's calls to the application (FlashCall: function name and its one string argument;
// FSCommand: command and argument text). Both texts are the library's and valid only during the call
// (at most 255 characters each). userData is the value given to qblSetCallBack. For a FlashCall the
// result goes back to the movie as a string (null: an empty string); it must stay valid until the
// callback has returned and is never freed by the library. The result of an FSCommand is ignored.
typedef const char* (*CallBackFunc)(const char* command, const char* args, void* userData);

#ifndef QBL_SELF_TEXTURE
// Creates an engine texture (BGRA8, dynamic, no mipmaps) named name, width x height pixels, and returns
// the engine's handle (0 when the engine refuses). Creates no host: call qblCreate on it.
QBL_API int qblCreateTexture(const char* name, int width, int height);

// Creates the player host of texture: the movie lands in the rectangle (left, top, right, bottom) of the
// texture's base image, right and bottom exclusive; pixels outside it keep their value. flashVars (may be
// null) is the movie's FlashVars text. A host already on texture is destroyed first. Returns 0 when
// texture is 0 (or when memory runs out or the control throws while it is set up; then the texture has
// no host), else 1, also when the control could not be created (the host is then inert; the error report
// says why). Each upload writes only the part of the rectangle that lies inside the texture's base image
// as it is then (the engine may have reloaded it at another size); a side longer than any 32-bit integer
// makes the rectangle empty.
QBL_API int qblCreate(int texture, int left, int top, int right, int bottom, const char* flashVars);
#else
// Creates an engine texture named name, width x height pixels, with a host covering all of it (flashVars
// as for the first build's qblCreate) and returns the texture's handle; 0 when the engine refused the
// texture (no host is left then). The host owns the texture: qblRemoveTexture removes it from the engine.
QBL_API int qblCreateTexture(const char* name, int width, int height, const char* flashVars);
#endif

// The host of texture, or null when it has none. Opaque: only for asking whether a movie is live.
QBL_API Quorbel* qblGetQuorbel(int texture);

// Destroys the host of texture. Returns 1 when there was one, else 0. The texture stays (and keeps its
// last picture) in the first build; the self-texture build removes it from the engine. Called from one
// of that host's own callbacks, the destruction waits until the library leaves the host's call.
QBL_API int qblRemoveTexture(int texture);

// Once a frame: every host whose movie changed since the last call draws it and copies it into its
// texture rectangle, in ascending texture order. Always returns 1.
QBL_API int qblRender(void);

// Loads the movie at "<current directory>\<path>" (the directory is prefixed even to absolute paths).
// Returns 1 when the control accepted the path, else 0 (also when the current directory is longer than
// 259 characters). path stays the caller's; null counts as empty.
QBL_API int qblLoadFromFile(int texture, const char* path);

// Loads a movie from size bytes at data (copied before the call returns). Returns 1 when the control
// loaded the stream, else 0; a negative size, or null data with a positive size, returns 0 at once.
QBL_API int qblLoadFromMemory(int texture, const void* data, int size);

#ifndef QBL_SELF_TEXTURE
// Start and stop playback. Return 1 when the control answered S_OK, else 0.
QBL_API int qblPlay(int texture);
QBL_API int qblStop(int texture);
#endif

// Mouse input in surface pixels (origin at the top-left of the movie's rectangle). Each returns 1 when the
// control handled the message with result 0, else 0. qblSendMouseDown returns 0 without sending when the
// button is already down, qblSendMouseUp when it is not (the self-texture build sends either way).
QBL_API int qblSendMouseMove(int texture, int x, int y);
QBL_API int qblSendMouseDown(int texture);
QBL_API int qblSendMouseUp(int texture);

// Hands one window message to the movie unchanged and returns the control's message result (0 for a
// texture without a host).
QBL_API LRESULT qblSendMessage(int texture, UINT message, WPARAM wParam, LPARAM lParam);

// Subclasses window so that each of its messages reaches the movie first and the window's previous
// procedure second (whose result the window returns). The window's user-data slot is taken over while
// the host lives; both are given back when the host is destroyed. Returns 1 (also when the window is
// not valid or already forwards to a host, which is then left as it is); 0 for a texture without a host.
QBL_API int qblForwardWindowEvents(int texture, HWND window);

// The first visible top-level window of the program's own module, or null.
QBL_API HWND qblGetAppWindow(void);

// Sets the movie variable name to value (null counts as empty). Returns 1 when the control accepted it.
QBL_API int qblSetVariable(int texture, const char* name, const char* value);

// Calls the function name that the movie made callable, with one string argument (texts not escaped;
// null counts as empty), and returns the movie's answer: the text inside the reply element. The text is
// the host's and stays valid until the next qblCallFunction on the same texture or until its host is
// removed. Returns an empty text when the movie rejected the call or answered no element with content;
// null for a texture without a host.
QBL_API const char* qblCallFunction(int texture, const char* name, const char* argument);

// Sets the callback for the movie's calls and its userData (both replaced, also by a null callBack, which
// switches the calls off). Returns 1 when callBack is not null, else 0 (also for a texture without host).
QBL_API int qblSetCallBack(int texture, CallBackFunc callBack, void* userData);

#ifdef __cplusplus
}  // extern "C"
#endif
