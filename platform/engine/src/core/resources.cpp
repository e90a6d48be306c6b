#include "resources.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "api_guard.h"
#include "image.h"
#include "messages.h"

namespace h3d {
namespace {

// Scene files are walked, instantiated and freed by recursion: a limit keeps a broken or hostile
// file from overflowing the stack.
constexpr int kMaxSceneDepth = 256;

bool parseXml(pugi::xml_document& doc, const char* data, int size, const char* rootName, std::string& error) {
    pugi::xml_parse_result result = doc.load_buffer(data, static_cast<size_t>(size));
    if (!result) {
        error =
            std::string("XML error at byte ") + std::to_string(result.offset) + ": " + result.description();
        return false;
    }
    if (std::strcmp(doc.document_element().name(), rootName) != 0) {
        error = std::string("root element is not <") + rootName + ">";
        return false;
    }
    return true;
}

// Reads whitespace-separated numbers; false at the first word that is not one.
bool parseFloats(const char* text, std::vector<float>& out) {
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        if (*p == '\0') return true;
        char* end = nullptr;
        errno = 0;
        float v = std::strtof(p, &end);
        if (end == p || errno == ERANGE) return false;
        out.push_back(v);
        p = end;
    }
}

bool parseIndices(const char* text, std::vector<uint32_t>& out) {
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        if (*p == '\0') return true;
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        errno = 0;
        unsigned long v = std::strtoul(p, &end, 10);
        if (end == p || errno == ERANGE || v > 0xFFFFFFFFul) return false;
        out.push_back(static_cast<uint32_t>(v));
        p = end;
    }
}

void readTransform(const pugi::xml_node& node, SceneNodeDesc& desc) {
    desc.t = {node.attribute("tx").as_float(0), node.attribute("ty").as_float(0),
              node.attribute("tz").as_float(0)};
    desc.r = {node.attribute("rx").as_float(0), node.attribute("ry").as_float(0),
              node.attribute("rz").as_float(0)};
    desc.s = {node.attribute("sx").as_float(1), node.attribute("sy").as_float(1),
              node.attribute("sz").as_float(1)};
}

bool readSceneNode(const pugi::xml_node& node, SceneNodeDesc& desc, ResourceManager& manager, int depth,
                   std::string& error) {
    if (depth > kMaxSceneDepth) {
        error = "scene nested more than " + std::to_string(kMaxSceneDepth) + " levels deep";
        return false;
    }
    std::string kind = node.name();
    desc.name = node.attribute("name").as_string();
    readTransform(node, desc);
    if (kind == "Group") {
        desc.type = H3DNodeTypes::Group;
    } else if (kind == "Model") {
        desc.type = H3DNodeTypes::Model;
        std::string geo = node.attribute("geometry").as_string();
        if (geo.empty()) {
            error = "<Model name=\"" + desc.name + "\"> has no geometry";
            return false;
        }
        desc.geometry = manager.add(H3DResTypes::Geometry, geo, 0);
    } else if (kind == "Mesh") {
        desc.type = H3DNodeTypes::Mesh;
        std::string mat = node.attribute("material").as_string();
        if (mat.empty()) {
            error = "<Mesh name=\"" + desc.name + "\"> has no material";
            return false;
        }
        desc.material = manager.add(H3DResTypes::Material, mat, 0);
        desc.batchStart = node.attribute("batchStart").as_int(0);
        desc.batchCount = node.attribute("batchCount").as_int(-1);
    } else {
        error = "unknown scene element <" + kind + ">";
        return false;
    }
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        desc.children.emplace_back();
        if (!readSceneNode(child, desc.children.back(), manager, depth + 1, error)) return false;
    }
    return true;
}

}  // namespace

// --- Resource ---------------------------------------------------------------------------------

bool Resource::load(const char* data, int size, ResourceManager& manager) {
    clear();
    // Loaded from here on, even when parsing throws: a failed load is not tried again.
    setLoaded(true, false);
    if (data == nullptr || size <= 0) return true;
    std::string error;
    bool ok = false;
    try {
        ok = parse(data, size, manager, error);
    } catch (...) {
        error = currentExceptionText();  // out of memory, most likely
    }
    if (!ok) {
        clear();
        postMessage(Level::Error, "Resource '%s' (type %d) could not be loaded: %s", name_.c_str(), type_,
                    error.c_str());
    }
    setLoaded(true, ok);
    return ok;
}

void Resource::unload() {
    clear();
    setLoaded(false, false);
}

// --- TextureResource --------------------------------------------------------------------------

std::unique_ptr<TextureResource> TextureResource::create(const std::string& name, int width, int height,
                                                         int flags) {
    auto tex = std::make_unique<TextureResource>(name, flags);
    tex->width_ = width;
    tex->height_ = height;
    tex->pixels_.assign(static_cast<size_t>(width) * height * 4, 0);
    tex->created_ = true;
    tex->setLoaded(true, true);
    return tex;
}

bool TextureResource::parse(const char* data, int size, ResourceManager&, std::string& error) {
    return decodePng(data, size, width_, height_, pixels_, error);
}

void TextureResource::clear() {
    width_ = height_ = 0;
    pixels_.clear();
    mapped_ = mappedForWrite_ = false;
    ++pixelRevision_;
}

void TextureResource::unload() {
    if (!created_) {
        Resource::unload();
        return;
    }
    // Nothing on disk to come back from: keep the texture usable, only its pixels go.
    std::fill(pixels_.begin(), pixels_.end(), 0);
    ++pixelRevision_;
    touch();
}

int TextureResource::elemCount(int elem) const {
    switch (elem) {
    case H3DTexRes::TextureElem: return 1;
    case H3DTexRes::ImageElem: return valid() ? 1 : 0;
    default: return -1;
    }
}

bool TextureResource::getParamI(int elem, int idx, int param, int& out) const {
    if (elem == H3DTexRes::TextureElem && idx == 0) {
        switch (param) {
        case H3DTexRes::TexFormatI: out = valid() ? H3DFormats::TEX_BGRA8 : H3DFormats::Unknown; return true;
        case H3DTexRes::TexSliceCountI: out = valid() ? 1 : 0; return true;
        default: return false;
        }
    }
    if (elem == H3DTexRes::ImageElem && idx == 0 && valid()) {
        switch (param) {
        case H3DTexRes::ImgWidthI: out = width_; return true;
        case H3DTexRes::ImgHeightI: out = height_; return true;
        default: return false;
        }
    }
    return false;
}

void* TextureResource::mapStream(int elem, int idx, int stream, bool read, bool write) {
    (void)read;  // the CPU image always holds the current pixels
    if (elem != H3DTexRes::ImageElem || idx != 0 || stream != H3DTexRes::ImgPixelStream) return nullptr;
    if (!valid() || mapped_ || pixels_.empty()) return nullptr;
    mapped_ = true;
    mappedForWrite_ = write;
    return pixels_.data();
}

bool TextureResource::unmapStream() {
    if (!mapped_) return false;
    if (mappedForWrite_) ++pixelRevision_;
    mapped_ = mappedForWrite_ = false;
    return true;
}

// --- MaterialResource -------------------------------------------------------------------------

bool MaterialResource::parse(const char* data, int size, ResourceManager& manager, std::string& error) {
    pugi::xml_document doc;
    if (!parseXml(doc, data, size, "Material", error)) return false;
    pugi::xml_node root = doc.document_element();
    className_ = root.attribute("class").as_string();
    if (const char* link = root.attribute("link").as_string(); *link)
        link_ = manager.add(H3DResTypes::Material, link, 0);
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        std::string kind = n.name();
        if (kind == "Shader") {
            std::string source = n.attribute("source").as_string();
            if (source.empty()) {
                error = "<Shader> has no source";
                return false;
            }
            shader_ = manager.add(H3DResTypes::Shader, source, 0);
        } else if (kind == "Sampler") {
            MaterialSampler s;
            s.name = n.attribute("name").as_string();
            std::string map = n.attribute("map").as_string();
            if (s.name.empty() || map.empty()) {
                error = "<Sampler> needs a name and a map";
                return false;
            }
            int flags = n.attribute("mipmaps").as_bool(true) ? 0 : H3DResFlags::NoTexMipmaps;
            s.texture = manager.add(H3DResTypes::Texture, map, flags);
            samplers_.push_back(s);
        } else if (kind == "Uniform") {
            MaterialUniform u;
            u.name = n.attribute("name").as_string();
            if (u.name.empty()) {
                error = "<Uniform> has no name";
                return false;
            }
            const char* comps[4] = {"a", "b", "c", "d"};
            for (int i = 0; i < 4; ++i) u.value[i] = n.attribute(comps[i]).as_float(0);
            uniforms_.push_back(u);
        } else {
            error = "unknown material element <" + kind + ">";
            return false;
        }
    }
    return true;
}

void MaterialResource::clear() {
    className_.clear();
    shader_ = link_ = 0;
    samplers_.clear();
    uniforms_.clear();
}

bool MaterialResource::setUniform(const std::string& name, const float value[4]) {
    for (MaterialUniform& u : uniforms_)
        if (u.name == name) {
            std::memcpy(u.value, value, sizeof u.value);
            touch();
            return true;
        }
    return false;
}

int MaterialResource::elemCount(int elem) const {
    switch (elem) {
    case H3DMatRes::MaterialElem: return 1;
    case H3DMatRes::SamplerElem: return static_cast<int>(samplers_.size());
    case H3DMatRes::UniformElem: return static_cast<int>(uniforms_.size());
    default: return -1;
    }
}

bool MaterialResource::getParamI(int elem, int idx, int param, int& out) const {
    if (elem == H3DMatRes::MaterialElem && idx == 0) {
        if (param == H3DMatRes::MatLinkI) {
            out = link_;
            return true;
        }
        if (param == H3DMatRes::MatShaderI) {
            out = shader_;
            return true;
        }
        return false;
    }
    if (elem == H3DMatRes::SamplerElem && idx >= 0 && idx < static_cast<int>(samplers_.size()) &&
        param == H3DMatRes::SampTexResI) {
        out = samplers_[idx].texture;
        return true;
    }
    return false;
}

bool MaterialResource::setParamI(int elem, int idx, int param, int value, ResourceManager& manager) {
    if (elem == H3DMatRes::SamplerElem && idx >= 0 && idx < static_cast<int>(samplers_.size()) &&
        param == H3DMatRes::SampTexResI) {
        if (!manager.getAs<TextureResource>(value, H3DResTypes::Texture)) return false;
        samplers_[idx].texture = value;
        touch();
        return true;
    }
    if (elem == H3DMatRes::MaterialElem && idx == 0 && param == H3DMatRes::MatLinkI) {
        if (value != 0 && !manager.getAs<MaterialResource>(value, H3DResTypes::Material)) return false;
        link_ = value;
        touch();
        return true;
    }
    return false;
}

bool MaterialResource::getParamF(int elem, int idx, int param, int comp, float& out) const {
    if (elem == H3DMatRes::UniformElem && idx >= 0 && idx < static_cast<int>(uniforms_.size()) &&
        param == H3DMatRes::UnifValueF4 && comp >= 0 && comp < 4) {
        out = uniforms_[idx].value[comp];
        return true;
    }
    return false;
}

bool MaterialResource::setParamF(int elem, int idx, int param, int comp, float value) {
    if (elem == H3DMatRes::UniformElem && idx >= 0 && idx < static_cast<int>(uniforms_.size()) &&
        param == H3DMatRes::UnifValueF4 && comp >= 0 && comp < 4) {
        uniforms_[idx].value[comp] = value;
        touch();
        return true;
    }
    return false;
}

const char* MaterialResource::getParamStr(int elem, int idx, int param) const {
    if (elem == H3DMatRes::MaterialElem && idx == 0 && param == H3DMatRes::MatClassStr)
        return className_.c_str();
    if (elem == H3DMatRes::SamplerElem && idx >= 0 && idx < static_cast<int>(samplers_.size()) &&
        param == H3DMatRes::SampNameStr)
        return samplers_[idx].name.c_str();
    if (elem == H3DMatRes::UniformElem && idx >= 0 && idx < static_cast<int>(uniforms_.size()) &&
        param == H3DMatRes::UnifNameStr)
        return uniforms_[idx].name.c_str();
    return nullptr;
}

// --- ShaderResource ---------------------------------------------------------------------------

bool ShaderResource::parse(const char* data, int size, ResourceManager&, std::string& error) {
    pugi::xml_document doc;
    if (!parseXml(doc, data, size, "Shader", error)) return false;
    pugi::xml_node root = doc.document_element();
    std::map<std::string, std::string> code;
    for (pugi::xml_node n : root.children("Code")) code[n.attribute("id").as_string()] = n.text().get();

    // A stage's source is the named code blocks one after another.
    auto join = [&](const char* ids, std::string& out) {
        std::string list = ids;
        size_t pos = 0;
        while (pos < list.size()) {
            size_t end = list.find(' ', pos);
            if (end == std::string::npos) end = list.size();
            std::string id = list.substr(pos, end - pos);
            pos = end + 1;
            if (id.empty()) continue;
            auto it = code.find(id);
            if (it == code.end()) {
                error = "unknown code block '" + id + "'";
                return false;
            }
            out += it->second;
            out += '\n';
        }
        return !out.empty();
    };

    for (pugi::xml_node n : root.children("Context")) {
        ShaderContext c;
        c.id = n.attribute("id").as_string();
        if (c.id.empty()) {
            error = "<Context> has no id";
            return false;
        }
        if (!join(n.attribute("vertex").as_string(), c.vertexSource) ||
            !join(n.attribute("fragment").as_string(), c.fragmentSource)) {
            if (error.empty()) error = "context '" + c.id + "' lacks vertex or fragment code";
            return false;
        }
        std::string blend = n.attribute("blend").as_string("replace");
        if (blend == "replace")
            c.blend = BlendMode::Replace;
        else if (blend == "add")
            c.blend = BlendMode::Add;
        else if (blend == "alpha")
            c.blend = BlendMode::Alpha;
        else if (blend == "premultiplied")
            c.blend = BlendMode::Premultiplied;
        else {
            error = "context '" + c.id + "': unknown blend '" + blend + "'";
            return false;
        }
        std::string depth = n.attribute("depthFunc").as_string("lequal");
        if (depth == "lequal")
            c.depthFunc = DepthFunc::LessEqual;
        else if (depth == "equal")
            c.depthFunc = DepthFunc::Equal;
        else if (depth == "always")
            c.depthFunc = DepthFunc::Always;
        else {
            error = "context '" + c.id + "': unknown depthFunc '" + depth + "'";
            return false;
        }
        c.depthTest = n.attribute("depthTest").as_bool(true);
        c.depthWrite = n.attribute("depthWrite").as_bool(true);
        c.cull =
            std::string(n.attribute("cull").as_string("back")) == "none" ? CullMode::None : CullMode::Back;
        contexts_.push_back(std::move(c));
    }
    if (contexts_.empty()) {
        error = "no <Context>";
        return false;
    }
    return true;
}

const ShaderContext* ShaderResource::context(const std::string& id) const {
    for (const ShaderContext& c : contexts_)
        if (c.id == id) return &c;
    return nullptr;
}

int ShaderResource::elemCount(int elem) const {
    return elem == 600 ? static_cast<int>(contexts_.size()) : -1;  // ContextElem
}

// --- GeometryResource -------------------------------------------------------------------------

bool GeometryResource::parse(const char* data, int size, ResourceManager&, std::string& error) {
    pugi::xml_document doc;
    if (!parseXml(doc, data, size, "Geometry", error)) return false;
    pugi::xml_node root = doc.document_element();
    if (!parseFloats(root.child("Vertices").text().get(), vertices_) ||
        vertices_.size() % kFloatsPerVertex != 0 || vertices_.empty()) {
        error = "<Vertices> must hold groups of 8 numbers (x y z nx ny nz u v)";
        return false;
    }
    if (!parseIndices(root.child("Indices").text().get(), indices_) || indices_.size() % 3 != 0) {
        error = "<Indices> must hold whole triangles of vertex numbers";
        return false;
    }
    const uint32_t vertexCount = static_cast<uint32_t>(vertices_.size() / kFloatsPerVertex);
    for (uint32_t i : indices_)
        if (i >= vertexCount) {
            error = "index " + std::to_string(i) + " beyond the " + std::to_string(vertexCount) + " vertices";
            return false;
        }
    boxMin_ = boxMax_ = {vertices_[0], vertices_[1], vertices_[2]};
    for (size_t v = 0; v < vertices_.size(); v += kFloatsPerVertex) {
        boxMin_ = {std::min(boxMin_.x, vertices_[v]), std::min(boxMin_.y, vertices_[v + 1]),
                   std::min(boxMin_.z, vertices_[v + 2])};
        boxMax_ = {std::max(boxMax_.x, vertices_[v]), std::max(boxMax_.y, vertices_[v + 1]),
                   std::max(boxMax_.z, vertices_[v + 2])};
    }
    return true;
}

void GeometryResource::clear() {
    vertices_.clear();
    indices_.clear();
    boxMin_ = boxMax_ = {};
}

int GeometryResource::elemCount(int elem) const { return elem == H3DGeoRes::GeometryElem ? 1 : -1; }

bool GeometryResource::getParamI(int elem, int idx, int param, int& out) const {
    if (elem != H3DGeoRes::GeometryElem || idx != 0) return false;
    if (param == H3DGeoRes::GeoIndexCountI) {
        out = static_cast<int>(indices_.size());
        return true;
    }
    if (param == H3DGeoRes::GeoVertexCountI) {
        out = static_cast<int>(vertices_.size() / kFloatsPerVertex);
        return true;
    }
    return false;
}

// --- SceneGraphResource -----------------------------------------------------------------------

bool SceneGraphResource::parse(const char* data, int size, ResourceManager& manager, std::string& error) {
    pugi::xml_document doc;
    pugi::xml_parse_result result = doc.load_buffer(data, static_cast<size_t>(size));
    if (!result) {
        error = std::string("XML error: ") + result.description();
        return false;
    }
    return readSceneNode(doc.document_element(), root_, manager, 1, error);
}

// --- PipelineResource -------------------------------------------------------------------------

bool PipelineResource::parse(const char* data, int size, ResourceManager& manager, std::string& error) {
    pugi::xml_document doc;
    if (!parseXml(doc, data, size, "Pipeline", error)) return false;
    pugi::xml_node root = doc.document_element();
    for (pugi::xml_node n : root.child("Setup").children("RenderTarget")) {
        RenderTargetDesc rt;
        rt.id = n.attribute("id").as_string();
        rt.depthBuffer = n.attribute("depthBuf").as_bool(false);
        rt.colorBuffers = n.attribute("numColBufs").as_int(1);
        std::string format = n.attribute("format").as_string("RGBA8");
        rt.scale = n.attribute("scale").as_float(1.0f);
        if (rt.id.empty() || rt.colorBuffers < 0 || rt.colorBuffers > 4 || rt.scale <= 0 || rt.scale > 4 ||
            (format != "RGBA8" && format != "RGBA16F")) {
            error = "render target '" + rt.id +
                    "' needs an id, 0-4 colour buffers, a scale in (0, 4] "
                    "and the format RGBA8 or RGBA16F";
            return false;
        }
        rt.floatFormat = format == "RGBA16F";
        targets_.push_back(rt);
    }
    auto hasTarget = [&](const std::string& id) {
        if (id.empty()) return true;
        for (const RenderTargetDesc& rt : targets_)
            if (rt.id == id) return true;
        return false;
    };
    for (pugi::xml_node s : root.child("CommandQueue").children("Stage")) {
        PipelineStage stage;
        stage.id = s.attribute("id").as_string();
        stage.enabled = s.attribute("enabled").as_bool(true);
        for (pugi::xml_node c = s.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            PipelineCommand cmd{};
            std::string kind = c.name();
            cmd.context = c.attribute("context").as_string();
            cmd.classFilter = c.attribute("class").as_string();
            if (kind == "SwitchTarget") {
                cmd.kind = PipelineCommand::SwitchTarget;
                cmd.target = c.attribute("target").as_string();
            } else if (kind == "ClearTarget") {
                cmd.kind = PipelineCommand::ClearTarget;
                cmd.clearDepth = c.attribute("depthBuf").as_bool(false);
                cmd.clearColor = c.attribute("colBuf").as_bool(false);
                cmd.color[0] = c.attribute("r").as_float(0);
                cmd.color[1] = c.attribute("g").as_float(0);
                cmd.color[2] = c.attribute("b").as_float(0);
                cmd.color[3] = c.attribute("a").as_float(0);
            } else if (kind == "DrawGeometry") {
                cmd.kind = PipelineCommand::DrawGeometry;
            } else if (kind == "DoForwardLightLoop") {
                cmd.kind = PipelineCommand::DoForwardLightLoop;
            } else if (kind == "BindBuffer") {
                cmd.kind = PipelineCommand::BindBuffer;
                cmd.sampler = c.attribute("sampler").as_string();
                cmd.target = c.attribute("sourceRT").as_string();
                cmd.bufIndex = c.attribute("bufIndex").as_int(0);
                if (cmd.target.empty()) {
                    error = "<BindBuffer> needs a sourceRT";
                    return false;
                }
            } else if (kind == "UnbindBuffers") {
                cmd.kind = PipelineCommand::UnbindBuffers;
            } else if (kind == "DrawQuad" || kind == "SetUniform") {
                cmd.kind = kind == "DrawQuad" ? PipelineCommand::DrawQuad : PipelineCommand::SetUniform;
                std::string mat = c.attribute("material").as_string();
                if (mat.empty()) {
                    error = "<" + kind + "> has no material";
                    return false;
                }
                cmd.material = manager.add(H3DResTypes::Material, mat, 0);
                cmd.uniform = c.attribute("uniform").as_string();
                const char* comps[4] = {"a", "b", "c", "d"};
                for (int i = 0; i < 4; ++i) cmd.color[i] = c.attribute(comps[i]).as_float(0);
            } else if (kind == "DrawOverlays") {
                cmd.kind = PipelineCommand::DrawOverlays;
            } else {
                error = "unknown pipeline command <" + kind + ">";
                return false;
            }
            if (!hasTarget(cmd.target)) {
                error = "<" + kind + "> names the unknown render target '" + cmd.target + "'";
                return false;
            }
            stage.commands.push_back(std::move(cmd));
        }
        stages_.push_back(std::move(stage));
    }
    return true;
}

void PipelineResource::clear() {
    targets_.clear();
    stages_.clear();
}

int PipelineResource::elemCount(int elem) const {
    return elem == H3DPipeRes::StageElem ? static_cast<int>(stages_.size()) : -1;
}

bool PipelineResource::getParamI(int elem, int idx, int param, int& out) const {
    if (elem == H3DPipeRes::StageElem && idx >= 0 && idx < static_cast<int>(stages_.size()) &&
        param == H3DPipeRes::StageActivationI) {
        out = stages_[idx].enabled ? 1 : 0;
        return true;
    }
    return false;
}

bool PipelineResource::setParamI(int elem, int idx, int param, int value, ResourceManager&) {
    if (elem == H3DPipeRes::StageElem && idx >= 0 && idx < static_cast<int>(stages_.size()) &&
        param == H3DPipeRes::StageActivationI) {
        stages_[idx].enabled = value != 0;
        return true;
    }
    return false;
}

const char* PipelineResource::getParamStr(int elem, int idx, int param) const {
    if (elem == H3DPipeRes::StageElem && idx >= 0 && idx < static_cast<int>(stages_.size()) &&
        param == H3DPipeRes::StageNameStr)
        return stages_[idx].id.c_str();
    return nullptr;
}

// --- ResourceManager --------------------------------------------------------------------------

H3DRes ResourceManager::add(int type, const std::string& name, int flags) {
    if (name.empty()) return 0;
    if (H3DRes existing = find(type, name)) return existing;
    std::unique_ptr<Resource> r;
    switch (type) {
    case H3DResTypes::SceneGraph: r = std::make_unique<SceneGraphResource>(name, flags); break;
    case H3DResTypes::Geometry: r = std::make_unique<GeometryResource>(name, flags); break;
    case H3DResTypes::Material: r = std::make_unique<MaterialResource>(name, flags); break;
    case H3DResTypes::Shader: r = std::make_unique<ShaderResource>(name, flags); break;
    case H3DResTypes::Texture: r = std::make_unique<TextureResource>(name, flags); break;
    case H3DResTypes::Pipeline: r = std::make_unique<PipelineResource>(name, flags); break;
    default: return 0;
    }
    return insert(std::move(r));
}

H3DRes ResourceManager::insert(std::unique_ptr<Resource> resource) {
    auto key = std::make_pair(resource->type(), resource->name());
    if (byName_.count(key)) return 0;
    slots_.push_back(std::move(resource));
    H3DRes handle = static_cast<H3DRes>(slots_.size());
    byName_[key] = handle;
    return handle;
}

Resource* ResourceManager::get(H3DRes handle) const {
    if (handle <= 0 || handle > static_cast<int>(slots_.size())) return nullptr;
    return slots_[handle - 1].get();
}

H3DRes ResourceManager::find(int type, const std::string& name) const {
    auto it = byName_.find({type, name});
    return it == byName_.end() ? 0 : it->second;
}

H3DRes ResourceManager::next(int type, H3DRes start) const {
    for (int h = std::max(start, 0) + 1; h <= static_cast<int>(slots_.size()); ++h) {
        const Resource* r = slots_[h - 1].get();
        if (r && (type == 0 || r->type() == type)) return h;
    }
    return 0;
}

H3DRes ResourceManager::queryUnloaded(int index) const {
    int seen = 0;
    for (size_t i = 0; i < slots_.size(); ++i) {
        const Resource* r = slots_[i].get();
        if (r && !r->loaded() && seen++ == index) return static_cast<H3DRes>(i + 1);
    }
    return 0;
}

void ResourceManager::remove(H3DRes handle) {
    Resource* r = get(handle);
    if (!r) return;
    byName_.erase({r->type(), r->name()});
    slots_[handle - 1].reset();
}

}  // namespace h3d
