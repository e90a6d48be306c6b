#include "gl_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "../core/messages.h"

namespace h3d {
namespace {

constexpr GLint kAttribPosition = 0;
constexpr GLint kAttribNormal = 1;
constexpr GLint kAttribTexCoords = 2;
constexpr int kShadowUnit = 15;

const char* kDebugVs = R"(#version 330 core
uniform mat4 viewProjMat;
uniform mat4 worldMat;
in vec3 vertPos;
in vec3 normal;
out vec3 n;
void main() {
  n = normalize(mat3(worldMat) * normal);
  gl_Position = viewProjMat * worldMat * vec4(vertPos, 1.0);
}
)";
const char* kDebugFs = R"(#version 330 core
in vec3 n;
out vec4 fragColor;
void main() { fragColor = vec4(n * 0.5 + 0.5, 1.0); }
)";
const char* kLineVs = R"(#version 330 core
uniform mat4 viewProjMat;
in vec3 vertPos;
void main() { gl_Position = viewProjMat * vec4(vertPos, 1.0); }
)";
const char* kLineFs = R"(#version 330 core
uniform vec4 lineColor;
out vec4 fragColor;
void main() { fragColor = lineColor; }
)";

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool compileShader(GLuint shader, const std::string& source, std::string& log) {
    const char* src = source.c_str();
    glShaderSource(shader, 1, &src, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return true;
    char buffer[2048] = {0};
    glGetShaderInfoLog(shader, sizeof buffer - 1, nullptr, buffer);
    log = buffer;
    return false;
}

Mat4 perspective(float fovDeg, float aspect, float n, float f) {
    float t = n * std::tan(degToRad(fovDeg) / 2);
    return Mat4::frustum(-t * aspect, t * aspect, -t, t, n, f);
}

}  // namespace

GLRenderer::GLRenderer(Engine& engine) : engine_(engine) {
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i) {
        const char* ext = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
        if (ext && std::strcmp(ext, "GL_EXT_texture_filter_anisotropic") == 0) anisotropy_ = true;
    }

    const uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &defaultTexture_);
    glBindTexture(GL_TEXTURE_2D, defaultTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    // One triangle that covers the screen; texture coordinates follow from the position.
    const float quad[] = {-1, -1, 0, 3, -1, 0, -1, 3, 0};
    glGenVertexArrays(1, &quadVao_);
    glGenBuffers(1, &quadVbo_);
    glBindVertexArray(quadVao_);
    glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(kAttribPosition);
    glVertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, 0, nullptr);

    glGenVertexArrays(1, &overlayVao_);
    glGenBuffers(1, &overlayVbo_);
    glBindVertexArray(overlayVao_);
    glBindBuffer(GL_ARRAY_BUFFER, overlayVbo_);
    glEnableVertexAttribArray(kAttribPosition);
    glVertexAttribPointer(kAttribPosition, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(kAttribTexCoords);
    glVertexAttribPointer(kAttribTexCoords, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<void*>(2 * sizeof(float)));

    glGenVertexArrays(1, &lineVao_);
    glGenBuffers(1, &lineVbo_);
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
    glEnableVertexAttribArray(kAttribPosition);
    glVertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);

    // A light without shadows samples a map that is all far plane.
    const float farPlane = 1.0f;
    glGenTextures(1, &unshadowedTexture_);
    glBindTexture(GL_TEXTURE_2D, unshadowedTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 1, 1, 0, GL_DEPTH_COMPONENT, GL_FLOAT, &farPlane);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);

    debugProgram_ = linkProgram("debug view", kDebugVs, kDebugFs);
    lineProgram_ = linkProgram("debug lines", kLineVs, kLineFs);
}

GLRenderer::~GLRenderer() {
    for (auto& t : textures_) glDeleteTextures(1, &t.second.id);
    for (auto& g : geometries_) {
        glDeleteVertexArrays(1, &g.second.vao);
        glDeleteBuffers(1, &g.second.vbo);
        glDeleteBuffers(1, &g.second.ibo);
    }
    for (auto& p : programs_) glDeleteProgram(p.second.id);
    for (auto& t : pipelineTargets_) releaseTargets(t.second);
    glDeleteTextures(1, &defaultTexture_);
    glDeleteTextures(1, &unshadowedTexture_);
    glDeleteVertexArrays(1, &quadVao_);
    glDeleteBuffers(1, &quadVbo_);
    glDeleteVertexArrays(1, &overlayVao_);
    glDeleteBuffers(1, &overlayVbo_);
    glDeleteVertexArrays(1, &lineVao_);
    glDeleteBuffers(1, &lineVbo_);
    glDeleteProgram(debugProgram_);
    glDeleteProgram(lineProgram_);
    glDeleteFramebuffers(1, &shadowFbo_);
    glDeleteTextures(1, &shadowTexture_);
}

void GLRenderer::reportOnce(const std::string& text) {
    if (reported_.insert(text).second) postMessage(Level::Error, "%s", text.c_str());
}

void GLRenderer::setupViewport(int x, int y, int width, int height, bool resizeBuffers) {
    viewport_[0] = x;
    viewport_[1] = y;
    viewport_[2] = width;
    viewport_[3] = height;
    if (resizeBuffers) {
        bufferSize_[0] = width;
        bufferSize_[1] = height;
    }
}

// --- GPU copies -------------------------------------------------------------------------------

GLuint GLRenderer::texture(H3DRes handle) {
    auto* tex = engine_.resources.getAs<TextureResource>(handle, H3DResTypes::Texture);
    if (!tex || !tex->valid() || tex->pixels().empty()) return defaultTexture_;
    GpuTexture& g = textures_[handle];
    if (g.id && g.pixelRevision == tex->pixelRevision()) return g.id;

    auto start = std::chrono::steady_clock::now();
    GLint previousAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previousAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (!g.id) glGenTextures(1, &g.id);
    glBindTexture(GL_TEXTURE_2D, g.id);
    // The bytes B, G, R, A go into the R, G, B, A slots unchanged (a plain copy on Mesa), and the
    // swizzle puts red and blue back in their place when sampling.
    if (g.width != tex->width() || g.height != tex->height()) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tex->width(), tex->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     tex->pixels().data());
        const GLint swizzle[4] = {GL_BLUE, GL_GREEN, GL_RED, GL_ALPHA};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        bool trilinear = engine_.option(H3DOptions::TrilinearFiltering) != 0;
        glTexParameteri(
            GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
            tex->mipmaps() ? (trilinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST) : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        if (anisotropy_ && tex->mipmaps())
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                            engine_.option(H3DOptions::MaxAnisotropy));
        g.width = tex->width();
        g.height = tex->height();
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, g.width, g.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        tex->pixels().data());
    }
    if (tex->mipmaps()) glGenerateMipmap(GL_TEXTURE_2D);
    glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
    g.pixelRevision = tex->pixelRevision();
    engine_.stats.uploadTimeMs += static_cast<float>(msSince(start));
    return g.id;
}

GLRenderer::GpuGeometry* GLRenderer::geometry(H3DRes handle) {
    auto* geo = engine_.resources.getAs<GeometryResource>(handle, H3DResTypes::Geometry);
    if (!geo || !geo->valid()) return nullptr;
    GpuGeometry& g = geometries_[handle];
    if (g.vao && g.revision == geo->revision()) return &g;
    if (!g.vao) {
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ibo);
    }
    // The engine's v runs up the image, OpenGL's t down from its first (top) row.
    std::vector<float> vertices = geo->vertices();
    for (size_t i = 7; i < vertices.size(); i += GeometryResource::kFloatsPerVertex)
        vertices[i] = 1.0f - vertices[i];
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(float), vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, geo->indices().size() * sizeof(uint32_t), geo->indices().data(),
                 GL_STATIC_DRAW);
    const GLsizei stride = GeometryResource::kFloatsPerVertex * sizeof(float);
    glEnableVertexAttribArray(kAttribPosition);
    glVertexAttribPointer(kAttribPosition, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(kAttribNormal);
    glVertexAttribPointer(kAttribNormal, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(kAttribTexCoords);
    glVertexAttribPointer(kAttribTexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(6 * sizeof(float)));
    glBindVertexArray(0);
    g.indexCount = static_cast<int>(geo->indices().size());
    g.revision = geo->revision();
    return &g;
}

GLuint GLRenderer::linkProgram(const std::string& name, const std::string& vs, const std::string& fs) {
    GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
    std::string log;
    bool ok = compileShader(v, vs, log);
    if (!ok) reportOnce("Shader '" + name + "': vertex code does not compile: " + log);
    if (ok && !(ok = compileShader(f, fs, log)))
        reportOnce("Shader '" + name + "': fragment code does not compile: " + log);
    GLuint p = 0;
    if (ok) {
        p = glCreateProgram();
        glAttachShader(p, v);
        glAttachShader(p, f);
        glBindAttribLocation(p, kAttribPosition, "vertPos");
        glBindAttribLocation(p, kAttribNormal, "normal");
        glBindAttribLocation(p, kAttribTexCoords, "texCoords0");
        glBindFragDataLocation(p, 0, "fragColor");
        glLinkProgram(p);
        GLint linked = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &linked);
        if (!linked) {
            char buffer[2048] = {0};
            glGetProgramInfoLog(p, sizeof buffer - 1, nullptr, buffer);
            reportOnce("Shader '" + name + "' does not link: " + buffer);
            glDeleteProgram(p);
            p = 0;
        }
    }
    glDeleteShader(v);
    glDeleteShader(f);
    return p;
}

GLRenderer::Program* GLRenderer::program(H3DRes shaderHandle, const ShaderContext& context) {
    auto* shader = engine_.resources.getAs<ShaderResource>(shaderHandle, H3DResTypes::Shader);
    Program& p = programs_[{shaderHandle, context.id}];
    if (p.revision != shader->revision()) {
        glDeleteProgram(p.id);
        p = Program{};
        p.revision = shader->revision();
        p.id = linkProgram(shader->name() + "' context '" + context.id, context.vertexSource,
                           context.fragmentSource);
        if (p.id) {
            GLint count = 0;
            glGetProgramiv(p.id, GL_ACTIVE_UNIFORMS, &count);
            for (GLint i = 0; i < count; ++i) {
                char name[128];
                GLint size = 0;
                GLenum type = 0;
                glGetActiveUniform(p.id, i, sizeof name, nullptr, &size, &type, name);
                std::string n = name;
                if (n.size() > 3 && n.compare(n.size() - 3, 3, "[0]") == 0) n.resize(n.size() - 3);
                p.uniforms[n] = {glGetUniformLocation(p.id, name), type};
            }
        }
    }
    return p.id ? &p : nullptr;
}

void GLRenderer::releaseTargets(PipelineTargets& t) {
    for (auto& [id, rt] : t.targets) {
        glDeleteFramebuffers(1, &rt.fbo);
        glDeleteTextures(static_cast<GLsizei>(rt.colors.size()), rt.colors.data());
        glDeleteRenderbuffers(1, &rt.depth);
    }
    t.targets.clear();
}

GLRenderer::PipelineTargets* GLRenderer::targets(H3DRes handle, const PipelineResource& pipeline) {
    PipelineTargets& t = pipelineTargets_[handle];
    if (t.revision == pipeline.revision() && t.bufferWidth == bufferSize_[0] &&
        t.bufferHeight == bufferSize_[1])
        return &t;
    releaseTargets(t);
    t.revision = pipeline.revision();
    t.bufferWidth = bufferSize_[0];
    t.bufferHeight = bufferSize_[1];
    for (const RenderTargetDesc& desc : pipeline.renderTargets()) {
        RenderTarget rt;
        rt.width = std::max(1, static_cast<int>(bufferSize_[0] * desc.scale));
        rt.height = std::max(1, static_cast<int>(bufferSize_[1] * desc.scale));
        glGenFramebuffers(1, &rt.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, rt.fbo);
        std::vector<GLenum> drawBuffers;
        for (int i = 0; i < desc.colorBuffers; ++i) {
            GLuint tex = 0;
            glGenTextures(1, &tex);
            glBindTexture(GL_TEXTURE_2D, tex);
            glTexImage2D(GL_TEXTURE_2D, 0, desc.floatFormat ? GL_RGBA16F : GL_RGBA8, rt.width, rt.height, 0,
                         GL_RGBA, desc.floatFormat ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, tex, 0);
            rt.colors.push_back(tex);
            drawBuffers.push_back(GL_COLOR_ATTACHMENT0 + i);
        }
        if (desc.depthBuffer) {
            glGenRenderbuffers(1, &rt.depth);
            glBindRenderbuffer(GL_RENDERBUFFER, rt.depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, rt.width, rt.height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rt.depth);
        }
        if (drawBuffers.empty()) {
            glDrawBuffer(GL_NONE);
        } else {
            glDrawBuffers(static_cast<GLsizei>(drawBuffers.size()), drawBuffers.data());
        }
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            reportOnce("Pipeline '" + pipeline.name() + "': render target '" + desc.id +
                       "' is not usable on this driver");
        t.targets[desc.id] = rt;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, frame_.outputFbo);
    return &t;
}

void GLRenderer::ensureShadowMap() {
    int size = static_cast<int>(engine_.option(H3DOptions::ShadowMapSize));
    if (shadowFbo_ && shadowSize_ == size) return;
    GLint fbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    if (!shadowFbo_) {
        glGenFramebuffers(1, &shadowFbo_);
        glGenTextures(1, &shadowTexture_);
    }
    shadowSize_ = size;
    glBindTexture(GL_TEXTURE_2D, shadowTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    const float border[4] = {1, 1, 1, 1};  // outside the map: lit
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture_, 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
}

void GLRenderer::sweepDeleted() {
    // GPU copies of resources that were removed or unloaded go with them.
    for (auto it = textures_.begin(); it != textures_.end();) {
        auto* tex = engine_.resources.getAs<TextureResource>(it->first, H3DResTypes::Texture);
        if (tex && tex->valid()) {
            ++it;
            continue;
        }
        glDeleteTextures(1, &it->second.id);
        it = textures_.erase(it);
    }
    for (auto it = geometries_.begin(); it != geometries_.end();) {
        auto* geo = engine_.resources.getAs<GeometryResource>(it->first, H3DResTypes::Geometry);
        if (geo && geo->valid()) {
            ++it;
            continue;
        }
        glDeleteVertexArrays(1, &it->second.vao);
        glDeleteBuffers(1, &it->second.vbo);
        glDeleteBuffers(1, &it->second.ibo);
        it = geometries_.erase(it);
    }
    for (auto it = programs_.begin(); it != programs_.end();) {
        auto* s = engine_.resources.getAs<ShaderResource>(it->first.first, H3DResTypes::Shader);
        if (s && s->valid()) {
            ++it;
            continue;
        }
        glDeleteProgram(it->second.id);
        it = programs_.erase(it);
    }
    for (auto it = pipelineTargets_.begin(); it != pipelineTargets_.end();) {
        auto* p = engine_.resources.getAs<PipelineResource>(it->first, H3DResTypes::Pipeline);
        if (p && p->valid()) {
            ++it;
            continue;
        }
        releaseTargets(it->second);
        it = pipelineTargets_.erase(it);
    }
}

// --- the frame --------------------------------------------------------------------------------

void GLRenderer::render(const Node& camera) {
    // Errors the application left behind are not the renderer's to report.
    while (glGetError() != GL_NO_ERROR) {}
    frame_ = FrameState{};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &frame_.outputFbo);
    Mat4 camWorld = engine_.scene.absolute(camera.handle);
    frame_.view = camWorld.inverted();
    const float* f = camera.frustum;
    frame_.projection = camera.ortho ? Mat4::ortho(f[0], f[1], f[2], f[3], f[4], f[5])
                                     : Mat4::frustum(f[0], f[1], f[2], f[3], f[4], f[5]);
    frame_.viewProjection = frame_.projection * frame_.view;
    frame_.viewerPos = camWorld.position();

    for (const Node* mesh : engine_.scene.nodesOfType(H3DNodeTypes::Mesh)) {
        const Node* model = engine_.scene.get(mesh->parent);
        while (model && model->type != H3DNodeTypes::Model) model = engine_.scene.get(model->parent);
        if (!model) continue;
        frame_.meshes.push_back({mesh, model->geometry, engine_.scene.absolute(mesh->handle)});
    }

    auto* pipeline = engine_.resources.getAs<PipelineResource>(camera.pipeline, H3DResTypes::Pipeline);
    if (!pipeline || !pipeline->valid()) {
        reportOnce("h3dRender: camera '" + camera.name + "' has no loaded pipeline");
        return;
    }
    glBindVertexArray(0);
    if (engine_.option(H3DOptions::DebugViewMode) != 0) {
        switchTarget("", *targets(camera.pipeline, *pipeline));
        drawDebugView();
        for (const PipelineStage& stage : pipeline->stages())
            for (const PipelineCommand& cmd : stage.commands)
                if (cmd.kind == PipelineCommand::DrawOverlays) drawOverlays(cmd.context);
    } else {
        runPipeline(*pipeline, *targets(camera.pipeline, *pipeline));
    }

    // Leave the context as the caller had it bound, with plain state.
    glBindFramebuffer(GL_FRAMEBUFFER, frame_.outputFbo);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glBindVertexArray(0);
    glUseProgram(0);
    glActiveTexture(GL_TEXTURE0);
    if (GLenum err = glGetError(); err != GL_NO_ERROR) {
        char text[64];
        std::snprintf(text, sizeof text, "h3dRender: OpenGL error 0x%04x", err);
        reportOnce(text);
        while (glGetError() != GL_NO_ERROR) {}
    }
}

void GLRenderer::finalizeFrame() { sweepDeleted(); }

void GLRenderer::runPipeline(const PipelineResource& pipeline, PipelineTargets& t) {
    switchTarget("", t);
    for (const PipelineStage& stage : pipeline.stages()) {
        if (!stage.enabled) continue;
        for (const PipelineCommand& cmd : stage.commands) {
            switch (cmd.kind) {
            case PipelineCommand::SwitchTarget: switchTarget(cmd.target, t); break;
            case PipelineCommand::ClearTarget: {
                GLbitfield bits = 0;
                if (cmd.clearColor) {
                    glClearColor(cmd.color[0], cmd.color[1], cmd.color[2], cmd.color[3]);
                    bits |= GL_COLOR_BUFFER_BIT;
                }
                if (cmd.clearDepth) {
                    glDepthMask(GL_TRUE);
                    bits |= GL_DEPTH_BUFFER_BIT;
                }
                glDisable(GL_SCISSOR_TEST);
                glClear(bits);
                break;
            }
            case PipelineCommand::DrawGeometry:
                drawGeometry(cmd.context, cmd.classFilter, nullptr, false);
                break;
            case PipelineCommand::DoForwardLightLoop: forwardLightLoop(cmd.classFilter); break;
            case PipelineCommand::BindBuffer: {
                auto it = t.targets.find(cmd.target);
                if (it != t.targets.end() && cmd.bufIndex >= 0 &&
                    cmd.bufIndex < static_cast<int>(it->second.colors.size()))
                    frame_.boundBuffers.push_back({cmd.sampler, it->second.colors[cmd.bufIndex]});
                else
                    reportOnce("Pipeline '" + pipeline.name() + "': render target '" + cmd.target +
                               "' has no colour buffer " + std::to_string(cmd.bufIndex));
                break;
            }
            case PipelineCommand::UnbindBuffers: frame_.boundBuffers.clear(); break;
            case PipelineCommand::DrawQuad: drawQuad(cmd.material, cmd.context); break;
            case PipelineCommand::DrawOverlays: drawOverlays(cmd.context); break;
            case PipelineCommand::SetUniform:
                if (auto* m = engine_.resources.getAs<MaterialResource>(cmd.material, H3DResTypes::Material))
                    m->setUniform(cmd.uniform, cmd.color);
                break;
            }
        }
    }
}

void GLRenderer::switchTarget(const std::string& id, PipelineTargets& t) {
    if (id.empty()) {
        glBindFramebuffer(GL_FRAMEBUFFER, frame_.outputFbo);
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        frame_.targetWidth = viewport_[2];
        frame_.targetHeight = viewport_[3];
        return;
    }
    const RenderTarget& rt = t.targets.at(id);  // names were checked when the pipeline loaded
    glBindFramebuffer(GL_FRAMEBUFFER, rt.fbo);
    glViewport(0, 0, rt.width, rt.height);
    frame_.targetWidth = rt.width;
    frame_.targetHeight = rt.height;
}

bool GLRenderer::classMatches(const MaterialResource& material, const std::string& filter) const {
    if (filter.empty()) return true;
    bool negate = filter[0] == '~';
    std::string name = negate ? filter.substr(1) : filter;
    const std::string& cls = material.className();
    bool match = cls == name || (cls.size() > name.size() && cls.compare(0, name.size(), name) == 0 &&
                                 cls[name.size()] == '.');
    return match != negate;
}

void GLRenderer::applyContextState(const ShaderContext& c, bool geometryPass) {
    switch (c.blend) {
    case BlendMode::Replace: glDisable(GL_BLEND); break;
    case BlendMode::Add:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        break;
    case BlendMode::Alpha:
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case BlendMode::Premultiplied:
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        break;
    }
    if (c.depthTest) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(c.depthFunc == DepthFunc::Equal    ? GL_EQUAL
                    : c.depthFunc == DepthFunc::Always ? GL_ALWAYS
                                                       : GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    glDepthMask(c.depthWrite ? GL_TRUE : GL_FALSE);
    if (c.cull == CullMode::Back) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    bool wire = geometryPass && engine_.option(H3DOptions::WireframeMode) != 0;
    glPolygonMode(GL_FRONT_AND_BACK, wire ? GL_LINE : GL_FILL);
}

void GLRenderer::setUniform(const Program& p, const char* name, const float* v, int count) {
    auto it = p.uniforms.find(name);
    if (it == p.uniforms.end()) return;
    switch (it->second.type) {
    case GL_FLOAT: glUniform1fv(it->second.location, 1, v); break;
    case GL_FLOAT_VEC2: glUniform2fv(it->second.location, 1, v); break;
    case GL_FLOAT_VEC3: glUniform3fv(it->second.location, 1, v); break;
    case GL_FLOAT_VEC4:
        if (count >= 4) glUniform4fv(it->second.location, 1, v);
        break;
    default: break;
    }
}

void GLRenderer::setMatrix(const Program& p, const char* name, const Mat4& m) {
    auto it = p.uniforms.find(name);
    if (it == p.uniforms.end()) return;
    if (it->second.type == GL_FLOAT_MAT4) {
        glUniformMatrix4fv(it->second.location, 1, GL_FALSE, m.m);
    } else if (it->second.type == GL_FLOAT_MAT3) {
        const float m3[9] = {m.m[0], m.m[1], m.m[2], m.m[4], m.m[5], m.m[6], m.m[8], m.m[9], m.m[10]};
        glUniformMatrix3fv(it->second.location, 1, GL_FALSE, m3);
    }
}

void GLRenderer::bindMaterial(const Program& p, const MaterialResource& material, int& unit) {
    for (const MaterialSampler& s : material.samplers()) {
        auto it = p.uniforms.find(s.name);
        if (it == p.uniforms.end()) continue;
        // The unit first: an upload binds the texture to the active unit.
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, texture(s.texture));
        glUniform1i(it->second.location, unit);
        ++unit;
    }
    for (const MaterialUniform& u : material.uniforms()) setUniform(p, u.name.c_str(), u.value, 4);
}

void GLRenderer::bindLight(const Program& p, const LightItem& light) {
    const Node& n = *light.node;
    const float pos[4] = {light.position.x, light.position.y, light.position.z, n.radius};
    const float dir[4] = {light.direction.x, light.direction.y, light.direction.z,
                          std::cos(degToRad(n.fov) / 2)};
    setUniform(p, "lightPos", pos, 4);
    setUniform(p, "lightDir", dir, 4);
    setUniform(p, "lightColor", n.color, 3);
    const float bias = n.shadowMapBias;
    setUniform(p, "shadowBias", &bias, 1);
    setMatrix(p, "shadowMat", light.shadowMatrix);
    auto it = p.uniforms.find("shadowMap");
    if (it != p.uniforms.end()) {
        glActiveTexture(GL_TEXTURE0 + kShadowUnit);
        glBindTexture(GL_TEXTURE_2D, light.shadows ? shadowTexture_ : unshadowedTexture_);
        glUniform1i(it->second.location, kShadowUnit);
    }
}

void GLRenderer::drawGeometry(const std::string& context, const std::string& classFilter,
                              const LightItem* light, bool shadowPass) {
    const Mat4& viewProj = shadowPass ? light->shadowMatrix : frame_.viewProjection;
    for (const MeshItem& item : frame_.meshes) {
        auto* mat = engine_.resources.getAs<MaterialResource>(item.mesh->material, H3DResTypes::Material);
        if (!mat || !mat->valid() || !classMatches(*mat, classFilter)) continue;
        auto* shader = engine_.resources.getAs<ShaderResource>(mat->shader(), H3DResTypes::Shader);
        if (!shader || !shader->valid()) continue;
        const ShaderContext* ctx = shader->context(context);
        if (!ctx) continue;  // the material takes no part in this pass
        GpuGeometry* geo = geometry(item.geometry);
        if (!geo) continue;
        int start = std::clamp(item.mesh->batchStart, 0, geo->indexCount);
        int count = item.mesh->batchCount < 0 ? geo->indexCount - start
                                              : std::min(item.mesh->batchCount, geo->indexCount - start);
        if (count <= 0) continue;
        Program* p = program(mat->shader(), *ctx);
        if (!p) continue;
        glUseProgram(p->id);
        applyContextState(*ctx, !shadowPass);
        setMatrix(*p, "viewProjMat", shadowPass ? light->shadowMatrix : viewProj);
        setMatrix(*p, "worldMat", item.world);
        setMatrix(*p, "worldNormalMat", item.world.inverted().transposed());
        const float viewer[3] = {frame_.viewerPos.x, frame_.viewerPos.y, frame_.viewerPos.z};
        setUniform(*p, "viewerPos", viewer, 3);
        int unit = 0;
        bindMaterial(*p, *mat, unit);
        if (light) bindLight(*p, *light);
        glBindVertexArray(geo->vao);
        glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                       reinterpret_cast<void*>(static_cast<uintptr_t>(start) * sizeof(uint32_t)));
        engine_.stats.batches += 1;
        engine_.stats.triangles += count / 3;
    }
    glBindVertexArray(0);
}

void GLRenderer::renderShadowMap(LightItem& light) {
    ensureShadowMap();
    GLint fbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glViewport(0, 0, shadowSize_, shadowSize_);
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Shadow contexts write depth as distance / radius, so the bias is a fraction of the radius.
    drawGeometry(light.node->shadowContext, "", &light, true);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
}

void GLRenderer::forwardLightLoop(const std::string& classFilter) {
    for (const Node* n : engine_.scene.nodesOfType(H3DNodeTypes::Light)) {
        LightItem light;
        light.node = n;
        Mat4 world = engine_.scene.absolute(n->handle);
        light.position = world.position();
        light.direction = world.transformDir({0, 0, -1}).normalized();
        // The light looks along its -Z axis; its view ignores any scale of the node.
        Vec3 z = light.direction * -1.0f;
        Vec3 up = std::fabs(z.y) > 0.99f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
        Vec3 x = up.cross(z).normalized();
        Vec3 y = z.cross(x);
        Mat4 view = Mat4::identity();
        view.m[0] = x.x;
        view.m[4] = x.y;
        view.m[8] = x.z;
        view.m[1] = y.x;
        view.m[5] = y.y;
        view.m[9] = y.z;
        view.m[2] = z.x;
        view.m[6] = z.y;
        view.m[10] = z.z;
        view.m[12] = -x.dot(light.position);
        view.m[13] = -y.dot(light.position);
        view.m[14] = -z.dot(light.position);
        Mat4 proj = perspective(std::min(n->fov, 170.0f), 1.0f, n->radius * 0.005f, n->radius);
        light.shadowMatrix = proj * view;
        light.shadows = n->shadowMapCount > 0 && !n->shadowContext.empty();
        if (light.shadows) renderShadowMap(light);
        // Lighting shaders see the map through [0, 1] coordinates.
        light.shadowMatrix =
            Mat4::translation(0.5f, 0.5f, 0.5f) * Mat4::scale(0.5f, 0.5f, 0.5f) * light.shadowMatrix;
        drawGeometry(n->lightingContext, classFilter, &light, false);
        engine_.stats.lightPasses += 1;
    }
}

void GLRenderer::drawQuad(H3DRes material, const std::string& context) {
    auto* mat = engine_.resources.getAs<MaterialResource>(material, H3DResTypes::Material);
    auto* shader = mat && mat->valid()
                       ? engine_.resources.getAs<ShaderResource>(mat->shader(), H3DResTypes::Shader)
                       : nullptr;
    const ShaderContext* ctx = shader && shader->valid() ? shader->context(context) : nullptr;
    if (!ctx) {
        reportOnce("DrawQuad: material " + std::to_string(material) + " has no shader context '" + context +
                   "'");
        return;
    }
    Program* p = program(mat->shader(), *ctx);
    if (!p) return;
    glUseProgram(p->id);
    applyContextState(*ctx, false);
    const float size[4] = {static_cast<float>(frame_.targetWidth), static_cast<float>(frame_.targetHeight),
                           1.0f / frame_.targetWidth, 1.0f / frame_.targetHeight};
    setUniform(*p, "frameBufSize", size, 4);
    int unit = 0;
    bindMaterial(*p, *mat, unit);
    for (const BoundBuffer& b : frame_.boundBuffers) {
        auto it = p->uniforms.find(b.sampler);
        if (it == p->uniforms.end()) continue;
        glActiveTexture(GL_TEXTURE0 + unit);
        glBindTexture(GL_TEXTURE_2D, b.texture);
        glUniform1i(it->second.location, unit);
        ++unit;
    }
    glBindVertexArray(quadVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    engine_.stats.batches += 1;
}

void GLRenderer::drawOverlays(const std::string& context) {
    std::vector<Overlay> overlays = engine_.overlays;
    if (overlays.empty()) return;
    std::stable_sort(overlays.begin(), overlays.end(),
                     [](const Overlay& a, const Overlay& b) { return a.layer < b.layer; });
    // Two triangles a quad: top left, bottom left, bottom right; top left, bottom right, top right.
    static const int corners[6] = {0, 1, 2, 0, 2, 3};
    std::vector<float> data;
    data.reserve(overlays.size() * 24);
    for (const Overlay& o : overlays)
        for (int c : corners) {
            data.push_back(o.verts[c * 4] * 2 - 1);
            data.push_back(1 - o.verts[c * 4 + 1] * 2);
            data.push_back(o.verts[c * 4 + 2]);
            data.push_back(1 - o.verts[c * 4 + 3]);  // v up in the engine, t down in OpenGL
        }
    glBindVertexArray(overlayVao_);
    glBindBuffer(GL_ARRAY_BUFFER, overlayVbo_);
    glBufferData(GL_ARRAY_BUFFER, data.size() * sizeof(float), data.data(), GL_STREAM_DRAW);
    for (size_t i = 0; i < overlays.size();) {
        // Runs of the same material and colour go in one draw.
        size_t end = i + 1;
        while (end < overlays.size() && overlays[end].material == overlays[i].material &&
               overlays[end].layer == overlays[i].layer &&
               std::equal(std::begin(overlays[end].color), std::end(overlays[end].color), overlays[i].color))
            ++end;
        const Overlay& o = overlays[i];
        auto* mat = engine_.resources.getAs<MaterialResource>(o.material, H3DResTypes::Material);
        auto* shader = mat && mat->valid()
                           ? engine_.resources.getAs<ShaderResource>(mat->shader(), H3DResTypes::Shader)
                           : nullptr;
        const ShaderContext* ctx = shader && shader->valid() ? shader->context(context) : nullptr;
        Program* p = ctx ? program(mat->shader(), *ctx) : nullptr;
        if (p) {
            glUseProgram(p->id);
            applyContextState(*ctx, false);
            setUniform(*p, "olayColor", o.color, 4);
            int unit = 0;
            bindMaterial(*p, *mat, unit);
            glBindVertexArray(overlayVao_);
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(i * 6), static_cast<GLsizei>((end - i) * 6));
            engine_.stats.batches += 1;
        } else if (mat) {
            reportOnce("Overlay material '" + mat->name() + "' has no loaded shader context '" + context +
                       "'");
        }
        i = end;
    }
    glBindVertexArray(0);
}

void GLRenderer::drawDebugView() {
    glClearColor(0.1f, 0.1f, 0.2f, 1);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, engine_.option(H3DOptions::WireframeMode) != 0 ? GL_LINE : GL_FILL);
    if (!debugProgram_ || !lineProgram_) return;
    glUseProgram(debugProgram_);
    glUniformMatrix4fv(glGetUniformLocation(debugProgram_, "viewProjMat"), 1, GL_FALSE,
                       frame_.viewProjection.m);
    GLint worldLoc = glGetUniformLocation(debugProgram_, "worldMat");
    std::vector<float> lines;
    auto line = [&](const Vec3& a, const Vec3& b) {
        lines.insert(lines.end(), {a.x, a.y, a.z, b.x, b.y, b.z});
    };
    for (const MeshItem& item : frame_.meshes) {
        GpuGeometry* geo = geometry(item.geometry);
        auto* res = engine_.resources.getAs<GeometryResource>(item.geometry, H3DResTypes::Geometry);
        if (!geo || !res) continue;
        glUniformMatrix4fv(worldLoc, 1, GL_FALSE, item.world.m);
        glBindVertexArray(geo->vao);
        glDrawElements(GL_TRIANGLES, geo->indexCount, GL_UNSIGNED_INT, nullptr);
        engine_.stats.batches += 1;
        engine_.stats.triangles += geo->indexCount / 3;
        // The mesh's bounding box.
        Vec3 lo = res->boxMin(), hi = res->boxMax(), c[8];
        for (int i = 0; i < 8; ++i)
            c[i] = item.world.transformPoint({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
        const int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                  {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
        for (const auto& e : edges) line(c[e[0]], c[e[1]]);
    }
    // Each light as its cone: four edges from the light to the end of its reach.
    for (const Node* n : engine_.scene.nodesOfType(H3DNodeTypes::Light)) {
        Mat4 w = engine_.scene.absolute(n->handle);
        float r = std::tan(degToRad(std::min(n->fov, 170.0f)) / 2) * n->radius;
        Vec3 p = w.position();
        Vec3 ends[4] = {w.transformPoint({-r, -r, -n->radius}), w.transformPoint({r, -r, -n->radius}),
                        w.transformPoint({r, r, -n->radius}), w.transformPoint({-r, r, -n->radius})};
        for (int i = 0; i < 4; ++i) {
            line(p, ends[i]);
            line(ends[i], ends[(i + 1) % 4]);
        }
    }
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glUseProgram(lineProgram_);
    glUniformMatrix4fv(glGetUniformLocation(lineProgram_, "viewProjMat"), 1, GL_FALSE,
                       frame_.viewProjection.m);
    glUniform4f(glGetUniformLocation(lineProgram_, "lineColor"), 1, 1, 0, 1);
    glBindVertexArray(lineVao_);
    glBindBuffer(GL_ARRAY_BUFFER, lineVbo_);
    glBufferData(GL_ARRAY_BUFFER, lines.size() * sizeof(float), lines.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.size() / 3));
    glBindVertexArray(0);
}

}  // namespace h3d
