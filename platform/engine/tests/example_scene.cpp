#include "example_scene.h"

#include "Horde3DUtils.h"

bool ExampleScene::build(const std::string& contentDir) {
    h3dSetOption(H3DOptions::LoadTextures, 1);
    h3dSetOption(H3DOptions::TexCompression, 0);
    h3dSetOption(H3DOptions::FastAnimation, 0);
    h3dSetOption(H3DOptions::MaxAnisotropy, 8);
    h3dSetOption(H3DOptions::ShadowMapSize, 2048);
    hdrPipeline = h3dAddResource(H3DResTypes::Pipeline, "pipelines/hdr.pipeline.xml", 0);
    forwardPipeline = h3dAddResource(H3DResTypes::Pipeline, "pipelines/forward.pipeline.xml", 0);
    fontMaterial = h3dAddResource(H3DResTypes::Material, "overlays/font.material.xml", 0);
    panelMaterial = h3dAddResource(H3DResTypes::Material, "overlays/panel.material.xml", 0);
    flashMaterial = h3dAddResource(H3DResTypes::Material, "overlays/flash.material.xml", 0);
    sceneGraph = h3dAddResource(H3DResTypes::SceneGraph, "cube/cube.scene.xml", 0);
    bool ok = h3dutLoadResourcesFromDisk(contentDir.c_str());
    camera = h3dAddCameraNode(H3DRootNode, "Camera", hdrPipeline);
    h3dSetNodeTransform(camera, cam[0], cam[1], cam[2], cam[3], cam[4], 0, 1, 1, 1);
    cube = h3dAddNodes(H3DRootNode, sceneGraph);
    h3dSetNodeTransform(cube, 0, 0, 0, 0, 0, 0, 1, 1, 1);
    light = h3dAddLightNode(H3DRootNode, "Light1", 0, "LIGHTING", "SHADOWMAP");
    h3dSetNodeTransform(light, 1, 20, 1, -90, 0, 0, 1, 1, 1);
    h3dSetNodeParamF(light, H3DLight::RadiusF, 0, 20.0f);
    h3dSetNodeParamF(light, H3DLight::FovF, 0, 90.0f);
    h3dSetNodeParamI(light, H3DLight::ShadowMapCountI, 1);
    h3dSetNodeParamF(light, H3DLight::ShadowMapBiasF, 0, 0.01f);
    setHdrParams();
    cubeMaterial = h3dFindResource(H3DResTypes::Material, "cube/cube.material.xml");
    return ok;
}

void ExampleScene::setHdrParams() {
    h3dSetMaterialUniform(h3dFindResource(H3DResTypes::Material, "pipelines/postHDR.material.xml"),
                          "hdrParams", 10.0f, 0.5f, 0.08f, 0.0f);
}

void ExampleScene::setViewport(int width, int height) {
    h3dSetupViewport(0, 0, width, height, true);
    h3dSetupCameraView(camera, 45.0f, static_cast<float>(width) / height, 0.01f, 10000.0f);
}

void ExampleScene::lightFollowsCamera() {
    h3dSetNodeTransform(camera, cam[0], cam[1], cam[2], cam[3], cam[4], 0, 1, 1, 1);
    h3dSetNodeTransform(light, cam[0], cam[1], cam[2], cam[3], cam[4], 0, 1, 1, 1);
}
