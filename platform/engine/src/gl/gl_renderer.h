// The OpenGL 3.3 renderer. Implemented: pipelines (render targets, geometry passes by shader
// context and material class, a forward light loop, full-screen quads with bound buffers, uniform
// changes, overlays by layer), spot lights with one shadow map each, wireframe and debug view.
// Not implemented: cube maps, rendering a camera into a texture, multisampling, occlusion
// culling, texture compression. It draws into whatever framebuffer is bound when h3dRender is
// called, and needs the context that was current at h3dInit.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "../core/engine.h"

namespace h3d {

class GLRenderer : public RenderBackend {
  public:
    explicit GLRenderer(Engine& engine);
    ~GLRenderer() override;

    void setupViewport(int x, int y, int width, int height, bool resizeBuffers) override;
    void render(const Node& camera) override;
    void finalizeFrame() override;

  private:
    struct GpuTexture {
        GLuint id = 0;
        unsigned pixelRevision = 0;
        int width = 0, height = 0;
    };
    struct GpuGeometry {
        GLuint vao = 0, vbo = 0, ibo = 0;
        unsigned revision = 0;
        int indexCount = 0;
    };
    struct Uniform {
        GLint location;
        GLenum type;
    };
    struct Program {
        GLuint id = 0;
        unsigned revision = 0;
        std::map<std::string, Uniform> uniforms;
    };
    struct RenderTarget {
        GLuint fbo = 0;
        std::vector<GLuint> colors;
        GLuint depth = 0;
        int width = 0, height = 0;
    };
    struct PipelineTargets {
        unsigned revision = 0;
        int bufferWidth = 0, bufferHeight = 0;
        std::map<std::string, RenderTarget> targets;
    };
    struct MeshItem {
        const Node* mesh;
        H3DRes geometry;
        Mat4 world;
    };
    struct LightItem {
        const Node* node = nullptr;
        Vec3 position, direction;
        Mat4 shadowMatrix;  // world to shadow map coordinates [0, 1]
        bool shadows = false;
    };
    struct BoundBuffer {
        std::string sampler;
        GLuint texture;
    };
    struct FrameState {
        Mat4 view, projection, viewProjection;
        Vec3 viewerPos;
        GLint outputFbo = 0;
        int targetWidth = 0, targetHeight = 0;
        std::vector<MeshItem> meshes;
        std::vector<BoundBuffer> boundBuffers;
    };

    // GPU copies of resources, made or refreshed when used.
    GLuint texture(H3DRes handle);
    GpuGeometry* geometry(H3DRes handle);
    Program* program(H3DRes shaderHandle, const ShaderContext& context);
    GLuint linkProgram(const std::string& name, const std::string& vs, const std::string& fs);
    PipelineTargets* targets(H3DRes pipelineHandle, const PipelineResource& pipeline);
    void releaseTargets(PipelineTargets& targets);
    void ensureShadowMap();
    void sweepDeleted();

    void runPipeline(const PipelineResource& pipeline, PipelineTargets& targets);
    void switchTarget(const std::string& id, PipelineTargets& targets);
    void drawGeometry(const std::string& context, const std::string& classFilter, const LightItem* light,
                      bool shadowPass);
    void forwardLightLoop(const std::string& classFilter);
    void renderShadowMap(LightItem& light);
    void drawQuad(H3DRes material, const std::string& context);
    void drawOverlays(const std::string& context);
    void drawDebugView();

    // State of one draw: shader context flags, engine uniforms, material samplers and uniforms.
    void applyContextState(const ShaderContext& context, bool geometryPass);
    void setUniform(const Program& p, const char* name, const float* v, int count);
    void setMatrix(const Program& p, const char* name, const Mat4& m);
    void bindMaterial(const Program& p, const MaterialResource& material, int& unit);
    void bindLight(const Program& p, const LightItem& light);
    bool classMatches(const MaterialResource& material, const std::string& filter) const;
    void reportOnce(const std::string& text);

    Engine& engine_;
    int viewport_[4] = {0, 0, 320, 240};
    int bufferSize_[2] = {320, 240};
    bool anisotropy_ = false;

    std::map<H3DRes, GpuTexture> textures_;
    std::map<H3DRes, GpuGeometry> geometries_;
    std::map<std::pair<H3DRes, std::string>, Program> programs_;
    std::map<H3DRes, PipelineTargets> pipelineTargets_;
    std::set<std::string> reported_;

    GLuint defaultTexture_ = 0, unshadowedTexture_ = 0;
    GLuint quadVao_ = 0, quadVbo_ = 0;
    GLuint overlayVao_ = 0, overlayVbo_ = 0;
    GLuint lineVao_ = 0, lineVbo_ = 0;
    GLuint debugProgram_ = 0, lineProgram_ = 0;
    GLuint shadowFbo_ = 0, shadowTexture_ = 0;
    int shadowSize_ = 0;

    FrameState frame_;
};

}  // namespace h3d
