// What the renderer keeps between frames for the definitions it draws, keyed by definition: the
// paths of each shape (with their gradient textures) and the shape of each morph at the ratio
// it last drew, so a shape or a still morph is turned into paths once, not once a frame. The
// movie's definitions stay plain data; an entry holds its definition weakly and is dropped once
// the definition is gone (at the first frame after), so a definition must not change once drawn (the drawing API hands the
// renderer a new shape after each edit). A shape that no std::shared_ptr holds (a temporary) is
// drawn without being kept.
//
// The owner (the player) keeps one for as long as it draws and gives it to each Canvas
// (Canvas::useCache); a canvas without one keeps what it draws for its own frame only.
#pragma once

#include <cstddef>
#include <memory>

namespace render {

class ShapeCache {
  public:
    ShapeCache();
    ~ShapeCache();
    ShapeCache(const ShapeCache&) = delete;
    ShapeCache& operator=(const ShapeCache&) = delete;

    // Drops every entry (a new movie).
    void clear();
    // Entries kept, for tests.
    size_t size() const;

  private:
    friend class Canvas;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace render
