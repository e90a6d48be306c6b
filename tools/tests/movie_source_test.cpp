#include "swfbuild/movie_source.h"
#include "swf_reader.h"
#include "swfbuild/swf.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace swfbuild;
using swfbuild::testing::BitReader;
using swfbuild::testing::firstTagOffset;
using swfbuild::testing::splitTags;
using swfbuild::testing::Tag;

namespace {

const char* kButtonMovie = R"(movie 200 100 rate 12
background #102030
shape box
  fill linear 90 #ff0000 #0000ff
  line 2 #ffffff
  rect 0 0 80 30 round 6
  text 40 8 14 "OK" center
end
button ok
  state up over down hit box
  state over box at 1 1 alpha 0.5
  on release
    push "continue", "menu", 2
    push "flash"
    getVariable
    push "external"
    getMember
    push "ExternalInterface"
    getMember
    push "call"
    callMethod
    pop
  end
  on rollOver
    push "over"
    trace
  end
end
sprite spin
  place box depth 1
  frame
  move depth 1 rotate 45
  frame
end
place ok depth 1 at 10 20 name okButton
place spin depth 2 at 100 50
actions
  stop
end
)";

std::vector<Tag> tagsOf(const Bytes& swf) { return splitTags(swf, firstTagOffset(swf)); }

const Tag& find(const std::vector<Tag>& tags, uint16_t code, int nth = 0) {
    for (const Tag& t : tags)
        if (t.code == code && nth-- == 0) return t;
    throw std::runtime_error("tag " + std::to_string(code) + " missing");
}

int count(const std::vector<Tag>& tags, uint16_t code) {
    return static_cast<int>(
        std::count_if(tags.begin(), tags.end(), [&](const Tag& t) { return t.code == code; }));
}

}  // namespace

TEST(MovieSource, WritesTheTagsInOrderWithTheHeader) {
    const Bytes swf = compileMovie(kButtonMovie, {});
    ASSERT_EQ(std::string(swf.begin(), swf.begin() + 3), "FWS");
    EXPECT_EQ(swf[3], 8);
    const std::vector<Tag> tags = tagsOf(swf);
    std::vector<uint16_t> codes;
    codes.reserve(tags.size());
    for (const Tag& t : tags) codes.push_back(t.code);
    EXPECT_EQ(codes, (std::vector<uint16_t>{tag::FileAttributes, tag::DefineShape3, tag::DefineButton2,
                                            tag::DefineSprite, tag::SetBackgroundColor, tag::PlaceObject2,
                                            tag::PlaceObject2, tag::DoAction, tag::ShowFrame, tag::End}));
    EXPECT_EQ(find(tags, tag::SetBackgroundColor).body, (Bytes{0x10, 0x20, 0x30}));
    EXPECT_EQ(find(tags, tag::DoAction).body, (Bytes{0x07, 0x00}));
    // PlaceObject2 of the button: name, matrix, character.
    const Bytes& place = find(tags, tag::PlaceObject2).body;
    EXPECT_EQ(place[0], 0x20 | 0x04 | 0x02);
    EXPECT_EQ(place[1] | place[2] << 8, 1);  // depth
    EXPECT_EQ(place[3] | place[4] << 8, 2);  // the button's id
    const std::string tail(place.end() - 9, place.end());
    EXPECT_EQ(tail, std::string("okButton\0", 9));
}

TEST(MovieSource, ButtonConditionsCarryTheirAssembledActions) {
    const std::vector<Tag> tags = tagsOf(compileMovie(kButtonMovie, {}));
    const Bytes& b = find(tags, tag::DefineButton2).body;
    BitReader r(b);
    EXPECT_EQ(r.u16(), 2u);
    EXPECT_EQ(r.u8(), 0u);
    const size_t offsetField = r.pos();
    const size_t actionOffset = r.u16();
    // Two records: hit+down+over+up, then over; each 5 bytes + matrix + cxform.
    std::vector<uint32_t> states;
    while (uint32_t flags = r.u8()) {
        states.push_back(flags);
        r.u16();
        r.u16();
        if (r.ubits(1)) {
            unsigned n = r.ubits(5);
            r.ubits(2 * n);
        }
        if (r.ubits(1)) {
            unsigned n = r.ubits(5);
            r.ubits(2 * n);
        }
        unsigned n = r.ubits(5);
        r.ubits(2 * n);
        r.align();
        const bool add = r.ubits(1), mult = r.ubits(1);
        n = r.ubits(4);
        r.ubits(n * 4 * (add + mult));
        r.align();
    }
    EXPECT_EQ(states, (std::vector<uint32_t>{0x0F, 0x02}));
    ASSERT_EQ(offsetField + actionOffset, r.pos());
    // First condition: release, size points at the second.
    const size_t first = r.pos();
    const size_t size1 = r.u16();
    EXPECT_EQ(r.u16(), 0x0008u);
    const Bytes call = {0x96, 0x15, 0x00, 0x00, 'c', 'o', 'n',  't',  'i',  'n',  'u',  'e',
                        0x00, 0x00, 'm',  'e',  'n', 'u', 0x00, 0x07, 0x02, 0x00, 0x00, 0x00};
    EXPECT_TRUE(std::equal(call.begin(), call.end(), b.begin() + r.pos()));
    EXPECT_EQ(b[first + size1 - 1], 0x00);  // ActionEndFlag
    EXPECT_EQ(b[first + size1 - 3], 0x52);  // callMethod, then pop
    BitReader r2(b, first + size1);
    EXPECT_EQ(r2.u16(), 0u);       // last condition
    EXPECT_EQ(r2.u16(), 0x0001u);  // rollOver
}

TEST(MovieSource, SpriteMovesRestateTheirPlacement) {
    const std::vector<Tag> tags = tagsOf(compileMovie(kButtonMovie, {}));
    const Bytes& s = find(tags, tag::DefineSprite).body;
    EXPECT_EQ(s[2] | s[3] << 8, 2);  // frames
    const std::vector<Tag> inner = splitTags(s, 4);
    ASSERT_EQ(inner.size(), 5u);
    EXPECT_EQ(inner[2].code, tag::PlaceObject2);
    EXPECT_EQ(inner[2].body[0], 0x04 | 0x01);  // move with matrix, no character
    EXPECT_EQ(inner[4].code, tag::End);
}

TEST(MovieSource, ProbeVariantRunsReleaseActionsWhereTheButtonIsPlaced) {
    CompileOptions probe;
    probe.probeButtons = true;
    const std::vector<Tag> plain = tagsOf(compileMovie(kButtonMovie, {}));
    const std::vector<Tag> probed = tagsOf(compileMovie(kButtonMovie, probe));
    EXPECT_EQ(count(plain, tag::DoAction), 1);
    ASSERT_EQ(count(probed, tag::DoAction), 2);
    const Bytes& run = find(probed, tag::DoAction).body;
    EXPECT_EQ(run[0], 0x96);
    EXPECT_EQ(run[run.size() - 2], 0x17);  // ends with pop, then the end flag
    // The rollOver actions are not part of it.
    EXPECT_EQ(std::search(run.begin(), run.end(), std::begin("over"), std::end("over") - 1), run.end());
}

TEST(MovieSource, BlendModeWritesPlaceObject3) {
    const std::vector<Tag> tags = tagsOf(compileMovie(
        "movie 10 10\nshape a\n  fill #000000\n  rect 0 0 1 1\nend\nplace a depth 3 blend multiply\n", {}));
    const Bytes& p = find(tags, tag::PlaceObject3).body;
    EXPECT_EQ(p[0], 0x04 | 0x02);  // matrix, character
    EXPECT_EQ(p[1], 0x02);         // blend mode follows
    EXPECT_EQ(p[2] | p[3] << 8, 3);
    EXPECT_EQ(p.back(), 3);  // multiply
    EXPECT_EQ(count(tags, tag::PlaceObject2), 0);
}

TEST(MovieSource, CompressOnTheMovieLine) {
    std::string src = kButtonMovie;
    src.replace(src.find("rate 12"), 7, "rate 12 compress");
    const Bytes swf = compileMovie(src, {});
    EXPECT_EQ(swf[0], 'C');
}

TEST(MovieSource, VersionsBefore8HaveNoFileAttributes) {
    const Bytes swf = compileMovie("movie 10 10 version 5\nactions\n  stop\nend\n", {});
    EXPECT_EQ(swf[3], 5);
    EXPECT_EQ(count(tagsOf(swf), tag::FileAttributes), 0);
    EXPECT_EQ(count(tagsOf(compileMovie("movie 10 10 version 8\n", {})), tag::FileAttributes), 1);
}

TEST(MovieSource, ExportInitActionsAndLimitsWriteTheirTags) {
    const std::vector<Tag> tags = tagsOf(compileMovie(
        "movie 10 10\nsprite s\n  frame\nend\nexport s \"lib\"\ninitactions s\n  stop\nend\nlimits 100 5\n",
        {}));
    EXPECT_EQ(find(tags, tag::ExportAssets).body, (Bytes{1, 0, 1, 0, 'l', 'i', 'b', 0}));
    EXPECT_EQ(find(tags, tag::DoInitAction).body, (Bytes{1, 0, 0x07, 0x00}));
    EXPECT_EQ(find(tags, tag::ScriptLimits).body, (Bytes{100, 0, 5, 0}));
}

TEST(MovieSource, ErrorsNameTheLine) {
    struct Case {
        const char* source;
        int line;
        const char* words;
    } cases[] = {
        {"shape x\n", 1, "begins with 'movie"},
        {"movie 0 10\n", 1, "bad stage size"},
        {"movie 10 10 fast\n", 1, "unknown movie option"},
        {"movie 10 10 version 4\n", 1, "version"},
        {"movie 10 10 version 5 compress\n", 1, "version 6 or later"},
        {"movie 10 10\nplace nothing depth 1\n", 2, "not defined"},
        {"movie 10 10\nshape a\n  rect 0 0 1\nend\n", 3, "rect takes"},
        {"movie 10 10\nshape a\n  fill #12345\n", 3, "colour"},
        {"movie 10 10\nshape a\n  fill #123456\n", 2, "no 'end'"},
        {"movie 10 10\nshape a\nend\n", 2, "draws nothing"},
        {"movie 10 10\nshape a\n  text 0 0 10 \"HI\"\nend\n", 3, "needs a line style"},
        {"movie 10 10\nshape a\n  line 1 #000000\n  text 0 0 10 \"~\"\nend\n", 4, "no '~'"},
        {"movie 10 10\nshape a\n  fill #000000\n  rect 0 0 1 1\nend\nshape a\n", 6, "defined twice"},
        {"movie 10 10\nshape a\n  fill #000000\n  rect 0 0 1 1\nend\nplace a depth 1\nplace a depth 1\n", 7,
         "is taken"},
        {"movie 10 10\nmove depth 3 at 1 1\n", 2, "nothing is placed"},
        {"movie 10 10\nshape a\n  fill #000000\n  rect 0 0 1 1\nend\ninitactions a\n  stop\nend\n", 6,
         "belong to a sprite"},
        {"movie 10 10\nexport nothing \"x\"\n", 2, "not defined"},
        {"movie 10 10\nsprite s\n  frame\nend\nexport s\n", 5, "export takes"},
        {"movie 10 10\nlimits 100\n", 2, "limits takes"},
        {"movie 10 10\nlimits 100 70000\n", 2, "timeout"},
        {"movie 10 10\nshape a\n  fill #000000\n  rect 0 0 1 1\nend\nplace a at 1 1\n", 6, "needs 'depth D'"},
        {"movie 10 10\nactions\n  push 1\n  wobble\nend\n", 4, "unknown instruction"},
        {"movie 10 10\nactions\n  stop\n", 2, "no 'end'"},
        {"movie 10 10\nbutton b\n  on click\n  end\nend\n", 3, "unknown button event"},
        {"movie 10 10\nbutton b\nend\n", 2, "has no states"},
        {"movie 10 10\nsprite s\n  shape t\nend\n", 3, "top level"},
        {"movie 10 10\nshape a\n  fill #000000\n  rect 0 0 1 1\nend\nplace a depth 1 alpha 2\n", 6, "alpha"},
        {"movie 10 10\nshape a\n  fill #000000\n  rect 0 0 1 1\nend\nplace a depth 1 scale 1e5\n", 6,
         "scale is"},
        {"movie 10 10\nshape a\n  line 300 #000000\n", 3, "line width"},
        {"movie 10 10\nshape a\n  fill #000000\n  rect 0 0 4000 1\nend\n", 2, "longer than"},
    };
    for (const Case& c : cases) {
        try {
            compileMovie(c.source, {});
            ADD_FAILURE() << "no error for: " << c.source;
        } catch (const SourceError& e) {
            EXPECT_EQ(e.line(), c.line) << c.source << " -> " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos)
                << c.source << " -> " << e.what();
        }
    }
}
