// The engine's API: resources (textures with a CPU image and a mappable pixel stream, materials,
// shaders, pipelines, geometry, scene graphs), scene nodes, overlays, rendering and the message queue.
//
// Without a current OpenGL context h3dInit starts the headless core: everything but drawing works,
// and h3dRender / h3dFinalizeFrame do nothing. With a current context (3.3 or newer) the OpenGL
// renderer draws the camera's pipeline into the context's default framebuffer.
//
// Ownership: the engine owns every resource and node; handles stay valid until h3dRemoveResource /
// h3dRelease. Strings the engine returns stay valid until the next call of the same function.
// Pointers from h3dMapResStream stay valid until h3dUnmapResStream. Every function called with a
// bad handle, element, index or parameter returns its failure value (0, false, null) and queues an
// error message; none of them crashes on bad input.
//
// C and C++: from C the functions are the same; the parameter names below (H3DTexRes::ImageElem, ...)
// are C++ only, C passes their numbers.
#ifndef HORDE3D_H
#define HORDE3D_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

typedef int H3DRes;
typedef int H3DNode;

// The scene graph's root node: always present while the engine runs.
#ifdef __cplusplus
const H3DNode H3DRootNode = 1;
#else
static const H3DNode H3DRootNode = 1;
#endif

#ifdef __cplusplus
struct H3DOptions {
    enum List {
        MaxLogLevel = 1,     // messages above this level are dropped (default 4)
        MaxNumMessages = 2,  // queue length; the oldest message goes first (default 512)
        TrilinearFiltering = 3,
        MaxAnisotropy = 4,
        TexCompression = 5,  // accepted; textures are never compressed
        LoadTextures = 6,    // 0: texture files are not read, textures stay empty
        FastAnimation = 7,   // accepted; there is no animation
        ShadowMapSize = 8,
        SampleCount = 9,  // accepted; no multisampling
        WireframeMode = 10,
        DebugViewMode = 11
    };
};

struct H3DStats {
    enum List {
        TriCount = 100,        // triangles drawn since the last reset
        BatchCount = 101,      // draw calls since the last reset
        LightPassCount = 102,  // light passes since the last reset
        FrameTime = 103,       // milliseconds between the last two h3dFinalizeFrame calls
        // This engine's own: milliseconds spent uploading changed textures since the last reset.
        TextureUploadTime = 150
    };
};

struct H3DResTypes {
    enum List {
        Undefined = 0,
        SceneGraph = 1,
        Geometry = 2,
        Animation = 3,
        Material = 4,
        Code = 5,
        Shader = 6,
        Texture = 7,
        ParticleEffect = 8,
        Pipeline = 9
    };
};

struct H3DResFlags {
    enum List {
        NoQuery = 1,
        NoTexCompression = 2,
        NoTexMipmaps = 4,
        TexCubemap = 8,
        TexDynamic = 16,
        TexRenderable = 32
    };
};

struct H3DFormats {
    enum List {
        Unknown = 0,
        TEX_BGRA8 = 1  // four bytes a pixel: B, G, R, A
    };
};

struct H3DGeoRes {
    enum List { GeometryElem = 200, GeoIndexCountI = 201, GeoVertexCountI = 202 };
};

struct H3DMatRes {
    enum List {
        MaterialElem = 400,
        SamplerElem = 401,
        UniformElem = 402,
        MatClassStr = 403,
        MatLinkI = 404,
        MatShaderI = 405,
        SampNameStr = 406,
        SampTexResI = 407,
        UnifNameStr = 408,
        UnifValueF4 = 409
    };
};

struct H3DTexRes {
    enum List {
        TextureElem = 700,
        ImageElem = 701,
        TexFormatI = 702,
        TexSliceCountI = 703,
        ImgWidthI = 704,
        ImgHeightI = 705,
        ImgPixelStream = 706  // rows top to bottom, each width * 4 bytes, no padding
    };
};

struct H3DPipeRes {
    enum List { StageElem = 900, StageNameStr = 901, StageActivationI = 902 };
};

struct H3DNodeTypes {
    enum List {
        Undefined = 0,
        Group = 1,
        Model = 2,
        Mesh = 3,
        Joint = 4,
        Light = 5,
        Camera = 6,
        Emitter = 7
    };
};

struct H3DNodeParams {
    enum List { NameStr = 1 };
};

struct H3DModel {
    enum List { GeoResI = 200 };
};

struct H3DMesh {
    enum List { MatResI = 300, BatchStartI = 301, BatchCountI = 302 };
};

struct H3DLight {
    enum List {
        MaterialResI = 500,
        RadiusF = 501,
        FovF = 502,  // full cone angle, degrees
        ColorF3 = 503,
        ShadowMapCountI = 504,  // 0: no shadow; 1 or more: one shadow map (no splits)
        ShadowSplitLambdaF = 505,
        ShadowMapBiasF = 506,
        LightingContextStr = 507,
        ShadowContextStr = 508
    };
};

struct H3DCamera {
    enum List {
        PipeResI = 600,
        LeftPlaneF = 603,
        RightPlaneF = 604,
        BottomPlaneF = 605,
        TopPlaneF = 606,
        NearPlaneF = 607,
        FarPlaneF = 608,
        OrthoI = 609
    };
};
#endif  // __cplusplus

#ifdef __cplusplus
extern "C" {
#endif

// --- engine ---------------------------------------------------------------------------------
// Starts the engine. Returns false (with a message) when it already runs or when the current
// OpenGL context is too old; with no current context it starts the headless core.
bool h3dInit(void);
// Frees every resource and node. Queued messages survive, so a failed start can be explained.
void h3dRelease(void);
// Renders the scene through the camera's pipeline. Headless: nothing.
void h3dRender(H3DNode cameraNode);
// Ends the frame: frame statistics, timers. Headless: only the timers.
void h3dFinalizeFrame(void);
// Returns the oldest queued message and removes it; "" when the queue is empty. level gets
// 1 error, 2 warning, 3 info, 4 debug; time the seconds since the engine was first called (the
// first message or h3dInit). Either may be null.
const char* h3dGetMessage(int* level, float* time);
float h3dGetOption(int option);
// Returns false for an unknown option or a value out of range.
bool h3dSetOption(int option, float value);
float h3dGetStat(int stat, bool reset);
// Positions are fractions of the screen (0, 0 top left), texture coordinates have v = 1 at the
// top of the image. Overlays stay until h3dClearOverlays and are drawn by layer, lowest first.
void h3dShowOverlay(float x_tl, float y_tl, float u_tl, float v_tl, float x_bl, float y_bl, float u_bl,
                    float v_bl, float x_br, float y_br, float u_br, float v_br, float x_tr, float y_tr,
                    float u_tr, float v_tr, float colR, float colG, float colB, float colA,
                    H3DRes materialRes, int layer);
void h3dClearOverlays(void);
// The viewport of every camera; resizeBuffers resizes the pipelines' render targets to match.
void h3dSetupViewport(int x, int y, int width, int height, bool resizeBuffers);

// --- resources -------------------------------------------------------------------------------
int h3dGetResType(H3DRes res);
const char* h3dGetResName(H3DRes res);
// Next resource after start (0: from the first) of the type (0: any type); 0 at the end.
H3DRes h3dGetNextResource(int type, H3DRes start);
H3DRes h3dFindResource(int type, const char* name);
// Declares a resource; returns the existing handle when one of that type and name exists.
H3DRes h3dAddResource(int type, const char* name, int flags);
// Returns the number of references left (0), or -1 for a bad handle or a mapped resource.
int h3dRemoveResource(H3DRes res);
bool h3dIsResLoaded(H3DRes res);
// Loads the resource from data (size bytes, copied). Null data (or a size of 0) marks it loaded
// with default content; a negative size is refused and leaves the resource unloaded. Parse errors become messages; the resource is then loaded but empty.
bool h3dLoadResource(H3DRes res, const char* data, int size);
// Back to the declared, unloaded state. Textures made by h3dCreateTexture have no file to come
// from: they keep their size and format and only lose their pixels (all bytes 0). A mapped
// resource is left as it is (with a message).
void h3dUnloadResource(H3DRes res);
// The index-th resource still waiting to be loaded, or 0.
H3DRes h3dQueryUnloadedResource(int index);
int h3dGetResElemCount(H3DRes res, int elem);
int h3dGetResParamI(H3DRes res, int elem, int elemIdx, int param);
void h3dSetResParamI(H3DRes res, int elem, int elemIdx, int param, int value);
float h3dGetResParamF(H3DRes res, int elem, int elemIdx, int param, int compIdx);
void h3dSetResParamF(H3DRes res, int elem, int elemIdx, int param, int compIdx, float value);
const char* h3dGetResParamStr(H3DRes res, int elem, int elemIdx, int param);
// Maps a stream for reading and/or writing; null for a bad handle/element/stream, an unloaded or
// already mapped resource. Texture pixels (701, 0, 706): with read the current pixels, without
// it unspecified content. After a mapping with write, h3dUnmapResStream takes the whole image
// from the stream and the renderer uploads it once before the next frame that uses it.
void* h3dMapResStream(H3DRes res, int elem, int elemIdx, int stream, bool read, bool write);
void h3dUnmapResStream(H3DRes res);
// A new texture of width x height (1 to 8192) in the format fmt (TEX_BGRA8), all bytes 0;
// 0 when the name is taken by a texture or the arguments are invalid.
H3DRes h3dCreateTexture(const char* name, int width, int height, int fmt, int flags);
// Sets the four components of the material's uniform; false when it has no such uniform.
bool h3dSetMaterialUniform(H3DRes materialRes, const char* name, float a, float b, float c, float d);

// --- scene nodes -----------------------------------------------------------------------------
int h3dGetNodeType(H3DNode node);
H3DNode h3dGetNodeParent(H3DNode node);
// The index-th child, or 0.
H3DNode h3dGetNodeChild(H3DNode node, int index);
// Instantiates a loaded scene graph resource below parent; returns the new subtree's root or 0.
H3DNode h3dAddNodes(H3DNode parent, H3DRes sceneGraphRes);
// Removes the node and its subtree (the root only loses its children).
void h3dRemoveNode(H3DNode node);
// Relative transform: translation, rotation in degrees (applied X, then Y, then Z), scale.
void h3dSetNodeTransform(H3DNode node, float tx, float ty, float tz, float rx, float ry, float rz, float sx,
                         float sy, float sz);
void h3dGetNodeTransform(H3DNode node, float* tx, float* ty, float* tz, float* rx, float* ry, float* rz,
                         float* sx, float* sy, float* sz);
const char* h3dGetNodeParamStr(H3DNode node, int param);
int h3dGetNodeParamI(H3DNode node, int param);
void h3dSetNodeParamI(H3DNode node, int param, int value);
float h3dGetNodeParamF(H3DNode node, int param, int compIdx);
void h3dSetNodeParamF(H3DNode node, int param, int compIdx, float value);
H3DNode h3dAddGroupNode(H3DNode parent, const char* name);
H3DNode h3dAddCameraNode(H3DNode parent, const char* name, H3DRes pipelineRes);
// Symmetric perspective frustum: vertical field of view in degrees, aspect, near and far plane.
void h3dSetupCameraView(H3DNode cameraNode, float fov, float aspect, float nearDist, float farDist);
// A spot light shining along its local -Z axis; materialRes may be 0.
H3DNode h3dAddLightNode(H3DNode parent, const char* name, H3DRes materialRes, const char* lightingContext,
                        const char* shadowContext);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif
