// A headless OpenGL 3.3 core context for the render tests and the benchmark: EGL on Mesa's
// surfaceless platform (no X server), drawing into an offscreen framebuffer with a depth buffer.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdint>
#include <string>
#include <vector>

class OffscreenGL {
  public:
    // Makes the context current and binds the framebuffer; error says why when it fails. A core
    // profile context is OpenGL 3.3; a compatibility one (as a desktop window usually gets) the
    // newest the driver has.
    bool create(int width, int height, std::string& error, bool coreProfile = true);
    ~OffscreenGL();

    void bind() const;
    // The framebuffer's pixels as R, G, B, A bytes, rows top to bottom.
    std::vector<uint8_t> read() const;
    std::string renderer() const;
    int width() const { return width_; }
    int height() const { return height_; }

  private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    unsigned fbo_ = 0, color_ = 0, depth_ = 0;
    int width_ = 0, height_ = 0;
};
