// Chooses the renderer for h3dInit: the OpenGL renderer when a context is current, none (the
// headless core) when there is no context.
#include <cstdio>

#include "../core/messages.h"
#include "../core/render_backend_factory.h"
#include "gl_renderer.h"

namespace h3d {

BackendStart createRenderBackend(Engine& engine) {
    BackendStart start;
    // Without a current context the GL dispatch answers null.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version) return start;
    int major = 0, minor = 0;
    if (std::sscanf(version, "%d.%d", &major, &minor) != 2 || major * 10 + minor < 33) {
        postMessage(Level::Error, "h3dInit: OpenGL 3.3 or newer is needed; the context has '%s'", version);
        start.failed = true;
        return start;
    }
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    postMessage(Level::Info, "OpenGL %s on %s", version, renderer ? renderer : "?");
    start.backend = std::make_unique<GLRenderer>(engine);
    return start;
}

}  // namespace h3d
