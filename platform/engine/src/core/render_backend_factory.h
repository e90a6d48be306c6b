// How h3dInit gets its renderer: the OpenGL back end when a context is current, none (headless)
// otherwise.
#pragma once

#include <memory>

#include "engine.h"

namespace h3d {

struct BackendStart {
    std::unique_ptr<RenderBackend> backend;  // null: headless
    bool failed = false;                     // a context is current but unusable (message queued)
};

BackendStart createRenderBackend(Engine& engine);

}  // namespace h3d
