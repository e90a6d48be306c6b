// The viewer's arithmetic, apart from the engine and the window so it can be tested alone.
// All single precision, as the viewer computes it.
#pragma once

#include <cstdint>

namespace viewer {

constexpr int kKeyCount = 320;  // GLFW 2 key codes 0..319
constexpr int kKeyLeftShift = 287;

struct Camera {
    float x, y, z;     // scene units
    float pitch, yaw;  // degrees
};

// One frame of W/A/S/D flying: speed units per second at fps frames per second, five times as
// fast with the left Shift held.
void moveCamera(Camera& cam, const bool keyDown[kKeyCount], float speed, float fps);

// dx, dy in pixels (dy positive upwards): 0.3 degrees per pixel, pitch held within +-90.
void turnCamera(Camera& cam, float dx, float dy);

// Size of the full-screen window for a desktop mode: 1280 x 1024 for 5:4 and 4:3 desktops,
// 1280 x 800 for 16:10, the desktop's own size otherwise.
void fullScreenSize(int desktopWidth, int desktopHeight, int* width, int* height);

// Light level of a "brightness" argument: its leading integer (0 when there is none) / 100.
float brightnessLevel(const char* args);

// Where the menu movie sees a cursor position: each coordinate taken as unsigned 32 bits,
// modulo the movie's 1024 x 768 pixels.
void menuPointer(int32_t x, int32_t y, int32_t* movieX, int32_t* movieY);

// The float whose IEEE bits are given.
float floatFromBits(uint32_t bits);

}  // namespace viewer
