// The example viewer's scene, set up the way the viewer does it (options, resources, camera,
// cube, light, HDR parameters), for the render tests and the benchmark.
#pragma once

#include <string>

#include "Horde3D.h"

struct ExampleScene {
    H3DRes hdrPipeline = 0, forwardPipeline = 0, fontMaterial = 0, panelMaterial = 0, flashMaterial = 0,
           sceneGraph = 0, cubeMaterial = 0;
    H3DNode camera = 0, light = 0, cube = 0;
    // The viewer's camera.
    float cam[5] = {-4.6422f, 0.512304f, 0.203532f, -6.2f, -86.69999f};

    // Declares and loads the resources from contentDir and builds the nodes; false when a file
    // is missing.
    bool build(const std::string& contentDir);
    void setViewport(int width, int height);
    // The viewer's state after the menu closes: the light sits on the camera and looks with it.
    void lightFollowsCamera();
    void setHdrParams();
};
