// The player core without COM: frame timing, timelines and the picture-changed flag.
#include <gtest/gtest.h>

#include <cmath>

#include "core/frame_clock.h"
#include "core/player.h"
#include "render/canvas.h"
#include "swf/tags.h"
#include "swfbuild/movie_source.h"
#include "swfbuild/shape.h"
#include "swfbuild/swf.h"
#include "test_movies.h"

namespace {

using testmovies::Box;
using testmovies::Stage;

// Opaque red, which the drawing tests read back from the canvas as 0xffff0000.
const swfbuild::Rgba red{255, 0, 0, 255};

TEST(FrameClock, OneFramePerFrameDurationAtFractionalRates) {
    // 24 fps: frames are due at 42, 83, 125, 167 ... ms; a clock that moves to exactly those
    // times runs one frame each time, and never one early.
    core::FrameClock clock;
    // Starting at 1000 rather than 0 shows that due times count from the start time.
    clock.start(1000, 24);
    for (int k = 1; k <= 48; ++k) {
        // Each due time is rounded from the exact product, not summed from rounded steps: frame 2
        // is due at 83 ms after the start, where adding 42 twice would give 84. After 48 frames
        // the clock stands at exactly 3000.
        uint32_t due = 1000 + static_cast<uint32_t>(std::llround(k * 1000.0 / 24));
        // The early call must neither run a frame nor use up the one that falls due a millisecond
        // later.
        EXPECT_EQ(clock.take(due - 1), 0) << "frame " << k;
        EXPECT_EQ(clock.take(due), 1) << "frame " << k;
    }
    // The integer division gives 41, so the timer has to fire at least as often as frames fall
    // due.
    EXPECT_LE(clock.timerIntervalMs(), 1000u / 24);
}

TEST(FrameClock, AStallDropsFramesInsteadOfBursting) {
    core::FrameClock clock;
    clock.start(0, 10);
    // Ten seconds at 10 fps make 100 frames due, of which just the catch-up limit may run.
    EXPECT_EQ(clock.take(10000), core::FrameClock::kMaxCatchUp);
    // The next frame is due 100 ms after the stall, at 10100. Had the dropped frames stayed owed,
    // this call would return more than 0.
    EXPECT_EQ(clock.take(10050), 0);
    EXPECT_EQ(clock.take(10100), 1) << "the schedule restarted at the stall";
}

TEST(FrameClock, UnusableRatesPlayAtTheDefault) {
    // Zero, a negative rate, an absurdly high one and NaN must each give 12. NaN needs its own
    // case because every ordered comparison with it is false.
    for (double fps : {0.0, -5.0, 1e9, std::nan("")})
        EXPECT_EQ(core::FrameClock::sanitizeRate(fps), 12) << fps;
    EXPECT_EQ(core::FrameClock::sanitizeRate(30), 30);
}

// Drops the error text, so tests that only need a movie loaded can wrap this in ASSERT_TRUE. The
// test of a failing load calls Player::load() itself to see the text.
bool loadMovie(core::Player& player, const testmovies::Bytes& movie) {
    std::string error;
    return player.load(movie.data(), movie.size(), &error);
}

TEST(Timeline, LoopingKeepsInstancesAndChangesThePictureOnlyWhenItMoves) {
    core::Player player;
    // Frame 1 and 3 show the box at the same place, frame 2 elsewhere.
    ASSERT_TRUE(loadMovie(player, testmovies::boxesMovie(Stage{}, {{Box{0, 0, 10, 10, red}},
                                                                   {Box{20, 0, 10, 10, red}},
                                                                   {Box{0, 0, 10, 10, red}}})));
    // Taking the flag also clears it, so each later check speaks only for the tick just before it.
    EXPECT_TRUE(player.takePictureChanged());
    core::DisplayObject* box = player.root()->childAt(1);
    ASSERT_NE(box, nullptr);
    player.tick();
    EXPECT_TRUE(player.takePictureChanged());
    // Positions are kept in twips: 20 pixels times 20 is 400.
    EXPECT_EQ(box->matrix().tx, 400);
    player.tick();
    EXPECT_TRUE(player.takePictureChanged());
    // Frames 3 and 1 show the box at the same place, so the loop back must not count as a change.
    // A rewind that removed the box and made a new one would fail the pointer check below.
    player.tick();  // back to frame 1: the rewind keeps the same instance where it already is
    EXPECT_FALSE(player.takePictureChanged());
    EXPECT_EQ(player.root()->currentFrame(), 0);
    EXPECT_EQ(player.root()->childAt(1), box);
}

TEST(Timeline, GotoForwardAndBackRebuildsTheDisplayList) {
    core::Player player;
    // Frame 1: one box; frame 2: two; frame 3: none.
    ASSERT_TRUE(loadMovie(
        player,
        testmovies::boxesMovie(
            Stage{}, {{Box{0, 0, 10, 10, red}}, {Box{0, 0, 10, 10, red}, Box{50, 50, 5, 5, red}}, {}})));
    // Playback is stopped, so the jumps below are the only thing that moves the timeline.
    player.stop();
    // Frame numbers here count from 0, so 2 is the third frame, the empty one.
    player.root()->gotoFrame(2, false);
    EXPECT_TRUE(player.root()->displayList().empty());
    // Going back from the empty frame has to restore both boxes, including the one that first
    // appeared a frame earlier.
    player.root()->gotoFrame(1, false);
    EXPECT_EQ(player.root()->displayList().size(), 2u);
    // Back once more, and the box that belongs to the second frame alone has to go.
    player.root()->gotoFrame(0, false);
    EXPECT_EQ(player.root()->displayList().size(), 1u);
    player.root()->gotoFrame(99, false);  // clamped to the last frame
    EXPECT_EQ(player.root()->currentFrame(), 2);
    EXPECT_TRUE(player.root()->displayList().empty());
}

TEST(Timeline, AStoppedMovieChangesNothing) {
    core::Player player;
    ASSERT_TRUE(loadMovie(
        player, testmovies::boxesMovie(Stage{}, {{Box{0, 0, 10, 10, red}}, {Box{20, 0, 10, 10, red}}})));
    // Clears the flag that loading raised; without this the check at the end would see the load,
    // not the ticks.
    player.takePictureChanged();
    player.stop();
    // Ten ticks would bring a playing two-frame movie back to frame 0 as well, so the frame number
    // alone proves little. The picture flag is what shows that the box never moved.
    for (int i = 0; i < 10; ++i) player.tick();
    EXPECT_FALSE(player.takePictureChanged());
    EXPECT_EQ(player.root()->currentFrame(), 0);
}

TEST(Player, ABadMovieKeepsTheOneThatPlays) {
    core::Player player;
    ASSERT_TRUE(loadMovie(player, testmovies::stillMovie(Stage{}, {Box{0, 0, 10, 10, red}})));
    const swf::Movie* before = player.movie();
    std::string error;
    // The header claims a length of 200 bytes while the array holds 11, so the load has to fail.
    const uint8_t junk[] = {'F', 'W', 'S', 8, 200, 0, 0, 0, 1, 2, 3};
    EXPECT_FALSE(player.load(junk, sizeof junk, &error));
    EXPECT_FALSE(error.empty());
    // Comparing pointers shows that the very same movie is still in place, not a reloaded copy.
    EXPECT_EQ(player.movie(), before);
}

TEST(Player, ASpriteThatPlacesItselfStopsNesting) {
    // Sprite 1 places sprite 1 inside itself; the root places sprite 1.
    swfbuild::ByteWriter place;
    place.u8(0x02);  // has character
    place.u16(1);    // depth
    place.u16(1);    // character
    swfbuild::ByteWriter sprite;
    // The sprite's own id, which is also the character that the place tag above names; that match
    // closes the loop.
    sprite.u16(1);
    sprite.u16(1);
    // The same placement bytes serve twice: here inside the sprite, and below on the root, where
    // they start the nesting.
    sprite.bytes(swfbuild::tagBytes(swfbuild::tag::PlaceObject2, place.bytes()));
    sprite.bytes(swfbuild::tagBytes(swfbuild::tag::ShowFrame, {}));
    sprite.bytes(swfbuild::tagBytes(swfbuild::tag::End, {}));
    swfbuild::ByteWriter tags;
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::DefineSprite, sprite.bytes()));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::PlaceObject2, place.bytes()));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::ShowFrame, {}));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::End, {}));
    swfbuild::MovieHeader header;
    header.frame = {0, 2000, 0, 2000};
    core::Player player;
    ASSERT_TRUE(loadMovie(player, swfbuild::swfFile(header, tags.bytes(), false)));
    player.tick();
    int levels = 0;
    // The cap of 1000 lets this walk end even if the nesting did not stop. Each object has at most
    // one child, so following the first entry of each display list visits the whole chain.
    for (const core::DisplayObject* o = player.root(); o && levels < 1000; ++levels) {
        // The cast holds because the movie defines nothing but a sprite, so each object on the way
        // down is a clip.
        const auto* clip = static_cast<const core::MovieClip*>(o);
        o = clip->displayList().empty() ? nullptr : clip->displayList().begin()->second.get();
    }
    // The bounds are loose on purpose of the check: some real nesting must happen, and it must end
    // well below the walk's own cap. The exact depth limit is not fixed here.
    EXPECT_GT(levels, 8);
    EXPECT_LE(levels, 260);
}

TEST(HitTest, ShapesAreHitOnTheirFillsAndStrokesNotInHoles) {
    // A 100 x 100 pixel square at (0, 0) with a 40 x 40 hole in its middle, and a 10-pixel
    // line along a path at y = 150.
    swfbuild::ShapeBuilder shape;
    swfbuild::FillStyle fill;
    fill.color = red;
    shape.setFill(&fill);
    shape.rect(0, 0, 2000, 2000);
    // Sizes are in twips: this inner square runs from 30 to 70 pixels both ways, and lying inside
    // the first under the same fill it becomes the hole.
    shape.rect(600, 600, 800, 800);
    // The fill is switched off before the line is drawn, so that the path counts through its
    // stroke alone.
    shape.setFill(nullptr);
    swfbuild::LineStyle line;
    // 200 twips are 10 pixels, so the line along y = 150 covers 145 to 155. That is why the point
    // at 154 hits and the one at 160 misses.
    line.width = 200;
    shape.setLine(&line);
    shape.moveTo({0, 3000});
    shape.lineTo({2000, 3000});
    swfbuild::ByteWriter place;
    place.u8(0x06);
    place.u16(1);
    place.u16(1);
    place.bytes(swfbuild::matrixBytes(swfbuild::Matrix::translate(0, 0)));
    swfbuild::ByteWriter tags;
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::DefineShape3, shape.defineShape3(1)));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::PlaceObject2, place.bytes()));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::ShowFrame, {}));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::End, {}));
    swfbuild::MovieHeader header;
    header.frame = {0, 4000, 0, 4000};
    core::Player player;
    ASSERT_TRUE(loadMovie(player, swfbuild::swfFile(header, tags.bytes(), false)));
    core::DisplayObject* square = player.root()->childAt(1);
    ASSERT_NE(square, nullptr);
    struct Case {
        double x, y;
        bool hit;
    } cases[] = {{10, 10, true},  {50, 50, false}, {20, 50, true},   {120, 50, false},
                 {50, 150, true}, {50, 154, true}, {50, 160, false}, {100, 100, true}};
    for (const Case& c : cases) {
        // With the flag set the real shape decides: (50, 50) lies in the hole and misses, while
        // (20, 50) is on the fill beside it and hits.
        EXPECT_EQ(square->hitTestPoint(c.x, c.y, true), c.hit) << c.x << "," << c.y;
        // Without the flag the bounding box decides, so the hole counts as a hit. Half the
        // stroke's width widens the box by 5 pixels, to 105 across and 155 down; (120, 50) and
        // (50, 160) are outside it.
        EXPECT_EQ(square->hitTestPoint(c.x, c.y, false), c.x <= 105 && c.y <= 155)
            << "bounds " << c.x << "," << c.y;
    }
}

// The same square, half a pixel off the pixel grid, placed twice: drawn straight it covers the
// pixels whose centres it holds; cached as a bitmap it moves onto whole pixels first, half a pixel
// right and down.
TEST(Drawing, CacheAsBitmapPutsTheObjectOnWholePixels) {
    swfbuild::ShapeBuilder shape;
    swfbuild::FillStyle fill;
    fill.color = red;
    shape.setFill(&fill);
    // 10 twips are half a pixel, which puts the edges exactly on pixel centres, where the two ways
    // of drawing give different pixels.
    shape.rect(10, 10, 400, 400);  // 0.5 .. 20.5 px
    // Writes the placement by hand, since the cached copy needs a second flag byte and an extra
    // value that the plain copy goes without.
    auto place = [](uint16_t depth, int32_t ty, bool cached) {
        swfbuild::ByteWriter w;
        w.u8(0x06);                  // has matrix, has character
        w.u8(cached ? 0x04 : 0x00);  // has cacheAsBitmap
        w.u16(depth);
        w.u16(1);
        w.bytes(swfbuild::matrixBytes(swfbuild::Matrix::translate(0, ty)));
        // This byte may be present only when its flag was set above; otherwise a reader would take
        // it for part of something else.
        if (cached) w.u8(1);
        return swfbuild::tagBytes(swfbuild::tag::PlaceObject3, w.bytes());
    };
    swfbuild::ByteWriter tags;
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::DefineShape3, shape.defineShape3(1)));
    tags.bytes(place(1, 0, false));
    // 1000 twips put the cached copy 50 pixels lower, so both fit on one canvas without touching.
    tags.bytes(place(2, 1000, true));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::ShowFrame, {}));
    tags.bytes(swfbuild::tagBytes(swfbuild::tag::End, {}));
    swfbuild::MovieHeader header;
    header.frame = {0, 2000, 0, 2000};
    core::Player player;
    ASSERT_TRUE(loadMovie(player, swfbuild::swfFile(header, tags.bytes(), false)));
    constexpr int kSize = 100;
    // The buffer starts at zero, so a pixel nobody drew on cannot pass for opaque red.
    std::vector<uint32_t> px(kSize * kSize, 0);
    {
        // The canvas draws straight into the vector's memory, with a row length of four bytes per
        // pixel. Its scope ends before the pixels are read.
        render::Canvas canvas(reinterpret_cast<uint8_t*>(px.data()), kSize, kSize, kSize * 4);
        // Low quality leaves edges unsmoothed, so a pixel is either fully red or not drawn and the
        // exact comparison below works.
        canvas.setQuality(render::Quality::Low);
        // The matrix turns twips into pixels, one pixel for each 20.
        player.render(canvas, false, swf::Matrix::scale(1 / 20.0, 1 / 20.0));
    }
    auto filled = [&](int x, int y) { return px[y * kSize + x] == 0xffff0000u; };
    struct Case {
        int x, y;
        bool straight, cached;  // filled in the straight copy (y), in the cached one (y + 50)
    } cases[] = {{0, 10, true, false}, {19, 10, true, true},  {20, 10, false, true}, {21, 10, false, false},
                 {10, 0, true, false}, {10, 20, false, true}, {10, 21, false, false}};
    // The straight copy spans 0.5 to 20.5 and fills pixels 0 to 19, as the centre on its near edge
    // counts and the one on its far edge does not. The cached copy moves to 1 to 21 and fills 1 to
    // 20. So pixel 0 is filled in the first alone and pixel 20 in the second alone.
    for (const Case& c : cases) {
        EXPECT_EQ(filled(c.x, c.y), c.straight) << c.x << "," << c.y;
        EXPECT_EQ(filled(c.x, c.y + 50), c.cached) << c.x << "," << c.y + 50;
    }
}

// A script's focal point is kept as the format keeps it, in whole 256ths toward zero: 0.98 and
// 0.977 are both 250/256 and draw the same reflecting gradient, which 0.975 (249/256) does not.
TEST(Drawing, ScriptFocalPointsTakeTheFormatsPrecision) {
    // Each call builds a fresh player and canvas, so the pictures can differ through the focal
    // point and nothing else.
    auto picture = [](double focal) {
        core::Player player;
        // EXPECT is needed here: ASSERT returns without a value on failure, which does not compile
        // in a lambda that returns pixels.
        EXPECT_TRUE(loadMovie(player, testmovies::stillMovie(Stage{}, {})));
        avm1::GradientSpec spec;
        spec.radial = true;
        spec.colors = {0x000000, 0xFF0000};
        spec.alphas = {100, 100};
        spec.ratios = {0, 255};
        spec.matrix[0] = spec.matrix[3] = 0.05;  // a circle of 41 pixels' radius about the origin
        spec.spread = 1;
        spec.focal = focal;
        core::MovieClip* root = player.root();
        // The filled strip is 100 pixels long while the circle's radius is 41, so the picture
        // takes in the reflected part of the gradient as well.
        root->beginGradientFill(spec);
        root->moveTo(0, 0);
        root->lineTo(100, 0);
        root->lineTo(100, 10);
        root->lineTo(0, 10);
        root->endFill();
        std::vector<uint32_t> px(100 * 10, 0);
        render::Canvas canvas(reinterpret_cast<uint8_t*>(px.data()), 100, 10, 100 * 4);
        canvas.setQuality(render::Quality::Low);
        player.render(canvas, false, swf::Matrix::scale(1 / 20.0, 1 / 20.0));
        return px;
    };
    // In 256ths the values are 250.88 and 250.11, and both are cut to 250. Rounding to the nearest
    // would give 251 and 250, and the pictures would differ.
    EXPECT_EQ(picture(0.98), picture(0.977));
    // 0.975 is 249.6 in 256ths and is cut to 249. Rounding would lift it to 250, so this check
    // also tells the two methods apart.
    EXPECT_NE(picture(0.98), picture(0.975));
}

TEST(Player, ScaleModesFitTheStageAndAlignmentPlacesIt) {
    core::Player player;
    Stage stage;
    stage.width = 200;
    stage.height = 100;
    ASSERT_TRUE(loadMovie(player, testmovies::stillMovie(stage, {})));
    // Of the two ratios 400/200 and 400/100 the smaller one wins, so the whole stage stays
    // visible. The picture is then 200 high, and half of the 200 pixels left over goes above it.
    swf::Matrix wide = player.stage().fit(400, 400);  // scale 2, 100 px above and below
    // The expected scale is divided by 20 because the matrix takes twips and gives pixels.
    EXPECT_DOUBLE_EQ(wide.a, 2.0 / 20);
    EXPECT_DOUBLE_EQ(wide.tx, 0);
    EXPECT_DOUBLE_EQ(wide.ty, 100);
    // Here the width limits: 100/200 gives 0.5, the stage becomes 50 high and (200 - 50) / 2 is
    // 75.
    swf::Matrix tall = player.stage().fit(100, 200);  // scale 0.5, 75 px above and below
    EXPECT_DOUBLE_EQ(tall.d, 0.5 / 20);
    EXPECT_DOUBLE_EQ(tall.ty, 75);

    // Each axis now has a scale of its own, 400/200 across and 400/100 down, so nothing is left
    // over to centre.
    player.stage().setScaleMode(core::Stage::ScaleMode::ExactFit);
    swf::Matrix exact = player.stage().fit(400, 400);
    EXPECT_DOUBLE_EQ(exact.a, 2.0 / 20);
    EXPECT_DOUBLE_EQ(exact.d, 4.0 / 20);
    // Unscaled, the stage keeps its 200 by 100 pixels, and the bottom right alignment puts all the
    // spare room, 200 and 300, on the left and above.
    player.stage().setScaleMode(core::Stage::ScaleMode::NoScale);
    player.stage().setAlign(8 | 4);  // bottom right
    swf::Matrix corner = player.stage().fit(400, 400);
    EXPECT_DOUBLE_EQ(corner.a, 1.0 / 20);
    EXPECT_DOUBLE_EQ(corner.tx, 200);
    EXPECT_DOUBLE_EQ(corner.ty, 300);
}

}  // namespace

namespace {

// Gathers the trace output in one string with a newline after each message, so that a single
// comparison checks texts, count and order together.
struct TraceLines : core::TraceSink {
    void trace(const std::string& line) override { lines += line + "\n"; }
    std::string lines;
};

}  // namespace

TEST(Buttons, EnabledIsAnOrdinaryPropertyThatOnlyADefinedFalsyValueTurnsOff) {
    // A button named b at 0 0 that traces "press"; each case sets b.enabled in frame 1's actions.
    struct Case {
        // Script text that is spliced into the first frame's actions, before the line that traces
        // "ready". The last case sets the value on the prototype, so the button merely inherits
        // it.
        const char* setup;
        bool presses;
    } cases[] = {
        {"", true},
        {"push \"_root\"\n getVariable\n push \"b\"\n getMember\n push \"enabled\", false\n setMember\n",
         false},
        {"push \"_root\"\n getVariable\n push \"b\"\n getMember\n push \"enabled\", 0\n setMember\n", false},
        {"push \"_root\"\n getVariable\n push \"b\"\n getMember\n push \"enabled\", undefined\n setMember\n",
         true},
        {"push \"Button\"\n getVariable\n push \"prototype\"\n getMember\n push \"enabled\", false\n "
         "setMember\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        // The raw string ends inside the open actions block; the setup and the closing lines
        // complete it.
        std::string source = std::string(R"(movie 100 100 version 8
shape face
  fill #ff0000
  rect 0 0 50 50
end
button clicker
  state up over down hit face
  on press
    push "press"
    trace
  end
end
place clicker depth 1 name b
actions
)") + c.setup + "push \"ready\"\n trace\n stop\nend\n";
        // Declared before the player, which keeps a pointer to it, so that it is destroyed after
        // the player.
        TraceLines out;
        core::Player player(core::Services{&out, nullptr, nullptr});
        ASSERT_TRUE(loadMovie(player, swfbuild::compileMovie(source, {})));
        // The viewport has the size of the stage, so mouse positions are the movie's own pixels.
        player.stage().setViewport(100, 100);
        player.tick();
        // The pointer has to be over the button before the press; (10, 10) is inside its 50 by 50
        // face.
        player.mouseMove(10, 10);
        player.mouseButton(true);
        player.mouseButton(false);
        // "ready" is expected in every case: it shows that the setup ran to its end, so a missing
        // "press" comes from the button and not from a broken script.
        EXPECT_EQ(out.lines, c.presses ? "ready\npress\n" : "ready\n");
    }
}

TEST(Buttons, TheFocusedButtonHearsKeysAndTabMovesTheFocusInReadingOrder) {
    TraceLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    // The button placed first sits lower on the stage, so depth order and reading order disagree.
    // The script gives each button a key handler and then sets the focus on the lower one.
    ASSERT_TRUE(loadMovie(player, swfbuild::compileMovie(R"(movie 100 200 version 8
shape face
  fill #ff0000
  rect 0 0 50 50
end
button clicker
  state up over down hit face
end
place clicker depth 1 name lower at 0 100
place clicker depth 2 name upper at 0 0
actions
  push "_root"
  getVariable
  push "lower"
  getMember
  push "onKeyDown"
  defineFunction "" ()
    push "lower"
    trace
  end
  setMember
  push "_root"
  getVariable
  push "upper"
  getMember
  push "onKeyDown"
  defineFunction "" ()
    push "upper"
    trace
  end
  setMember
  push "_root.lower", 1, "Selection"
  getVariable
  push "setFocus"
  callMethod
  trace
  stop
end
)",
                                                         {})));
    player.tick();
    // The one line so far is what setFocus returned; no key handler has run yet.
    EXPECT_EQ(out.lines, "true\n");
    // Asserted first, because the next check dereferences the focus.
    ASSERT_TRUE(player.input().focus());
    EXPECT_EQ(player.input().focus()->instanceName(), "lower");
    out.lines.clear();
    const int kTab = 0x09, kShift = 0x10, kX = 'X';
    // X goes to lower; Tab goes to lower and then moves the focus to upper; X goes to upper; Tab
    // goes to upper and wraps to lower; the last X goes to lower. That makes the five lines
    // expected below.
    for (int key : {kX, kTab, kX, kTab, kX}) {
        player.keyDown(key);
        player.keyUp(key);
    }
    // Tab's own press goes to the button it leaves; past the last button it wraps to the first.
    EXPECT_EQ(out.lines, "lower\nlower\nupper\nupper\nlower\n");
    // Shift is not released before Tab, so the focus moves backwards, from lower to upper.
    player.keyDown(kShift);
    player.keyDown(kTab);
    EXPECT_EQ(player.input().focus()->instanceName(), "upper");
}

TEST(TextFields, TextFormatOfRangesAndOfNewText) {
    TraceLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    // Call operands are pushed last argument first, then the argument count, the object and the
    // method name. So "push 3, 1, 3" after f stands for setTextFormat(1, 3, f), and since the end
    // is exclusive it formats "bc" in "abcd".
    ASSERT_TRUE(loadMovie(player, swfbuild::compileMovie(R"(movie 100 100 version 8
actions
  push "t", 20, 100, 0, 0, 1, "t", 6, "_root"
  getVariable
  push "createTextField"
  callMethod
  setVariable
  push "t"
  getVariable
  push "text", "abcd"
  setMember
  push "f", 16711680, 20, "Arial", 3, "TextFormat"
  newObject
  setVariable
  push "f"
  getVariable
  push 3, 1, 3, "t"
  getVariable
  push "setTextFormat"
  callMethod
  pop
  push 3, 1, 2, "t"
  getVariable
  push "getTextFormat"
  callMethod
  push "font"
  getMember
  trace
  push 0, "t"
  getVariable
  push "getTextFormat"
  callMethod
  push "font"
  getMember
  trace
  push 0, 1, "t"
  getVariable
  push "getTextFormat"
  callMethod
  push "size"
  getMember
  trace
  push 2, 1, "t"
  getVariable
  push "getTextFormat"
  callMethod
  push "color"
  getMember
  trace
  push 0, "t"
  getVariable
  push "getNewTextFormat"
  callMethod
  push "font"
  getMember
  trace
  push "f"
  getVariable
  push "bold"
  getMember
  trace
  stop
end
)",
                                                         {})));
    player.tick();
    // the range's font; mixed over the whole text; outside the range; inside it; new text keeps
    // its own format; what the constructor was not given
    EXPECT_EQ(out.lines, "Arial\nnull\n12\n16711680\nTimes New Roman\nnull\n");
}

TEST(Buttons, AClipWithPressHandlersActsAsAButtonButTheRootNever) {
    TraceLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    // The root has a face of its own from 0 to 40 and a press handler, so it would answer the
    // first click if it could act as a button. The child's face covers 50 to 90.
    ASSERT_TRUE(loadMovie(player, swfbuild::compileMovie(R"(movie 100 100 version 8
shape face
  fill #ff0000
  rect 0 0 40 40
end
sprite square
  place face depth 1
end
place face depth 1 at 0 0
place square depth 2 name child at 50 50
actions
  push "_root"
  getVariable
  push "onPress"
  defineFunction "" ()
    push "root"
    trace
  end
  setMember
  push "_root"
  getVariable
  push "child"
  getMember
  push "onPress"
  defineFunction "" ()
    push "child"
    trace
  end
  setMember
  stop
end
)",
                                                         {})));
    player.stage().setViewport(100, 100);
    player.tick();
    // The first click lands on the root's face and the second on the child, and the expected
    // output holds the second alone.
    for (int at : {10, 60}) {
        player.mouseMove(at, at);
        player.mouseButton(true);
        player.mouseButton(false);
    }
    EXPECT_EQ(out.lines, "child\n");
}

TEST(Scripts, AReferenceToARemovedClipReachesTheClipNowAtItsPath) {
    // b is removed: its reference reads nothing and writes nowhere until a new b is made, whose
    // own properties it then reaches. a has an unload handler: it keeps its properties until
    // that ran at the end of the frame.
    TraceLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    // Register 1 keeps the reference to a and register 2 the one to b. The second b is made with
    // the same name and depth as the first, and register 2 is not stored again, so anything it
    // reads afterwards was found through the path.
    ASSERT_TRUE(loadMovie(player, swfbuild::compileMovie(R"(movie 100 100 version 8
actions
  push "a", 5, "a", 2
  push "this"
  getVariable
  push "createEmptyMovieClip"
  callMethod
  storeRegister 1
  pop
  push r:1, "foo", 42
  setMember
  push r:1, "onUnload"
  defineFunction "" ()
    push "this"
    getVariable
    push "foo"
    getMember
    trace
    push "this"
    getVariable
    push "_name"
    getMember
    trace
  end
  setMember
  push "b", 6, "b", 2
  push "this"
  getVariable
  push "createEmptyMovieClip"
  callMethod
  storeRegister 2
  pop
  push r:2, "foo", 1
  setMember
  push 0, r:2, "removeMovieClip"
  callMethod
  pop
  push 0, r:1, "removeMovieClip"
  callMethod
  pop
  push r:2, "foo"
  getMember
  trace
  push r:2, "foo", 2
  setMember
  push r:1, "foo"
  getMember
  trace
  push "b", 6, "b", 2
  push "this"
  getVariable
  push "createEmptyMovieClip"
  callMethod
  pop
  push r:2, "foo"
  getMember
  trace
  push r:2, "_name"
  getMember
  trace
  push r:2, "foo", 3
  setMember
  push "b"
  getVariable
  push "foo"
  getMember
  trace
end
)",
                                                         {})));
    player.tick();
    // In order: the removed b reads as undefined; a, which still has its unload to run, reads 42;
    // the new b has no foo, so the 2 written in between went nowhere; its name is b; the 3 written
    // through the old reference shows up in the new clip. The last two lines come from a's unload
    // handler, which still sees its foo and its name.
    EXPECT_EQ(out.lines, "undefined\n42\nundefined\nb\n3\n42\na\n");
}

TEST(Scripts, TargetPathsOfSetTargetAndGetProperty) {
    // A target that names no clip leaves the target's own properties reading as nothing; a
    // target reads runs of ':' as one separator; _flash0 is _level0; "this" names no target.
    TraceLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    // The property read throughout is the horizontal position: clip a stands at 2, the root at 0.
    // Each result is added to a label, and in a version 6 movie undefined adds an empty text,
    // which is why a failed read leaves the bare label.
    ASSERT_TRUE(loadMovie(player, swfbuild::compileMovie(R"(movie 100 100 version 6
sprite inner
end
place inner depth 1 name a at 2 0
actions
  push "x"
  push ""
  push 0
  getProperty
  add2
  trace
  setTarget "nothere"
  push "lost "
  push ""
  push 0
  getProperty
  add2
  trace
  setTarget ""
  setTarget "_level0/::a"
  push "colons "
  push ""
  push 0
  getProperty
  add2
  trace
  setTarget ""
  push "flash "
  push "_flash0/a"
  push 0
  getProperty
  add2
  trace
  push "this "
  push "this"
  push 0
  getProperty
  add2
  trace
end
)",
                                                         {})));
    player.tick();
    // "lost" and "this" have nothing after the space, so those reads gave undefined and not 0. The
    // doubled colon and the _flash0 spelling both reach a and read 2.
    EXPECT_EQ(out.lines, "x0\nlost \ncolons 2\nflash 2\nthis \n");
}

TEST(Timeline, EachClipsEnterFrameRunsJustBeforeItsOwnFrame) {
    // The execution list, children before their parent and newest first; every clip's
    // onEnterFrame just before its frame's actions, so a child's handler comes before its
    // parent's frame script and after a newer sibling's.
    TraceLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    // Both sprites have two frames and trace their frame and path, so each line of the output
    // tells which clip ran what. The handlers are set in the root's first frame, which runs after
    // the children's first frames.
    ASSERT_TRUE(loadMovie(player, swfbuild::compileMovie(R"(movie 100 100 version 8
sprite inner
  actions
    push "inner f1 "
    push "this"
    getVariable
    add2
    trace
  end
  frame
  actions
    push "inner f2 "
    push "this"
    getVariable
    add2
    trace
  end
end
sprite outer
  place inner depth 1 name in1
  actions
    push "outer f1 "
    push "this"
    getVariable
    add2
    trace
  end
  frame
  actions
    push "outer f2 "
    push "this"
    getVariable
    add2
    trace
  end
end
place outer depth 1 name o1
place inner depth 2 name i2
actions
  push "root f1"
  trace
  push "o1"
  getVariable
  push "onEnterFrame"
  defineFunction "" ()
    push "oEF "
    push "this"
    getVariable
    add2
    trace
  end
  setMember
  push "o1"
  getVariable
  push "in1"
  getMember
  push "onEnterFrame"
  defineFunction "" ()
    push "iEF "
    push "this"
    getVariable
    add2
    trace
  end
  setMember
  push "_root"
  getVariable
  push "onEnterFrame"
  defineFunction "" ()
    push "rootEF"
    trace
  end
  setMember
  push "i2"
  getVariable
  push "onLoad"
  defineFunction "" ()
    push "i2 load"
    trace
  end
  setMember
end
frame
actions
  push "root f2"
  trace
end
place inner depth 3 name i3
frame
actions
  push "root f3"
  trace
  stop
end
remove depth 2
)",
                                                         {})));
    // With the frame that ran on loading, two ticks make three frames in all, ending at the root's
    // stop.
    for (int i = 0; i < 2; ++i) player.tick();  // the first frame ran as the movie loaded
    // In the second frame i2 runs before o1 as the newer sibling, and within o1 the child in1
    // comes first, its handler ahead of its frame script. i3, placed in that frame, runs its first
    // frame after the root's script. In the third frame i3 is the newest and goes first, while i2,
    // removed there, traces nothing.
    EXPECT_EQ(out.lines,
              "inner f1 _level0.o1.in1\n"
              "outer f1 _level0.o1\n"
              "inner f1 _level0.i2\n"
              "root f1\n"
              "inner f2 _level0.i2\n"
              "iEF _level0.o1.in1\n"
              "inner f2 _level0.o1.in1\n"
              "oEF _level0.o1\n"
              "outer f2 _level0.o1\n"
              "rootEF\n"
              "root f2\n"
              "inner f1 _level0.i3\n"
              "inner f2 _level0.i3\n"
              "iEF _level0.o1.in1\n"
              "inner f1 _level0.o1.in1\n"
              "oEF _level0.o1\n"
              "outer f1 _level0.o1\n"
              "rootEF\n"
              "root f3\n");
}

TEST(Geometry, AContainerMeasuresEachShapeThroughItsWholeMatrix) {
    // A square turned twice by 45 degrees is upright again: its clip's own box is the square,
    // while the box of the inner clip's box, seen from the outer clip, is much larger.
    core::Player player;
    ASSERT_TRUE(loadMovie(player, swfbuild::compileMovie(R"(movie 400 400 version 8
shape square
  fill #ff0000
  rect 0 0 100 100
end
sprite inner
  place square depth 1 rotate 45
end
sprite outer
  place inner depth 1 name in rotate 45
end
place outer depth 1 name out at 200 200
)",
                                                         {})));
    // Lets a frame run before measuring; the checks below use geometry alone and the movie has no
    // script.
    player.tick();
    // The object at depth 1 of the root is the placed outer sprite, so the cast to a clip holds.
    auto* outer = static_cast<core::MovieClip*>(player.root()->childAt(1));
    ASSERT_NE(outer, nullptr);
    core::DisplayObject* inner = outer->childAt(1);
    ASSERT_NE(inner, nullptr);
    // Measured in its own space, the outer clip sees the square through both turns at once.
    // Together they make 90 degrees, so the size stays 100 by 100.
    avm1::Rect own = outer->bounds(outer);
    EXPECT_NEAR(own.xMax - own.xMin, 100, 0.1);
    EXPECT_NEAR(own.yMax - own.yMin, 100, 0.1);
    // The inner clip's own box around the square turned by 45 degrees is about 141 wide. Turning
    // that box by another 45 degrees widens it to about 200, hence the limit of 190.
    avm1::Rect seen = inner->bounds(outer);
    EXPECT_GT(seen.xMax - seen.xMin, 190);
    // Whole twips: every edge is a multiple of 0.05 px.
    for (double edge : {own.xMin, own.xMax, own.yMin, own.yMax, seen.xMin, seen.yMax})
        EXPECT_NEAR(edge * 20, std::round(edge * 20), 1e-6) << edge;
}

namespace {

// Keeps the two channels apart, so a test can show that a message about a missing feature did not
// leak into the movie's trace output. Separate entries, unlike one joined string, also let the
// messages be counted.
struct UnsupportedLines : core::TraceSink {
    void trace(const std::string& line) override { traced.push_back(line); }
    void unsupported(const std::string& what) override { told.push_back(what); }
    std::vector<std::string> traced, told;
};

// Joins finished tags into the body of a movie, in the order given.
swfbuild::Bytes concat(std::initializer_list<swfbuild::Bytes> parts) {
    swfbuild::Bytes all;
    for (const swfbuild::Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

// What the player reads past or leaves undone is told once a movie through unsupported(), naming the
// tag, class, method or action, and never in the trace log.
TEST(Unsupported, EachFeatureIsToldOnceNamingIt) {
    using swfbuild::tagBytes;
    // The sounds case puts this tag into its movie twice and expects a single message, which tests
    // the rule of telling each feature once.
    const swfbuild::Bytes sound = tagBytes(swf::kDefineSound, {1, 0, 0x32, 0, 0, 0, 0});
    const swfbuild::Bytes showFrame = tagBytes(swf::kShowFrame, {});
    const swfbuild::Bytes end = tagBytes(swf::kEnd, {});
    const swfbuild::MovieHeader header{8, {0, 2000, 0, 2000}, 30, 1};
    // The attributes tag comes first and marks the movie as ActionScript 3; the movie has no code
    // of its own, so the mark alone must raise the message.
    const swfbuild::Bytes as3 =
        swfbuild::swfFile({9, {0, 2000, 0, 2000}, 30, 1},
                          concat({tagBytes(swf::kFileAttributes, {8, 0, 0, 0}), showFrame, end}), false);
    // Wraps a few actions in a one-frame movie that stops, so that they do not run again.
    auto script = [](const std::string& actions) {
        return swfbuild::compileMovie("movie 100 100 version 8\nactions\n" + actions + "\n stop\nend\n", {});
    };
    const struct {
        const char* name;
        swfbuild::Bytes movie;
        std::vector<std::string> told;
    } cases[] = {
        {"sounds",
         swfbuild::swfFile(header, concat({sound, sound, showFrame, end}), false),
         {"tag DefineSound (14): this player has no sound or video, its sounds are silent"}},
        {"ActionScript 3 without its machine",
         as3,
         {"ActionScript 3 (FileAttributes, SWF 9): this player has no ActionScript 3 machine yet, the "
          "movie's "
          "scripts do not run"}},
        {"loadMovieNum twice",
         script("push \"a.swf\", \"_level1\"\n getURL2 0\n push \"a.swf\", \"_level1\"\n "
                "getURL2 0"),
         {"loadMovie(\"a.swf\", \"_level1\"): this player loads no files"}},
        {"getURL",
         script("push \"http://example.org/\", \"_blank\"\n getURL2 0"),
         {"getURL(\"http://example.org/\", \"_blank\"): this player opens no pages"}},
        {"Sound methods",
         script("push 0, 0, \"Sound\"\n newObject\n push \"attachSound\"\n callMethod\n pop"),
         {"Sound.attachSound, start and loadSound: this player plays no sound"}},
        {"loadMovie into a clip",
         script("push \"a.swf\", \"_root\"\n getURL2 64"),
         {"loadMovie(\"a.swf\", \"_root\"): this player loads no movies"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnsupportedLines out;
        core::Services services{&out, nullptr, nullptr};
        // Set to null explicitly, so that the ActionScript 3 case finds no machine whatever the
        // default of Services is.
        services.machines.avm2 = nullptr;
        core::Player player(services);
        ASSERT_TRUE(loadMovie(player, c.movie));
        // Comparing the whole list also catches a message told twice and any extra one.
        EXPECT_EQ(out.told, c.told);
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(out.traced.empty()) << out.traced.front();
    }
}

// The texts carry what the movie asked for, and the player keeps each one it told: a movie that
// asks for a page of 64 K characters and then for a thousand others gets short texts, and only so many.
TEST(Unsupported, AMovieGetsABoundedNumberOfShortTexts) {
    std::string doubling;
    // Each round appends s to itself. Starting from "x", 16 rounds make 65536 characters.
    for (int i = 0; i < 16; ++i)
        doubling += " push \"s\", \"s\"\n getVariable\n push \"s\"\n getVariable\n add2\n setVariable\n";
    UnsupportedLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    // After the one long address the script loops from 0 to 999 and asks for a different page each
    // time, p0 to p999, so that no request repeats an earlier one and is dropped for that reason.
    ASSERT_TRUE(loadMovie(
        player, swfbuild::compileMovie("movie 100 100 version 8\nactions\n"
                                       " push \"s\", \"x\"\n setVariable\n" +
                                           doubling +
                                           " push \"s\"\n getVariable\n push \"_blank\"\n getURL2 0\n"
                                           " push 0\n storeRegister 1\n pop\n"
                                           "more:\n push \"p\", r:1\n add2\n push \"_blank\"\n getURL2 0\n"
                                           " push r:1\n increment\n storeRegister 1\n push 1000\n less2\n"
                                           " if more\n stop\nend\n",
                                       {})));
    // 100 messages and a closing one: the long address, p0 to p98, and the note that nothing more
    // is told.
    ASSERT_EQ(out.told.size(), 101u);
    // The opening getURL(" has 8 characters, so with 292 of the address the text is cut at 300,
    // and the dots follow.
    EXPECT_EQ(out.told.front(), "getURL(\"" + std::string(292, 'x') + "...");
    EXPECT_EQ(out.told[1], "getURL(\"p0\", \"_blank\"): this player opens no pages");
    EXPECT_EQ(out.told.back(), "more that this player leaves undone; nothing more is told for this movie");
}
