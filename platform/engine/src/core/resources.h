// Resources of the headless core: what each resource type holds once loaded, how it parses its
// file, and the manager that hands out handles. Nothing here knows about OpenGL; the renderer
// reads the loaded content and compares revisions to know when to rebuild its GPU copies.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Horde3D.h"
#include "math3d.h"

namespace h3d {

class ResourceManager;

class Resource {
  public:
    Resource(int type, std::string name, int flags) : type_(type), name_(std::move(name)), flags_(flags) {}
    virtual ~Resource() = default;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    int type() const { return type_; }
    const std::string& name() const { return name_; }
    int flags() const { return flags_; }
    bool loaded() const { return loaded_; }
    // Loaded with usable content (not a failed parse or a missing file).
    bool valid() const { return loaded_ && valid_; }
    // Changes whenever the content changes; the renderer's GPU copies follow it.
    unsigned revision() const { return revision_; }

    // Parses data (null: default content). The resource is loaded afterwards in any case, so a
    // broken file is not tried again; false and a message when the data could not be used.
    bool load(const char* data, int size, ResourceManager& manager);
    virtual void unload();

    // Element access; false (or null) for an element, index or parameter the resource lacks.
    virtual int elemCount(int /*elem*/) const { return -1; }
    virtual bool getParamI(int, int, int, int&) const { return false; }
    virtual bool setParamI(int, int, int, int, ResourceManager&) { return false; }
    virtual bool getParamF(int, int, int, int, float&) const { return false; }
    virtual bool setParamF(int, int, int, int, float) { return false; }
    virtual const char* getParamStr(int, int, int) const { return nullptr; }
    virtual void* mapStream(int, int, int, bool, bool) { return nullptr; }
    virtual bool unmapStream() { return false; }
    // A mapped stream's memory must outlive the mapping: such a resource is neither unloaded nor
    // removed.
    virtual bool mapped() const { return false; }

  protected:
    // Reads the content; on failure fills error and leaves the content empty.
    virtual bool parse(const char* data, int size, ResourceManager& manager, std::string& error) = 0;
    // Drops the content.
    virtual void clear() = 0;
    void touch() { ++revision_; }
    void setLoaded(bool loaded, bool valid) {
        loaded_ = loaded;
        valid_ = valid;
        touch();
    }

  private:
    int type_;
    std::string name_;
    int flags_;
    bool loaded_ = false;
    bool valid_ = false;
    unsigned revision_ = 1;
};

// A 2D texture with a CPU copy of its base image: rows top to bottom, 4 bytes a pixel (B, G, R, A).
class TextureResource : public Resource {
  public:
    TextureResource(std::string name, int flags) : Resource(H3DResTypes::Texture, std::move(name), flags) {}
    // A texture made in memory (h3dCreateTexture): loaded at once, all bytes 0.
    static std::unique_ptr<TextureResource> create(const std::string& name, int width, int height, int flags);

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // Changes whenever the pixels change; the renderer uploads when it differs from its copy.
    unsigned pixelRevision() const { return pixelRevision_; }
    bool mipmaps() const { return (flags() & H3DResFlags::NoTexMipmaps) == 0; }

    void unload() override;
    int elemCount(int elem) const override;
    bool getParamI(int elem, int idx, int param, int& out) const override;
    void* mapStream(int elem, int idx, int stream, bool read, bool write) override;
    bool unmapStream() override;
    bool mapped() const override { return mapped_; }

  protected:
    bool parse(const char* data, int size, ResourceManager& manager, std::string& error) override;
    void clear() override;

  private:
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
    unsigned pixelRevision_ = 1;
    bool created_ = false;  // made in memory: there is no file to load it from again
    bool mapped_ = false;
    bool mappedForWrite_ = false;
};

struct MaterialSampler {
    std::string name;
    H3DRes texture = 0;
};

struct MaterialUniform {
    std::string name;
    float value[4] = {0, 0, 0, 0};
};

class MaterialResource : public Resource {
  public:
    MaterialResource(std::string name, int flags) : Resource(H3DResTypes::Material, std::move(name), flags) {}

    const std::string& className() const { return className_; }
    H3DRes shader() const { return shader_; }
    H3DRes link() const { return link_; }
    const std::vector<MaterialSampler>& samplers() const { return samplers_; }
    const std::vector<MaterialUniform>& uniforms() const { return uniforms_; }
    bool setUniform(const std::string& name, const float value[4]);

    int elemCount(int elem) const override;
    bool getParamI(int elem, int idx, int param, int& out) const override;
    bool setParamI(int elem, int idx, int param, int value, ResourceManager& manager) override;
    bool getParamF(int elem, int idx, int param, int comp, float& out) const override;
    bool setParamF(int elem, int idx, int param, int comp, float value) override;
    const char* getParamStr(int elem, int idx, int param) const override;

  protected:
    bool parse(const char* data, int size, ResourceManager& manager, std::string& error) override;
    void clear() override;

  private:
    std::string className_;
    H3DRes shader_ = 0;
    H3DRes link_ = 0;
    std::vector<MaterialSampler> samplers_;
    std::vector<MaterialUniform> uniforms_;
};

// Alpha: straight alpha; Premultiplied: colours already multiplied by alpha (movie pixels).
enum class BlendMode { Replace, Add, Alpha, Premultiplied };
enum class DepthFunc { LessEqual, Always, Equal };
enum class CullMode { Back, None };

struct ShaderContext {
    std::string id;
    std::string vertexSource;
    std::string fragmentSource;
    BlendMode blend = BlendMode::Replace;
    DepthFunc depthFunc = DepthFunc::LessEqual;
    bool depthTest = true;
    bool depthWrite = true;
    CullMode cull = CullMode::Back;
};

class ShaderResource : public Resource {
  public:
    ShaderResource(std::string name, int flags) : Resource(H3DResTypes::Shader, std::move(name), flags) {}
    const ShaderContext* context(const std::string& id) const;
    int elemCount(int elem) const override;

  protected:
    bool parse(const char* data, int size, ResourceManager& manager, std::string& error) override;
    void clear() override { contexts_.clear(); }

  private:
    std::vector<ShaderContext> contexts_;
};

class GeometryResource : public Resource {
  public:
    static constexpr int kFloatsPerVertex = 8;  // position, normal, texture coordinates
    GeometryResource(std::string name, int flags) : Resource(H3DResTypes::Geometry, std::move(name), flags) {}
    const std::vector<float>& vertices() const { return vertices_; }
    const std::vector<uint32_t>& indices() const { return indices_; }
    Vec3 boxMin() const { return boxMin_; }
    Vec3 boxMax() const { return boxMax_; }

    int elemCount(int elem) const override;
    bool getParamI(int elem, int idx, int param, int& out) const override;

  protected:
    bool parse(const char* data, int size, ResourceManager& manager, std::string& error) override;
    void clear() override;

  private:
    std::vector<float> vertices_;
    std::vector<uint32_t> indices_;
    Vec3 boxMin_, boxMax_;
};

struct SceneNodeDesc {
    int type = H3DNodeTypes::Group;
    std::string name;
    Vec3 t, r, s{1, 1, 1};
    H3DRes geometry = 0;                 // Model
    H3DRes material = 0;                 // Mesh
    int batchStart = 0, batchCount = 0;  // Mesh: range of the parent model's indices
    std::vector<SceneNodeDesc> children;
};

class SceneGraphResource : public Resource {
  public:
    SceneGraphResource(std::string name, int flags)
        : Resource(H3DResTypes::SceneGraph, std::move(name), flags) {}
    const SceneNodeDesc& root() const { return root_; }

  protected:
    bool parse(const char* data, int size, ResourceManager& manager, std::string& error) override;
    void clear() override { root_ = SceneNodeDesc{}; }

  private:
    SceneNodeDesc root_;
};

struct RenderTargetDesc {
    std::string id;
    bool depthBuffer = false;
    int colorBuffers = 1;
    bool floatFormat = false;  // RGBA16F, else RGBA8
    float scale = 1.0f;        // of the viewport
};

struct PipelineCommand {
    enum Kind {
        SwitchTarget,        // target ("" = the output)
        ClearTarget,         // clearDepth, clearColor, color
        DrawGeometry,        // context, classFilter
        DoForwardLightLoop,  // classFilter (the light's own lighting context)
        BindBuffer,          // sampler, target, bufIndex
        UnbindBuffers,
        DrawQuad,      // material, context
        DrawOverlays,  // context
        SetUniform     // material, uniform, color (four values)
    };
    Kind kind;
    std::string target, context, classFilter, sampler, uniform;
    int bufIndex = 0;
    bool clearDepth = false, clearColor = false;
    float color[4] = {0, 0, 0, 0};
    H3DRes material = 0;
};

struct PipelineStage {
    std::string id;
    bool enabled = true;
    std::vector<PipelineCommand> commands;
};

class PipelineResource : public Resource {
  public:
    PipelineResource(std::string name, int flags) : Resource(H3DResTypes::Pipeline, std::move(name), flags) {}
    const std::vector<RenderTargetDesc>& renderTargets() const { return targets_; }
    const std::vector<PipelineStage>& stages() const { return stages_; }

    int elemCount(int elem) const override;
    bool getParamI(int elem, int idx, int param, int& out) const override;
    bool setParamI(int elem, int idx, int param, int value, ResourceManager& manager) override;
    const char* getParamStr(int elem, int idx, int param) const override;

  protected:
    bool parse(const char* data, int size, ResourceManager& manager, std::string& error) override;
    void clear() override;

  private:
    std::vector<RenderTargetDesc> targets_;
    std::vector<PipelineStage> stages_;
};

// Hands out handles (index + 1; never reused, so a stale handle cannot reach a newer resource).
class ResourceManager {
  public:
    // The handle of the resource with that type and name, declared now if it is new; 0 for a bad
    // type or an empty name.
    H3DRes add(int type, const std::string& name, int flags);
    // Registers a resource made in memory; 0 when its type and name are taken.
    H3DRes insert(std::unique_ptr<Resource> resource);
    Resource* get(H3DRes handle) const;
    template <class T>
    T* getAs(H3DRes handle, int type) const {
        Resource* r = get(handle);
        return r && r->type() == type ? static_cast<T*>(r) : nullptr;
    }
    H3DRes find(int type, const std::string& name) const;
    H3DRes next(int type, H3DRes start) const;
    H3DRes queryUnloaded(int index) const;
    void remove(H3DRes handle);

  private:
    std::vector<std::unique_ptr<Resource>> slots_;
    std::map<std::pair<int, std::string>, H3DRes> byName_;
};

}  // namespace h3d
