// The display list's structural limits: how deep objects nest however they are made, how many
// timeline placements may make, and what a movie with very many clips costs.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "budget/memory_budget.h"
#include "core/player.h"
#include "render/canvas.h"
#include "swfbuild/avm1_asm.h"
#include "swfbuild/swf.h"

namespace {

using swfbuild::Bytes;

struct TraceLines : core::TraceSink {
    void trace(const std::string& line) override { lines.push_back(line); }
    int count(const std::string& part) const {
        int n = 0;
        for (const std::string& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;
};

Bytes tag(uint16_t code, const Bytes& body) { return swfbuild::tagBytes(code, body); }

// DoAction of assembler source (one instruction a line).
Bytes doAction(const std::string& source) {
    std::vector<swfbuild::SourceLine> lines;
    std::istringstream in(source);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) lines.push_back({n, line});
    Bytes code = swfbuild::assembleActions(lines);
    code.push_back(0);
    return tag(swfbuild::tag::DoAction, code);
}

Bytes place(uint16_t depth, uint16_t characterId) {
    swfbuild::ByteWriter w;
    w.u8(0x02);  // has character
    w.u16(depth);
    w.u16(characterId);
    return tag(swfbuild::tag::PlaceObject2, w.bytes());
}

// A sprite of `frames`, each a list of its control tags.
Bytes sprite(uint16_t id, const std::vector<std::vector<Bytes>>& frames) {
    swfbuild::ByteWriter w;
    w.u16(id);
    w.u16(static_cast<uint16_t>(frames.size()));
    for (const auto& frame : frames) {
        for (const Bytes& t : frame) w.bytes(t);
        w.bytes(tag(swfbuild::tag::ShowFrame, {}));
    }
    w.bytes(tag(swfbuild::tag::End, {}));
    return tag(swfbuild::tag::DefineSprite, w.bytes());
}

Bytes exportAs(uint16_t id, const std::string& name) {
    swfbuild::ByteWriter w;
    w.u16(1);
    w.u16(id);
    for (char c : name) w.u8(static_cast<uint8_t>(c));
    w.u8(0);
    return tag(swfbuild::tag::ExportAssets, w.bytes());
}

// A one-frame movie of `tags` (definitions and the root's frame).
Bytes movie(const std::vector<Bytes>& tags, uint8_t version = 8) {
    swfbuild::ByteWriter w;
    for (const Bytes& t : tags) w.bytes(t);
    w.bytes(tag(swfbuild::tag::ShowFrame, {}));
    w.bytes(tag(swfbuild::tag::End, {}));
    swfbuild::MovieHeader header;
    header.version = version;
    header.frame = {0, 2000, 0, 2000};
    return swfbuild::swfFile(header, w.bytes(), false);
}

bool load(core::Player& player, const Bytes& swf) {
    std::string error;
    return player.load(swf.data(), swf.size(), &error);
}

size_t objectCount(core::Player& player) {
    std::vector<std::shared_ptr<core::DisplayObject>> all;
    player.root()->collect(all);
    return all.size();
}

// How many objects are above the deepest one.
int deepest(core::Player& player) {
    std::vector<std::shared_ptr<core::DisplayObject>> all;
    player.root()->collect(all);
    int most = 0;
    for (const auto& o : all) {
        int above = 0;
        for (const core::DisplayObject* p = o->parentObject(); p; p = p->parentObject()) ++above;
        most = std::max(most, above);
    }
    return most;
}

// Draws, moves the mouse over and ticks the movie: what used to run out of stack on deep lists.
void exercise(core::Player& player) {
    std::vector<uint32_t> px(50 * 50);
    render::Canvas canvas(reinterpret_cast<uint8_t*>(px.data()), 50, 50, 50 * 4);
    player.stage().setViewport(50, 50);
    player.render(canvas, true, player.stage().toViewport());
    player.mouseMove(10, 10);
    player.mouseButton(true);
    player.mouseButton(false);
    player.keyDown(0x09);
    player.keyUp(0x09);
    player.tick();
}

// r1 = this; 20,000 times: r1 = r1.METHOD(ARGS) (r2 counts).
std::string chainScript(const std::string& pushArgs, int argc, const std::string& method) {
    return "push \"this\"\ngetVariable\nstoreRegister 1\npop\npush 0\nstoreRegister 2\npop\n"
           "loop:\npush r:2, 20000\nless2\nnot\nif done\n" +
           pushArgs + "\npush " + std::to_string(argc) + ", r:1, \"" + method +
           "\"\ncallMethod\nstoreRegister 1\npop\n"
           "push r:2\nincrement\nstoreRegister 2\npop\njump loop\ndone:\n";
}

TEST(Nesting, ClipsMadeByScriptsStopAtTheSameDepthAsTimelineOnes) {
    struct Case {
        const char* name;
        std::vector<Bytes> tags;
    } cases[] = {
        {"createEmptyMovieClip in a chain",
         {doAction(chainScript("push 1, \"c\"", 2, "createEmptyMovieClip"))}},
        {"attachMovie in a chain",
         {sprite(1, {{}}), exportAs(1, "empty"),
          doAction(chainScript("push 1, \"c\", \"empty\"", 3, "attachMovie"))}},
        {"a sprite that attaches itself in its first frame",
         {sprite(1, {{doAction("push 1, \"c\", \"self\", 3, \"this\"\ngetVariable\npush "
                               "\"attachMovie\"\ncallMethod\npop\n")}}),
          exportAs(1, "self"), place(1, 1)}},
        {"a sprite that places itself", {sprite(1, {{place(1, 1)}}), place(1, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceLines out;
        core::Player player(core::Services{&out, nullptr, nullptr});
        ASSERT_TRUE(load(player, movie(c.tags)));
        for (int i = 0; i < 3; ++i) player.tick();
        EXPECT_EQ(deepest(player), core::ObjectFactory::kMaxNesting);
        EXPECT_EQ(out.count("nest at most 256 deep"), 1);
        exercise(player);
    }
}

TEST(Nesting, AClipTooDeepIsNotMadeAndTheMethodReturnsUndefined) {
    // 300 nested clips; the first refused one's result is traced, then the one above it.
    TraceLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    std::string script = chainScript("push 1, \"c\"", 2, "createEmptyMovieClip");
    script.replace(script.find("20000"), 5, "300");
    script += "push r:1\ntypeOf\ntrace\n";
    script += "push \"this\"\ngetVariable\nstoreRegister 1\npop\n";
    ASSERT_TRUE(load(player, movie({doAction(script)})));
    EXPECT_EQ(out.lines.back(), "undefined");
    EXPECT_EQ(deepest(player), core::ObjectFactory::kMaxNesting);
}

// Sprite 1 places sprite 1 twice; sprites 1 and 2 place each other twice each. One frame, or two
// so that each loop places again what was refused.
TEST(Placement, SpritesThatPlaceThemselvesGrowNoFurtherThanAPassAndAFrameAllow) {
    struct Case {
        const char* name;
        std::vector<Bytes> tags;
    } cases[] = {
        {"itself twice", {sprite(1, {{place(1, 1), place(2, 1)}}), place(1, 1)}},
        {"each other",
         {sprite(1, {{place(1, 2), place(2, 2)}}), sprite(2, {{place(1, 1), place(2, 1)}}), place(1, 1)}},
        {"itself twice, looping", {sprite(1, {{place(1, 1), place(2, 1)}, {}}), place(1, 1)}},
        {"each other, looping",
         {sprite(1, {{place(1, 2), place(2, 2)}, {}}), sprite(2, {{place(1, 1), place(2, 1)}, {}}),
          place(1, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TraceLines out;
        core::Player player(core::Services{&out, nullptr, nullptr});
        ASSERT_TRUE(load(player, movie(c.tags)));
        // The root's one placement is one pass.
        size_t before = objectCount(player);
        EXPECT_LE(before, core::ObjectFactory::kMaxPerPass + 1);
        EXPECT_GT(before, core::ObjectFactory::kMaxPerPass / 2);
        EXPECT_EQ(out.count("one placement made"), 1);
        for (int i = 0; i < 3; ++i) {
            player.tick();
            size_t now = objectCount(player);
            EXPECT_LE(now - before, core::ObjectFactory::kMaxPerFrame) << "tick " << i;
            before = now;
        }
        EXPECT_LE(out.count("placements made"), 2);
    }
}

// Sprites that place each other, looping, in a budget of 4 MiB; then a movie loads in its place
// and the budget holds what it would hold for that movie alone.
TEST(Placement, ObjectsAreChargedToTheMemoryBudgetAndRefusedWhenItIsSpent) {
    setenv(budget::MemoryBudget::kLimitVariable, "4", 1);
    TraceLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    unsetenv(budget::MemoryBudget::kLimitVariable);
    ASSERT_TRUE(load(player, movie({sprite(1, {{place(1, 2), place(2, 2)}, {}}),
                                    sprite(2, {{place(1, 1), place(2, 1)}, {}}), place(1, 1)})));
    for (int i = 0; i < 5; ++i) player.tick();
    EXPECT_EQ(out.count("memory budget is spent"), 1);
    EXPECT_LE(player.memoryBudget().used(), player.memoryBudget().limit());
    exercise(player);
    std::string error;
    Bytes next = movie({});
    ASSERT_TRUE(player.load(next.data(), next.size(), &error)) << error << " / " << out.lines.back();
    core::Player fresh;
    ASSERT_TRUE(load(fresh, next));
    EXPECT_EQ(player.memoryBudget().used(), fresh.memoryBudget().used())
        << "the objects gave their bytes back";
}

// Asm that traces this.a.b...: `members` separated by dots.
std::string traceMembers(const std::string& members) {
    std::string out = "push \"this\"\ngetVariable\n";
    size_t start = 0;
    while (start <= members.size()) {
        size_t dot = std::min(members.find('.', start), members.size());
        out += "push \"" + members.substr(start, dot - start) + "\"\ngetMember\n";
        start = dot + 1;
    }
    return out + "trace\n";
}

// `count` clips attached to the root at depths 0.. named c0, c1 ..., then `then`.
Bytes manyChildren(int count, const std::string& then, uint8_t version) {
    std::string script =
        "push 0\nstoreRegister 2\npop\nloop:\npush r:2, " + std::to_string(count) +
        "\nless2\nnot\nif done\npush r:2, \"c\", r:2\nadd2\npush \"empty\", 3, \"this\"\n"
        "getVariable\npush \"attachMovie\"\ncallMethod\npop\npush r:2\nincrement\nstoreRegister 2\n"
        "pop\njump loop\ndone:\n" +
        then;
    return movie({sprite(1, {{}}), exportAs(1, "empty"), doAction(script)}, version);
}

TEST(ManyChildren, AHundredThousandClipsAreFoundByNameAndDepth) {
    const std::string rename =
        "push \"this\"\ngetVariable\npush \"c7\"\ngetMember\npush \"_name\", \"renamed\"\nsetMember\n";
    const std::string remove =
        "push 0, \"this\"\ngetVariable\npush \"c50000\"\ngetMember\npush \"removeMovieClip\"\n"
        "callMethod\npop\n";
    const std::string depthOf =
        "push 12345, 1, \"this\"\ngetVariable\npush \"getInstanceAtDepth\"\ncallMethod\n"
        "push \"_name\"\ngetMember\ntrace\n"
        "push 0, \"this\"\ngetVariable\npush \"getNextHighestDepth\"\ncallMethod\ntrace\n";
    struct Case {
        uint8_t version;
        int count;
        std::string then, expected;
        size_t left;
    } cases[] = {
        {8, 100000,
         traceMembers("c99999._name") + depthOf + rename + traceMembers("renamed._name") +
             traceMembers("c7") + remove + traceMembers("c50000") + traceMembers("c50001._name"),
         "c99999\nc12345\n100000\nrenamed\nundefined\nundefined\nc50001\n", 99999},
        // Names are found without case up to SWF 6.
        {6, 5000, traceMembers("C4242._name"), "c4242\n", 5000},
        {7, 5000, traceMembers("C4242"), "undefined\n", 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TraceLines out;
        core::Player player(core::Services{&out, nullptr, nullptr});
        ASSERT_TRUE(load(player, manyChildren(c.count, c.then, c.version)));
        std::string traced;
        for (const std::string& l : out.lines) traced += l + "\n";
        EXPECT_EQ(traced, c.expected);
        EXPECT_EQ(player.root()->displayList().size(), c.left);
    }
}

TEST(ManyChildren, ChildrenSharingANameAreFoundInDepthOrderAsTheyMoveAndGo) {
    // d at depths 5 and 3 (attached in that order), then swaps, removals.
    auto attach = [](int depth) {
        return "push " + std::to_string(depth) +
               ", \"d\", \"empty\", 3, \"this\"\ngetVariable\npush \"attachMovie\"\n"
               "callMethod\npop\n";
    };
    const std::string lowest =
        "push 0, \"this\"\ngetVariable\npush \"d\"\ngetMember\npush \"getDepth\"\ncallMethod\ntrace\n";
    std::string script = attach(5) + attach(3) + lowest;
    // the one at 3 moves to 9: the one at 5 is first now
    script +=
        "push 9, 1, \"this\"\ngetVariable\npush \"d\"\ngetMember\npush \"swapDepths\"\ncallMethod\npop\n" +
        lowest;
    // it goes: the one at 9 is left
    script +=
        "push 0, \"this\"\ngetVariable\npush \"d\"\ngetMember\npush \"removeMovieClip\"\ncallMethod\npop\n" +
        lowest;
    TraceLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    ASSERT_TRUE(load(player, movie({sprite(1, {{}}), exportAs(1, "empty"), doAction(script)})));
    EXPECT_EQ(out.lines, (std::vector<std::string>{"3", "5", "9"}));
}

TEST(TargetPaths, ClipsDeepUnderLongNamesCostTheirOwnNameNotTheirWholePath) {
    // 255 clips nested under names of 1,000 characters, 20,000 clips at the bottom (a path of a
    // quarter of a megabyte each), then the bottom ones' paths as texts, before and after the top
    // one is renamed.
    const std::string name(1000, 'n');
    const std::string bottom = "push r:1, \"k19999\"\ngetMember\n";
    std::string script = chainScript("push 1, \"" + name + "\"", 2, "createEmptyMovieClip");
    script.replace(script.find("20000"), 5, "255");
    script +=
        "push 0\nstoreRegister 2\npop\nkids:\npush r:2, 20000\nless2\nnot\nif made\n"
        "push r:2, \"k\", r:2\nadd2\npush 2, r:1, \"createEmptyMovieClip\"\ncallMethod\npop\n"
        "push r:2\nincrement\nstoreRegister 2\npop\njump kids\nmade:\n";
    script += bottom + "toString\npush \"length\"\ngetMember\ntrace\n";
    script += bottom + "push \"_target\"\ngetMember\npush \"length\"\ngetMember\ntrace\n";
    script += bottom + "push r:1, \"k19998\"\ngetMember\nstrictEquals\ntrace\n";
    script +=
        "push \"this\"\ngetVariable\npush \"" + name + "\"\ngetMember\npush \"_name\", \"top\"\nsetMember\n";
    script += bottom + "toString\npush \"length\"\ngetMember\ntrace\n";
    TraceLines out;
    core::Player player(core::Services{&out, nullptr, nullptr});
    ASSERT_TRUE(load(player, movie({doAction(script)})));
    const size_t chain = 255 * (1 + name.size());
    EXPECT_EQ(out.lines,
              (std::vector<std::string>{std::to_string(7 + chain + 7), std::to_string(chain + 7), "false",
                                        std::to_string(7 + chain - name.size() + 3 + 7)}));
    EXPECT_EQ(deepest(player), core::ObjectFactory::kMaxNesting);
}

TEST(Masks, ScriptMasksThatLeadBackOrOnWithoutEndAreDrawnWithinTheNestingLimit) {
    // A clip masked by the root it is in; 6,000 clips, each with a child masked by the next.
    const std::string chain =
        "push 0\nstoreRegister 2\npop\nloop:\npush r:2, 6000\nless2\nnot\nif done\n"
        "push r:2, \"c\", r:2\nadd2\npush 2, \"this\"\ngetVariable\npush \"createEmptyMovieClip\"\n"
        "callMethod\nstoreRegister 3\npop\n"
        "push 1, \"d\", 2, r:3, \"createEmptyMovieClip\"\ncallMethod\nstoreRegister 4\npop\n"
        "push r:3, 1, r:1, \"setMask\"\ncallMethod\npop\npush r:4\nstoreRegister 1\npop\n"
        "push r:2\nincrement\nstoreRegister 2\npop\njump loop\ndone:\n";
    const std::string byRoot =
        "push 1, \"c\", 2, \"this\"\ngetVariable\npush \"createEmptyMovieClip\"\ncallMethod\n"
        "storeRegister 1\npop\npush \"this\"\ngetVariable\npush 1, r:1, \"setMask\"\ncallMethod\npop\n";
    for (const std::string& script : {byRoot, chain}) {
        core::Player player;
        ASSERT_TRUE(load(player, movie({doAction(script)})));
        exercise(player);
    }
}

}  // namespace
