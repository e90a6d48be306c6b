// The h3d* functions: argument checks, messages for bad input, and the calls into the core.
#include <cmath>
#include <cstring>
#include <string>

#include "Horde3D.h"
#include "api_guard.h"
#include "engine.h"
#include "image.h"
#include "messages.h"
#include "render_backend_factory.h"

using namespace h3d;

namespace {

// The one engine of the process: null until h3dInit succeeds and again after h3dRelease. The
// message queue is not part of it, so messages can be posted and read while this is null.
std::unique_ptr<Engine> gEngine;

// First step of the functions that need an engine. It posts the error under the caller's name fn
// and returns null, so a caller just returns its failure value without a message of its own.
Engine* running(const char* fn) {
    if (!gEngine) postMessage(Level::Error, "%s: the engine is not initialized", fn);
    return gEngine.get();
}

// Looks up a handle of whatever type and reports a bad one. Functions that need one particular
// type ask getAs instead and post their own message, which then covers both a bad handle and a
// wrong type.
Resource* resourceOf(Engine& e, H3DRes res, const char* fn) {
    Resource* r = e.resources.get(res);
    if (!r) postMessage(Level::Error, "%s: invalid resource handle %d", fn, res);
    return r;
}

Node* nodeOf(Engine& e, H3DNode node, const char* fn) {
    Node* n = e.scene.get(node);
    if (!n) postMessage(Level::Error, "%s: invalid node handle %d", fn, node);
    return n;
}

// A bad handle has already been reported by nodeOf, so the type is tested only on a found node and
// one failure gives one message.
Node* nodeOfType(Engine& e, H3DNode node, int type, const char* fn) {
    Node* n = nodeOf(e, node, fn);
    if (n && n->type != type) {
        postMessage(Level::Error, "%s: node %d is not of type %d", fn, node, type);
        return nullptr;
    }
    return n;
}

void badParam(const char* fn, int handle, int elem, int idx, int param) {
    postMessage(Level::Error, "%s: resource %d has no element %d index %d parameter %d", fn, handle, elem,
                idx, param);
}

// Also used for refused values: the setters gather unknown parameters and bad values in a single
// ok flag, so the text has to name both causes.
void badNodeParam(const char* fn, H3DNode node, int param) {
    postMessage(Level::Error, "%s: node %d has no parameter %d (or the value is invalid)", fn, node, param);
}

// Zero stands for "no resource" and passes. A caller that cannot do without a resource has to
// refuse 0 itself, as h3dSetNodeParamI does for the material of a mesh.
bool validResourceOrZero(Engine& e, H3DRes res, int type) {
    return res == 0 || e.resources.getAs<Resource>(res, type) != nullptr;
}

// Copies a described subtree into the scene, parent before children because a child is added under
// its parent's handle. The same first is passed down the whole recursion and set only while it is
// 0, so it keeps the topmost node: for A with children B and C the nodes are added as A, B, C and
// first stays A's handle. The caller must pass it in as 0.
void instantiate(Engine& e, H3DNode parent, const SceneNodeDesc& desc, H3DNode& first) {
    H3DNode h = e.scene.add(parent, desc.type, desc.name);
    if (!first) first = h;
    Node* n = e.scene.get(h);
    n->t = desc.t;
    n->r = desc.r;
    n->s = desc.s;
    // The matrix is derived from t, r and s and has to be rebuilt whenever they change;
    // h3dSetNodeTransform does the same.
    n->relative = Mat4::transform(desc.t, desc.r, desc.s);
    n->geometry = desc.geometry;
    n->material = desc.material;
    n->batchStart = desc.batchStart;
    n->batchCount = desc.batchCount;
    // All writes through n are done before this loop, which adds more nodes to the scene.
    for (const SceneNodeDesc& child : desc.children) instantiate(e, h, child, first);
}

}  // namespace

extern "C" {

// --- engine -----------------------------------------------------------------------------------

bool h3dInit() {
    return guarded("h3dInit", false, [&]() -> bool {
        if (gEngine) {
            postMessage(Level::Error, "h3dInit: the engine is already initialized");
            return false;
        }
        // Built in a local pointer and moved into gEngine only once the back end has started. A
        // failed start therefore leaves gEngine null, and h3dInit can be called again.
        auto engine = std::make_unique<Engine>();
        // There are three outcomes: failed ends the start, a back end means the OpenGL renderer,
        // and no back end without failure means the headless core. From here on a null backend is
        // a normal state that must be tested before use.
        BackendStart start = createRenderBackend(*engine);
        if (start.failed) return false;  // the factory said why
        engine->backend = std::move(start.backend);
        postMessage(Level::Info, "Engine initialized (%s)",
                    engine->backend ? "OpenGL renderer" : "headless core, no OpenGL context");
        gEngine = std::move(engine);
        return true;
    });
}

void h3dRelease() {
    guarded("h3dRelease", [&] {
        // Releasing an engine that is not running does nothing and posts no message.
        if (!gEngine) return;
        // The back end frees its GPU objects while the resources it mirrors still exist.
        gEngine->backend.reset();
        gEngine.reset();
        postMessage(Level::Info, "Engine released");
    });
}

void h3dRender(H3DNode cameraNode) {
    guarded("h3dRender", [&] {
        Engine* e = running("h3dRender");
        if (!e) return;
        Node* cam = nodeOfType(*e, cameraNode, H3DNodeTypes::Camera, "h3dRender");
        // The camera is checked before the back end, so a bad handle is reported in the headless
        // core too.
        if (!cam || !e->backend) return;
        e->backend->render(*cam);
    });
}

void h3dFinalizeFrame() {
    guarded("h3dFinalizeFrame", [&] {
        Engine* e = running("h3dFinalizeFrame");
        if (!e) return;
        // Runs before the clock is read, so the time it takes counts towards the frame that is
        // ending.
        if (e->backend) e->backend->finalizeFrame();
        auto now = std::chrono::steady_clock::now();
        // Measures from the previous call to this one: calls at 100 ms and 116.5 ms give 16.5. It
        // uses the steady clock, which does not jump when the system time is changed.
        e->stats.frameTimeMs = std::chrono::duration<float, std::milli>(now - e->lastFrame).count();
        e->lastFrame = now;
    });
}

const char* h3dGetMessage(int* level, float* time) {
    return guarded("h3dGetMessage", "", [&]() -> const char* {
        // Static because the caller gets a pointer into it; the next call overwrites the text. It
        // is cleared when the queue is empty, so an old message is not handed out twice.
        static std::string current;
        int l = 0;
        float t = 0;
        if (!popMessage(current, l, t)) current.clear();
        if (level) *level = l;
        if (time) *time = t;
        return current.c_str();
    });
}

float h3dGetOption(int option) {
    return guarded("h3dGetOption", 0.0f, [&]() -> float {
        // The two queue options are answered before the engine is asked for, so they can be read
        // without one.
        if (option == H3DOptions::MaxLogLevel) return static_cast<float>(maxLogLevel());
        if (option == H3DOptions::MaxNumMessages) return static_cast<float>(maxNumMessages());
        Engine* e = running("h3dGetOption");
        if (!e) return 0;
        // Guards the array index below. Options 1 and 2 have returned above, which leaves 3 to 11
        // as the valid range.
        if (option < H3DOptions::TrilinearFiltering || option > H3DOptions::DebugViewMode) {
            postMessage(Level::Error, "h3dGetOption: unknown option %d", option);
            return 0;
        }
        return e->options[option];
    });
}

bool h3dSetOption(int option, float value) {
    return guarded("h3dSetOption", false, [&]() -> bool {
        auto isFlag = [](float v) { return v == 0.0f || v == 1.0f; };
        // Converting to int and back refuses fractions: 2.5 becomes 2, which differs. A power of
        // two has a single bit set, so 8 & 7 is 0 while 12 & 11 is 8. Zero would pass the bit test
        // as well; the lower bounds used below, 1 and 128, keep it out.
        auto isPow2 = [](float v, int lo, int hi) {
            int i = static_cast<int>(v);
            return static_cast<float>(i) == v && i >= lo && i <= hi && (i & (i - 1)) == 0;
        };
        if (option == H3DOptions::MaxLogLevel || option == H3DOptions::MaxNumMessages) {
            // The queue's own options work with or without a running engine.
            if (option == H3DOptions::MaxLogLevel && value >= 0 && value <= 4) {
                setMaxLogLevel(static_cast<int>(value));
                return true;
            }
            if (option == H3DOptions::MaxNumMessages && value >= 1 && value <= 1e6f) {
                setMaxNumMessages(static_cast<int>(value));
                return true;
            }
            postMessage(Level::Error, "h3dSetOption: invalid value %g for option %d", value, option);
            return false;
        }
        // An option missing from the switch stays refused, which also keeps the array index below
        // within 3 to 11. A new option needs a case here and must lie inside the range
        // h3dGetOption accepts.
        bool ok = false;
        switch (option) {
        case H3DOptions::TrilinearFiltering:
        case H3DOptions::TexCompression:
        case H3DOptions::LoadTextures:
        case H3DOptions::FastAnimation:
        case H3DOptions::WireframeMode:
        case H3DOptions::DebugViewMode: ok = isFlag(value); break;
        case H3DOptions::MaxAnisotropy: ok = isPow2(value, 1, 16); break;
        case H3DOptions::ShadowMapSize: ok = isPow2(value, 128, 4096); break;
        case H3DOptions::SampleCount: ok = value >= 0 && value <= 16; break;
        default: break;
        }
        if (!ok) {
            postMessage(Level::Error, "h3dSetOption: invalid option %d or value %g", option, value);
            return false;
        }
        // Asked for after the value check, so a bad value is reported as such even when no engine
        // runs.
        Engine* e = running("h3dSetOption");
        if (!e) return false;
        e->options[option] = value;
        return true;
    });
}

float h3dGetStat(int stat, bool reset) {
    return guarded("h3dGetStat", 0.0f, [&]() -> float {
        Engine* e = running("h3dGetStat");
        if (!e) return 0;
        // A reference, so a reset changes the engine's own counters. Each case copies the value
        // into v before clearing it, and the caller gets the total up to now.
        FrameStats& s = e->stats;
        float v = 0;
        switch (stat) {
        case H3DStats::TriCount:
            // The interface returns floats, which hold whole numbers exactly up to 16,777,216;
            // larger counts may be rounded.
            v = static_cast<float>(s.triangles);
            if (reset) s.triangles = 0;
            break;
        case H3DStats::BatchCount:
            v = static_cast<float>(s.batches);
            if (reset) s.batches = 0;
            break;
        case H3DStats::LightPassCount:
            v = static_cast<float>(s.lightPasses);
            if (reset) s.lightPasses = 0;
            break;
        // Ignores reset, because h3dFinalizeFrame overwrites this value on each call instead of
        // adding to it.
        case H3DStats::FrameTime: v = s.frameTimeMs; break;
        case H3DStats::TextureUploadTime:
            v = s.uploadTimeMs;
            if (reset) s.uploadTimeMs = 0;
            break;
        default: postMessage(Level::Error, "h3dGetStat: unknown statistic %d", stat); break;
        }
        return v;
    });
}

void h3dShowOverlay(float x_tl, float y_tl, float u_tl, float v_tl, float x_bl, float y_bl, float u_bl,
                    float v_bl, float x_br, float y_br, float u_br, float v_br, float x_tr, float y_tr,
                    float u_tr, float v_tr, float colR, float colG, float colB, float colA,
                    H3DRes materialRes, int layer) {
    guarded("h3dShowOverlay", [&] {
        Engine* e = running("h3dShowOverlay");
        if (!e) return;
        // The overlay stores the material's handle, not a pointer, so this check speaks only for
        // the moment of the call.
        if (!e->resources.getAs<MaterialResource>(materialRes, H3DResTypes::Material)) {
            postMessage(Level::Error, "h3dShowOverlay: %d is not a material", materialRes);
            return;
        }
        // The corners run top left, bottom left, bottom right, top right, each as x, y, u, v:
        // sixteen floats whose order has to match the Overlay type.
        Overlay o{
            {x_tl, y_tl, u_tl, v_tl, x_bl, y_bl, u_bl, v_bl, x_br, y_br, u_br, v_br, x_tr, y_tr, u_tr, v_tr},
            {colR, colG, colB, colA},
            materialRes,
            layer};
        e->overlays.push_back(o);
    });
}

void h3dClearOverlays() {
    guarded("h3dClearOverlays", [&] {
        if (Engine* e = running("h3dClearOverlays")) e->overlays.clear();
    });
}

void h3dSetupViewport(int x, int y, int width, int height, bool resizeBuffers) {
    guarded("h3dSetupViewport", [&] {
        Engine* e = running("h3dSetupViewport");
        if (!e) return;
        // Only the size is checked; x and y are taken as they are and may be negative.
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
            postMessage(Level::Error, "h3dSetupViewport: invalid size %d x %d", width, height);
            return;
        }
        // Stored in the engine before the back end is told, so the headless core keeps the
        // viewport as well.
        e->viewport[0] = x;
        e->viewport[1] = y;
        e->viewport[2] = width;
        e->viewport[3] = height;
        if (e->backend) e->backend->setupViewport(x, y, width, height, resizeBuffers);
    });
}

// --- resources --------------------------------------------------------------------------------

int h3dGetResType(H3DRes res) {
    return guarded("h3dGetResType", 0, [&]() -> int {
        Engine* e = running("h3dGetResType");
        // The pattern of the functions below: a missing engine and a bad handle both end as a null
        // r, and whichever helper failed has posted the one message. Later code needs to test r
        // alone.
        Resource* r = e ? resourceOf(*e, res, "h3dGetResType") : nullptr;
        return r ? r->type() : 0;
    });
}

const char* h3dGetResName(H3DRes res) {
    return guarded("h3dGetResName", "", [&]() -> const char* {
        Engine* e = running("h3dGetResName");
        Resource* r = e ? resourceOf(*e, res, "h3dGetResName") : nullptr;
        return r ? r->name().c_str() : "";
    });
}

H3DRes h3dGetNextResource(int type, H3DRes start) {
    return guarded("h3dGetNextResource", 0, [&]() -> H3DRes {
        Engine* e = running("h3dGetNextResource");
        return e ? e->resources.next(type, start) : 0;
    });
}

H3DRes h3dFindResource(int type, const char* name) {
    return guarded("h3dFindResource", 0, [&]() -> H3DRes {
        Engine* e = running("h3dFindResource");
        if (!e) return 0;
        if (!name) {
            postMessage(Level::Error, "h3dFindResource: no name");
            return 0;
        }
        return e->resources.find(type, name);  // not found: 0, no message (a plain question)
    });
}

H3DRes h3dAddResource(int type, const char* name, int flags) {
    return guarded("h3dAddResource", 0, [&]() -> H3DRes {
        Engine* e = running("h3dAddResource");
        if (!e) return 0;
        // The cube map flag is refused for textures only; with other types the flags are passed on
        // unchecked.
        if (type == H3DResTypes::Texture && (flags & H3DResFlags::TexCubemap)) {
            postMessage(Level::Error, "h3dAddResource: '%s': cube map textures are not supported",
                        name ? name : "");
            return 0;
        }
        // A null name is not passed on but turned into handle 0, so it shares the message for an
        // empty name or an invalid type.
        H3DRes h = name ? e->resources.add(type, name, flags) : 0;
        if (!h) postMessage(Level::Error, "h3dAddResource: invalid type %d or empty name", type);
        return h;
    });
}

int h3dRemoveResource(H3DRes res) {
    // Failure is -1 here, not 0, since 0 is the successful answer: no references left.
    return guarded("h3dRemoveResource", -1, [&]() -> int {
        Engine* e = running("h3dRemoveResource");
        Resource* r = e ? resourceOf(*e, res, "h3dRemoveResource") : nullptr;
        if (!r) return -1;
        // The caller still holds a pointer into the mapped stream, which must stay valid until
        // h3dUnmapResStream. h3dUnloadResource refuses for the same reason.
        if (r->mapped()) {
            postMessage(Level::Error, "h3dRemoveResource: '%s' is mapped; unmap it first", r->name().c_str());
            return -1;
        }
        e->resources.remove(res);
        return 0;
    });
}

bool h3dIsResLoaded(H3DRes res) {
    return guarded("h3dIsResLoaded", false, [&]() -> bool {
        Engine* e = running("h3dIsResLoaded");
        Resource* r = e ? resourceOf(*e, res, "h3dIsResLoaded") : nullptr;
        return r && r->loaded();
    });
}

bool h3dLoadResource(H3DRes res, const char* data, int size) {
    return guarded("h3dLoadResource", false, [&]() -> bool {
        Engine* e = running("h3dLoadResource");
        Resource* r = e ? resourceOf(*e, res, "h3dLoadResource") : nullptr;
        if (!r) return false;
        // Loading does not replace content. To load a resource again, unload it first.
        if (r->loaded()) {
            postMessage(Level::Error, "h3dLoadResource: '%s' is already loaded", r->name().c_str());
            return false;
        }
        // The size matters only together with data; null data passes with whatever size and asks
        // for default content.
        if (data && size < 0) {
            postMessage(Level::Error, "h3dLoadResource: '%s': negative size %d", r->name().c_str(), size);
            return false;
        }
        // With LoadTextures at 0 the bytes are dropped and the texture is loaded as if there were
        // no data, so it counts as loaded and does not keep waiting for its file. The size is left
        // unchanged, so load has to go by the null pointer.
        if (r->type() == H3DResTypes::Texture && e->option(H3DOptions::LoadTextures) == 0) data = nullptr;
        return r->load(data, size, e->resources);
    });
}

void h3dUnloadResource(H3DRes res) {
    guarded("h3dUnloadResource", [&] {
        Engine* e = running("h3dUnloadResource");
        Resource* r = e ? resourceOf(*e, res, "h3dUnloadResource") : nullptr;
        if (r && r->mapped()) {
            postMessage(Level::Error, "h3dUnloadResource: '%s' is mapped; unmap it first", r->name().c_str());
            return;
        }
        if (r) r->unload();
    });
}

H3DRes h3dQueryUnloadedResource(int index) {
    return guarded("h3dQueryUnloadedResource", 0, [&]() -> H3DRes {
        Engine* e = running("h3dQueryUnloadedResource");
        return e ? e->resources.queryUnloaded(index) : 0;
    });
}

int h3dGetResElemCount(H3DRes res, int elem) {
    return guarded("h3dGetResElemCount", 0, [&]() -> int {
        Engine* e = running("h3dGetResElemCount");
        Resource* r = e ? resourceOf(*e, res, "h3dGetResElemCount") : nullptr;
        if (!r) return 0;
        int n = r->elemCount(elem);
        // A negative count means an unknown element and is reported. A known element with no
        // entries gives a plain 0, without a message.
        if (n < 0) {
            postMessage(Level::Error, "h3dGetResElemCount: resource %d has no element %d", res, elem);
            return 0;
        }
        return n;
    });
}

int h3dGetResParamI(H3DRes res, int elem, int elemIdx, int param) {
    return guarded("h3dGetResParamI", 0, [&]() -> int {
        Engine* e = running("h3dGetResParamI");
        Resource* r = e ? resourceOf(*e, res, "h3dGetResParamI") : nullptr;
        int v = 0;
        if (r && !r->getParamI(elem, elemIdx, param, v)) {
            badParam("h3dGetResParamI", res, elem, elemIdx, param);
            // Set again in case getParamI had written to v before it refused; a failed read
            // answers 0.
            v = 0;
        }
        return v;
    });
}

void h3dSetResParamI(H3DRes res, int elem, int elemIdx, int param, int value) {
    guarded("h3dSetResParamI", [&] {
        Engine* e = running("h3dSetResParamI");
        Resource* r = e ? resourceOf(*e, res, "h3dSetResParamI") : nullptr;
        // Takes the resource table because some integer parameters are handles of other resources,
        // such as the texture of a material's sampler. The message includes the value, since that
        // may be what was refused.
        if (r && !r->setParamI(elem, elemIdx, param, value, e->resources))
            postMessage(Level::Error,
                        "h3dSetResParamI: resource %d: element %d index %d parameter %d cannot take %d", res,
                        elem, elemIdx, param, value);
    });
}

float h3dGetResParamF(H3DRes res, int elem, int elemIdx, int param, int compIdx) {
    return guarded("h3dGetResParamF", 0.0f, [&]() -> float {
        Engine* e = running("h3dGetResParamF");
        Resource* r = e ? resourceOf(*e, res, "h3dGetResParamF") : nullptr;
        float v = 0;
        // A bad component index is refused here too, but the message names only element, index and
        // parameter.
        if (r && !r->getParamF(elem, elemIdx, param, compIdx, v)) {
            badParam("h3dGetResParamF", res, elem, elemIdx, param);
            v = 0;
        }
        return v;
    });
}

void h3dSetResParamF(H3DRes res, int elem, int elemIdx, int param, int compIdx, float value) {
    guarded("h3dSetResParamF", [&] {
        Engine* e = running("h3dSetResParamF");
        Resource* r = e ? resourceOf(*e, res, "h3dSetResParamF") : nullptr;
        if (r && !r->setParamF(elem, elemIdx, param, compIdx, value))
            badParam("h3dSetResParamF", res, elem, elemIdx, param);
    });
}

const char* h3dGetResParamStr(H3DRes res, int elem, int elemIdx, int param) {
    return guarded("h3dGetResParamStr", "", [&]() -> const char* {
        Engine* e = running("h3dGetResParamStr");
        Resource* r = e ? resourceOf(*e, res, "h3dGetResParamStr") : nullptr;
        const char* s = r ? r->getParamStr(elem, elemIdx, param) : nullptr;
        // Null means there is no such parameter and is reported; an empty string is an ordinary
        // value. The caller gets "" in both cases, not null.
        if (r && !s) badParam("h3dGetResParamStr", res, elem, elemIdx, param);
        return s ? s : "";
    });
}

void* h3dMapResStream(H3DRes res, int elem, int elemIdx, int stream, bool read, bool write) {
    return guarded("h3dMapResStream", nullptr, [&]() -> void* {
        Engine* e = running("h3dMapResStream");
        Resource* r = e ? resourceOf(*e, res, "h3dMapResStream") : nullptr;
        if (!r) return nullptr;
        // A mapping that succeeds needs one h3dUnmapResStream; until then the resource can be
        // neither removed, unloaded nor mapped again. mapStream answers null for each kind of
        // refusal, so the message below lists the possible causes.
        void* p = r->mapStream(elem, elemIdx, stream, read, write);
        if (!p)
            postMessage(Level::Error,
                        "h3dMapResStream: resource '%s' cannot map element %d index %d stream %d "
                        "(no such stream, not loaded, or already mapped)",
                        r->name().c_str(), elem, elemIdx, stream);
        return p;
    });
}

void h3dUnmapResStream(H3DRes res) {
    guarded("h3dUnmapResStream", [&] {
        Engine* e = running("h3dUnmapResStream");
        Resource* r = e ? resourceOf(*e, res, "h3dUnmapResStream") : nullptr;
        // A second unmap, or one without a mapping, is reported and not passed over in silence.
        if (r && !r->unmapStream())
            postMessage(Level::Error, "h3dUnmapResStream: resource '%s' is not mapped", r->name().c_str());
    });
}

H3DRes h3dCreateTexture(const char* name, int width, int height, int fmt, int flags) {
    return guarded("h3dCreateTexture", 0, [&]() -> H3DRes {
        Engine* e = running("h3dCreateTexture");
        if (!e) return 0;
        // The size is bounded before anything is created. At the largest size, 8192 x 8192 with
        // four bytes a pixel, the image takes 268,435,456 bytes, which still fits in an int.
        if (!name || !*name || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
            postMessage(Level::Error, "h3dCreateTexture: invalid name or size %d x %d", width, height);
            return 0;
        }
        if (fmt != H3DFormats::TEX_BGRA8 || (flags & H3DResFlags::TexCubemap)) {
            postMessage(Level::Error, "h3dCreateTexture: '%s': only 2D TEX_BGRA8 textures are supported",
                        name);
            return 0;
        }
        // insert answers 0 when the name is taken. This differs from h3dAddResource, which gives
        // back the existing handle, so a caller cannot receive a texture of another size by
        // accident.
        H3DRes h = e->resources.insert(TextureResource::create(name, width, height, flags));
        if (!h) postMessage(Level::Error, "h3dCreateTexture: a texture named '%s' exists already", name);
        return h;
    });
}

bool h3dSetMaterialUniform(H3DRes materialRes, const char* name, float a, float b, float c, float d) {
    return guarded("h3dSetMaterialUniform", false, [&]() -> bool {
        Engine* e = running("h3dSetMaterialUniform");
        if (!e) return false;
        auto* m = e->resources.getAs<MaterialResource>(materialRes, H3DResTypes::Material);
        if (!m) {
            postMessage(Level::Error, "h3dSetMaterialUniform: %d is not a material", materialRes);
            return false;
        }
        const float v[4] = {a, b, c, d};
        // A null name counts as a uniform that does not exist, and the short circuit keeps it from
        // reaching setUniform. The message is a warning, where a handle that is no material is an
        // error.
        if (!name || !m->setUniform(name, v)) {
            postMessage(Level::Warning, "h3dSetMaterialUniform: material '%s' has no uniform '%s'",
                        m->name().c_str(), name ? name : "");
            return false;
        }
        return true;
    });
}

// --- scene nodes ------------------------------------------------------------------------------

int h3dGetNodeType(H3DNode node) {
    return guarded("h3dGetNodeType", 0, [&]() -> int {
        Engine* e = running("h3dGetNodeType");
        Node* n = e ? nodeOf(*e, node, "h3dGetNodeType") : nullptr;
        return n ? n->type : H3DNodeTypes::Undefined;
    });
}

H3DNode h3dGetNodeParent(H3DNode node) {
    return guarded("h3dGetNodeParent", 0, [&]() -> H3DNode {
        Engine* e = running("h3dGetNodeParent");
        Node* n = e ? nodeOf(*e, node, "h3dGetNodeParent") : nullptr;
        return n ? n->parent : 0;
    });
}

H3DNode h3dGetNodeChild(H3DNode node, int index) {
    return guarded("h3dGetNodeChild", 0, [&]() -> H3DNode {
        Engine* e = running("h3dGetNodeChild");
        Node* n = e ? nodeOf(*e, node, "h3dGetNodeChild") : nullptr;
        // An index outside the children gives 0 without a message, so a caller can count upwards
        // until it gets 0. A bad node has been reported by nodeOf.
        if (!n || index < 0 || index >= static_cast<int>(n->children.size())) return 0;
        return n->children[index];
    });
}

H3DNode h3dAddNodes(H3DNode parent, H3DRes sceneGraphRes) {
    return guarded("h3dAddNodes", 0, [&]() -> H3DNode {
        Engine* e = running("h3dAddNodes");
        if (!e || !nodeOf(*e, parent, "h3dAddNodes")) return 0;
        auto* sg = e->resources.getAs<SceneGraphResource>(sceneGraphRes, H3DResTypes::SceneGraph);
        // The type alone is not enough: a declared scene graph may not be loaded yet, and valid()
        // has to hold before root() is used. All checks come before the first node is added, so a
        // refusal leaves the scene as it was.
        if (!sg || !sg->valid()) {
            postMessage(Level::Error, "h3dAddNodes: %d is not a loaded scene graph", sceneGraphRes);
            return 0;
        }
        // Has to start at 0, since instantiate fills it in only while it is 0.
        H3DNode first = 0;
        instantiate(*e, parent, sg->root(), first);
        return first;
    });
}

void h3dRemoveNode(H3DNode node) {
    guarded("h3dRemoveNode", [&] {
        Engine* e = running("h3dRemoveNode");
        if (e && nodeOf(*e, node, "h3dRemoveNode")) e->scene.remove(node);
    });
}

void h3dSetNodeTransform(H3DNode node, float tx, float ty, float tz, float rx, float ry, float rz, float sx,
                         float sy, float sz) {
    guarded("h3dSetNodeTransform", [&] {
        Engine* e = running("h3dSetNodeTransform");
        Node* n = e ? nodeOf(*e, node, "h3dSetNodeTransform") : nullptr;
        if (!n) return;
        // The three vectors are kept next to the matrix, so h3dGetNodeTransform can give back the
        // very numbers set here without taking the matrix apart.
        n->t = {tx, ty, tz};
        n->r = {rx, ry, rz};
        n->s = {sx, sy, sz};
        n->relative = Mat4::transform(n->t, n->r, n->s);
    });
}

void h3dGetNodeTransform(H3DNode node, float* tx, float* ty, float* tz, float* rx, float* ry, float* rz,
                         float* sx, float* sy, float* sz) {
    guarded("h3dGetNodeTransform", [&] {
        Engine* e = running("h3dGetNodeTransform");
        Node* n = e ? nodeOf(*e, node, "h3dGetNodeTransform") : nullptr;
        // Stands in for a bad handle, so the outputs are written even then and the caller does not
        // read uninitialised floats. Its scale is set to 0, which tells it from a node of scale 1.
        Node none;
        if (!n) none.s = {0, 0, 0};
        const Node& src = n ? *n : none;
        if (tx) *tx = src.t.x;
        if (ty) *ty = src.t.y;
        if (tz) *tz = src.t.z;
        if (rx) *rx = src.r.x;
        if (ry) *ry = src.r.y;
        if (rz) *rz = src.r.z;
        if (sx) *sx = src.s.x;
        if (sy) *sy = src.s.y;
        if (sz) *sz = src.s.z;
    });
}

const char* h3dGetNodeParamStr(H3DNode node, int param) {
    return guarded("h3dGetNodeParamStr", "", [&]() -> const char* {
        Engine* e = running("h3dGetNodeParamStr");
        Node* n = e ? nodeOf(*e, node, "h3dGetNodeParamStr") : nullptr;
        if (!n) return "";
        // The name is accepted for all node types; the two contexts below belong to lights. The
        // pointer leads into the node itself and ends with it.
        if (param == H3DNodeParams::NameStr) return n->name.c_str();
        if (n->type == H3DNodeTypes::Light && param == H3DLight::LightingContextStr)
            return n->lightingContext.c_str();
        if (n->type == H3DNodeTypes::Light && param == H3DLight::ShadowContextStr)
            return n->shadowContext.c_str();
        badNodeParam("h3dGetNodeParamStr", node, param);
        return "";
    });
}

int h3dGetNodeParamI(H3DNode node, int param) {
    return guarded("h3dGetNodeParamI", 0, [&]() -> int {
        Engine* e = running("h3dGetNodeParamI");
        Node* n = e ? nodeOf(*e, node, "h3dGetNodeParamI") : nullptr;
        if (!n) return 0;
        // Packs type and parameter into one number so a single switch checks both: a mesh (3) with
        // MatResI (300) gives 3300, while a camera (6) with the same parameter gives 6300 and
        // matches no case. The pairs stay distinct as long as parameter numbers are below 1000.
        switch (n->type * 1000 + param) {
        case H3DNodeTypes::Model * 1000 + H3DModel::GeoResI: return n->geometry;
        case H3DNodeTypes::Mesh * 1000 + H3DMesh::MatResI: return n->material;
        case H3DNodeTypes::Mesh * 1000 + H3DMesh::BatchStartI: return n->batchStart;
        case H3DNodeTypes::Mesh * 1000 + H3DMesh::BatchCountI: return n->batchCount;
        case H3DNodeTypes::Light * 1000 + H3DLight::MaterialResI: return n->lightMaterial;
        case H3DNodeTypes::Light * 1000 + H3DLight::ShadowMapCountI: return n->shadowMapCount;
        case H3DNodeTypes::Camera * 1000 + H3DCamera::PipeResI: return n->pipeline;
        case H3DNodeTypes::Camera * 1000 + H3DCamera::OrthoI: return n->ortho ? 1 : 0;
        default: badNodeParam("h3dGetNodeParamI", node, param); return 0;
        }
    });
}

void h3dSetNodeParamI(H3DNode node, int param, int value) {
    guarded("h3dSetNodeParamI", [&] {
        Engine* e = running("h3dSetNodeParamI");
        Node* n = e ? nodeOf(*e, node, "h3dSetNodeParamI") : nullptr;
        if (!n) return;
        bool ok = true;
        // Uses the same packed key as h3dGetNodeParamI but has fewer cases. A model's geometry and
        // a mesh's batch range can be read, yet setting them falls to default and is refused.
        switch (n->type * 1000 + param) {
        case H3DNodeTypes::Mesh * 1000 + H3DMesh::MatResI:
            // A mesh must keep a material, so the 0 that the helper lets through is refused here.
            // A light's material and a camera's pipeline may be set to 0.
            ok = validResourceOrZero(*e, value, H3DResTypes::Material) && value != 0;
            if (ok) n->material = value;
            break;
        case H3DNodeTypes::Light * 1000 + H3DLight::MaterialResI:
            ok = validResourceOrZero(*e, value, H3DResTypes::Material);
            if (ok) n->lightMaterial = value;
            break;
        case H3DNodeTypes::Light * 1000 + H3DLight::ShadowMapCountI:
            // The value is tested before it is stored, so a refused call leaves the old count in
            // place.
            ok = value >= 0 && value <= 4;
            if (ok) n->shadowMapCount = value;
            break;
        case H3DNodeTypes::Camera * 1000 + H3DCamera::PipeResI:
            ok = validResourceOrZero(*e, value, H3DResTypes::Pipeline);
            if (ok) n->pipeline = value;
            break;
        case H3DNodeTypes::Camera * 1000 + H3DCamera::OrthoI: n->ortho = value != 0; break;
        default: ok = false; break;
        }
        if (!ok) badNodeParam("h3dSetNodeParamI", node, param);
    });
}

float h3dGetNodeParamF(H3DNode node, int param, int compIdx) {
    return guarded("h3dGetNodeParamF", 0.0f, [&]() -> float {
        Engine* e = running("h3dGetNodeParamF");
        Node* n = e ? nodeOf(*e, node, "h3dGetNodeParamF") : nullptr;
        if (!n) return 0;
        if (n->type == H3DNodeTypes::Light) {
            if (param == H3DLight::ColorF3 && compIdx >= 0 && compIdx < 3) return n->color[compIdx];
            // Colour is the one light value with three components; the others answer for component
            // 0 alone. Whatever is not matched reaches the message at the end.
            if (compIdx == 0) {
                if (param == H3DLight::RadiusF) return n->radius;
                if (param == H3DLight::FovF) return n->fov;
                if (param == H3DLight::ShadowSplitLambdaF) return n->shadowSplitLambda;
                if (param == H3DLight::ShadowMapBiasF) return n->shadowMapBias;
            }
        }
        // The six planes have consecutive parameter numbers, 603 to 608, so the subtraction gives
        // the array index: NearPlaneF, 607, reads entry 4. This relies on the order in which
        // h3dSetupCameraView fills the array.
        if (n->type == H3DNodeTypes::Camera && compIdx == 0 && param >= H3DCamera::LeftPlaneF &&
            param <= H3DCamera::FarPlaneF)
            return n->frustum[param - H3DCamera::LeftPlaneF];
        badNodeParam("h3dGetNodeParamF", node, param);
        return 0;
    });
}

void h3dSetNodeParamF(H3DNode node, int param, int compIdx, float value) {
    guarded("h3dSetNodeParamF", [&] {
        Engine* e = running("h3dSetNodeParamF");
        Node* n = e ? nodeOf(*e, node, "h3dSetNodeParamF") : nullptr;
        if (!n) return;
        // Refuses NaN and infinities for all parameters at once, before the node type is looked
        // at.
        bool ok = std::isfinite(value);
        if (ok && n->type == H3DNodeTypes::Light) {
            // Colour comes first because it alone may use components 1 and 2; after it, a
            // component other than 0 fails. A value out of range, such as a radius of 0, fails its
            // own condition, matches none of the later ones and ends in the last else. Colours
            // have no range check, so values above 1 are stored.
            if (param == H3DLight::ColorF3 && compIdx >= 0 && compIdx < 3)
                n->color[compIdx] = value;
            else if (compIdx != 0)
                ok = false;  // NOLINT(bugprone-branch-clone): a bad component fails as a bad parameter does
            else if (param == H3DLight::RadiusF && value > 0)
                n->radius = value;
            else if (param == H3DLight::FovF && value > 0 && value < 180)
                n->fov = value;
            else if (param == H3DLight::ShadowSplitLambdaF)
                n->shadowSplitLambda = value;
            else if (param == H3DLight::ShadowMapBiasF)
                n->shadowMapBias = value;
            else
                ok = false;
        } else if (ok && n->type == H3DNodeTypes::Camera && compIdx == 0 && param >= H3DCamera::LeftPlaneF &&
                   param <= H3DCamera::FarPlaneF) {
            // A single plane is stored without being compared with the others. The caller has to
            // keep near below far and the sides in order, which h3dSetupCameraView checks for a
            // whole view.
            n->frustum[param - H3DCamera::LeftPlaneF] = value;
        } else {
            ok = false;
        }
        if (!ok) badNodeParam("h3dSetNodeParamF", node, param);
    });
}

H3DNode h3dAddGroupNode(H3DNode parent, const char* name) {
    return guarded("h3dAddGroupNode", 0, [&]() -> H3DNode {
        Engine* e = running("h3dAddGroupNode");
        if (!e || !nodeOf(*e, parent, "h3dAddGroupNode")) return 0;
        return e->scene.add(parent, H3DNodeTypes::Group, name ? name : "");
    });
}

H3DNode h3dAddCameraNode(H3DNode parent, const char* name, H3DRes pipelineRes) {
    return guarded("h3dAddCameraNode", 0, [&]() -> H3DNode {
        Engine* e = running("h3dAddCameraNode");
        if (!e || !nodeOf(*e, parent, "h3dAddCameraNode")) return 0;
        // Checked before the node is added, so a refusal leaves no half-made camera behind. With 0
        // the camera starts without a pipeline and can get one later through PipeResI.
        if (!validResourceOrZero(*e, pipelineRes, H3DResTypes::Pipeline)) {
            postMessage(Level::Error, "h3dAddCameraNode: %d is not a pipeline", pipelineRes);
            return 0;
        }
        H3DNode h = e->scene.add(parent, H3DNodeTypes::Camera, name ? name : "");
        e->scene.get(h)->pipeline = pipelineRes;
        return h;
    });
}

void h3dSetupCameraView(H3DNode cameraNode, float fov, float aspect, float nearDist, float farDist) {
    guarded("h3dSetupCameraView", [&] {
        Engine* e = running("h3dSetupCameraView");
        Node* n = e ? nodeOfType(*e, cameraNode, H3DNodeTypes::Camera, "h3dSetupCameraView") : nullptr;
        if (!n) return;
        // Written as a negated list of what must hold, because comparisons with NaN are false and
        // a NaN is refused that way. fov has an upper limit and nearDist lies below farDist, so
        // only aspect and farDist need the extra test for infinity.
        if (!(fov > 0 && fov < 180 && aspect > 0 && nearDist > 0 && farDist > nearDist) ||
            !std::isfinite(aspect) || !std::isfinite(farDist)) {
            postMessage(Level::Error, "h3dSetupCameraView: invalid view (fov %g, aspect %g, %g to %g)", fov,
                        aspect, nearDist, farDist);
            return;
        }
        // Half the view angle gives the height of the near plane's upper edge. With fov 90,
        // nearDist 0.1 and aspect 1.5, top is 0.1 * tan(45°) = 0.1 and right is 0.15.
        float top = nearDist * std::tan(degToRad(fov) / 2);
        float right = top * aspect;
        // The order is that of the parameters LeftPlaneF to FarPlaneF, which the two float
        // accessors rely on for their index. The node's ortho flag is left as it was.
        float f[6] = {-right, right, -top, top, nearDist, farDist};
        std::memcpy(n->frustum, f, sizeof f);
    });
}

H3DNode h3dAddLightNode(H3DNode parent, const char* name, H3DRes materialRes, const char* lightingContext,
                        const char* shadowContext) {
    return guarded("h3dAddLightNode", 0, [&]() -> H3DNode {
        Engine* e = running("h3dAddLightNode");
        if (!e || !nodeOf(*e, parent, "h3dAddLightNode")) return 0;
        // As for cameras, the resource is checked first so that nothing is added on failure.
        if (!validResourceOrZero(*e, materialRes, H3DResTypes::Material)) {
            postMessage(Level::Error, "h3dAddLightNode: %d is not a material", materialRes);
            return 0;
        }
        H3DNode h = e->scene.add(parent, H3DNodeTypes::Light, name ? name : "");
        // Fills in only what the arguments give; radius, cone angle, colour and shadow settings
        // keep the values of a new Node until they are set through the parameter functions. Null
        // context names are stored as empty strings.
        Node* n = e->scene.get(h);
        n->lightMaterial = materialRes;
        n->lightingContext = lightingContext ? lightingContext : "";
        n->shadowContext = shadowContext ? shadowContext : "";
        return h;
    });
}

}  // extern "C"
