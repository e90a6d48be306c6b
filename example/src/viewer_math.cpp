#include "viewer_math.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace viewer {

void moveCamera(Camera& cam, const bool keyDown[kKeyCount], float speed, float fps) {
    float v = speed / fps;
    if (keyDown[kKeyLeftShift]) v *= 5.0f;
    const float k = 0.017453292f;  // pi / 180
    if (keyDown['W']) {
        const float theta = cam.yaw * k, phi = -cam.pitch * k;
        cam.x -= std::sin(theta) * std::cos(phi) * v;
        cam.y -= std::sin(phi) * v;
        cam.z -= std::cos(theta) * std::cos(phi) * v;
    }
    if (keyDown['S']) {
        const float theta = cam.yaw * k, phi = -cam.pitch * k;
        cam.x += std::sin(theta) * std::cos(phi) * v;
        cam.y += std::sin(phi) * v;
        cam.z += std::cos(theta) * std::cos(phi) * v;
    }
    if (keyDown['A']) {
        const float alpha = (cam.yaw - 90.0f) * k;
        cam.x += std::sin(alpha) * v;
        cam.z += std::cos(alpha) * v;
    }
    if (keyDown['D']) {
        const float alpha = (cam.yaw + 90.0f) * k;
        cam.x += std::sin(alpha) * v;
        cam.z += std::cos(alpha) * v;
    }
}

void turnCamera(Camera& cam, float dx, float dy) {
    cam.yaw = cam.yaw - dx / 100.0f * 30.0f;
    cam.pitch = cam.pitch + dy / 100.0f * 30.0f;
    if (cam.pitch > 90.0f) cam.pitch = 90.0f;
    if (cam.pitch < -90.0f) cam.pitch = -90.0f;
}

void fullScreenSize(int desktopWidth, int desktopHeight, int* width, int* height) {
    const float aspect = static_cast<float>(desktopWidth) / static_cast<float>(desktopHeight);
    // A desktop without a height (no monitor) gives no aspect; it takes the desktop's own size.
    const float percent = aspect * 100.0f;
    const int k = percent >= 0.0f && percent < 1000.0f ? static_cast<int>(percent) : 0;
    if (k == 125 || k == 133) {
        *width = 1280;
        *height = 1024;
    } else if (k == 160) {
        *width = 1280;
        *height = 800;
    } else {
        *width = desktopWidth;
        *height = desktopHeight;
    }
}

float brightnessLevel(const char* args) {
    // The leading integer as atoi reads it, held within int instead of overflowing.
    long n = args ? std::strtol(args, nullptr, 10) : 0;
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    return static_cast<float>(static_cast<double>(n) / 100.0);
}

void menuPointer(int32_t x, int32_t y, int32_t* movieX, int32_t* movieY) {
    *movieX = static_cast<int32_t>(static_cast<uint32_t>(x) % 1024u);
    *movieY = static_cast<int32_t>(static_cast<uint32_t>(y) % 768u);
}

float floatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace viewer
