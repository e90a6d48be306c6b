// The running engine's state, shared by the API functions and the renderer back end.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "Horde3D.h"
#include "resources.h"
#include "scene.h"

namespace h3d {

struct Overlay {
    float verts[16];  // x, y, u, v of the corners: top left, bottom left, bottom right, top right
    float color[4];
    H3DRes material;
    int layer;
};

struct FrameStats {
    int triangles = 0;
    int batches = 0;
    int lightPasses = 0;
    float frameTimeMs = 0;
    float uploadTimeMs = 0;
};

// What the core asks of a renderer. The headless core has none.
class RenderBackend {
  public:
    virtual ~RenderBackend() = default;
    virtual void setupViewport(int x, int y, int width, int height, bool resizeBuffers) = 0;
    virtual void render(const Node& camera) = 0;
    virtual void finalizeFrame() = 0;
};

struct Engine {
    ResourceManager resources;
    SceneGraph scene;
    std::vector<Overlay> overlays;
    float options[12] = {0, 4, 512, 1, 1, 0, 1, 0, 1024, 0, 0, 0};  // indexed by H3DOptions
    FrameStats stats;
    int viewport[4] = {0, 0, 320, 240};
    std::chrono::steady_clock::time_point lastFrame = std::chrono::steady_clock::now();
    std::unique_ptr<RenderBackend> backend;  // null: headless

    float option(int o) const { return options[o]; }
};

}  // namespace h3d
