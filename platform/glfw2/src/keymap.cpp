#include "keymap.h"

#include <GL/glfw.h>

namespace glfw2 {

namespace {

// GLFW 3 key codes (they differ from GLFW 2's for every non-printable key; the two headers
// cannot be included together, so the GLFW 3 side is written as numbers).
struct Pair {
    int glfw3, glfw2;
};
constexpr Pair kSpecial[] = {
    {256, GLFW_KEY_ESC},         {257, GLFW_KEY_ENTER},     {258, GLFW_KEY_TAB},
    {259, GLFW_KEY_BACKSPACE},   {260, GLFW_KEY_INSERT},    {261, GLFW_KEY_DEL},
    {262, GLFW_KEY_RIGHT},       {263, GLFW_KEY_LEFT},      {264, GLFW_KEY_DOWN},
    {265, GLFW_KEY_UP},          {266, GLFW_KEY_PAGEUP},    {267, GLFW_KEY_PAGEDOWN},
    {268, GLFW_KEY_HOME},        {269, GLFW_KEY_END},       {282, GLFW_KEY_KP_NUM_LOCK},
    {330, GLFW_KEY_KP_DECIMAL},  {331, GLFW_KEY_KP_DIVIDE}, {332, GLFW_KEY_KP_MULTIPLY},
    {333, GLFW_KEY_KP_SUBTRACT}, {334, GLFW_KEY_KP_ADD},    {335, GLFW_KEY_KP_ENTER},
    {336, GLFW_KEY_KP_EQUAL},    {340, GLFW_KEY_LSHIFT},    {341, GLFW_KEY_LCTRL},
    {342, GLFW_KEY_LALT},        {344, GLFW_KEY_RSHIFT},    {345, GLFW_KEY_RCTRL},
    {346, GLFW_KEY_RALT},
};
constexpr int kGlfw3F1 = 290, kGlfw3F25 = 314, kGlfw3Kp0 = 320, kGlfw3Kp9 = 329;
constexpr int kGlfw3GraveAccent = 96;

// Windows virtual-key codes of the GLFW 2 special keys.
constexpr Pair kVirtual[] = {
    {0x1B, GLFW_KEY_ESC},
    {0x0D, GLFW_KEY_ENTER},
    {0x09, GLFW_KEY_TAB},
    {0x08, GLFW_KEY_BACKSPACE},
    {0x2D, GLFW_KEY_INSERT},
    {0x2E, GLFW_KEY_DEL},
    {0x27, GLFW_KEY_RIGHT},
    {0x25, GLFW_KEY_LEFT},
    {0x28, GLFW_KEY_DOWN},
    {0x26, GLFW_KEY_UP},
    {0x21, GLFW_KEY_PAGEUP},
    {0x22, GLFW_KEY_PAGEDOWN},
    {0x24, GLFW_KEY_HOME},
    {0x23, GLFW_KEY_END},
    {0x90, GLFW_KEY_KP_NUM_LOCK},
    {0x6E, GLFW_KEY_KP_DECIMAL},
    {0x6F, GLFW_KEY_KP_DIVIDE},
    {0x6A, GLFW_KEY_KP_MULTIPLY},
    {0x6D, GLFW_KEY_KP_SUBTRACT},
    {0x6B, GLFW_KEY_KP_ADD},
    {0x0D, GLFW_KEY_KP_ENTER},
    {0x10, GLFW_KEY_LSHIFT},
    {0x10, GLFW_KEY_RSHIFT},
    {0x11, GLFW_KEY_LCTRL},
    {0x11, GLFW_KEY_RCTRL},
    {0x12, GLFW_KEY_LALT},
    {0x12, GLFW_KEY_RALT},
    {0x20, GLFW_KEY_SPACE},
    {0xBA, ';'},
    {0xBB, '='},
    {0xBC, ','},
    {0xBD, '-'},
    {0xBE, '.'},
    {0xBF, '/'},
    {0xC0, '`'},
    {0xDB, '['},
    {0xDC, '\\'},
    {0xDD, ']'},
    {0xDE, '\''},
};

}  // namespace

int keyFromGlfw3(int k) {
    if (k >= GLFW_KEY_SPACE && k <= kGlfw3GraveAccent) return k;
    if (k >= kGlfw3F1 && k <= kGlfw3F25) return GLFW_KEY_F1 + (k - kGlfw3F1);
    if (k >= kGlfw3Kp0 && k <= kGlfw3Kp9) return GLFW_KEY_KP_0 + (k - kGlfw3Kp0);
    for (const Pair& p : kSpecial)
        if (p.glfw3 == k) return p.glfw2;
    return -1;
}

int virtualKeyFromKey(int k) {
    if ((k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9')) return k;
    if (k >= GLFW_KEY_F1 && k <= GLFW_KEY_F1 + 23) return 0x70 + (k - GLFW_KEY_F1);
    if (k >= GLFW_KEY_KP_0 && k <= GLFW_KEY_KP_9) return 0x60 + (k - GLFW_KEY_KP_0);
    for (const Pair& p : kVirtual)
        if (p.glfw2 == k) return p.glfw3;
    return 0;
}

long mouseLParam(int x, int y) {
    return static_cast<long>((static_cast<unsigned long>(y) & 0xFFFF) << 16 |
                             (static_cast<unsigned long>(x) & 0xFFFF));
}

}  // namespace glfw2
