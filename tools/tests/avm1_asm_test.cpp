#include "swfbuild/avm1_asm.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace swfbuild;

namespace {

std::vector<SourceLine> lines(const std::string& text) {
    std::vector<SourceLine> out;
    std::istringstream in(text);
    std::string l;
    int n = 0;
    while (std::getline(in, l)) out.push_back({++n, l});
    return out;
}

Bytes assemble(const std::string& text) { return assembleActions(lines(text)); }

}  // namespace

TEST(Assembler, EncodesEachOperandKind) {
    struct Case {
        const char* source;
        Bytes bytes;
    } cases[] = {
        {"stop", {0x07}},
        {"push \"menu\"", {0x96, 0x06, 0x00, 0x00, 'm', 'e', 'n', 'u', 0x00}},
        {"push 2, -1", {0x96, 0x0A, 0x00, 0x07, 0x02, 0x00, 0x00, 0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}},
        // 1.5 = 0x3FF8000000000000: high word first.
        {"push 1.5", {0x96, 0x09, 0x00, 0x06, 0x00, 0x00, 0xF8, 0x3F, 0x00, 0x00, 0x00, 0x00}},
        {"push true false null undefined", {0x96, 0x06, 0x00, 0x05, 0x01, 0x05, 0x00, 0x02, 0x03}},
        {"push r:3 c:1 c:300", {0x96, 0x07, 0x00, 0x04, 0x03, 0x08, 0x01, 0x09, 0x2C, 0x01}},
        {"push \"a \\\"q\\\" // not a comment\" // a comment",
         {0x96, 0x18, 0x00, 0x00, 'a', ' ', '"', 'q', '"', ' ', '/', '/', ' ', 'n',
          'o',  't',  ' ',  'a',  ' ', 'c', 'o', 'm', 'm', 'e', 'n', 't', 0x00}},
        {"gotoFrame 4", {0x81, 0x02, 0x00, 0x04, 0x00}},
        {"storeRegister 1", {0x87, 0x01, 0x00, 0x01}},
        {"constantPool \"x\" \"yz\"", {0x88, 0x07, 0x00, 0x02, 0x00, 'x', 0x00, 'y', 'z', 0x00}},
        {"getURL \"FSCommand:quit\" \"\"",
         {0x83, 0x10, 0x00, 'F', 'S', 'C', 'o', 'm', 'm', 'a', 'n', 'd', ':', 'q', 'u', 'i', 't', 0x00,
          0x00}},
        {"gotoFrame2 play", {0x9F, 0x01, 0x00, 0x01}},
        {"call", {0x9E, 0x00, 0x00}},  // a long action without operands still has its length
        {"with out\nstop\nout:", {0x94, 0x02, 0x00, 0x01, 0x00, 0x07}},  // the size of its block
        {"getVariable\ngetMember\ncallMethod\ncallFunction\nsetMember\ntoString\nadd2",
         {0x1C, 0x4E, 0x52, 0x3D, 0x4F, 0x4B, 0x47}},
    };
    for (const Case& c : cases) EXPECT_EQ(assemble(c.source), c.bytes) << c.source;
}

TEST(Assembler, BranchesCountFromTheEndOfTheirAction) {
    // top: push true; if out; jump top; out: stop
    const Bytes b = assemble("top:\npush true\nif out\njump top\nout:\nstop\n");
    const Bytes want = {0x96, 0x02, 0x00, 0x05, 0x01,  // push true   (0..4)
                        0x9D, 0x02, 0x00, 0x05, 0x00,  // if +5       (5..9)
                        0x99, 0x02, 0x00, 0xF1, 0xFF,  // jump -15    (10..14)
                        0x07};
    EXPECT_EQ(b, want);
}

TEST(Assembler, DefineFunction2LaysOutRegistersFlagsAndBody) {
    const Bytes b = assemble(
        "defineFunction2 turn (r1:angle, other) preloadThis suppressArguments\n"
        "  push r:1\n"
        "  return\n"
        "end\n"
        "pop\n");
    // Register count: preloadThis takes r1 too, the highest used is 1, so 2.
    const Bytes want = {
        0x8E, 0x1A, 0x00, 't',  'u',  'r',  'n',  0x00, 0x02, 0x00, 0x02, 0x09, 0x00,  // flags: preloadThis | suppressArguments, no global
        0x01, 'a',  'n',  'g',  'l',  'e',  0x00, 0x00, 'o',  't',  'h',  'e',  'r',  0x00,
        0x06, 0x00,  // body size
        0x96, 0x02, 0x00, 0x04, 0x01, 0x3E, 0x17};
    EXPECT_EQ(b, want);
}

TEST(Assembler, FunctionBodiesNestAndKeepTheirLabelsToThemselves) {
    const Bytes b = assemble(
        "defineFunction outer ()\n"
        "  defineFunction \"\" (x)\n"
        "    here:\n"
        "    jump here\n"
        "  end\n"
        "  here:\n"
        "  stop\n"
        "end\n");
    // outer: 9B len name "outer" 0 params, body size; inner nested inside.
    ASSERT_GE(b.size(), 3u);
    EXPECT_EQ(b[0], 0x9B);
    const size_t outerBody = b[3 + 6 + 2] | b[3 + 6 + 3] << 8;
    EXPECT_EQ(3 + 6 + 4 + outerBody, b.size());
    EXPECT_EQ(b.back(), 0x07);
}

TEST(Assembler, DeepNestingIsAnErrorNotACrash) {
    std::string src;
    for (int i = 0; i < 10000; ++i) src += "defineFunction f ()\n";
    try {
        assemble(src);
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos);
        EXPECT_EQ(e.line(), 65);
    }
}

TEST(Assembler, ErrorsNameTheLine) {
    struct Case {
        const char* source;
        int line;
        const char* words;
    } cases[] = {
        {"stop\nfly", 2, "unknown instruction 'fly'"},
        {"jump nowhere", 1, "undefined label 'nowhere'"},
        {"a:\na:", 2, "defined twice"},
        {"push", 1, "push needs a value"},
        {"push 12abc", 1, "bad push value"},
        {"push \"open", 1, "unterminated string"},
        {"stop\ndefineFunction f ()\nstop", 2, "no 'end'"},
        {"end", 1, "'end' without a function"},
        {"storeRegister 256", 1, "bad register"},
        {"gotoFrame -1", 1, "bad frame"},
        {"stop 3", 1, "takes 0 operands"},
        {"defineFunction2 f (r1:x) regs 1\nend", 1, "regs must be above"},
        {"defineFunction2 f () fast\nend", 1, "unknown function option 'fast'"},
        {"defineFunction f (r1:x)\nend", 1, "no registers"},
        {"setTarget clip", 1, "expected a quoted string"},
    };
    for (const Case& c : cases) {
        try {
            assemble(c.source);
            ADD_FAILURE() << "no error for: " << c.source;
        } catch (const SourceError& e) {
            EXPECT_EQ(e.line(), c.line) << c.source;
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos)
                << c.source << " -> " << e.what();
        }
    }
}
