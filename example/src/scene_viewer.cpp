// The scene half of SceneViewer: engine start, the frame, camera and keys.
#include "scene_viewer.h"

#include <Horde3D.h>
#include <Horde3DUtils.h>
#include <quorbel.h>

#include <cstdio>

namespace {

// Engine numbers, named as the engine names them.
enum : int {
    OptMaxAnisotropy = 4,
    OptTexCompression = 5,
    OptLoadTextures = 6,
    OptFastAnimation = 7,
    OptShadowMapSize = 8,
    OptWireframeMode = 10,
    OptDebugViewMode = 11,
    ResSceneGraph = 1,
    ResMaterial = 4,
    ResPipeline = 9,
    LightRadiusF = 501,
    LightFovF = 502,
    LightShadowMapCountI = 504,
    LightShadowMapBiasF = 506,
    CameraPipeResI = 600,
    RootNode = 1,
};

constexpr int kKeyF3 = 260, kKeyF5 = 262, kKeyF7 = 264, kKeyF8 = 265, kKeyF9 = 266;

void setHdrParams() {
    h3dSetMaterialUniform(h3dFindResource(ResMaterial, "pipelines/postHDR.material.xml"), "hdrParams", 10.0f,
                          0.5f, 0.08f, 0.0f);
}

}  // namespace

SceneViewer::SceneViewer(const char* contentDirectory)
    : keyDown{},
      camX(-4.6422f),
      camY(0.512304f),
      camZ(0.203532f),
      camPitch(-6.2f),
      camYaw(viewer::floatFromBits(0xC2AD6665u)),  // one ulp from -86.7
      moveSpeed(5.0f),
      currentFps(30.0f),
      showStats(true),
      debugView(false),
      wireframe(false),
      menuCloseRequested(false),
      fontMaterial(0),
      panelMaterial(0),
      hdrPipeline(0),
      forwardPipeline(0),
      flashMaterial(0),
      cameraNode(0),
      lightNode(0),
      contentDir(contentDirectory),
      menuTexture(0),
      cubeTexture(0) {}

bool SceneViewer::start() {
    if (!h3dInit()) {
        printEngineMessages();
        return false;
    }
    h3dSetOption(OptLoadTextures, 1);
    h3dSetOption(OptTexCompression, 0);
    h3dSetOption(OptFastAnimation, 0);
    h3dSetOption(OptMaxAnisotropy, 8);
    h3dSetOption(OptShadowMapSize, 2048);

    hdrPipeline = h3dAddResource(ResPipeline, "pipelines/hdr.pipeline.xml", 0);
    forwardPipeline = h3dAddResource(ResPipeline, "pipelines/forward.pipeline.xml", 0);
    fontMaterial = h3dAddResource(ResMaterial, "overlays/font.material.xml", 0);
    panelMaterial = h3dAddResource(ResMaterial, "overlays/panel.material.xml", 0);
    flashMaterial = h3dAddResource(ResMaterial, "overlays/flash.material.xml", 0);
    const int cubeScene = h3dAddResource(ResSceneGraph, "cube/cube.scene.xml", 0);

    h3dutLoadResourcesFromDisk(contentDir.c_str());

    cameraNode = h3dAddCameraNode(RootNode, "Camera", hdrPipeline);
    h3dSetNodeTransform(cameraNode, camX, camY, camZ, camPitch, camYaw, 0, 1, 1, 1);

    const int cube = h3dAddNodes(RootNode, cubeScene);
    h3dSetNodeTransform(cube, 0, 0, 0, 0, 0, 0, 1, 1, 1);

    lightNode = h3dAddLightNode(RootNode, "Light1", 0, "LIGHTING", "SHADOWMAP");
    h3dSetNodeTransform(lightNode, 1, 20, 1, -90, 0, 0, 1, 1, 1);
    h3dSetNodeParamF(lightNode, LightRadiusF, 0, 20.0f);
    h3dSetNodeParamF(lightNode, LightFovF, 0, 90.0f);
    h3dSetNodeParamI(lightNode, LightShadowMapCountI, 1);
    h3dSetNodeParamF(lightNode, LightShadowMapBiasF, 0, 0.01f);

    setHdrParams();
    setUpMovies();
    return true;
}

void SceneViewer::renderFrame(float fps) {
    currentFps = fps;
    h3dSetOption(OptDebugViewMode, debugView ? 1.0f : 0.0f);
    h3dSetOption(OptWireframeMode, wireframe ? 1.0f : 0.0f);
    if (showStats) h3dutShowFrameStats(fontMaterial, panelMaterial, 1);

    qblRender();

    if (qblGetQuorbel(menuTexture)) {
        menuStep();
    } else {
        applyKeyMovement();
        h3dSetNodeTransform(cameraNode, camX, camY, camZ, camPitch, camYaw, 0, 1, 1, 1);
        h3dSetNodeTransform(lightNode, camX, camY, camZ, camPitch, camYaw, 0, 1, 1, 1);
    }

    h3dRender(cameraNode);
    h3dFinalizeFrame();
    h3dClearOverlays();
    printEngineMessages();
}

void SceneViewer::setViewport(int width, int height) {
    h3dSetupViewport(0, 0, width, height, true);
    h3dSetupCameraView(cameraNode, 45.0f, static_cast<float>(width) / static_cast<float>(height), 0.01f,
                       10000.0f);
}

void SceneViewer::onKeyPressed(int key) {
    switch (key) {
    case kKeyF3:
        h3dSetNodeParamI(
            cameraNode, CameraPipeResI,
            h3dGetNodeParamI(cameraNode, CameraPipeResI) == hdrPipeline ? forwardPipeline : hdrPipeline);
        break;
    case kKeyF5: reloadResources(); break;
    case kKeyF7: debugView = !debugView; break;
    case kKeyF8: wireframe = !wireframe; break;
    case kKeyF9: showStats = !showStats; break;
    default: break;
    }
}

void SceneViewer::reloadResources() {
    for (int res = h3dGetNextResource(0, 0); res != 0; res = h3dGetNextResource(0, res))
        h3dUnloadResource(res);
    h3dutLoadResourcesFromDisk("./content");
    setHdrParams();
    bindMenuTexture();  // the reloaded overlay material names its file's placeholder again
}

void SceneViewer::applyKeyMovement() {
    viewer::Camera cam{camX, camY, camZ, camPitch, camYaw};
    viewer::moveCamera(cam, keyDown, moveSpeed, currentFps);
    camX = cam.x;
    camY = cam.y;
    camZ = cam.z;
}

void SceneViewer::onMouseDelta(float dx, float dy) {
    if (qblGetQuorbel(menuTexture)) {
        menuPointerMoved();
        return;
    }
    viewer::Camera cam{camX, camY, camZ, camPitch, camYaw};
    viewer::turnCamera(cam, dx, dy);
    camPitch = cam.pitch;
    camYaw = cam.yaw;
}

void SceneViewer::printEngineMessages() {
    static const char* const names[] = {"ERROR", "WARN", "INFO", "DEBUG"};
    for (;;) {
        int level = 0;
        float time = 0;
        const char* text = h3dGetMessage(&level, &time);
        if (!text || text[0] == '\0') break;
        // A level outside 1..4 has no name; it is printed as its number.
        if (level >= 1 && level <= 4)
            std::printf("%s: %s\n", names[level - 1], text);
        else
            std::printf("%d: %s\n", level, text);
    }
}
