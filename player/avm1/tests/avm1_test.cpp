// Behaviour of the interpreter through its public interface and assembled action blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "fixture.h"

using namespace avm1;
using namespace avm1test;

namespace {

// Holds one interpreter together with the fake host and root clip it talks to, so that each test
// gets a fresh machine for a chosen movie version and set of limits. Script tests assemble a block
// with Asm, pass it to run() and compare the text the fake host collected, one line per trace or
// warning. Other tests call the Vm directly or start a block on a nested clip, and then clear the
// host's lines themselves. Members are built in the order host, root, vm and destroyed in reverse,
// so the Vm can hold references to the other two.
struct Player {
    // The comma expression stores the root's address in the host before the Vm constructor
    // receives that host. It relies on root being declared before vm, because members initialize
    // in declaration order, whatever the order written here.
    explicit Player(uint8_t version, Limits limits = {})
        : root(nullptr, "", version), vm((host.root = &root, host), version, limits) {}
    // Each call is one tick on the root timeline: old output is dropped, beginTick() opens the
    // tick, and the block runs to its end or to a stop. endTick() is not called, so a test that
    // needs timers must call it. Variables and functions from earlier calls stay, since the same
    // Vm and root are reused.
    std::string run(const Asm& a) {
        host.lines.clear();
        vm.beginTick();
        vm.runActions(&root, a.code());
        return host.joined();
    }
    FakeHost host;
    FakeClip root;
    Vm vm;
};

// Every row gets its own Player because the version is fixed at construction. The same value can
// differ by version: "abc" is false in SWF 6, where truth follows the number NaN, but true in SWF
// 7, where a text that isn't empty is enough.
TEST(Coercion, ValuesFollowTheMovieVersion) {
    struct Row {
        uint8_t version;
        Value v;
        double number;
        const char* text;
        bool truth;
    };
    // Columns are version, value, number, text and truth; Value() is undefined. The blank rows
    // show that number parsing is lopsided: " 5" reads as 5 but "5 " is NaN. 0.1 + 0.2 keeps its
    // full double as a number, yet prints as "0.3" because the text is rounded to fewer digits.
    const Row rows[] = {
        {6, Value(), 0, "", false},
        {7, Value(), NAN, "undefined", false},
        {6, Value::null(), 0, "null", false},
        {7, Value::null(), NAN, "null", false},
        {6, Value("abc"), NAN, "abc", false},
        {7, Value("abc"), NAN, "abc", true},
        {6, Value("12"), 12, "12", true},
        {6, Value("0x1F"), 31, "0x1F", true},
        {5, Value("0x1F"), NAN, "0x1F", false},
        {6, Value(" 5"), 5, " 5", true},
        {6, Value("5 "), NAN, "5 ", false},
        {6, Value(""), NAN, "", false},
        {4, Value("abc"), 0, "abc", false},
        {7, Value(true), 1, "true", true},
        {7, Value(1e21), 1e21, "1e+21", true},
        {7, Value(0.1 + 0.2), 0.30000000000000004, "0.3", true},
        {7, Value(-0.000001), -0.000001, "-1e-6", true},
        {7, Value(123456789012345.0), 123456789012345.0, "123456789012345", true},
    };
    for (const Row& r : rows) {
        Player p(r.version);
        SCOPED_TRACE("version " + std::to_string(r.version) + " value " + std::string(r.text));
        double n = p.vm.toNumber(r.v);
        // NaN compares unequal to everything, itself included, so rows that expect it need isnan()
        // instead of the equality check.
        if (std::isnan(r.number))
            EXPECT_TRUE(std::isnan(n));
        else
            EXPECT_DOUBLE_EQ(n, r.number);
        EXPECT_EQ(p.vm.toString(r.v).str(), r.text);
        EXPECT_EQ(p.vm.toBoolean(r.v), r.truth);
    }
}

TEST(Coercion, OperatorsPerVersion) {
    // SWF 4: comparisons push numbers and division by zero is an error text
    Player p4(4);
    // Operands are pushed left to right, so the first pair is 1 < 2 and the second is 1 / 0. The
    // comparison prints "1" and not "true".
    EXPECT_EQ(p4.run(Asm().num(1).num(2).op(0x0F).trace().num(1).num(0).op(0x0D).trace()), "1\n#ERROR#\n");
    // The traces match the expected lines in order. -1 >>> 28 treats -1 as 0xFFFFFFFF and leaves
    // the top four bits, 15. The last two compare U+FF61 with a pair stored as two three-byte
    // halves: ranking raw bytes (0xED below 0xEF) or UTF-16 units (0xD800 below 0xFF61) would put
    // the pair first, so the halves must be joined before comparing.
    Player p7(7);
    // "1" + 2 concatenates; "10" < "9" compares as text; NaN < 1 is undefined; null == undefined
    EXPECT_EQ(p7.run(Asm()
                         .str("1")
                         .num(2)
                         .op(0x47)
                         .trace()
                         .str("10")
                         .str("9")
                         .op(0x48)
                         .trace()
                         .num(NAN)
                         .num(1)
                         .op(0x48)
                         .trace()
                         .null()
                         .undef()
                         .op(0x49)
                         .trace()
                         .str("3")
                         .num(3)
                         .op(0x66)
                         .trace()
                         .num(-1)
                         .num(28)
                         .op(0x65)
                         .trace()
                         // halves of a surrogate pair written one by one rank above U+FF61
                         .str("\xEF\xBD\xA1")
                         .str("\xED\xA0\x80\xED\xB0\x82")
                         .op(0x48)
                         .trace()
                         .str("\xEF\xBD\xA1")
                         .str("\xED\xA0\x80\xED\xB0\x82")
                         .op(0x68)
                         .trace()),
              "12\ntrue\nundefined\ntrue\nfalse\n15\ntrue\nfalse\n");
}

// The expected texts are the player's own mapping and differ from current Unicode, so a library
// case function can't stand in for the table. Upper-casing final sigma U+03C2 gives U+03A2, an
// unassigned code point, where Unicode gives U+03A3.
TEST(Strings, CaseMappingFollowsThePlayersTable) {
    struct Row {
        const char* text;
        const char* lower;
        const char* upper;
    };
    // Each row is text, lower case, upper case in UTF-8. The mapping is not symmetric: U+0130
    // lowers to "i" and U+0131 raises to "I", but neither maps to the other.
    const Row rows[] = {
        {"AZaz@[`{", "azaz@[`{", "AZAZ@[`{"},
        {"\xC4\x80\xC4\x81", "\xC4\x81\xC4\x81", "\xC4\x80\xC4\x80"},  // stepped pairs: U+0100 U+0101
        {"\xC4\xB0\xC4\xB1", "i\xC4\xB1", "\xC4\xB0I"},                // dotted I, dotless i
        {"\xC7\x85", "\xC7\x86", "\xC7\x84"},                          // title case dz
        {"\xCF\x82", "\xCF\x82", "\xCE\xA2"},                          // final sigma
        {"\xE1\x82\xA0", "\xE1\x83\x90", "\xE1\x82\xA0"},              // Georgian An
        {"\xE1\xBE\xB3", "\xE1\xBE\xB3", "\xE1\xBE\xBC"},              // alpha with ypogegrammeni
        {"\xC8\xA1\xEF\xBC\xBA\xF0\x9F\x98\x8B", "\xC8\xA1\xEF\xBD\x9A\xF0\x9F\x98\x8B",
         "\xC8\xA1\xEF\xBC\xBA\xF0\x9F\x98\x8B"},  // past the table, fullwidth Z
    };
    for (const Row& r : rows) {
        Player p(8);
        SCOPED_TRACE(r.text);
        // Opcode 0x52 calls a method and takes from the stack the name, the object, the argument
        // count and then the arguments. Blocks therefore push arguments last to first, then the
        // count, the object and the name; here the count is 0.
        EXPECT_EQ(p.run(Asm()
                            .num(0)
                            .str(r.text)
                            .str("toLowerCase")
                            .op(0x52)
                            .trace()
                            .num(0)
                            .str(r.text)
                            .str("toUpperCase")
                            .op(0x52)
                            .trace()),
                  std::string(r.lower) + "\n" + r.upper + "\n");
    }
}

TEST(Paths, SlashDotAndParentForms) {
    Player p(6);
    // Constructing the clips with a parent is all the setup the path lookups below need. They are
    // declared after p, so they are destroyed before the root they point to.
    FakeClip a(&p.root, "a", 6), b(&a, "b", 6);
    // The colon separates the clip path from the variable name, so this sets x on clip b. The
    // dotted reads that follow must reach the same variable.
    ASSERT_TRUE(p.vm.setVariable("/a/b:x", Value(5)));
    EXPECT_EQ(p.vm.toNumber(p.vm.getVariable("_root.a.b.x")), 5);
    EXPECT_EQ(p.vm.toNumber(p.vm.getVariable("_level0.A.b.x")), 5);  // names ignore case below SWF 7
    EXPECT_EQ(p.vm.targetPath(&b).str(), "_level0.a.b");
    EXPECT_EQ(p.vm.targetPath(&b, true).str(), "/a/b");
    // Each ".." climbs one level: from b to a, then from a to the root.
    EXPECT_EQ(p.vm.resolveTarget(&b, "../.."), &p.root);
    EXPECT_EQ(p.vm.resolveTarget(&b, "_parent"), &a);
    EXPECT_EQ(p.vm.resolveTarget(&p.root, "/a/b"), &b);
    // An unknown path yields null rather than falling back to the starting clip, so callers have
    // to check the result.
    EXPECT_EQ(p.vm.resolveTarget(&p.root, "/nothing"), nullptr);
    // from b's timeline: slash-colon and dot forms, _parent and _root
    p.host.lines.clear();
    // runActions() is called directly because run() starts on the root, and relative paths need b
    // as their base. "../:y" climbs from b to a and sets y there, which is why both "_parent.y"
    // and "/a:y" read 7. Opcode 0x1D takes the value first and then the name, so the name is
    // pushed first.
    p.vm.runActions(&b, Asm()
                            .str("../:y")
                            .num(7)
                            .op(0x1D)
                            .getVar("_parent.y")
                            .trace()
                            .getVar("_root.a.b.x")
                            .trace()
                            .getVar("/a:y")
                            .trace()
                            .str("_parent")
                            .op(0x1C)
                            .op(0x45)
                            .trace()
                            .code());
    EXPECT_EQ(p.host.joined(), "7\n5\n7\n_level0.a\n");
    // tellTarget changes where timeline actions and variables go
    p.host.lines.clear();
    // Set to true beforehand so that a stop reaching the wrong clip would show up as b still
    // playing.
    b.fakePlaying = true;
    // Action 0x8B redirects the block to "a/b", so the stop (0x07) and the assignment of z act on
    // b. The second 0x8B carries an empty name and returns to the root, from where "a.b.z" must
    // find the 3.
    p.vm.runActions(&p.root, Asm()
                                 .action(0x8B, {'a', '/', 'b', 0})
                                 .op(0x07)
                                 .setVar("z", 3)
                                 .action(0x8B, {0})
                                 .getVar("a.b.z")
                                 .trace()
                                 .code());
    EXPECT_FALSE(b.fakePlaying);
    EXPECT_EQ(p.host.joined(), "3\n");
}

// Below SWF 6 a reference that lands on a button gives the clip around it. "_root.b" is then the
// root itself, and "_root.b.c" looks for c on the root, where there is none, hence "undefined".
// From SWF 6 the button is a target of its own and c is found beneath it.
TEST(Paths, ButtonsBeforeSwf6ReadAsTheClipHoldingThem) {
    for (uint8_t version : {5, 6}) {
        SCOPED_TRACE(static_cast<int>(version));
        Player p(version);
        FakeClip button(&p.root, "b", version), inner(&button, "c", version);
        // Must be set before the block runs, since path lookups depend on the clip's kind.
        button.fakeKind = ClipKind::Button;
        p.host.lines.clear();
        p.vm.runActions(&inner, Asm()
                                    .str("_parent")
                                    .op(0x1C)
                                    .op(0x45)
                                    .trace()
                                    .getVar("_root.b")
                                    .op(0x45)
                                    .trace()
                                    .getVar("_root.b.c")
                                    .op(0x44)
                                    .trace()
                                    .code());
        EXPECT_EQ(p.host.joined(),
                  version < 6 ? "_level0\n_level0\nundefined\n" : "_level0.b\n_level0.b\nmovieclip\n");
        // The C++ lookup has to agree with what scripts see, so the same substitution is checked
        // for a slash path.
        EXPECT_EQ(p.vm.resolveTarget(&inner, "../"), version < 6 ? static_cast<Clip*>(&p.root) : &button);
    }
}

TEST(Functions, RegistersPreloadAndArguments) {
    // Flag 0x0001 preloads this and 0x0004 preloads arguments. They take registers from 1 upwards
    // in that order, so the parameters are placed in 3 and 4 to avoid being overwritten. Five
    // registers cover numbers 0 to 4.
    Player p(7);
    // function f(a /*r1? no: r3*/, b) with this in r1, arguments in r2
    Asm body;
    body.reg(3)
        .reg(4)
        .op(0x47)  // a + b
        .reg(2)
        .str("length")
        .op(0x4E)
        .op(0x47)  // + arguments.length
        .reg(1)
        .str("tag")
        .op(0x4E)
        .op(0x47)  // + this.tag
        .op(0x3E);
    Asm a;
    // The call pushes 2, then 40, then the count 2, so a is 40 and b is 2. The result is 40 + 2 =
    // 42, plus arguments.length 2 = 44, plus this.tag "!" = "44!". A plain call has the timeline
    // as this, which is where tag was set.
    a.function2("f", {{3, "a"}, {4, "b"}}, 5, 0x0001 | 0x0004, body)
        .str("tag")
        .str("!")
        .op(0x1D)
        .num(2)
        .num(40)
        .num(2)
        .str("f")
        .op(0x3D)
        .trace();
    EXPECT_EQ(p.run(a), "44!\n");
}

TEST(Functions, ClosuresSeeTheirDefiningScope) {
    Player p(7);
    // function mk() { var n = 10; return function() { n = n + 1; return n; } }
    Asm inner;
    // The body assigns n without declaring it, so the write must walk the scope chain to the local
    // of mk. If it fell through to the timeline, the final trace of n would not be undefined.
    inner.str("n").getVar("n").num(1).op(0x47).op(0x1D).getVar("n").op(0x3E);
    Asm outer;
    outer.str("n").num(10).op(0x3C).function("", {}, inner).op(0x3E);
    Asm a;
    // The name "g" waits on the stack while mk runs, and 0x1D then stores the returned function
    // under it. g is called twice and the first result, 11, is popped; the second gives 12 because
    // both calls share the one n that outlived mk.
    a.function("mk", {}, outer)
        .str("g")
        .num(0)
        .str("mk")
        .op(0x3D)
        .op(0x1D)
        .num(0)
        .str("g")
        .op(0x3D)
        .op(0x17)
        .num(0)
        .str("g")
        .op(0x3D)
        .trace()
        .getVar("n")
        .trace();
    EXPECT_EQ(p.run(a), "12\nundefined\n");
}

TEST(Exceptions, TryCatchFinallyAndUncaught) {
    Player p(7);
    Asm body;
    // Opcode 0x2A throws, so the trace after it must be skipped and control passes to the handler.
    body.str("boom").op(0x2A).str("not reached").trace();
    Asm handler;
    handler.str("caught ").getVar("e").op(0x47).trace();
    Asm fin;
    fin.str("finally").trace();
    // The order matters: handler, then the finally block, then the code after the whole construct,
    // which shows that a caught exception lets the block go on.
    EXPECT_EQ(p.run(Asm().tryCatch(body, "e", handler, &fin).str("after").trace()),
              "caught boom\nfinally\nafter\n");
    // a throw out of a function with no handler ends the block with a warning; the next runs
    Asm thrower;
    thrower.str("Oh no!").op(0x2A);
    EXPECT_EQ(p.run(Asm().function("t", {}, thrower).num(0).str("t").op(0x3D).str("not reached").trace()),
              "Warning: Uncaught exception, Oh no!\n");
    // The uncaught exception must leave nothing behind in the Vm that would stop a later block.
    EXPECT_EQ(p.run(Asm().str("still running").trace()), "still running\n");
}

TEST(Objects, PrototypesExtendsAndInstanceOf) {
    Player p(7);
    // function A() {}  A.prototype.hi = function() { return "A.hi " + this.n; }
    // function B() { super(); this.n = 1 }  B extends A;  b = new B(); trace(b.hi()); trace(b instanceof A)
    Asm hi;
    hi.str("A.hi ").reg(1).str("n").op(0x4E).op(0x47).op(0x3E);
    Asm ctorB;
    // Calling a method with an undefined name calls the object itself, so this runs the superclass
    // constructor held in register 2. The returned value is popped before this.n is set.
    ctorB.num(0)
        .reg(2)
        .undef()
        .op(0x52)
        .op(0x17)  // super()
        .reg(1)
        .str("n")
        .num(1)
        .op(0x4F);
    Asm a;
    // Flag 0x0010 preloads super, which lands in register 2 because this already has register 1.
    // Opcode 0x69 takes the subclass and the superclass and must run before the object is made,
    // since it gives B the prototype that links to A. The last trace follows two __proto__ steps
    // from b and compares strictly with A.prototype.
    a.function("A", {}, Asm())
        .getVar("A")
        .str("prototype")
        .op(0x4E)
        .str("hi")
        .function2("", {}, 2, 0x0001, hi)
        .op(0x4F)
        .function2("B", {}, 3, 0x0001 | 0x0010, ctorB)
        .getVar("B")
        .getVar("A")
        .op(0x69)
        .str("b")
        .num(0)
        .str("B")
        .op(0x40)
        .op(0x1D)
        .num(0)
        .getVar("b")
        .str("hi")
        .op(0x52)
        .trace()
        .getVar("b")
        .getVar("A")
        .op(0x54)
        .trace()
        .getVar("b")
        .str("__proto__")
        .op(0x4E)
        .str("__proto__")
        .op(0x4E)
        .getVar("A")
        .str("prototype")
        .op(0x4E)
        .op(0x66)
        .trace();
    EXPECT_EQ(p.run(a), "A.hi 1\ntrue\ntrue\n");
}

TEST(Coercion, PrimitivesBecomeObjectsThroughTheirGlobalClass) {
    Player p(7);
    Asm typeOfThis;
    typeOfThis.getVar("this").op(0x44).op(0x3E);
    Asm noisy;  // function (v) { trace("made " + v) }
    noisy.str("made ").getVar("v").op(0x47).trace();
    Asm valueOf;
    // The trace makes any conversion visible: if the comparison called this function, an extra
    // "valueOf ran" line would break the expected output.
    valueOf.str("valueOf ran").trace().num(1).op(0x3E);
    Asm a;
    // String.prototype.t = function () { return typeof this }; trace("a".t())
    a.getVar("String")
        .str("prototype")
        .op(0x4E)
        .str("t")
        .function("", {}, typeOfThis)
        .op(0x4F)
        .num(0)
        .str("a")
        .str("t")
        .op(0x52)
        .trace()
        // "x" instanceof String; a cast of "x" to String
        .str("x")
        .getVar("String")
        .op(0x54)
        .trace()
        .getVar("String")
        .str("x")
        .op(0x2B)
        .trace()
        // {} < {valueOf: ...}: the left stays an object, the right is never converted
        .num(0)
        .op(0x43)
        .str("valueOf")
        .function("", {}, valueOf)
        .num(1)
        .op(0x43)
        .op(0x48)
        .trace()
        // with _global.String replaced, a member of a text constructs through it
        .getVar("_global")
        .str("String")
        .function("", {"v"}, noisy)
        .op(0x4F)
        .str("b")
        .str("length")
        .op(0x4E)
        .trace();
    // "object" shows that a method called on a text sees a wrapper as this, while "false" and
    // "null" show that the bare text is no instance of String. Replacing _global.String comes last
    // because later wrapping goes through the replacement. That object has no length, so reading
    // it gives undefined after "made b".
    EXPECT_EQ(p.run(a), "object\nfalse\nnull\nfalse\nmade b\nundefined\n");
}

TEST(Objects, GettersSettersWatchAndResolve) {
    Player p(7);
    Object* o = p.vm.newObject();
    // A reference from the global object keeps o reachable; a C++ pointer alone would not save it
    // from a collection.
    p.vm.define(p.vm.global(), "o", Value(o));
    Function* getter = p.vm.newNative([](Vm&, const Value&, const Args&) { return Value(42); });
    // Static, so that the setter lambda can reach it without a capture.
    static std::vector<double> stored;
    Function* setter = p.vm.newNative([](Vm& vm, const Value&, const Args& a) {
        stored.push_back(vm.toNumber(a[0]));
        return Value();
    });
    Value addProperty = p.vm.get(o, "addProperty");
    // The arguments are the name, the getter and the setter. From here on reads of v return 42
    // whatever was written, and writes go to the setter, which records them.
    p.vm.call(addProperty, Value(o), {Value("v"), Value(getter), Value(setter)});
    EXPECT_EQ(p.vm.toNumber(p.vm.get(o, "v")), 42);
    p.vm.set(o, "v", Value(7));
    EXPECT_EQ(stored, std::vector<double>{7});
    // __resolve answers missing names
    p.vm.set(o, "__resolve", Value(p.vm.newNative([](Vm& vm, const Value&, const Args& a) {
                 return Value(Str("resolved " + vm.toString(a[0]).str()));
             })));
    EXPECT_EQ(p.vm.toString(p.vm.get(o, "missing")).str(), "resolved missing");
    // for..in order is newest first, DontEnum hidden
    Object* e = p.vm.newObject();
    p.vm.set(e, "a", Value(1));
    p.vm.set(e, "b", Value(2));
    p.vm.define(e, "hidden", Value(3), DontEnum);
    std::vector<Str> keys = p.vm.enumerableKeys(e);
    // A fatal check, because the next lines index both keys and would read past the end of a
    // shorter list.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].str(), "b");
    EXPECT_EQ(keys[1].str(), "a");
}

TEST(Arrays, SortFlagsAndSortOn) {
    Player p(7);
    // Array elements are pushed last to first, followed by their count, and 0x42 builds the array.
    // The sort flags are summed: 3 is CASEINSENSITIVE (1) plus DESCENDING (2), and NUMERIC is 16.
    Asm a;
    // a = [10, 9, "B", "a"]; trace(a.sort()); trace(a.sort(Array.CASEINSENSITIVE | Array.DESCENDING))
    a.str("a")
        .str("a")
        .str("B")
        .num(9)
        .num(10)
        .num(4)
        .op(0x42)
        .op(0x1D)
        .num(0)
        .getVar("a")
        .str("sort")
        .op(0x52)
        .trace()
        .num(3)
        .num(1)
        .getVar("a")
        .str("sort")
        .op(0x52)
        .trace()
        // [{x: 10}, {x: "2"}].sortOn("x", Array.NUMERIC)[0].x: NUMERIC compares numbers only, text stays text
        .num(16)
        .str("x")
        .num(2)
        .str("x")
        .str("2")
        .num(1)
        .op(0x43)
        .str("x")
        .num(10)
        .num(1)
        .op(0x43)
        .num(2)
        .op(0x42)
        .str("sortOn")
        .op(0x52)
        .num(0)
        .op(0x4E)
        .str("x")
        .op(0x4E)
        .trace()
        // ["TeSt", "hëllo", "HËLLO", "test"].sort(Array.CASEINSENSITIVE): equal elements in the
        // order the player's quicksort leaves them, case folded beyond ASCII
        .num(1)
        .num(1)
        .str("test")
        .str("H\xC3\x8BLLO")
        .str("h\xC3\xABllo")
        .str("TeSt")
        .num(4)
        .op(0x42)
        .str("sort")
        .op(0x52)
        .trace();
    // The plain sort compares texts, so "10" precedes "9". The sortOn line gives 10 because the
    // text "2" is not turned into a number. In the last line HËLLO comes out before hëllo though
    // it went in after it, while TeSt stays before test: a stable sort would give a different
    // result, so the sorting algorithm is part of the behaviour.
    EXPECT_EQ(p.run(a), "10,9,B,a\nB,a,9,10\n10\nH\xC3\x8BLLO,h\xC3\xABllo,TeSt,test\n");
}

TEST(Arrays, LengthIsAThirtyTwoBitIntegerAfterElementWrites) {
    Player p(7);
    Object* a = p.vm.newArray({});
    // Reads the length afresh on each call, since every step below changes it.
    auto length = [&] { return p.vm.toNumber(p.vm.get(a, "length")); };
    p.vm.set(a, "1", Value("x"));
    p.vm.set(a, "3", Value("x"));
    p.vm.set(a, "-5", Value("x"));
    // The highest index written is 3, so the length is 4. "-5" is kept as a plain property and
    // does not count as an element.
    EXPECT_EQ(length(), 4);
    // past 2^31 - 1 the length wraps, and the elements below the old length go
    p.vm.set(a, "2147483647", Value("x"));
    // The new length would be 2147483648, which as a signed 32-bit integer is -2147483648. The
    // element just written and the property "-5" survive; only elements of the old range are
    // dropped.
    EXPECT_EQ(length(), -2147483648.0);
    EXPECT_TRUE(p.vm.get(a, "3").isUndefined());
    EXPECT_EQ(p.vm.toString(p.vm.get(a, "2147483647")).str(), "x");
    EXPECT_EQ(p.vm.toString(p.vm.get(a, "-5")).str(), "x");
    // "4294967296" reads as 0 and raises the length from 0 to 1
    p.vm.set(a, "length", Value(0));
    // 4294967296 is 2^32, whose low 32 bits are 0, so the write counts as index 0.
    p.vm.set(a, "4294967296", Value("x"));
    EXPECT_EQ(length(), 1);
    // a length set directly stays as given
    p.vm.set(a, "length", Value(-5));
    EXPECT_EQ(length(), -5);
    p.vm.set(a, "length", Value(2.5));
    EXPECT_EQ(length(), 2.5);
}

TEST(Heap, CollectorReclaimsCycles) {
    Player p(7);
    // Collecting first removes leftovers of the start-up, so that base counts just the cells that
    // stay alive.
    p.vm.collectGarbage();
    size_t base = p.vm.heap().liveCells();
    for (int i = 0; i < 1000; ++i) {
        Object* x = p.vm.newObject();
        Object* y = p.vm.newObject();
        // The two objects point at each other, so counting references would never free them; only
        // tracing from the roots shows that they are unreachable.
        p.vm.set(x, "peer", Value(y));
        p.vm.set(y, "peer", Value(x));
    }
    Object* kept = p.vm.newObject();
    p.vm.set(p.vm.global(), "kept", Value(kept));
    p.vm.set(kept, "self", Value(kept));
    p.vm.collectGarbage();
    // All 2000 cells of the cycles are gone and kept is the one addition. Its reference to itself
    // neither costs a cell nor matters to its survival, which comes from the global object.
    EXPECT_EQ(p.vm.heap().liveCells(), base + 1);
    EXPECT_EQ(p.vm.get(kept, "self").asObject(), kept);
    // garbage made by a running script is collected too, bounded while it runs
    Asm loop;
    // Counts i from 0 to 300000, creating an Object and popping it at once in each round, so every
    // one is garbage by the next round.
    loop.str("i")
        .num(0)
        .op(0x1D)
        .label("top")
        .num(0)
        .str("Object")
        .op(0x40)
        .op(0x17)
        .str("i")
        .getVar("i")
        .op(0x50)
        .op(0x1D)
        .getVar("i")
        .num(300000)
        .op(0x48)
        .ifTrue("top");
    p.run(loop);
    p.vm.collectGarbage();
    // A bound instead of an exact number leaves room for a few cells the run itself may keep,
    // while 300000 leaked objects would far exceed it.
    EXPECT_LT(p.vm.heap().liveCells(), base + 100);
}

TEST(Limits, InfiniteLoopAndRecursionStopWithAMessage) {
    Limits lim;
    // A small budget ends the endless jump quickly and by count, so the outcome does not depend on
    // the speed of the machine.
    lim.actionBudget = 100000;
    Player p(7, lim);
    std::string out = p.run(Asm().label("top").jump("top"));
    EXPECT_NE(out.find("was stopped"), std::string::npos) << out;
    // the next tick runs scripts again
    EXPECT_EQ(p.run(Asm().str("next").trace()), "next\n");
    // The function calls itself without any end condition, so the depth limit alone decides when
    // it stops. The message names the default of 256.
    Asm rec;
    rec.num(0).str("r").op(0x3D).op(0x3E);
    out = p.run(Asm().function("r", {}, rec).num(0).str("r").op(0x3D).str("after").trace());
    EXPECT_NE(out.find("256"), std::string::npos) << out;
    // Reaching the limit ends the whole block, not just the innermost call; otherwise the outer
    // code would go on to trace "after".
    EXPECT_EQ(out.find("after"), std::string::npos);
}

TEST(Limits, HugeArrayLengthsStopTheScriptNotThePlayer) {
    Limits lim;
    lim.actionBudget = 100000;
    Player p(7, lim);
    // a = []; a.length = 4294967294; trace(a.join()); trace(a.sort())
    std::string out = p.run(Asm()
                                .str("a")
                                .num(0)
                                .op(0x42)
                                .op(0x1D)
                                .getVar("a")
                                .str("length")
                                .num(4294967294.0)
                                .op(0x4F)
                                .num(0)
                                .getVar("a")
                                .str("join")
                                .op(0x52)
                                .trace()
                                .str("not reached")
                                .trace());
    // The script has only a handful of actions, so the budget of 100000 can run out only if join()
    // charges its own walk over the 4294967294 elements against it. A native method that loops
    // without charging would hang here.
    EXPECT_NE(out.find("was stopped"), std::string::npos) << out;
    EXPECT_EQ(out.find("not reached"), std::string::npos);
}

TEST(Limits, TextsCannotGrowWithoutBound) {
    Player p(7);
    // s = "x"; while (true) s = s + s;
    std::string out = p.run(
        Asm().str("s").str("x").op(0x1D).label("top").str("s").getVar("s").getVar("s").op(0x47).op(0x1D).jump(
            "top"));
    EXPECT_NE(out.find("text of more than"), std::string::npos) << out;
}

TEST(Limits, MovieRecursionLimit) {
    Player p(7);
    // Starts from the limits in force and changes a single field, so the others keep their values.
    Limits lim = p.vm.limits();
    lim.recursionLimit = 5;  // as a ScriptLimits tag would set it
    p.vm.setLimits(lim);
    Asm rec;
    rec.str("in").trace().num(0).str("r").op(0x3D).op(0x3E);
    std::string out = p.run(Asm().function("r", {}, rec).num(0).str("r").op(0x3D));
    // With a limit of 5 the block uses one level and four calls of r fit, each printing the three
    // characters "in\n", 12 in total. The next check rules out a fifth call.
    EXPECT_EQ(out.substr(0, 12), "in\nin\nin\nin\n");  // the block is the first level
    EXPECT_EQ(out.find("in\nin\nin\nin\nin\n"), std::string::npos);
    EXPECT_NE(out.find("deeper than 5"), std::string::npos) << out;
}

TEST(Limits, AScriptPastItsTimeoutStopsTheMoviesScripts) {
    Limits lim;
    // The largest possible budget keeps the action count from stopping the loop before the clock
    // does.
    lim.actionBudget = UINT64_MAX;  // only the clock stops this loop
    lim.timeoutSeconds = 1;
    Player p(7, lim);
    auto start = std::chrono::steady_clock::now();
    std::string out = p.run(Asm().label("top").jump("top"));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(out,
              "A script in this movie ran for more than 1 seconds in one frame; the movie's scripts were "
              "stopped.\n");
    // The loop must notice the deadline soon after one second, so the clock has to be checked
    // while actions run and not just between blocks.
    EXPECT_LT(seconds, 2.0);
    EXPECT_TRUE(p.vm.halted());
    // Unlike the budget stop, which ends with its tick, a timeout is lasting: run() calls
    // beginTick() and that must not clear the halted state.
    EXPECT_EQ(p.run(Asm().str("next").trace()), "") << "no script runs after the timeout";
}

TEST(Limits, MalformedCodeEndsTheBlock) {
    Player p(7);
    // a push whose declared length runs past the block, a jump far outside, a truncated header
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{0x96, 0x40, 0x00, 0x00, 'a'},
          std::vector<uint8_t>{0x99, 0x02, 0x00, 0xFF, 0x7F}, std::vector<uint8_t>{0x8E, 0x01},
          std::vector<uint8_t>{0x96, 0x02, 0x00, 0x09, 0xFF}}) {
        // The blocks are raw bytes because Asm writes well-formed ones. The first declares 64
        // bytes and holds 2, the jump goes 32767 bytes ahead, the third has half a length field,
        // and the last is a push of type 9, a two-byte constant index, with one byte left.
        p.host.lines.clear();
        p.vm.beginTick();
        p.vm.runActions(&p.root, std::make_shared<const std::vector<uint8_t>>(bytes));
    }
    // The same Vm has to work normally after all the broken blocks, which shows that none of them
    // left it stopped or with damaged state.
    EXPECT_EQ(p.run(Asm().str("alive").trace()), "alive\n");
}

TEST(Bridge, CallbacksAndOutCallsUseTheXmlFormat) {
    Player p(8);
    // function parrot(s) { return s + "!"; }  ExternalInterface.addCallback("parrot", null, parrot)
    Asm parrot;
    parrot.getVar("s").str("!").op(0x47).op(0x3E);
    Asm a;
    // Arguments go on the stack in reverse: the function, null for the instance, then the name,
    // followed by the count 3.
    a.function("parrot", {"s"}, parrot)
        .getVar("parrot")
        .null()
        .str("parrot")
        .num(3)
        .getVar("flash")
        .str("external")
        .op(0x4E)
        .str("ExternalInterface")
        .op(0x4E)
        .str("addCallback")
        .op(0x52)
        .trace();
    EXPECT_EQ(p.run(a), "true\n");
    std::string reply;
    ASSERT_TRUE(p.vm.callExternal(
        "<invoke name=\"parrot\" returntype=\"xml\"><arguments><string>a&lt;b</string></arguments></invoke>",
        reply));
    // The request is unescaped before the script sees it and the answer is escaped again, so "<"
    // makes the round trip as "&lt;" while "!" is added in between.
    EXPECT_EQ(reply, "<string>a&lt;b!</string>");
    EXPECT_FALSE(p.vm.callExternal(
        "<invoke name=\"nobody\" returntype=\"xml\"><arguments></arguments></invoke>", reply));
    // Texts keep their blanks and line ends, character references are read, and a malformed
    // request reaches no callback.
    const std::pair<const char*, const char*> requests[] = {
        {"<invoke name=\"parrot\"> <arguments> <string> x\r\n</string> </arguments> </invoke>",
         "<string> x\r\n!</string>"},
        {"<invoke name=\"parrot\"><arguments><string>&#x41;&#66;</string></arguments></invoke>",
         "<string>AB!</string>"},
        {"<invoke name=\"parrot\"><arguments><string>x</arguments></invoke>", nullptr},
        {"<invoke><arguments><string>x</string></arguments></invoke>", nullptr},
    };
    // A null want means that the call must be refused: one request never closes its string element
    // and the other has no name. Blanks between elements are ignored, but those inside a string
    // belong to it.
    for (const auto& [request, want] : requests) {
        SCOPED_TRACE(request);
        // Cleared so that the answer to an earlier request can't pass for this one.
        reply.clear();
        EXPECT_EQ(p.vm.callExternal(request, reply), want != nullptr);
        if (want) {
            EXPECT_EQ(reply, want);
        }
    }
    // ExternalInterface.call("menu", "x", 3, true) -> the host answers with a number
    p.host.externalAnswer = "<number>90</number>";
    Asm call;
    // The first argument of call, "menu", becomes the name in the request, and the rest become its
    // arguments. Adding 1 to the answer shows its type: the number 90 gives 91, while a text would
    // give "901".
    call.boolean(true)
        .num(3)
        .str("x")
        .str("menu")
        .num(4)
        .getVar("flash")
        .str("external")
        .op(0x4E)
        .str("ExternalInterface")
        .op(0x4E)
        .str("call")
        .op(0x52)
        .num(1)
        .op(0x47)
        .trace();
    EXPECT_EQ(p.run(call), "91\n");
    // One request in total also shows that neither addCallback nor the incoming calls went out
    // through this channel.
    ASSERT_EQ(p.host.requests.size(), 1u);
    EXPECT_EQ(
        p.host.requests[0],
        "<invoke name=\"menu\" returntype=\"xml\"><arguments><string>x</string><number>3</number><true/>"
        "</arguments></invoke>");
}

TEST(Bridge, ToASReadsTheWireFormatFromXmlNodes) {
    Player p(8);
    // r = ExternalInterface._toAS(new XML(text).firstChild)
    const char* text =
        "<object><property id=\"list\"><array><property id=\"0\"><number> -2.5</number></property>"
        "<property id=\"1\"><string>a&amp;b</string></property></array></property>"
        "<property id=\"yes\"><true/></property><property id=\"odd\"><TRUE/></property></object>";
    Asm a;
    a.str("r")
        .str(text)
        .num(1)
        .str("XML")
        .op(0x40)
        .str("firstChild")
        .op(0x4E)
        .num(1)
        .getVar("flash")
        .str("external")
        .op(0x4E)
        .str("ExternalInterface")
        .op(0x4E)
        .str("_toAS")
        .op(0x52)
        .op(0x1D);
    p.run(a);
    Object* r = p.vm.getVariable("r").asObject();
    // Fatal, because r is dereferenced next; the same goes for list below.
    ASSERT_NE(r, nullptr);
    Object* list = p.vm.get(r, "list").asObject();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(p.vm.toNumber(p.vm.get(list, "length")), 2);
    EXPECT_EQ(p.vm.toNumber(p.vm.get(list, "0")), -2.5);
    EXPECT_EQ(p.vm.toString(p.vm.get(list, "1")).str(), "a&b");
    // Strict equality requires a real boolean, so a text "true" or the number 1 would not pass.
    EXPECT_TRUE(p.vm.strictEquals(p.vm.get(r, "yes"), Value(true)));
    EXPECT_TRUE(p.vm.get(r, "odd").isUndefined());  // element names are case-sensitive
}

TEST(Objects, VersionFlagsHideProperties) {
    Player p(6);
    Object* o = p.vm.newObject();
    p.vm.define(p.vm.global(), "o", Value(o));
    p.vm.set(o, "later", Value("seven"));
    // ASSetPropFlags(o, "later", 1 << 10): only for SWF 7 movies
    p.vm.call(p.vm.get(p.vm.global(), "ASSetPropFlags"), Value(), {Value(o), Value("later"), Value(1 << 10)});
    // Reading as SWF 6 finds nothing, while hasProperty() still reports the name: the flag hides
    // the property and does not delete it.
    EXPECT_TRUE(p.vm.get(o, "later").isUndefined());
    EXPECT_TRUE(p.vm.hasProperty(o, "later"));
    // a hidden property lets its prototypes' one show through
    Object* base = p.vm.newObject();
    p.vm.set(base, "later", Value("base"));
    // Set after the property was hidden, so the next read must skip o's own entry and go on along
    // the prototype chain.
    o->setProto(base);
    EXPECT_EQ(p.vm.toString(p.vm.get(o, "later")).str(), "base");
    p.vm.set(o, "later", Value("now"));  // writing makes a visible property
    EXPECT_EQ(p.vm.toString(p.vm.get(o, "later")).str(), "now");
}

TEST(Objects, NativeAccessorsTakeNumberedPairs) {
    Player p(7);
    Object* o = p.vm.newObject();
    // getter ASnative(100, 3) (parseFloat), setter ASnative(100, 4) (trace); the next name would
    // take 100/5 and 100/6, which do not exist
    p.vm.call(p.vm.get(p.vm.global(), "ASSetNativeAccessor"), Value(),
              {Value(o), Value(100), Value("t,next"), Value(3)});
    EXPECT_FALSE(p.vm.hasProperty(o, "next"));
    // Writing t calls the setter, so the text ends up in the host's output and nothing is stored
    // on the object. The read then runs the getter with no arguments.
    p.vm.set(o, "t", Value("through the setter"));
    EXPECT_EQ(p.host.joined(), "through the setter\n");
    EXPECT_TRUE(p.vm.get(o, "t").isUndefined());  // parseFloat() of nothing
}

TEST(Xml, ParseNavigateAndSerialize) {
    Player p(8);
    // x = new XML('<a x="1"> <b>t&amp;u</b><c/></a>') with and without ignoreWhite
    Asm a;
    // y is constructed empty and gets ignoreWhite before parseXML, because the setting acts during
    // parsing; x parses in its constructor with blanks kept. So x's root element has three
    // children (a blank text, b and c), and y's has one.
    a.str("x")
        .str("<?xml version=\"1.0\"?><a x=\"1\"> <b>t&amp;u</b><c/></a>")
        .num(1)
        .str("XML")
        .op(0x40)
        .op(0x1D)
        .getVar("x")
        .op(0x4B)
        .trace()
        .getVar("x")
        .str("firstChild")
        .op(0x4E)
        .str("childNodes")
        .op(0x4E)
        .str("length")
        .op(0x4E)
        .trace()
        .getVar("x")
        .str("firstChild")
        .op(0x4E)
        .str("attributes")
        .op(0x4E)
        .str("x")
        .op(0x4E)
        .trace()
        .getVar("x")
        .str("firstChild")
        .op(0x4E)
        .str("lastChild")
        .op(0x4E)
        .str("nodeName")
        .op(0x4E)
        .trace()
        .str("y")
        .num(0)
        .str("XML")
        .op(0x40)
        .op(0x1D)
        .getVar("y")
        .str("ignoreWhite")
        .boolean(true)
        .op(0x4F)
        .str("<a> <b>t</b> </a>")
        .num(1)
        .getVar("y")
        .str("parseXML")
        .op(0x52)
        .op(0x17)
        .getVar("y")
        .str("firstChild")
        .op(0x4E)
        .str("childNodes")
        .op(0x4E)
        .str("length")
        .op(0x4E)
        .trace();
    // Serializing normalizes as well as copies: "<c/>" comes back as "<c />", while the
    // declaration, the blank text and the escaped ampersand are kept.
    EXPECT_EQ(p.run(a), "<?xml version=\"1.0\"?><a x=\"1\"> <b>t&amp;u</b><c /></a>\n3\n1\nc\n1\n");
}

TEST(Timeline, ClipActionRecordsAnswerOnlyTheEventsTheClipLists) {
    // SWF 6 flags as stored: byte 0 keyUp..load (enterFrame 0x02), byte 1 dragOver..data
    // (initialize 0x02), byte 2 construct 0x04
    auto records = [](uint32_t all) {
        // Builds the bytes by hand: two reserved bytes, the flags of all events, four records of
        // flags, size and a one-byte body, then a zero that ends the list. Integers are
        // little-endian, so the low byte of the flags comes first.
        std::vector<uint8_t> r{0, 0};
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) r.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        u32(all);
        for (uint32_t flags : {0x040200u, 0x000200u, 0x040000u, 0x000002u}) {
            u32(flags);
            u32(1);
            r.push_back(0);  // an empty action block
        }
        u32(0);
        return r;
    };
    struct Row {
        uint32_t all;
        std::vector<uint32_t> events;
    };
    // A record's events are its own flags masked by the clip's list. With 0x000200 listed, the
    // first record (0x040200) keeps initialize and loses construct. Records left with no events
    // still appear with 0, so the count stays at four.
    const Row rows[] = {
        {0x040202, {EvInitialize | EvConstruct, EvInitialize, EvConstruct, EvEnterFrame}},
        {0x000200, {EvInitialize, EvInitialize, 0, 0}},
        {0, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        // Version 6 has to match the four-byte flags written above; SWF 5 stores them in two
        // bytes.
        std::vector<ClipAction> got = parseClipActions(records(row.all), 6);
        ASSERT_EQ(got.size(), row.events.size()) << std::hex << row.all;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].events, row.events[i]) << std::hex << row.all << " record " << i;
    }
}

TEST(Timeline, RemovedTargetStopsItsBlock) {
    Player p(8);
    FakeClip c(&p.root, "c", 8);
    // Static, so that the native function can reach the clip without a capture.
    static FakeClip* victim;
    victim = &c;
    p.vm.define(p.vm.global(), "removeMe", Value(p.vm.newNative([](Vm&, const Value&, const Args&) {
                    victim->fakeRemoved = true;
                    return Value();
                })));
    p.host.lines.clear();
    // The block runs on c, and the native call marks that clip as removed halfway through. The
    // interpreter must notice this before the next actions, so "after" is not traced.
    p.vm.runActions(&c,
                    Asm().str("before").trace().num(0).str("removeMe").op(0x3D).str("after").trace().code());
    EXPECT_EQ(p.host.joined(), "before\n");
}

TEST(Timeline, FsCommandGotoAndTimers) {
    Player p(7);
    FakeClip& r = p.root;
    // Action 0x83 carries two zero-terminated texts, an address and a target; the "FSCommand:"
    // prefix turns them into the command "quit" with the argument "now". Action 0x9F takes the
    // frame from the stack, and flag byte 0 means go there and stop.
    p.run(Asm()
              .action(0x83, {'F', 'S', 'C', 'o', 'm', 'm', 'a', 'n', 'd', ':', 'q', 'u', 'i', 't', 0, 'n',
                             'o', 'w', 0})
              .num(5)
              .action(0x9F, {0}));
    EXPECT_EQ(p.host.commands, std::vector<std::string>{"quit|now"});
    // Scripts number frames from 1 and the clip from 0, so frame 5 arrives as 4.
    EXPECT_EQ(r.fakeFrame, 4);
    EXPECT_FALSE(r.fakePlaying);
    // setInterval(function() { trace("tick") }, 100) runs on the virtual clock
    Asm tick;
    tick.str("tick").trace();
    // setInterval receives the function and then 100, pushed in reverse, and the timer id it
    // returns is popped.
    p.run(Asm().num(100).function("", {}, tick).num(2).str("setInterval").op(0x3D).op(0x17));
    p.host.lines.clear();
    // At 250 the due times 100 and 200 have passed and 300 has not. A single endTick() must catch
    // up on both, so "tick" appears twice.
    p.host.now = 250;
    p.vm.endTick();
    EXPECT_EQ(p.host.joined(), "tick\ntick\n");
}

}  // namespace
