/* The GLFW 2 interface (the subset this project's programs use), over GLFW 3.
 *
 * Implemented: one window with an OpenGL context (glfwOpenWindow with bit depths, windowed or
 * full-screen), title, swap interval, buffer swap with automatic event polling, the window-close,
 * key, mouse-position and mouse-button callbacks, cursor capture (GLFW_MOUSE_CURSOR), the desktop
 * video mode, the timer and sleep.
 * Behaviour kept from GLFW 2: callbacks run inside glfwSwapBuffers (or glfwPollEvents); key codes
 * are GLFW 2's (letters as upper-case characters, GLFW_KEY_ESC 257, F1 258 ...); codes from 320 on
 * are never reported; the mouse-position callback is called once when installed; a close callback
 * returning 0 keeps the window open; a disabled cursor gives unbounded positions.
 * Not supported: threads, joysticks, images and textures, video mode lists, window size/refresh
 * callbacks, the character and wheel callbacks.
 * On this platform the window is also a window of the Windows layer (visible, with the program's
 * instance handle), whose queued messages and timers glfwSwapBuffers pumps; GLFW's mouse and key
 * events reach it as WM_MOUSEMOVE, WM_?BUTTONDOWN/UP, WM_KEYDOWN/UP and WM_CHAR messages.
 * Nothing here allocates for the caller; the window and context belong to the layer. */
#ifndef QBL_GLFW2_GLFW_H
#define QBL_GLFW2_GLFW_H

#ifdef __cplusplus
extern "C" {
#endif

#define GLFWCALL

#define GLFW_VERSION_MAJOR 2
#define GLFW_VERSION_MINOR 7
#define GLFW_VERSION_REVISION 0

#define GLFW_RELEASE 0
#define GLFW_PRESS 1

/* Keys: printable keys are their (upper-case) characters, special keys start at 256. */
#define GLFW_KEY_UNKNOWN (-1)
#define GLFW_KEY_SPACE 32
#define GLFW_KEY_SPECIAL 256
#define GLFW_KEY_ESC (GLFW_KEY_SPECIAL + 1)
#define GLFW_KEY_F1 (GLFW_KEY_SPECIAL + 2)
#define GLFW_KEY_F2 (GLFW_KEY_SPECIAL + 3)
#define GLFW_KEY_F3 (GLFW_KEY_SPECIAL + 4)
#define GLFW_KEY_F4 (GLFW_KEY_SPECIAL + 5)
#define GLFW_KEY_F5 (GLFW_KEY_SPECIAL + 6)
#define GLFW_KEY_F6 (GLFW_KEY_SPECIAL + 7)
#define GLFW_KEY_F7 (GLFW_KEY_SPECIAL + 8)
#define GLFW_KEY_F8 (GLFW_KEY_SPECIAL + 9)
#define GLFW_KEY_F9 (GLFW_KEY_SPECIAL + 10)
#define GLFW_KEY_F10 (GLFW_KEY_SPECIAL + 11)
#define GLFW_KEY_F11 (GLFW_KEY_SPECIAL + 12)
#define GLFW_KEY_F12 (GLFW_KEY_SPECIAL + 13)
#define GLFW_KEY_F13 (GLFW_KEY_SPECIAL + 14)
#define GLFW_KEY_F14 (GLFW_KEY_SPECIAL + 15)
#define GLFW_KEY_F15 (GLFW_KEY_SPECIAL + 16)
#define GLFW_KEY_F16 (GLFW_KEY_SPECIAL + 17)
#define GLFW_KEY_F17 (GLFW_KEY_SPECIAL + 18)
#define GLFW_KEY_F18 (GLFW_KEY_SPECIAL + 19)
#define GLFW_KEY_F19 (GLFW_KEY_SPECIAL + 20)
#define GLFW_KEY_F20 (GLFW_KEY_SPECIAL + 21)
#define GLFW_KEY_F21 (GLFW_KEY_SPECIAL + 22)
#define GLFW_KEY_F22 (GLFW_KEY_SPECIAL + 23)
#define GLFW_KEY_F23 (GLFW_KEY_SPECIAL + 24)
#define GLFW_KEY_F24 (GLFW_KEY_SPECIAL + 25)
#define GLFW_KEY_F25 (GLFW_KEY_SPECIAL + 26)
#define GLFW_KEY_UP (GLFW_KEY_SPECIAL + 27)
#define GLFW_KEY_DOWN (GLFW_KEY_SPECIAL + 28)
#define GLFW_KEY_LEFT (GLFW_KEY_SPECIAL + 29)
#define GLFW_KEY_RIGHT (GLFW_KEY_SPECIAL + 30)
#define GLFW_KEY_LSHIFT (GLFW_KEY_SPECIAL + 31)
#define GLFW_KEY_RSHIFT (GLFW_KEY_SPECIAL + 32)
#define GLFW_KEY_LCTRL (GLFW_KEY_SPECIAL + 33)
#define GLFW_KEY_RCTRL (GLFW_KEY_SPECIAL + 34)
#define GLFW_KEY_LALT (GLFW_KEY_SPECIAL + 35)
#define GLFW_KEY_RALT (GLFW_KEY_SPECIAL + 36)
#define GLFW_KEY_TAB (GLFW_KEY_SPECIAL + 37)
#define GLFW_KEY_ENTER (GLFW_KEY_SPECIAL + 38)
#define GLFW_KEY_BACKSPACE (GLFW_KEY_SPECIAL + 39)
#define GLFW_KEY_INSERT (GLFW_KEY_SPECIAL + 40)
#define GLFW_KEY_DEL (GLFW_KEY_SPECIAL + 41)
#define GLFW_KEY_PAGEUP (GLFW_KEY_SPECIAL + 42)
#define GLFW_KEY_PAGEDOWN (GLFW_KEY_SPECIAL + 43)
#define GLFW_KEY_HOME (GLFW_KEY_SPECIAL + 44)
#define GLFW_KEY_END (GLFW_KEY_SPECIAL + 45)
#define GLFW_KEY_KP_0 (GLFW_KEY_SPECIAL + 46)
#define GLFW_KEY_KP_1 (GLFW_KEY_SPECIAL + 47)
#define GLFW_KEY_KP_2 (GLFW_KEY_SPECIAL + 48)
#define GLFW_KEY_KP_3 (GLFW_KEY_SPECIAL + 49)
#define GLFW_KEY_KP_4 (GLFW_KEY_SPECIAL + 50)
#define GLFW_KEY_KP_5 (GLFW_KEY_SPECIAL + 51)
#define GLFW_KEY_KP_6 (GLFW_KEY_SPECIAL + 52)
#define GLFW_KEY_KP_7 (GLFW_KEY_SPECIAL + 53)
#define GLFW_KEY_KP_8 (GLFW_KEY_SPECIAL + 54)
#define GLFW_KEY_KP_9 (GLFW_KEY_SPECIAL + 55)
#define GLFW_KEY_KP_DIVIDE (GLFW_KEY_SPECIAL + 56)
#define GLFW_KEY_KP_MULTIPLY (GLFW_KEY_SPECIAL + 57)
#define GLFW_KEY_KP_SUBTRACT (GLFW_KEY_SPECIAL + 58)
#define GLFW_KEY_KP_ADD (GLFW_KEY_SPECIAL + 59)
#define GLFW_KEY_KP_DECIMAL (GLFW_KEY_SPECIAL + 60)
#define GLFW_KEY_KP_EQUAL (GLFW_KEY_SPECIAL + 61)
#define GLFW_KEY_KP_ENTER (GLFW_KEY_SPECIAL + 62)
#define GLFW_KEY_KP_NUM_LOCK (GLFW_KEY_SPECIAL + 63)
#define GLFW_KEY_LAST GLFW_KEY_KP_NUM_LOCK

#define GLFW_MOUSE_BUTTON_1 0
#define GLFW_MOUSE_BUTTON_2 1
#define GLFW_MOUSE_BUTTON_3 2
#define GLFW_MOUSE_BUTTON_4 3
#define GLFW_MOUSE_BUTTON_5 4
#define GLFW_MOUSE_BUTTON_6 5
#define GLFW_MOUSE_BUTTON_7 6
#define GLFW_MOUSE_BUTTON_8 7
#define GLFW_MOUSE_BUTTON_LAST GLFW_MOUSE_BUTTON_8
#define GLFW_MOUSE_BUTTON_LEFT GLFW_MOUSE_BUTTON_1
#define GLFW_MOUSE_BUTTON_RIGHT GLFW_MOUSE_BUTTON_2
#define GLFW_MOUSE_BUTTON_MIDDLE GLFW_MOUSE_BUTTON_3

/* glfwOpenWindow modes */
#define GLFW_WINDOW 0x00010001
#define GLFW_FULLSCREEN 0x00010002

/* glfwEnable / glfwDisable */
#define GLFW_MOUSE_CURSOR 0x00030001

typedef struct {
    int Width, Height;
    int RedBits, BlueBits, GreenBits;
} GLFWvidmode;

typedef int(GLFWCALL* GLFWwindowclosefun)(void);
typedef void(GLFWCALL* GLFWkeyfun)(int key, int action);
typedef void(GLFWCALL* GLFWmouseposfun)(int x, int y);
typedef void(GLFWCALL* GLFWmousebuttonfun)(int button, int action);

/* GL_TRUE (1) on success, GL_FALSE (0) when GLFW 3 cannot start (no display). */
int GLFWCALL glfwInit(void);
/* Closes the window if open and ends GLFW. */
void GLFWCALL glfwTerminate(void);

/* Opens the one window with its context made current; 0 when one is already open or it cannot
 * be created. Bits of 0 mean "the default". mode: GLFW_WINDOW or GLFW_FULLSCREEN (the primary
 * monitor; the cursor starts disabled there, as after glfwDisable(GLFW_MOUSE_CURSOR)). */
int GLFWCALL glfwOpenWindow(int width, int height, int redbits, int greenbits, int bluebits, int alphabits,
                            int depthbits, int stencilbits, int mode);
/* Closes the window; events of it not yet delivered are dropped. The cursor shows again. */
void GLFWCALL glfwCloseWindow(void);
void GLFWCALL glfwSetWindowTitle(const char* title);
void GLFWCALL glfwSwapInterval(int interval);
/* Delivers pending events to the callbacks, pumps the Windows layer's messages and timers,
 * then shows the frame. */
void GLFWCALL glfwSwapBuffers(void);
/* The event delivery of glfwSwapBuffers alone. */
void GLFWCALL glfwPollEvents(void);

void GLFWCALL glfwSetWindowCloseCallback(GLFWwindowclosefun cbfun);
void GLFWCALL glfwSetKeyCallback(GLFWkeyfun cbfun);
/* Calls cbfun at once with the current position (when a window is open). */
void GLFWCALL glfwSetMousePosCallback(GLFWmouseposfun cbfun);
void GLFWCALL glfwSetMouseButtonCallback(GLFWmousebuttonfun cbfun);
void GLFWCALL glfwGetMousePos(int* xpos, int* ypos);

void GLFWCALL glfwEnable(int token);
void GLFWCALL glfwDisable(int token);

void GLFWCALL glfwGetDesktopMode(GLFWvidmode* mode);
/* Seconds since glfwInit. */
double GLFWCALL glfwGetTime(void);
void GLFWCALL glfwSleep(double time);

#ifdef __cplusplus
}
#endif

#endif
