#include "scene.h"

#include <algorithm>

namespace h3d {

SceneGraph::SceneGraph() {
    auto root = std::make_unique<Node>();
    root->name = "RootNode";
    root->handle = H3DRootNode;
    slots_.push_back(std::move(root));
}

H3DNode SceneGraph::add(H3DNode parent, int type, const std::string& name) {
    Node* p = get(parent);
    if (!p) return 0;
    auto node = std::make_unique<Node>();
    node->type = type;
    node->name = name;
    node->parent = parent;
    node->handle = static_cast<H3DNode>(slots_.size() + 1);
    p->children.push_back(node->handle);
    slots_.push_back(std::move(node));
    return static_cast<H3DNode>(slots_.size());
}

Node* SceneGraph::get(H3DNode handle) const {
    if (handle <= 0 || handle > static_cast<int>(slots_.size())) return nullptr;
    return slots_[handle - 1].get();
}

void SceneGraph::remove(H3DNode handle) {
    Node* n = get(handle);
    if (!n) return;
    // Without recursion: a chain of nodes may be deeper than the stack.
    std::vector<H3DNode> doomed(n->children.begin(), n->children.end());
    n->children.clear();
    while (!doomed.empty()) {
        H3DNode h = doomed.back();
        doomed.pop_back();
        Node* d = get(h);
        doomed.insert(doomed.end(), d->children.begin(), d->children.end());
        slots_[h - 1].reset();
    }
    if (handle == H3DRootNode) return;
    if (Node* p = get(n->parent)) {
        auto& siblings = p->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
    }
    slots_[handle - 1].reset();
}

Mat4 SceneGraph::absolute(H3DNode handle) const {
    Mat4 m = Mat4::identity();
    for (const Node* n = get(handle); n; n = get(n->parent)) m = n->relative * m;
    return m;
}

std::vector<const Node*> SceneGraph::nodesOfType(int type) const {
    std::vector<const Node*> out;
    for (const auto& n : slots_)
        if (n && n->type == type) out.push_back(n.get());
    return out;
}

}  // namespace h3d
