// SceneViewer: the example's one application object. It owns the engine set-up of the cube
// scene (camera with two pipelines, one shadow-casting light, frame statistics), the flying
// camera, the work of one frame, and the two movies (the menu overlay and the movie on the
// cube). Engine handles are valid between start and the next h3dRelease; the object owns only
// its texts.
#pragma once

#include "viewer_math.h"

#include <string>

class SceneViewer {
  public:
    explicit SceneViewer(const char* contentDirectory);

    bool start();  // false when the engine cannot be initialised
    void renderFrame(float fps);
    void setViewport(int width, int height);
    void onKeyPressed(int key);
    void onMouseDelta(float dx, float dy);
    void toggleMenu();

    // The menu movie's calls (the library's CallBackFunc); userData is the SceneViewer.
    static const char* onMovieCommand(const char* command, const char* args, void* userData);

    bool keyDown[viewer::kKeyCount];
    float camX, camY, camZ;
    float camPitch, camYaw;
    float moveSpeed;
    float currentFps;
    bool showStats, debugView, wireframe;
    bool menuCloseRequested;
    int fontMaterial, panelMaterial;
    int hdrPipeline, forwardPipeline;
    int flashMaterial;
    int cameraNode, lightNode;
    std::string contentDir;
    int menuTexture;
    int cubeTexture;

  private:
    void applyKeyMovement();
    void reloadResources();
    void printEngineMessages();
    void setUpMovies();
    void bindMenuTexture();
    void menuStep();
    void menuPointerMoved();
};
