#include "keymap.h"

#include <GL/glfw.h>
#include <gtest/gtest.h>

using namespace glfw2;

TEST(KeyMap, Glfw3KeysBecomeGlfw2Codes) {
    // GLFW 3 code -> GLFW 2 code, -1 = not reported.
    struct Case {
        int glfw3, glfw2;
    } cases[] = {
        {65, 'A'},
        {90, 'Z'},
        {48, '0'},
        {32, GLFW_KEY_SPACE},
        {96, '`'},
        {256, 257},  // escape
        {290, 258},  // F1
        {292, 260},  // F3
        {314, 282},  // F25
        {340, 287},  // left shift
        {344, 288},  // right shift
        {262, GLFW_KEY_RIGHT},
        {265, GLFW_KEY_UP},
        {257, GLFW_KEY_ENTER},
        {320, GLFW_KEY_KP_0},
        {335, 318},  // keypad enter
        {282, 319},  // num lock: the last code reported
        {280, -1},   // caps lock would be 320: never reported
        {284, -1},
        {343, -1},
        {348, -1},  // pause, super, menu: above 319 in GLFW 2
        {161, -1},
        {-1, -1},
        {283, -1},  // world key, unknown, print screen
    };
    for (const Case& c : cases) EXPECT_EQ(keyFromGlfw3(c.glfw3), c.glfw2) << "GLFW 3 key " << c.glfw3;
    for (int k = -1; k < 400; ++k) EXPECT_LT(keyFromGlfw3(k), 320) << k;
}

TEST(KeyMap, VirtualKeysOfWindowsMessages) {
    struct Case {
        int glfw2, vk;
    } cases[] = {
        {'W', 'W'},
        {'7', '7'},
        {GLFW_KEY_ESC, 0x1B},
        {GLFW_KEY_F1, 0x70},
        {GLFW_KEY_F9, 0x78},
        {GLFW_KEY_LSHIFT, 0x10},
        {GLFW_KEY_RSHIFT, 0x10},
        {GLFW_KEY_LEFT, 0x25},
        {GLFW_KEY_KP_5, 0x65},
        {GLFW_KEY_ENTER, 0x0D},
        {GLFW_KEY_SPACE, 0x20},
        {';', 0xBA},
        {GLFW_KEY_F25, 0},  // Windows has no F25
    };
    for (const Case& c : cases) EXPECT_EQ(virtualKeyFromKey(c.glfw2), c.vk) << "GLFW 2 key " << c.glfw2;
}

TEST(KeyMap, MouseLParamKeepsSixteenBitsEach) {
    EXPECT_EQ(mouseLParam(10, 20), 0x0014000AL);
    EXPECT_EQ(mouseLParam(-1, 2), 0x0002FFFFL);
    EXPECT_EQ(mouseLParam(70000, -2), static_cast<long>(0xFFFE1170UL));
}
