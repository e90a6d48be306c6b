/*
 * Checks the viewer's input and display arithmetic with plain values, so no window or engine is
 * needed. The camera tests build a start state, apply moves or turns to it in place and compare
 * the result with hand-worked numbers. Most other tests walk a table of inputs and expected
 * outputs, streaming the input into each failure message so that the failing row can be
 * identified.
 */
#include "viewer_math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace viewer;

namespace {

// Held keys as the flag array that moveCamera reads: all start false, then the listed codes are
// set. Codes index the array unchecked, so each must lie in 0 to kKeyCount - 1.
struct Keys {
    bool down[kKeyCount] = {};
    Keys(std::initializer_list<int> held) {
        for (int k : held) down[k] = true;
    }
};

float distance(const Camera& a, const Camera& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace

TEST(Movement, DirectionsAndSpeeds) {
    // 5 units/s at 10 fps: 0.5 per frame, 2.5 with the left Shift.
    struct Case {
        const char* what;
        std::initializer_list<int> keys;
        float yaw, pitch;
        float dx, dy, dz;
    } cases[] = {
        {"W looks down -Z", {'W'}, 0, 0, 0, 0, -0.5f},
        {"S backs along +Z", {'S'}, 0, 0, 0, 0, 0.5f},
        {"A strafes to -X", {'A'}, 0, 0, -0.5f, 0, 0},
        {"D strafes to +X", {'D'}, 0, 0, 0.5f, 0, 0},
        {"W with yaw 90 goes -X", {'W'}, 90, 0, -0.5f, 0, 0},
        {"W pitched up 90 climbs", {'W'}, 0, 90, 0, 0.5f, 0},
        {"left Shift is five times as fast", {'W', kKeyLeftShift}, 0, 0, 0, 0, -2.5f},
        {"right Shift is not", {'W', 288}, 0, 0, 0, 0, -0.5f},
        {"W and S cancel", {'W', 'S'}, 30, 20, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Camera takes pitch before yaw, while the table rows give yaw first. The nonzero start
        // position shows that movement is added to the old coordinates.
        Camera cam{1, 2, 3, c.pitch, c.yaw};
        const Keys k(c.keys);
        moveCamera(cam, k.down, 5.0f, 10.0f);
        // A tolerance is needed because the sine and cosine of a float 90 degrees are not exactly
        // 0 and 1. The angles below must come back untouched, so they are compared exactly.
        EXPECT_NEAR(cam.x - 1, c.dx, 1e-5f) << c.what;
        EXPECT_NEAR(cam.y - 2, c.dy, 1e-5f) << c.what;
        EXPECT_NEAR(cam.z - 3, c.dz, 1e-5f) << c.what;
        EXPECT_EQ(cam.pitch, c.pitch) << c.what;
        EXPECT_EQ(cam.yaw, c.yaw) << c.what;
    }
}

TEST(Movement, DiagonalIsSqrtTwoFasterAndSpeedFollowsTheFrameRate) {
    const Camera start{0, 0, 0, -6.2f, floatFromBits(0xC2AD6665u)};
    Camera diagonal = start, single = start;
    const Keys wa({'W', 'A'}), w({'W'});
    moveCamera(diagonal, wa.down, 5.0f, 30.0f);
    moveCamera(single, w.down, 5.0f, 30.0f);
    // Forward and strafe steps are perpendicular and simply added: 5 / 30 = 0.167 each gives 0.236
    // together.
    EXPECT_NEAR(distance(diagonal, start) / distance(single, start), std::sqrt(2.0f), 1e-3f);
    // One second at 60 fps covers what one second at 30 does.
    Camera at60 = start, at30 = start;
    for (int i = 0; i < 60; ++i) moveCamera(at60, w.down, 5.0f, 60.0f);
    for (int i = 0; i < 30; ++i) moveCamera(at30, w.down, 5.0f, 30.0f);
    EXPECT_NEAR(distance(at60, start), 5.0f, 1e-3f);
    EXPECT_NEAR(distance(at60, at30), 0.0f, 1e-3f);
}

TEST(Turning, PitchStopsAtNinetyYawNeverStops) {
    Camera cam{0, 0, 0, 0, 0};
    turnCamera(cam, 10, 0);
    EXPECT_FLOAT_EQ(cam.yaw, -3.0f);  // 0.3 degrees per pixel, right turns negative
    turnCamera(cam, 0, 200);
    EXPECT_FLOAT_EQ(cam.pitch, 60.0f);
    // 60 + 200 * 0.3 would be 120, so the pitch is held at 90.
    turnCamera(cam, 0, 200);
    EXPECT_EQ(cam.pitch, 90.0f);
    turnCamera(cam, 0, -10000);
    EXPECT_EQ(cam.pitch, -90.0f);
    for (int i = 0; i < 100; ++i) turnCamera(cam, -1000, 0);
    EXPECT_FLOAT_EQ(cam.yaw, -3.0f + 30000.0f);
}

TEST(FullScreen, SizeFollowsTheDesktopAspect) {
    struct Case {
        int dw, dh, w, h;
    } cases[] = {
        {1280, 1024, 1280, 1024}, {1024, 768, 1280, 1024},
        {1600, 1200, 1280, 1024}, {1440, 900, 1280, 800},
        {1680, 1050, 1280, 800},  {1920, 1200, 1280, 800},
        {1920, 1080, 1920, 1080}, {2560, 1080, 2560, 1080},
        {800, 800, 800, 800},     {0, 0, 0, 0},
        {1024, 0, 1024, 0},  // no monitor: no aspect to convert
    };
    // Desktops of 5:4 and 4:3 give 1280x1024, those of 16:10 give 1280x800, and other shapes keep
    // their own size.
    for (const Case& c : cases) {
        int w = 0, h = 0;
        fullScreenSize(c.dw, c.dh, &w, &h);
        EXPECT_EQ(w, c.w) << c.dw << "x" << c.dh;
        EXPECT_EQ(h, c.h) << c.dw << "x" << c.dh;
    }
}

TEST(Brightness, LeadingIntegerOverAHundred) {
    struct Case {
        const char* args;
        float level;
    } cases[] = {
        {"75", 0.75f},   {"150", 1.5f},    {"-20", -0.2f},  {"abc", 0.0f},
        {"", 0.0f},      {"  +40x", 0.4f}, {"100.9", 1.0f}, {"99999999999999", 21474836.47f},
        {nullptr, 0.0f},
    };
    // Parsing stops at the first non-digit, so "100.9" counts as 100, and too large a number
    // saturates at 2147483647 before the division.
    for (const Case& c : cases) EXPECT_EQ(brightnessLevel(c.args), c.level) << (c.args ? c.args : "(null)");
}

TEST(MenuPointer, ReducedToTheMovieAsUnsignedValues) {
    struct Case {
        int x, y, mx, my;
    } cases[] = {
        {1030, 800, 6, 32},   {-1, 0, 1023, 0},  {0, -1, 0, 255},
        {512, 384, 512, 384}, {1024, 768, 0, 0}, {INT32_MIN, INT32_MIN, 0, 512},
    };
    for (const Case& c : cases) {
        // No row expects -5, so an output left unwritten fails the test.
        int32_t mx = -5, my = -5;
        // The remainders are by 1024 and 768 on the unsigned value: y = -1 is 4294967295, which
        // leaves 255, where a signed remainder would leave -1.
        menuPointer(c.x, c.y, &mx, &my);
        EXPECT_EQ(mx, c.mx) << c.x << "," << c.y;
        EXPECT_EQ(my, c.my) << c.x << "," << c.y;
    }
}

TEST(InitialYaw, IsOneUlpFromMinus86Point7) {
    const float yaw = floatFromBits(0xC2AD6665u);
    EXPECT_NE(yaw, -86.7f);
    // Stepping one float away from zero must land exactly on -86.7f, so writing the decimal
    // literal instead of the bits would change the value.
    EXPECT_EQ(std::nextafter(yaw, -100.0f), -86.7f);
}
