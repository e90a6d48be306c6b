// The movie half of SceneViewer: the menu overlay with its input and commands, and the movie
// on the cube.
#include "scene_viewer.h"

#include <GL/glfw.h>
#include <Horde3D.h>
#include <quorbel.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum : int { ResMaterial = 4, SamplerElem = 401, SampTexResI = 407, LightColorF3 = 503 };

const char kMenuMovie[] = "FlexExample/bin/FlexExample.swf";
const char kCubeMovie[] = "FlexExample2/bin/FlexExample2.swf";

}  // namespace

void SceneViewer::setUpMovies() {
    menuTexture = qblCreateTexture("flash", 1024, 768);
    bindMenuTexture();
    cubeTexture =
        h3dGetResParamI(h3dFindResource(ResMaterial, "cube/cube.material.xml"), SamplerElem, 0, SampTexResI);
    qblCreate(cubeTexture, 140, 150, 380, 340, nullptr);
    qblLoadFromFile(cubeTexture, kCubeMovie);
    toggleMenu();
}

void SceneViewer::bindMenuTexture() {
    h3dSetResParamI(flashMaterial, SamplerElem, 0, SampTexResI, menuTexture);
}

void SceneViewer::toggleMenu() {
    if (qblGetQuorbel(menuTexture)) {
        menuCloseRequested = true;
        return;
    }
    qblCreate(menuTexture, 0, 0, 1024, 768, nullptr);
    qblSetCallBack(menuTexture, onMovieCommand, this);
    qblLoadFromFile(menuTexture, kMenuMovie);
}

void SceneViewer::menuStep() {
    if (menuCloseRequested) {
        qblRemoveTexture(menuTexture);
        menuCloseRequested = false;
        return;
    }
    h3dShowOverlay(0, 0, 0, 1,  // top left
                   0, 1, 0, 0,  // bottom left
                   1, 1, 1, 0,  // bottom right
                   1, 0, 1, 1,  // top right
                   1, 1, 1, 1, flashMaterial, 7);
}

void SceneViewer::menuPointerMoved() {
    int x = 0, y = 0;
    glfwGetMousePos(&x, &y);
    char text[256];
    std::snprintf(text, sizeof text, "%d", x);
    qblCallFunction(menuTexture, "compass", text);
    int32_t mx = 0, my = 0;
    viewer::menuPointer(x, y, &mx, &my);
    qblSendMouseMove(menuTexture, mx, my);
}

const char* SceneViewer::onMovieCommand(const char* command, const char* args, void* userData) {
    SceneViewer* self = static_cast<SceneViewer*>(userData);
    if (!command) command = "";
    if (!args) args = "";
    std::printf("command: %s args: %s userdata:%" PRIxPTR "\n", command, args,
                reinterpret_cast<uintptr_t>(userData));
    if (std::strcmp(command, "menu") == 0) {
        if (std::strcmp(args, "continue") == 0) self->menuCloseRequested = true;
        if (std::strcmp(args, "exit") == 0) {
            // At once, as the menu asks: no shutdown, no destructors of live players.
            std::fflush(stdout);
            std::_Exit(0);
        }
    }
    if (std::strcmp(command, "brightness") == 0) {
        const float b = viewer::brightnessLevel(args);
        for (int i = 0; i < 3; ++i) h3dSetNodeParamF(self->lightNode, LightColorF3, i, b);
    }
    return "okidoki";
}
