// Chooses the renderer for h3dInit. For now every engine runs as the headless core; the OpenGL
// renderer plugs in here.
#include "../core/render_backend_factory.h"

namespace h3d {

BackendStart createRenderBackend(Engine&) { return {}; }

}  // namespace h3d
