// Frame time of the example scene at 1024 x 768 on a headless context (EGL surfaceless), for the
// HDR and the forward pipeline, with a 1024 x 768 overlay texture changed and uploaded every
// frame as the menu movie does. The time to fill the texture (the library's work) is left out;
// the upload is part of the frame and is also shown on its own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Horde3D.h"
#include "Horde3DUtils.h"
#include "example_scene.h"
#include "gl_context.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

namespace {

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kWarmup = 10, kFrames = 100;

struct Result {
    double frameMs, uploadMs;
};

Result run(ExampleScene& scene, OffscreenGL& gl, H3DRes pipeline, H3DRes menu) {
    h3dSetNodeParamI(scene.camera, H3DCamera::PipeResI, pipeline);
    double total = 0, upload = 0;
    for (int frame = 0; frame < kWarmup + kFrames; ++frame) {
        auto* px = static_cast<uint32_t*>(h3dMapResStream(menu, 701, 0, 706, false, true));
        if (!px) return {0, 0};
        const uint32_t value = 0x80000000u | static_cast<uint32_t>(frame * 0x010203);
        for (int i = 0; i < kWidth * kHeight; ++i) px[i] = value;
        h3dUnmapResStream(menu);

        h3dGetStat(H3DStats::TextureUploadTime, true);
        auto start = std::chrono::steady_clock::now();
        h3dShowOverlay(0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, scene.flashMaterial, 7);
        gl.bind();
        h3dRender(scene.camera);
        h3dFinalizeFrame();
        h3dClearOverlays();
        glFinish();  // the software rasteriser works on threads of its own
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (frame >= kWarmup) {
            total += ms;
            upload += h3dGetStat(H3DStats::TextureUploadTime, true);
        }
    }
    return {total / kFrames, upload / kFrames};
}

}  // namespace

int main() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    OffscreenGL gl;
    std::string error;
    if (!gl.create(kWidth, kHeight, error)) {
        std::fprintf(stderr, "bench_engine: %s\n", error.c_str());
        return 1;
    }
    if (!h3dInit()) {
        std::fprintf(stderr, "bench_engine: h3dInit failed\n");
        return 1;
    }
    ExampleScene scene;
    if (!scene.build(QBL_EXAMPLE_CONTENT)) {
        std::fprintf(stderr, "bench_engine: content missing\n");
        return 1;
    }
    scene.setViewport(kWidth, kHeight);
    scene.lightFollowsCamera();
    H3DRes menu = h3dCreateTexture("flash", kWidth, kHeight, H3DFormats::TEX_BGRA8,
                                   H3DResFlags::TexDynamic | H3DResFlags::NoTexMipmaps);
    h3dSetResParamI(scene.flashMaterial, H3DMatRes::SamplerElem, 0, H3DMatRes::SampTexResI, menu);
    std::printf("# %s, %d x %d, %d frames after %d warm-up frames\n", gl.renderer().c_str(), kWidth, kHeight,
                kFrames, kWarmup);
    const struct {
        const char* name;
        H3DRes pipeline;
    } cases[] = {{"hdr", scene.hdrPipeline}, {"forward", scene.forwardPipeline}};
    int status = 0;
    for (const auto& c : cases) {
        Result r = run(scene, gl, c.pipeline, menu);
        if (r.frameMs <= 0) status = 1;
        std::printf("engine_frame_%s ms=%.3f\n", c.name, r.frameMs);
        std::printf("engine_upload_%s ms=%.3f share=%.1f%%\n", c.name, r.uploadMs,
                    r.frameMs > 0 ? 100.0 * r.uploadMs / r.frameMs : 0.0);
    }
    for (;;) {
        int level = 0;
        const char* text = h3dGetMessage(&level, nullptr);
        if (!*text) break;
        if (level <= 2) std::fprintf(stderr, "engine: %s\n", text), status = 1;
    }
    h3dRelease();
    return status;
}
