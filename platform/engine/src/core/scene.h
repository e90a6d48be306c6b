// Scene nodes of the headless core: a tree below the root node (handle 1), each node with a
// relative transform; meshes, lights and cameras carry their parameters here for the renderer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Horde3D.h"
#include "math3d.h"

namespace h3d {

struct Node {
    int type = H3DNodeTypes::Group;
    std::string name;
    H3DNode handle = 0;
    H3DNode parent = 0;
    std::vector<H3DNode> children;
    Vec3 t, r, s{1, 1, 1};
    Mat4 relative = Mat4::identity();

    // Model
    H3DRes geometry = 0;
    // Mesh
    H3DRes material = 0;
    int batchStart = 0, batchCount = -1;  // -1: to the end of the geometry's indices
    // Light
    H3DRes lightMaterial = 0;
    float radius = 100.0f, fov = 90.0f;
    float color[3] = {1, 1, 1};
    int shadowMapCount = 0;
    float shadowSplitLambda = 0.5f, shadowMapBias = 0.005f;
    std::string lightingContext, shadowContext;
    // Camera
    H3DRes pipeline = 0;
    float frustum[6] = {-0.055f, 0.055f, -0.041f, 0.041f, 0.1f, 1000.0f};  // l r b t n f
    bool ortho = false;
};

class SceneGraph {
  public:
    SceneGraph();
    // A new node below parent; 0 when parent does not exist.
    H3DNode add(H3DNode parent, int type, const std::string& name);
    Node* get(H3DNode handle) const;
    void remove(H3DNode handle);
    Mat4 absolute(H3DNode handle) const;
    // Every node of the type below the root, in creation order.
    std::vector<const Node*> nodesOfType(int type) const;

  private:
    std::vector<std::unique_ptr<Node>> slots_;  // handle = index + 1, never reused
};

}  // namespace h3d
