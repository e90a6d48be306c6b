// The action table, the dispatch loop and every action's meaning.
#include "interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "builtins.h"

namespace avm1 {

// One row per action of SWF 3 to 7: code, name, meaning, handler.
const Interpreter::ActionInfo Interpreter::kActions[] = {
    {0x04, "NextFrame", "go to the next frame of the target and stop", &Interpreter::aNextFrame},
    {0x05, "PrevFrame", "go to the previous frame of the target and stop", &Interpreter::aPrevFrame},
    {0x06, "Play", "start the target's timeline", &Interpreter::aPlay},
    {0x07, "Stop", "stop the target's timeline", &Interpreter::aStop},
    {0x08, "ToggleQuality", "switch between high and low quality", &Interpreter::aToggleQuality},
    {0x09, "StopSounds", "stop all sounds", &Interpreter::aStopSounds},
    {0x0A, "Add", "SWF 4 numeric a + b", &Interpreter::aAdd},
    {0x0B, "Subtract", "a - b", &Interpreter::aSubtract},
    {0x0C, "Multiply", "a * b", &Interpreter::aMultiply},
    {0x0D, "Divide", "a / b (SWF 4: #ERROR# on division by zero)", &Interpreter::aDivide},
    {0x0E, "Equals", "SWF 4 numeric a == b", &Interpreter::aEquals},
    {0x0F, "Less", "SWF 4 numeric a < b", &Interpreter::aLess},
    {0x10, "And", "logical and of two values", &Interpreter::aAnd},
    {0x11, "Or", "logical or of two values", &Interpreter::aOr},
    {0x12, "Not", "logical not", &Interpreter::aNot},
    {0x13, "StringEquals", "string a == b", &Interpreter::aStringEquals},
    {0x14, "StringLength", "length of a string", &Interpreter::aStringLength},
    {0x15, "StringExtract", "substring (string, 1-based index, count)", &Interpreter::aStringExtract},
    {0x17, "Pop", "discard the top of the stack", &Interpreter::aPop},
    {0x18, "ToInteger", "truncate to a 32-bit integer", &Interpreter::aToInteger},
    {0x1C, "GetVariable", "push the variable named by the top of the stack", &Interpreter::aGetVariable},
    {0x1D, "SetVariable", "set a variable (name, value)", &Interpreter::aSetVariable},
    {0x20, "SetTarget2", "set the target to the clip named on the stack", &Interpreter::aSetTarget2},
    {0x21, "StringAdd", "concatenate two strings", &Interpreter::aStringAdd},
    {0x22, "GetProperty", "push a numbered property of a clip", &Interpreter::aGetProperty},
    {0x23, "SetProperty", "set a numbered property of a clip", &Interpreter::aSetProperty},
    {0x24, "CloneSprite", "duplicate a clip (source, name, depth)", &Interpreter::aCloneSprite},
    {0x25, "RemoveSprite", "remove a script-made clip", &Interpreter::aRemoveSprite},
    {0x26, "Trace", "send a value to the trace log", &Interpreter::aTrace},
    {0x27, "StartDrag", "start dragging a clip", &Interpreter::aStartDrag},
    {0x28, "EndDrag", "stop dragging", &Interpreter::aEndDrag},
    {0x29, "StringLess", "string a < b", &Interpreter::aStringLess},
    {0x2A, "Throw", "throw the top of the stack", &Interpreter::aThrow},
    {0x2B, "CastOp", "object if it is an instance of the class, else null", &Interpreter::aCastOp},
    {0x2C, "ImplementsOp", "declare the interfaces a class implements", &Interpreter::aImplementsOp},
    {0x30, "RandomNumber", "random integer below the top of the stack", &Interpreter::aRandomNumber},
    {0x31, "MBStringLength", "length of a string in characters", &Interpreter::aMBStringLength},
    {0x32, "CharToAscii", "code of a string's first character", &Interpreter::aCharToAscii},
    {0x33, "AsciiToChar", "character of a code", &Interpreter::aAsciiToChar},
    {0x34, "GetTime", "milliseconds since the movie started", &Interpreter::aGetTime},
    {0x35, "MBStringExtract", "substring in characters", &Interpreter::aMBStringExtract},
    {0x36, "MBCharToAscii", "code point of a string's first character", &Interpreter::aMBCharToAscii},
    {0x37, "MBAsciiToChar", "character of a code point", &Interpreter::aMBAsciiToChar},
    {0x3A, "Delete", "delete a member (object, name)", &Interpreter::aDelete},
    {0x3B, "Delete2", "delete a variable", &Interpreter::aDelete2},
    {0x3C, "DefineLocal", "define a local variable with a value", &Interpreter::aDefineLocal},
    {0x3D, "CallFunction", "call a function by name", &Interpreter::aCallFunction},
    {0x3E, "Return", "return from the function", &Interpreter::aReturn},
    {0x3F, "Modulo", "a % b", &Interpreter::aModulo},
    {0x40, "NewObject", "construct an object of a named class", &Interpreter::aNewObject},
    {0x41, "DefineLocal2", "declare a local variable", &Interpreter::aDefineLocal2},
    {0x42, "InitArray", "make an array of stack values", &Interpreter::aInitArray},
    {0x43, "InitObject", "make an object of name/value pairs", &Interpreter::aInitObject},
    {0x44, "TypeOf", "type name of a value", &Interpreter::aTypeOf},
    {0x45, "TargetPath", "target path of a clip", &Interpreter::aTargetPath},
    {0x46, "Enumerate", "push the names of a variable's properties", &Interpreter::aEnumerate},
    {0x47, "Add2", "a + b with string concatenation", &Interpreter::aAdd2},
    {0x48, "Less2", "a < b (undefined when not comparable)", &Interpreter::aLess2},
    {0x49, "Equals2", "a == b with conversions", &Interpreter::aEquals2},
    {0x4A, "ToNumber", "convert to a number", &Interpreter::aToNumber},
    {0x4B, "ToString", "convert to a string", &Interpreter::aToString},
    {0x4C, "PushDuplicate", "duplicate the top of the stack", &Interpreter::aPushDuplicate},
    {0x4D, "StackSwap", "swap the two top values", &Interpreter::aStackSwap},
    {0x4E, "GetMember", "push object[name]", &Interpreter::aGetMember},
    {0x4F, "SetMember", "object[name] = value", &Interpreter::aSetMember},
    {0x50, "Increment", "a + 1", &Interpreter::aIncrement},
    {0x51, "Decrement", "a - 1", &Interpreter::aDecrement},
    {0x52, "CallMethod", "call object[name](args)", &Interpreter::aCallMethod},
    {0x53, "NewMethod", "construct object[name](args)", &Interpreter::aNewMethod},
    {0x54, "InstanceOf", "object instanceof class", &Interpreter::aInstanceOf},
    {0x55, "Enumerate2", "push the names of an object's properties", &Interpreter::aEnumerate2},
    {0x60, "BitAnd", "32-bit a & b", &Interpreter::aBitAnd},
    {0x61, "BitOr", "32-bit a | b", &Interpreter::aBitOr},
    {0x62, "BitXor", "32-bit a ^ b", &Interpreter::aBitXor},
    {0x63, "BitLShift", "a << b", &Interpreter::aBitLShift},
    {0x64, "BitRShift", "a >> b", &Interpreter::aBitRShift},
    {0x65, "BitURShift", "a >>> b", &Interpreter::aBitURShift},
    {0x66, "StrictEquals", "a === b", &Interpreter::aStrictEquals},
    {0x67, "Greater", "a > b", &Interpreter::aGreater},
    {0x68, "StringGreater", "string a > b", &Interpreter::aStringGreater},
    {0x69, "Extends", "make a class inherit from another", &Interpreter::aExtends},
    {0x81, "GotoFrame", "go to a frame number and stop", &Interpreter::aGotoFrame},
    {0x83, "GetURL", "open a URL or send an fscommand", &Interpreter::aGetURL},
    {0x87, "StoreRegister", "copy the top of the stack into a register", &Interpreter::aStoreRegister},
    {0x88, "ConstantPool", "set the strings that pushes refer to by number", &Interpreter::aConstantPool},
    {0x8A, "WaitForFrame", "skip actions unless a frame is loaded", &Interpreter::aWaitForFrame},
    {0x8B, "SetTarget", "set the target clip by name", &Interpreter::aSetTarget},
    {0x8C, "GotoLabel", "go to a labelled frame and stop", &Interpreter::aGotoLabel},
    {0x8D, "WaitForFrame2", "skip actions unless the frame on the stack is loaded",
     &Interpreter::aWaitForFrame2},
    {0x8E, "DefineFunction2", "define a function with registers", &Interpreter::aDefineFunction2},
    {0x8F, "Try", "run a block with catch and finally handlers", &Interpreter::aTry},
    {0x94, "With", "run a block with an object on the scope chain", &Interpreter::aWith},
    {0x96, "Push", "push literal values", &Interpreter::aPush},
    {0x99, "Jump", "jump by an offset", &Interpreter::aJump},
    {0x9A, "GetURL2", "open the URL on the stack (variables, targets, fscommand)", &Interpreter::aGetURL2},
    {0x9B, "DefineFunction", "define a function", &Interpreter::aDefineFunction},
    {0x9D, "If", "jump if the top of the stack is true", &Interpreter::aIf},
    {0x9E, "Call", "run the actions of a frame", &Interpreter::aCall},
    {0x9F, "GotoFrame2", "go to the frame on the stack and play or stop", &Interpreter::aGotoFrame2},
};

// The four bytes are taken as an integer first and copied into the float, because reading them
// through a cast pointer would break the aliasing rules of C++. The bits 0x3F800000 give 1.0.
float ActionReader::f32() {
    uint32_t b = u32();
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

// The high word comes first in the action bytes, then the low one, so this is no plain 8-byte
// read. The two u32() calls sit in separate declarators and therefore run in that order. 1.0 is
// stored as the word 0x3FF00000 followed by the word 0.
double ActionReader::f64() {
    uint64_t hi = u32(), lo = u32();
    uint64_t b = (hi << 32) | lo;
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

// Scans up to the terminating zero byte and leaves pos_ behind it, so the next read starts at the
// next operand. The zero is not part of the text: a string "ab" starting at 5 leaves pos_ at 8,
// and 8 - 5 - 1 gives a length of 2.
Str ActionReader::cstr() {
    size_t start = pos_;
    while (true) {
        // Asked before every byte, so a string without its terminator runs into this check and not
        // past the end of the action.
        need(1);
        if (data_[pos_++] == 0) break;
    }
    return Str(std::string_view(reinterpret_cast<const char*>(data_ + start), pos_ - start - 1));
}

// Text literals of SWF 5 and earlier are in the ANSI code page (Windows-1252); scripts work in UTF-8.
static Str literal(const Frame& f, ActionReader& r) {
    // Read before the version is looked at, because the reader has to move past the string in
    // either case.
    Str s = r.cstr();
    if (f.version >= 6) return s;
    std::string_view v = s.view();
    bool ascii = true;
    for (char c : v)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Plain ASCII has the same bytes in the code page and in UTF-8, so the common case needs no
    // second string.
    if (ascii) return s;
    static const char16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
                                     0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
    // Only bytes 0x80 to 0x9F go through the table, at index byte - 0x80. From 0xA0 up the code
    // page and Unicode agree. Byte 0x80 takes entry 0 and becomes U+20AC, and byte 0xE9 stays
    // U+00E9.
    std::string out;
    for (char c : v) {
        unsigned char b = static_cast<unsigned char>(c);
        out +=
            toUtf8(b >= 0x80 && b < 0xA0 ? static_cast<char32_t>(k80[b - 0x80]) : static_cast<char32_t>(b));
    }
    return Str(out);
}

// Spreads the rows of kActions over a table indexed by the action byte, which is what run()
// dispatches through. A new action needs a row there and its handler, and two rows with the same
// code would leave the later one in force.
Interpreter::Interpreter(Vm& vm) : vm_(vm) {
    for (const ActionInfo& a : kActions) table_[a.code] = a.handler;
    armCheckpoint();
}

// Reports what scripts can still reach through the interpreter: the shared operand stack and each
// frame from current outwards. A frame is found only while it is linked through current and
// caller, which is why it is linked before its code runs. A new Frame field that holds an object
// or a value needs a line here.
void Interpreter::mark(Heap& heap) {
    for (auto& v : stack) heap.mark(v);
    for (Frame* f = current; f; f = f->caller) {
        heap.mark(f->scope);
        heap.mark(f->thisv);
        heap.mark(f->superObj);
        heap.mark(f->callee);
        heap.mark(f->arguments);
        heap.mark(f->returnValue);
        // The regs pointer of a frame points into its own localRegs, so the registers are covered
        // by this loop.
        for (auto& v : f->localRegs) heap.mark(v);
    }
}

// Turning the thrown value into text can run the script's own toString, which may throw in its
// turn. Every exception is caught here so that reporting one error cannot raise another, and the
// text "[object]" takes the place of the value.
void Interpreter::reportUncaught(const Value& v) {
    std::string text;
    try {
        text = vm_.toString(v).str();
    } catch (...) {
        text = "[object]";
    }
    vm_.host().warning("Uncaught exception, " + text);
}

// Compares the work done so far with the limits: first the action count, then the time, and arms
// the next checkpoint only when both are within bounds. Too many actions end the current run with
// ScriptAbort, while too much time goes through halt(), which also sets halted_.
void Interpreter::checkpoint() {
    const Limits& lim = vm_.limits();
    if (entries_ == 0) {  // work of the player's own outside any script
        armCheckpoint();
        return;
    }
    if (actions_ > lim.actionBudget) {
        // The flag keeps the message to one while it stays set. The throw below is outside the
        // test, so each later overrun is still cut off.
        if (!abortedThisTick_) {
            vm_.host().trace("A script in this movie ran for more than " + std::to_string(lim.actionBudget) +
                             " actions in one frame; it was stopped so that the movie can go on.");
        }
        abortedThisTick_ = true;
        throw ScriptAbort{};
    }
    // The time already counted in scriptTime_ and the time since entryStart_ are added up, so
    // several short runs can exceed the limit together: 10 seconds before and 6 now are over a
    // limit of 15.
    if (scriptTime_ + (Clock::now() - entryStart_) > std::chrono::seconds(lim.timeoutSeconds))
        halt("A script in this movie ran for more than " + std::to_string(lim.timeoutSeconds) +
             " seconds in one frame; the movie's scripts were stopped.");
    armCheckpoint();
}

// Marks the scripts as halted and logs the reason the first time only, so later reasons are not
// logged. It returns normally, which suits callers that must not throw. halt() is the same with
// unwinding.
void Interpreter::stop(const std::string& why) {
    if (!halted_) vm_.host().trace(why);
    halted_ = true;
}

// Never returns to its caller: after the flag is set the exception unwinds the running script.
void Interpreter::halt(const std::string& why) {
    stop(why);
    throw ScriptAbort{};
}

// The shift by 20 turns bytes into MiB, so 67108864 reads as 64. A heap without a budget gives 0
// in the message.
void Interpreter::stopForMemory() {
    size_t mib = vm_.heap().budget() ? vm_.heap().budget()->limit() >> 20 : 0;
    stop("This movie went over its memory budget of " + std::to_string(mib) +
         " MiB; the movie's scripts were stopped.");
}

// Doubles the capacity from a least size of 64: 0 becomes 64, 64 becomes 128. The charge is made
// for the whole new size, not for the increase, and before the memory is reserved, so a refusal
// leaves the stack as it was.
void Interpreter::growStack() {
    size_t n = std::max<size_t>(64, stack.capacity() * 2);
    if (!stackCharge_.tryResize(n * sizeof(Value))) throw budget::MemoryBudget::Exceeded();
    stack.reserve(n);
}

// Counts one level of calls for as long as the object lives. The limit is tested before the count
// goes up, because a constructor that throws gets no destructor call and a count raised earlier
// would never come down. With a limit of 256 the 256th level still runs and the 257th halts.
Interpreter::Level::Level(Interpreter& in) : in_(in) {
    if (in.depth_ >= in.vm_.limits().recursionLimit)
        in.halt("A script in this movie went deeper than " + std::to_string(in.vm_.limits().recursionLimit) +
                " levels of calls; the movie's scripts were stopped.");
    ++in.depth_;
}

// Meant to be called with the size of a text before it is built, so that an oversized one never
// takes memory. Exactly kMaxText bytes are still allowed. The run ends through ScriptAbort but
// halted_ is not set, unlike in halt().
void Interpreter::checkTextSize(size_t n) {
    if (n <= kMaxText) return;
    vm_.host().trace("A script in this movie made a text of more than " + std::to_string(kMaxText) +
                     " bytes; it was stopped so that the movie can go on.");
    throw ScriptAbort{};
}

// Called by run() between actions. While a native is on the call stack nothing is collected,
// because it may hold object pointers in C++ variables that mark() does not walk.
void Interpreter::maybeCollect() {
    if (nativeDepth != 0 || !vm_.heap().sweepDue(200000)) return;
    vm_.collectGarbage();
    // Counted after the collection, so only objects that survived it weigh against the limit and
    // garbage does not.
    if (vm_.heap().liveCells() > kMaxLiveObjects) {
        vm_.host().trace("A script in this movie keeps more than " + std::to_string(kMaxLiveObjects) +
                         " objects alive; it was stopped so that the movie can go on.");
        throw ScriptAbort{};
    }
}

// Runs a whole action block as a frame of its own, with the scope chain target, then global.
// Without a clip the global object serves both as the target scope's object and as `this`. A null
// block does nothing.
void Interpreter::runBlock(Clip* target, const Code& code, uint8_t version) {
    if (!code) return;
    guarded([&] {
        Level level(*this);  // the block itself is the first level
        Frame f;
        f.bytes = code;
        f.version = version;
        f.baseClip = target;
        Object* obj = target ? vm_.objectFor(target) : vm_.global();
        f.thisv = Value(obj);
        f.scope = vm_.heap().make<Scope>(ScopeKind::Target, obj, vm_.builtins_->globalScope);
        f.localRegs.resize(4);  // every block has its own four registers
        f.regs = f.localRegs.data();
        f.regCount = 4;
        f.caller = current;
        // From here on the frame is visible to mark() and to skipActions(), which read it through
        // current. It is a local variable, so both ways out below must put the caller's frame back
        // before it goes out of scope.
        current = &f;
        size_t jt = 0;
        try {
            run(f, 0, code->size(), jt);
        } catch (...) {
            current = f.caller;
            throw;
        }
        current = f.caller;
    });
}

// Executes the actions from start to end of the frame's bytes. The bodies of try and with come
// back in here with the same frame and a narrower range, so positions are always absolute within
// the block. jumpTarget is written only when JumpOut is returned, and then holds a position
// outside the range.
Flow Interpreter::run(Frame& f, size_t start, size_t end, size_t& jumpTarget) {
    const uint8_t* data = f.bytes->data();
    end = std::min(end, f.bytes->size());
    size_t pc = start;
    while (pc < end) {
        // Both checks sit between two actions, when the operands of the next one are still on the
        // stack and thus reachable for mark(), not yet in the local variables of its handler.
        checkBudget();
        maybeCollect();
        ActionReader hdr(data, pc, end);
        uint8_t code = hdr.u8();
        // A zero byte ends the range early, and the enclosing code treats that like reaching its
        // end.
        if (code == 0) return Flow::Normal;
        // Codes from 0x80 up carry a 16-bit length and that many operand bytes, lower ones are a
        // single byte. Action 0x96 at position 10 with length 5 has its operands at 13 and the
        // next action at 18.
        size_t len = code >= 0x80 ? hdr.u16() : 0;
        size_t argStart = hdr.pos();
        // Checked before the operand reader is made, so an action cannot claim bytes beyond the
        // range being run.
        hdr.need(len);
        // The operand reader ends where the action ends, so a handler cannot read into the next
        // one. The handler steers the loop through this record: it may move next, or set flow and
        // jump.
        Op op{code, ActionReader(data, argStart, argStart + len), argStart + len, Flow::Normal, 0, end};
        // A code without a handler is passed over. Its length has been decoded already, so the
        // loop still finds the next action.
        if (Handler h = table_[code]) (this->*h)(f, op);
        // a block stops when the clip it works on was removed (by itself or by what it called)
        if (!f.isFunction && (f.clipGone || (targetClip(f) && targetClip(f)->isRemoved())))
            return Flow::Normal;
        // a function ends at its first call after its timeline left the display list
        if (op.called && f.isFunction &&
            (f.clipGone || (f.baseClip && f.baseClip->isRemoved() && !f.baseRemovedAtStart)))
            op.flow = Flow::Return;
        if (op.flow == Flow::Return) return Flow::Return;
        // A jump within the range continues here, and one to its very end finishes the loop. Any
        // other target is handed to the enclosing run: in a with body from 100 to 140, a jump to
        // 160 returns JumpOut, and aWith passes 160 on to the block around it. In the outermost
        // run such a target simply ends the code.
        if (op.flow == Flow::JumpOut) {
            if (op.jump >= start && op.jump <= end) {
                pc = op.jump;
                continue;
            }
            jumpTarget = op.jump;
            return Flow::JumpOut;
        }
        pc = op.next;
    }
    return Flow::Normal;
}

// The two operands of an arithmetic action. The player converts the deeper one first for some
// actions (Add, Multiply, Less) and the top one first for the others.
std::pair<double, double> Interpreter::popNumbers(bool deeperFirst) {
    // The pair always comes back as deeper operand, then top one, whichever is converted first.
    // The order of conversion is visible to scripts, since converting an object can run its
    // valueOf.
    Value b = pop(), a = pop();
    if (deeperFirst) {
        double x = vm_.toNumber(a);
        return {x, vm_.toNumber(b)};
    }
    // Converted in a statement of its own, because the braced list below is evaluated from left to
    // right and would convert the deeper operand first.
    double y = vm_.toNumber(b);
    return {vm_.toNumber(a), y};
}

Str Interpreter::popName() {
    Str name = vm_.toString(pop());
    chargeText(name.size());  // looking a name up reads it whole
    return name;
}

// An empty stack gives undefined and is no error, so handlers pop their operands without testing
// and carry on when the code supplied too few.
Value Interpreter::pop() {
    if (stack.empty()) return Value();
    Value v = std::move(stack.back());
    stack.pop_back();
    return v;
}

// Can be null, for a block run without a clip, so callers test the result.
Clip* Interpreter::targetClip(Frame& f) { return f.target ? f.target : f.baseClip; }

Object* Interpreter::targetObject(Frame& f) {
    Clip* c = targetClip(f);
    return c ? vm_.objectFor(c) : nullptr;
}

// ---- variables and paths ------------------------------------------------------------------

Object* Interpreter::lookupScope(Frame& f, const Str& name) {
    // Returns the object that holds the name, not its value, as aDelete2 needs it. A scope may
    // have no object, as callScript makes one when there is no clip, and is then passed over.
    for (Scope* s = f.scope; s; s = s->parent)
        if (s->object && vm_.hasProperty(s->object, name)) return s->object;
    return nullptr;
}

static bool hasPathSyntax(std::string_view s) { return s.find_first_of(":/.") != std::string_view::npos; }

// "a.b.c": tried from each scope in turn, innermost first, until the whole chain is objects
// (and, when `last` is given, the object there has that property).
Object* Interpreter::resolveDotPath(Frame& f, std::string_view path, const Str* last) {
    // Splits at each dot and keeps empty pieces: "a..b" gives "a", "" and "b". Even an empty path
    // yields one piece, so segs[0] below always exists.
    std::vector<Str> segs;
    size_t start = 0;
    while (start <= path.size()) {
        size_t cut = path.find('.', start);
        if (cut == std::string_view::npos) cut = path.size();
        segs.emplace_back(path.substr(start, cut - start));
        start = cut + 1;
    }
    size_t first = 0;
    Object* from = nullptr;
    // A path that begins with this has one starting point only: no scope is searched, and `last`
    // is not tested either, so "this.a" is returned whether or not the wanted property exists
    // there.
    if (segs[0] == std::string_view("this")) {
        from = f.thisv.asObject();
        if (!from) return nullptr;
        first = 1;
    }
    // Follows the names from index i. A step that yields no object makes o null, which ends the
    // loop, and null is then the result.
    auto walk = [&](Object* o, size_t i) -> Object* {
        for (; i < segs.size() && o; ++i)
            if (!segs[i].empty()) o = vm_.get(o, segs[i]).asObject();  // "a..b" is "a.b"
        return o;
    };
    if (from) return walk(from, first);
    // Remembers the innermost scope where the chain resolved but lacked `last`. If o exists both
    // as a local and on the timeline and only the timeline's has v, "o.v" means the timeline's. If
    // neither has it, the local o is returned.
    Object* fallback = nullptr;
    for (Scope* s = f.scope; s; s = s->parent) {
        if (!s->object) continue;
        Value v;
        if (!vm_.lookup(s->object, segs[0], Value(s->object), v, nullptr) || !v.isObject()) continue;
        Object* o = walk(v.asObject(), 1);
        if (!o) continue;
        if (!last || vm_.hasProperty(o, *last)) return o;
        if (!fallback) fallback = o;
    }
    return fallback;
}

// Turns the text of a path into an object, or null when some step names none. Paths with dots only
// go to resolveDotPath. Those with '/' or ':' are walked here one segment at a time from the
// current target or the root. With `target` set the text names a clip for SetTarget or a property
// action, and the rules for separators are looser.
Object* Interpreter::resolveObjectPath(Frame& f, std::string_view path, bool target) {
    Clip* base = targetClip(f);
    if (!base) base = f.baseClip;
    Object* obj = nullptr;
    bool slash = path.find('/') != std::string_view::npos || path.find(':') != std::string_view::npos;
    // a target names clips: "this" is no name of one there
    if (target && sameName(path, "this", vm_.caseSensitive())) return nullptr;
    // Past this line the path is either empty or has a '/' or ':' in it.
    if (!slash && !path.empty()) return resolveDotPath(f, path);
    if (path.find("//") != std::string_view::npos) return nullptr;
    // A leading '/' starts at the topmost clip of the target's tree. The path "/" alone is empty
    // after this, so the loop does not run and the root is the result.
    if (!path.empty() && path[0] == '/') {
        Clip* root = base;
        while (root && root->parent()) root = root->parent();
        if (!root) return nullptr;
        obj = vm_.objectFor(root);
        path.remove_prefix(1);
    }
    bool first = true;
    // the separator in front of the segment; a path from the root is slash syntax throughout
    char before = obj ? '/' : '\0';
    while (!path.empty()) {
        // Cuts off one segment and keeps the separators on both sides of it. "a/b:c" gives "a"
        // followed by '/', then "b" between '/' and ':', then "c" after ':'.
        size_t cut = path.find_first_of("/:");
        std::string_view seg = path.substr(0, cut);
        char sep = cut == std::string_view::npos ? '\0' : path[cut];
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
        char prev = before;
        before = sep;
        if (seg.empty()) {
            // "a//b": an empty name inside the path; a target takes runs of ':' (after a '/'
            // too) as one separator, a variable's clip one ':' after a '/' before a name
            bool slashColon = prev == '/' && sep == ':' && !path.empty() && path[0] != ':';
            // "a/:b" passes for a variable's clip, since a name follows the single ':' after the
            // '/'. "a::b" passes only as a target, where the empty piece stands between two
            // colons.
            if (!path.empty() && !slashColon && !(target && (sep == ':' || prev == ':'))) return nullptr;
            if (path.empty() && prev == '/' && sep == ':' && !target) return nullptr;
            continue;
        }
        if (seg != ".." && seg.find('.') != std::string_view::npos) {
            // dots inside slash syntax: allowed first and after ':', not after '/'
            if (prev == '/') return nullptr;
            // The first dotted segment is searched through the scopes like any dotted path. A
            // later one is read member by member from the object reached so far, so in "/a:b.c" b
            // is looked up in a.
            if (!obj) {
                obj = resolveDotPath(f, seg);
            } else {
                size_t start = 0;
                while (obj && start <= seg.size()) {
                    size_t d = seg.find('.', start);
                    if (d == std::string_view::npos) d = seg.size();
                    if (d > start)
                        obj = vm_.get(obj, Str(seg.substr(start, d - start))).asObject();  // "a..b" is "a.b"
                    start = d + 1;
                }
            }
            if (!obj) return nullptr;
            first = false;
            continue;
        }
        // Goes up by the parent that scripts see. Only a clip has one, so ".." after an object
        // that is no clip, or above the top, ends the path with null.
        if (seg == "..") {
            Clip* c = obj ? obj->clip() : base;
            Clip* p = c ? c->scriptParent() : nullptr;
            if (!p) return nullptr;
            obj = vm_.objectFor(p);
            first = false;
            continue;
        }
        Str name(seg);
        Value v;
        if (!obj) {
            Object* start = base ? vm_.objectFor(base) : nullptr;
            if (first && !slash) {
                Value found = getVariable(f, name);
                if (found.isObject()) {
                    obj = found.asObject();
                    first = false;
                    continue;
                }
            }
            if (!start) return nullptr;
            v = vm_.get(start, name);
            // A first name that gives no object in the target clip is tried as a variable, so a
            // path may begin with a local that holds a clip: "c:x" inside a function with a local
            // c. Later names are members of the object before them and get no second try.
            if (!v.isObject() && first && slash) v = getVariable(f, name);
        } else {
            v = vm_.get(obj, name);
        }
        first = false;
        if (!v.isObject()) return nullptr;
        obj = v.asObject();
    }
    // Nothing was named, as with an empty path, so the result is the current target itself.
    if (!obj) obj = base ? vm_.objectFor(base) : nullptr;
    return obj;
}

// A variable path is cut at its last ':' or '.': the clip before it, the variable after it
// ("a/..:v", "o:c.f", "a/b.v"; "a/../b" is the variable "/b" of "a/." and names nothing). A path
// without either names a clip ("/a/b").
bool Interpreter::resolvePath(Frame& f, const Str& path, Object*& obj, Str& var) {
    std::string_view p = path.view();
    size_t cut = p.find_last_of(":.");
    if (cut == std::string_view::npos) {
        obj = resolveObjectPath(f, p);
        var = Str();
        return obj != nullptr;
    }
    if (cut == 0 || cut + 1 == p.size()) return false;  // ":v" names no clip, "a:" no variable
    obj = resolveObjectPath(f, p.substr(0, cut));
    var = Str(p.substr(cut + 1));
    return obj != nullptr;
}

// Looks a name up in a fixed order: a path, this, the scopes from the innermost out, _global, and
// last the __resolve handlers. foundIn, when given, receives the object that held the variable,
// which aCallFunction uses as `this`. It stays untouched when nothing was found.
Value Interpreter::getVariable(Frame& f, const Str& name, Value* foundIn) {
    std::string_view n = name.view();
    // The name ".." consists of path characters only, but on its own it is looked up as a plain
    // name.
    if (hasPathSyntax(n) && n != "..") {
        Object* obj;
        Str var;
        size_t dot = n.rfind('.');
        if (n.find_first_of(":/") == std::string_view::npos && dot != std::string_view::npos && dot > 0) {
            // a dotted variable: the first scope where the whole path exists
            Str last(n.substr(dot + 1));
            obj = resolveDotPath(f, n.substr(0, dot), &last);
            if (!obj) return Value();
            if (foundIn) *foundIn = Value(obj);
            return vm_.get(obj, last);
        }
        if (!resolvePath(f, name, obj, var)) return Value();
        // The path named a clip and no variable, as "/a/b" does, so the clip's object is the
        // value.
        if (var.empty()) return Value(obj);
        if (foundIn) *foundIn = Value(obj);
        return vm_.get(obj, var);
    }
    bool cs = vm_.caseSensitive();
    // Only the script's spelling is folded to lower case, so the texts passed in must be lower
    // case themselves. The cast to unsigned char is needed because tolower is undefined for
    // negative values.
    auto is = [&](const char* s) {
        if (cs) return n == s;
        if (n.size() != std::strlen(s)) return false;
        for (size_t i = 0; i < n.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(n[i])) != s[i]) return false;
        return true;
    };
    if (is("this")) {
        // In such a function the real `this` is at most in a register. Asking for it by name gives
        // the timeline, until setVariable rebinds it and clears the flag.
        if (f.thisIsTimeline) return f.baseClip ? Value(vm_.objectFor(f.baseClip)) : Value();
        return f.thisv;
    }
    for (Scope* s = f.scope; s; s = s->parent) {
        if (!s->object) continue;
        Value out;
        // The search ends at the first scope that has the name, even if its value is undefined, so
        // a declared but unset local hides an outer variable.
        if (vm_.lookup(s->object, name, Value(s->object), out, nullptr)) {
            // A function found in the global scope leaves foundIn empty, so it is called with the
            // current target as `this` and not with the global object.
            if (foundIn && s->kind != ScopeKind::Global) *foundIn = Value(s->object);
            return out;
        }
    }
    // Comes after the scopes, so a variable that a script named _global wins over the built-in
    // meaning.
    if (is("_global") && f.version >= 6) return Value(vm_.global());
    // __resolve of the scope objects, innermost first
    for (Scope* s = f.scope; s; s = s->parent) {
        if (!s->object || s->kind == ScopeKind::Global) continue;
        Value out;
        if (vm_.resolveFallback(s->object, name, out)) return out;
    }
    return Value();
}

// Writes to the variable the name refers to. Assigning to this changes the frame only, a path
// writes into the object it resolves to, and a plain name goes to the innermost scope that takes
// it. A path that resolves to nothing drops the value.
void Interpreter::setVariable(Frame& f, const Str& name, const Value& v) {
    if (sameName(name.view(), "this", vm_.caseSensitive())) {
        f.thisv = v;  // scripts may rebind this for the rest of their activation
        f.thisIsTimeline = false;
        return;
    }
    if (hasPathSyntax(name.view())) {
        Object* obj;
        Str var;
        if (resolvePath(f, name, obj, var) && !var.empty()) vm_.set(obj, var, v);
        return;
    }
    for (Scope* s = f.scope; s; s = s->parent) {
        if (!s->object) continue;
        // Local and With scopes take the write only if they have the name already. A Target scope
        // takes it in any case, so assigning x in a function without a local x creates x on the
        // timeline.
        if (s->kind == ScopeKind::Target || s->kind == ScopeKind::Global ||
            vm_.hasProperty(s->object, name)) {
            // The global object is written only where the name exists there. A new name leaves the
            // loop and falls to the current target, so plain assignments do not add globals.
            if (s->kind == ScopeKind::Global && !vm_.hasProperty(s->object, name)) break;
            vm_.set(s->object, name, v);
            return;
        }
    }
    if (Object* t = targetObject(f)) vm_.set(t, name, v);
}

// ---- calls ----------------------------------------------------------------------------------

namespace {
// Raises nativeDepth for the length of a native call, exceptions included, and maybeCollect()
// holds back while it is above zero. A counter is needed, not a flag, because a native can call a
// script that calls another native.
struct NativeGuard {
    int& d;
    explicit NativeGuard(int& depth) : d(depth) { ++d; }
    ~NativeGuard() { --d; }
};
}  // namespace

// The common entry for calling any function object, native or script. superBase is the object in
// whose chain the method was found. It becomes the starting point of `super` in the callee, and
// null leaves that to callScript. What is not a function gives undefined.
Value Interpreter::call(Object* fnObj, const Value& self, const std::vector<Value>& args, Object* superBase) {
    if (entries_ == 0) {
        // a script reached from outside any run (the player reading a property with a getter)
        // runs as a run of its own, so nothing it does escapes
        Value r;
        guarded([&] { r = call(fnObj, self, args, superBase); });
        return r;
    }
    // Taken and cleared in one step, before any early return, so the mark set by construct()
    // belongs to this call alone. Calls made from the constructor's body then count as ordinary
    // ones.
    bool constructing = std::exchange(constructNext_, false);
    if (!fnObj || fnObj->kind() != ObjectKind::Function) return Value();
    Function* fn = static_cast<Function*>(fnObj);
    // Natives and scripts both count as a level, so recursion that passes through a native meets
    // the limit too.
    Level level(*this);
    if (fn->native) {
        NativeGuard ng(nativeDepth);
        Args a{args.data(), args.size()};
        // A function bound to an object keeps that as its `this`, whatever the caller passed.
        return fn->native(vm_, fn->boundThis.isUndefined() ? self : fn->boundThis, a);
    }
    if (!fn->code) return Value();
    return callScript(fn, self, args, superBase, constructing);
}

// Sets up the activation of a script function and runs its body. It finds the timeline, builds the
// scope chain, fills registers and named locals, runs the code and hands back what aReturn stored.
// Everything up to making nf current still sees the caller's frame in current.
Value Interpreter::callScript(Function* fn, const Value& self, const std::vector<Value>& args,
                              Object* superBase, bool constructing) {
    const ScriptCode& c = *fn->code;
    Heap& heap = vm_.heap();
    Frame nf;
    nf.bytes = c.bytes;
    nf.version = c.version;
    nf.thisv = self;
    nf.callee = fn;
    nf.caller = current;
    nf.pool = c.pool;
    nf.isFunction = true;
    nf.constructing = constructing;
    // the timeline the function was defined on
    Clip* defClip = nullptr;
    // The innermost Target scope in the chain the function was made with tells where it was
    // defined. A clip that is gone can make this null.
    for (Scope* s = fn->scope; s; s = s->parent)
        if (s->kind == ScopeKind::Target && s->object) {
            defClip = s->object->clip();
            break;
        }
    Scope* parentScope = fn->scope;
    if (c.version < 6) {
        // SWF 5 functions have no closures: they see the timeline of `this` (or the caller's).
        Clip* tc = vm_.clipOf(self);
        if (!tc) tc = current ? (current->target ? current->target : current->baseClip) : defClip;
        defClip = tc;
        // The scopes the function was defined in are left out here, so the locals of an enclosing
        // function are not visible to it. Without any clip the scope has no object, and the
        // lookups pass over it.
        parentScope =
            heap.make<Scope>(ScopeKind::Target, tc ? vm_.objectFor(tc) : nullptr, vm_.builtins_->globalScope);
    }
    nf.baseClip = defClip ? defClip : (current ? current->baseClip : nullptr);
    // Noted before the body runs, because run() ends a function whose timeline leaves the display
    // list during the call but lets one continue that had left before.
    nf.baseRemovedAtStart = nf.baseClip && nf.baseClip->isRemoved();
    // The activation object has no prototype. Lookups in it find just the parameters, locals,
    // arguments and super, and never the names every ordinary object inherits.
    Object* act = heap.make<Object>(nullptr);
    nf.scope = heap.make<Scope>(ScopeKind::Local, act, parentScope);

    Object* thisObj = self.asObject();
    // A plain call or a call through the scopes passes no base, so super then starts from the
    // prototype of `this`. A method call passes the object that held the method.
    if (!superBase && thisObj) superBase = thisObj->proto();
    // Builds the arguments object: the values as elements, then callee and caller, which are
    // hidden from enumeration so that a loop over it meets the elements only.
    auto makeArguments = [&]() {
        ArrayObject* a = heap.make<ArrayObject>(vm_.builtins_->arrayProto, ObjectKind::Arguments);
        for (size_t i = 0; i < args.size(); ++i) vm_.set(a, Str(std::to_string(i)), args[i]);
        vm_.define(a, "callee", Value(static_cast<Object*>(fn)), DontEnum);
        // current is still the caller's frame here. Its callee is null for a timeline block, and a
        // script then reads caller as null.
        Value callerV =
            current && current->callee ? Value(static_cast<Object*>(current->callee)) : Value::null();
        vm_.define(a, "caller", callerV, DontEnum);
        return a;
    };
    auto makeSuper = [&]() -> Object* { return heap.make<SuperObject>(self, superBase); };

    if (c.function2) {
        // At least one register, so the data pointer is valid even for a function that declares
        // none.
        nf.localRegs.resize(std::max<size_t>(c.registerCount, 1));
        nf.regs = nf.localRegs.data();
        nf.regCount = nf.localRegs.size();
        // Preloaded values fill the registers from 1 up in a fixed order: this, arguments, super,
        // root, parent, global. With only this and root requested they land in 1 and 2. The order
        // of the lines below is therefore part of the format.
        size_t r = 1;
        auto preload = [&](const Value& v) {
            // A value past the last register is dropped, but r still advances, so the numbering
            // does not depend on how many registers there are.
            if (r < nf.regCount) nf.regs[r] = v;
            ++r;
        };
        // a preload flag takes a register even when the value is suppressed
        if (c.flags & PreloadThis) preload((c.flags & SuppressThis) ? Value() : self);
        nf.thisIsTimeline = (c.flags & (PreloadThis | SuppressThis)) != 0;
        // preloading the arguments wins over suppressing them (not so for this and super)
        if (!(c.flags & SuppressArguments) || (c.flags & PreloadArguments)) nf.arguments = makeArguments();
        // The arguments object goes either into a register or into a named local, not both, so
        // code that asked for the register does not find it by name in the activation.
        if (c.flags & PreloadArguments)
            preload(nf.arguments ? Value(nf.arguments) : Value());
        else if (nf.arguments)
            vm_.define(act, "arguments", Value(nf.arguments));
        // Unlike for the arguments, suppressing wins for super: with both flags set, the register
        // is used up and holds undefined.
        if (!(c.flags & SuppressSuper)) nf.superObj = makeSuper();
        if (c.flags & PreloadSuper)
            preload(nf.superObj ? Value(nf.superObj) : Value());
        else if (nf.superObj)
            vm_.define(act, "super", Value(nf.superObj));
        Clip* base = nf.baseClip;
        if (c.flags & PreloadRoot) {
            Clip* root = base;
            while (root && root->parent()) root = root->parent();
            preload(root ? Value(vm_.objectFor(root)) : Value());
        }
        if (c.flags & PreloadParent) {
            // a timeline without parent takes no register for it
            if (Clip* p = base ? base->scriptParent() : nullptr) preload(Value(vm_.objectFor(p)));
        }
        if (c.flags & PreloadGlobal) preload(Value(vm_.global()));
        // Parameters come after the preloads, so one that is assigned the same register replaces
        // the preloaded value. Missing arguments become undefined, and surplus ones are reachable
        // only through the arguments object.
        for (size_t i = 0; i < c.params.size(); ++i) {
            Value v = i < args.size() ? args[i] : Value();
            uint8_t reg = i < c.paramRegs.size() ? c.paramRegs[i] : 0;
            // Register 0 means a named parameter. A number beyond the registers also falls back to
            // the name, so the value is not lost.
            if (reg && reg < nf.regCount)
                nf.regs[reg] = v;
            else
                vm_.define(act, c.params[i], v);
        }
    } else {
        // Each call gets four registers of its own, so a function cannot disturb those of the code
        // that called it.
        nf.localRegs.resize(4);
        nf.regs = nf.localRegs.data();
        nf.regCount = 4;
        nf.arguments = makeArguments();
        vm_.define(act, "arguments", Value(nf.arguments));
        nf.superObj = makeSuper();
        vm_.define(act, "super", Value(nf.superObj));
        for (size_t i = 0; i < c.params.size(); ++i)
            vm_.define(act, c.params[i], i < args.size() ? args[i] : Value());
    }

    // The operand stack is shared by all frames. Whatever the body leaves above this mark is cut
    // off after the run, and the result travels in returnValue instead. After a throw the cut is
    // left to aTry, which returns to its own mark.
    size_t stackBase = stack.size();
    current = &nf;
    size_t jt = 0;
    try {
        run(nf, c.start, c.end, jt);
    } catch (...) {
        current = nf.caller;
        throw;
    }
    current = nf.caller;
    if (stack.size() > stackBase) stack.resize(stackBase);
    return nf.returnValue;
}

// Does the work of `new`. Natives marked nativeConstructs make their own object. For the others an
// object with the function's prototype is made first and passed as `this`. What is not a function
// gives undefined.
Value Interpreter::construct(Object* fnObj, const std::vector<Value>& args) {
    if (!fnObj || fnObj->kind() != ObjectKind::Function) return Value();
    Function* fn = static_cast<Function*>(fnObj);
    Value protoV = vm_.get(fn, "prototype");
    Object* proto = protoV.asObject();
    if (fn->native && fn->nativeConstructs) {
        // A native takes no prototype argument, so it is handed over in this shared field for the
        // length of the call and cleared afterwards. A prototype property that is no object is
        // replaced by the plain object prototype.
        vm_.builtins_->constructProto = proto ? proto : vm_.builtins_->objectProto;
        Value r = call(fn, Value(), args);
        vm_.builtins_->constructProto = nullptr;
        // a native's new object records its constructor as a script's does (new Object(o)
        // hands back o itself, which keeps its own)
        Object* made = r.asObject();
        bool fresh = made && made->proto() == (proto ? proto : vm_.builtins_->objectProto);
        for (const Value& a : args) fresh = fresh && a.asObject() != made;
        if (fresh) vm_.define(made, "__constructor__", Value(fnObj), DontEnum);
        return r;
    }
    Object* obj = vm_.builtins_->allocate(proto);
    // super() finds the constructor to call through __constructor__, so it has to be in place
    // before the body runs. It is hidden from enumeration.
    vm_.define(obj, "__constructor__", Value(fnObj), DontEnum);
    // The version of the running code decides, or that of the movie when no script is running.
    // Code of version 7 and later gets no own constructor property on the instance.
    if (current ? current->version < 7 : vm_.swfVersion() < 7)
        vm_.define(obj, "constructor", Value(fnObj), DontEnum);
    // Set directly before the call because the next call() to run consumes it.
    constructNext_ = true;
    Value r = call(fn, Value(obj), args, proto);
    // An object returned by a native replaces the one made here. What a script constructor returns
    // is ignored, and the new object is the result.
    if (fn->native && r.isObject()) return r;
    return Value(obj);
}

// The native makes its object as `new` would, and the instance takes on what it made: the
// wrapped value of a Boolean, Number, String or Date, its own properties, an array's elements and
// length (the instance stays a plain object, so the array methods work on it generically).
Value Interpreter::constructOn(Function* fn, Object* self, const std::vector<Value>& args) {
    vm_.builtins_->constructProto = self->proto() ? self->proto() : vm_.builtins_->objectProto;
    Value r = call(fn, Value(self), args);
    vm_.builtins_->constructProto = nullptr;
    Object* made = r.asObject();
    // A native that worked on the instance itself, or made no object, leaves nothing to copy.
    if (!made || made == self) return r;
    switch (made->kind()) {
    case ObjectKind::Boolean:
    case ObjectKind::Number:
    case ObjectKind::String:
    case ObjectKind::Date: self->becomeWrapper(made->kind(), made->primitive); break;
    default: break;
    }
    made->props().forEach([&](const Property& p) {
        // Virtual properties are left out, the others are copied with their flags, so hidden ones
        // stay hidden on the instance.
        if (!p.isVirtual()) vm_.define(self, p.name, p.value, p.flags);
    });
    if (made->kind() == ObjectKind::Array)
        vm_.define(self, "length", static_cast<ArrayObject*>(made)->lengthValue, DontEnum);
    return Value(self);
}

std::vector<Value> Interpreter::popArgs() {
    double n = vm_.toNumber(pop());
    // The limit is applied while the count is still a double, since converting one that does not
    // fit into size_t is undefined. The next line cuts it to what the stack holds, so a false
    // count adds no made-up arguments.
    size_t count = n > 0 && std::isfinite(n) ? static_cast<size_t>(std::min(n, 65535.0)) : 0;
    count = std::min(count, stack.size());
    std::vector<Value> args;
    args.reserve(count);
    for (size_t i = 0; i < count; ++i) args.push_back(pop());
    return args;
}

// ---- timeline actions ----------------------------------------------------------------------

void Interpreter::aNextFrame(Frame& f, Op&) {
    if (Clip* c = targetClip(f)) c->gotoFrame(c->currentFrame() + 1, false);
}
void Interpreter::aPrevFrame(Frame& f, Op&) {
    // On the first frame, number 0, gotoFrame is not called at all, so a playing clip is not
    // stopped by this action there.
    if (Clip* c = targetClip(f))
        if (c->currentFrame() > 0) c->gotoFrame(c->currentFrame() - 1, false);
}
void Interpreter::aPlay(Frame& f, Op&) {
    if (Clip* c = targetClip(f)) c->play();
}
void Interpreter::aStop(Frame& f, Op&) {
    if (Clip* c = targetClip(f)) c->stop();
}
void Interpreter::aToggleQuality(Frame&, Op&) {}
void Interpreter::aStopSounds(Frame&, Op&) {}

void Interpreter::aGotoFrame(Frame& f, Op& op) {
    // The operand counts frames from 0 and goes to the clip as it is. Frame values taken from the
    // stack count from 1, see gotoFrameValue.
    int frame = op.args.u16();
    if (Clip* c = targetClip(f)) c->gotoFrame(frame, false);
}

void Interpreter::aGotoLabel(Frame& f, Op& op) {
    Str label = op.args.cstr();
    if (Clip* c = targetClip(f)) {
        int fr = c->frameOfLabel(label);
        // A negative result means there is no such label, and the clip is left as it was.
        if (fr >= 0) c->gotoFrame(fr, false);
    }
}

// Goes to the frame that a script value names, by number or label, optionally in another clip.
// bias is added to the frame found, and play decides whether the clip runs on from there.
void Interpreter::gotoFrameValue(Frame& f, const Value& given, bool play, int bias) {
    Clip* c = targetClip(f);
    // Anything but a number names a frame by its text: undefined and false are labels too.
    Value v = given.isNumber() || given.isString() ? given : Value(vm_.toString(given));
    Value frame = v;
    if (v.isString()) {
        std::string_view s = v.asString().view();
        // The last colon separates a clip path from the frame: "/a/b:5" means frame 5 of /a/b. If
        // the path names no clip, c becomes null and nothing happens, without falling back to the
        // current target.
        size_t colon = s.rfind(':');
        if (colon != std::string_view::npos) {
            Object* o = resolveObjectPath(f, s.substr(0, colon));
            c = o ? o->clip() : nullptr;
            frame = Value(Str(s.substr(colon + 1)));
        }
    }
    if (!c) return;
    // Text counts as a number only if all of it reads as one, otherwise the NaN sends it to the
    // label lookup: "12" is frame 12, "intro" a label.
    double n = frame.isString() ? vm_.toNumberStrict(frame.asString()) : vm_.toNumber(frame);
    if (frame.isString() && std::isnan(n)) {
        int fr = c->frameOfLabel(frame.asString());
        // Frames found by label count from 0 already, so no 1 is taken off here as is done for
        // numbers below.
        if (fr >= 0) c->gotoFrame(fr + bias, play);
        return;
    }
    // frame numbers wrap as 32-bit values; frame 0, negative, fractional frames and NaN go
    // nowhere, and the clip keeps playing or not as it did
    if (!(n >= 1) || n != std::floor(n)) return;
    // 4294967298 wraps to 2 and goes to frame index 1, while 4294967296 wraps to 0 and goes
    // nowhere. The sum with bias is made in double and then clamped, since the largest numbers do
    // not fit into an int.
    uint32_t number = toUint32(n);
    if (number == 0) return;
    c->gotoFrame(clampToInt(static_cast<double>(number) - 1 + bias), play);
}

void Interpreter::aGotoFrame2(Frame& f, Op& op) {
    uint8_t flags = op.args.u8();
    // The bias is present in the action bytes only when this flag is set. The frame itself comes
    // from the stack.
    int bias = (flags & 2) ? op.args.u16() : 0;
    Value v = pop();
    gotoFrameValue(f, v, (flags & 1) != 0, bias);
}

// Moves op.next over the given number of actions, decoding their headers as run() does. The count
// is in actions, not bytes: skipping a one-byte action and a Push with 5 operand bytes moves 1 + 8
// = 9 bytes. It relies on current being the frame that executes op.
void Interpreter::skipActions(Op& op, int count) {
    const uint8_t* data = current->bytes->data();
    size_t pc = op.next;
    for (int i = 0; i < count && pc < op.blockEnd; ++i) {
        ActionReader r(data, pc, op.blockEnd);
        uint8_t code = r.u8();
        size_t len = code >= 0x80 ? r.u16() : 0;
        pc = r.pos() + len;
    }
    // The last length is not checked above and may reach past the block, so the result is cut to
    // its end.
    op.next = std::min(pc, op.blockEnd);
}

void Interpreter::aWaitForFrame(Frame& f, Op& op) {
    int frame = op.args.u16();
    int skip = op.args.u8();
    Clip* c = targetClip(f);
    if (!c) return;
    if (!frameLoaded(c, frame)) skipActions(op, skip);
}

// Frames of a fully loaded timeline count as loaded up to the format's limit of 16000.
bool Interpreter::frameLoaded(const Clip* c, double frame) const {
    // frame counts from 0. With 10 of 20 frames loaded, frame 9 is there and 10 is not. With 10 of
    // 10, frame 500 passes too.
    if (frame < c->framesLoaded()) return true;
    return c->framesLoaded() >= c->totalFrames() && frame <= 16000;
}

void Interpreter::aWaitForFrame2(Frame& f, Op& op) {
    int skip = op.args.u8();
    Value v = pop();
    if (v.isObject()) v = Value(vm_.toString(v));  // an object gives its text, as for GotoFrame2
    Clip* c = targetClip(f);
    if (!c) return;
    // A whole number is a frame, wrapping as a 32-bit one; anything else would be a label, and
    // a timeline that has loaded the frame of that label or has no such label waits for nothing.
    if (v.isNumber()) {
        double n = v.asNumber();
        // The script's number counts from 1 and frameLoaded from 0, so 5 asks for index 4.
        // Fractions and non-finite numbers skip nothing.
        if (std::isfinite(n) && n == std::floor(n) && !frameLoaded(c, toInt32(n - 1))) skipActions(op, skip);
        return;
    }
    // Text is taken as a label even if it consists of digits, unlike in gotoFrameValue.
    int labelled = c->frameOfLabel(vm_.toString(v));
    if (labelled >= 0 && !frameLoaded(c, labelled)) skipActions(op, skip);
}

// Points the frame at another clip and rebuilds its scope chain, so that both the timeline actions
// and the variable lookups follow. The scopes inside the Target scope are collected first,
// innermost first, because they have to be put back on top of the new one.
void Interpreter::setTargetByName(Frame& f, const Str& name) {
    // The scope chain's timeline follows the target.
    Scope* s = f.scope;
    std::vector<Scope*> above;
    while (s && s->kind != ScopeKind::Target) {
        above.push_back(s);
        s = s->parent;
    }
    f.targetLost = false;
    // An empty name ends the targeting: a null target means baseClip again.
    if (name.empty()) {
        f.target = nullptr;
    } else {
        Object* o = resolveObjectPath(f, name.view(), true);
        f.target = o ? o->clip() : nullptr;
        // Recorded before the root is put in as a substitute. Timeline actions then work on the
        // root, while propertyTarget gives nothing for the empty path.
        f.targetLost = !f.target;
        if (!f.target) {
            // tellTarget on something that is not a clip: the root of the timeline
            Clip* root = f.baseClip;
            while (root && root->parent()) root = root->parent();
            f.target = root;
        }
    }
    // Without a Target scope in the chain only the frame's target changes.
    if (!s) return;
    Clip* t = f.target ? f.target : f.baseClip;
    // New scopes are made and the old ones left unchanged, because functions defined earlier still
    // hold them as their chain. The objects are shared, so locals keep their values. Going
    // backwards restores the order: With, Local, old Target becomes With, Local, new Target.
    Scope* ns = vm_.heap().make<Scope>(ScopeKind::Target, t ? vm_.objectFor(t) : s->object, s->parent);
    for (auto it = above.rbegin(); it != above.rend(); ++it)
        ns = vm_.heap().make<Scope>((*it)->kind, (*it)->object, ns);
    f.scope = ns;
}

void Interpreter::aSetTarget(Frame& f, Op& op) { setTargetByName(f, op.args.cstr()); }

void Interpreter::aSetTarget2(Frame& f, Op&) {
    Value v = pop();
    if (Clip* c = vm_.clipOf(v)) {
        // A clip value goes the same way as a name, by its path, so the rules for lost targets and
        // scopes are in one place.
        setTargetByName(f, vm_.targetPath(c));
        return;
    }
    setTargetByName(f, vm_.toString(v));
}

// Runs the actions of another frame at once, without moving the playhead. The operand is read much
// as in gotoFrameValue: an optional clip path before the last colon, then a number counted from 1
// or a label.
void Interpreter::aCall(Frame& f, Op&) {
    Value v = pop();
    if (v.isObject()) v = Value(vm_.toString(v));
    Clip* c = targetClip(f);
    Value frame = v;
    if (v.isString()) {
        std::string_view s = v.asString().view();
        size_t colon = s.rfind(':');
        if (colon != std::string_view::npos) {
            Object* o = resolveObjectPath(f, s.substr(0, colon));
            c = o ? o->clip() : nullptr;
            frame = Value(Str(s.substr(colon + 1)));
        }
    }
    if (!c) return;
    int fr;
    double n = frame.isString() ? vm_.toNumberStrict(frame.asString()) : vm_.toNumber(frame);
    if (frame.isString() && std::isnan(n))
        fr = c->frameOfLabel(frame.asString());
    else
        fr = std::isfinite(n) ? clampToInt(n - 1) : -1;
    // A missing label gives a negative number, so both that and a frame past the end do nothing.
    if (fr < 0 || fr >= c->totalFrames()) return;
    // Each block of the frame gets a fresh activation with the called clip as `this` and target,
    // its version and its own registers. A Return in one block ends that block only, and the next
    // one still runs. The operand stack is the caller's.
    for (const Code& code : c->frameActions(fr)) {
        Frame nf;
        nf.bytes = code;
        nf.version = c->swfVersion();
        nf.baseClip = c;
        Object* obj = vm_.objectFor(c);
        nf.thisv = Value(obj);
        nf.scope = vm_.heap().make<Scope>(ScopeKind::Target, obj, vm_.builtins_->globalScope);
        nf.localRegs.resize(4);
        nf.regs = nf.localRegs.data();
        nf.regCount = 4;
        nf.caller = current;
        // Counted like a function call, so a frame that calls itself ends at the recursion limit.
        Level level(*this);
        current = &nf;
        size_t jt;
        try {
            run(nf, 0, code->size(), jt);
        } catch (...) {
            current = nf.caller;
            throw;
        }
        current = nf.caller;
    }
}

// ---- arithmetic and comparison --------------------------------------------------------------

void Interpreter::aAdd(Frame&, Op&) {
    auto [a, b] = popNumbers();
    push(Value(a + b));
}
void Interpreter::aSubtract(Frame&, Op&) {
    auto [a, b] = popNumbers(false);
    push(Value(a - b));
}
void Interpreter::aMultiply(Frame&, Op&) {
    auto [a, b] = popNumbers();
    push(Value(a * b));
}
void Interpreter::aDivide(Frame& f, Op&) {
    auto [a, b] = popNumbers(false);
    // From version 5 on the division follows IEEE rules: 1 / 0 is Infinity and 0 / 0 is NaN.
    if (b == 0 && f.version < 5) {
        push(Value("#ERROR#"));
        return;
    }
    push(Value(a / b));
}
void Interpreter::aModulo(Frame&, Op&) {
    // The divisor is on top and is converted first. fmod takes the sign of the dividend, so -7 % 3
    // is -1, and a divisor of 0 gives NaN.
    double b = vm_.toNumber(pop()), a = vm_.toNumber(pop());
    push(Value(std::fmod(a, b)));
}
void Interpreter::aEquals(Frame&, Op&) {
    auto [a, b] = popNumbers(false);
    push(Value(a == b));
}
void Interpreter::aLess(Frame&, Op&) {
    auto [a, b] = popNumbers();
    push(Value(a < b));
}
void Interpreter::aAnd(Frame&, Op&) {
    // Both operands are popped before the test, so the short circuit below can skip the conversion
    // of the second but never leaves it on the stack.
    Value b = pop(), a = pop();
    push(Value(vm_.toBoolean(a) && vm_.toBoolean(b)));
}
void Interpreter::aOr(Frame&, Op&) {
    Value b = pop(), a = pop();
    push(Value(vm_.toBoolean(a) || vm_.toBoolean(b)));
}
void Interpreter::aNot(Frame&, Op&) { push(Value(!vm_.toBoolean(pop()))); }
void Interpreter::aStringEquals(Frame&, Op&) {
    // The top operand is popped and converted before the deeper one is popped. The comparison
    // itself needs a before b, so the names matter more than the order of the line.
    Str b = vm_.toString(pop()), a = vm_.toString(pop());
    chargeText(a.size() + b.size());
    push(Value(a == b));
}
void Interpreter::aStringLess(Frame&, Op&) {
    Str b = vm_.toString(pop()), a = vm_.toString(pop());
    chargeText(a.size() + b.size());
    push(Value(textLess(a.view(), b.view())));
}
void Interpreter::aStringGreater(Frame&, Op&) {
    Str b = vm_.toString(pop()), a = vm_.toString(pop());
    chargeText(a.size() + b.size());
    // Greater is less with the operands exchanged, so equal texts give false here as well.
    push(Value(textLess(b.view(), a.view())));
}
void Interpreter::aStringAdd(Frame&, Op&) {
    Str b = vm_.toString(pop()), a = vm_.toString(pop());
    // The size is tested and charged before the buffer is reserved, so a loop that keeps doubling
    // a text is stopped without the memory being taken.
    checkTextSize(a.size() + b.size());
    chargeText(a.size() + b.size());
    std::string s;
    s.reserve(a.size() + b.size());
    s += a.view();
    s += b.view();
    push(Value(Str(s)));
}
void Interpreter::aStringLength(Frame& f, Op& op) {
    if (f.version >= 6) {
        aMBStringLength(f, op);
        return;
    }
    // Up to version 5 the length is in bytes, from 6 on in UTF-16 units: an e with an acute
    // accent, two bytes in UTF-8, counts 2 here and 1 there.
    push(Value(static_cast<double>(vm_.toString(pop()).size())));
}
void Interpreter::aMBStringLength(Frame&, Op&) {
    push(Value(static_cast<double>(vm_.unitsOf(vm_.toString(pop())).size())));
}

static Str substrUnits(const std::u16string& s, double index, double count) {
    // 1-based index; a non-positive index counts as 1, a negative count means "to the end"
    if (std::isnan(index) || index < 1) index = 1;
    // The bound keeps an infinite or huge index within what size_t can hold. For "hello" with
    // index 2 and count 3 the start is 1 and the result "ell".
    size_t start = static_cast<size_t>(std::min(index - 1, 1e9));
    if (start >= s.size()) return Str();
    size_t n = s.size() - start;
    // NaN and negative counts leave n at the whole rest of the text, and a count beyond it is cut
    // to the rest.
    if (!std::isnan(count) && count >= 0) n = std::min(n, static_cast<size_t>(std::min(count, 1e9)));
    return Str(toUtf8(s.substr(start, n)));
}

void Interpreter::aStringExtract(Frame& f, Op& op) {
    if (f.version >= 6) {
        aMBStringExtract(f, op);
        return;
    }
    // The operands lie as text, index, count, with the count on top. The limits are those of
    // substrUnits, applied to bytes instead of UTF-16 units.
    double count = vm_.toNumber(pop()), index = vm_.toNumber(pop());
    Str s = vm_.toString(pop());
    std::string_view v = s.view();
    if (std::isnan(index) || index < 1) index = 1;
    size_t start = static_cast<size_t>(std::min(index - 1, 1e9));
    if (start >= v.size()) {
        push(Value(Str()));
        return;
    }
    size_t n = v.size() - start;
    if (!std::isnan(count) && count >= 0) n = std::min(n, static_cast<size_t>(std::min(count, 1e9)));
    chargeText(n);
    push(Value(Str(v.substr(start, n))));
}
void Interpreter::aMBStringExtract(Frame&, Op&) {
    double count = vm_.toNumber(pop()), index = vm_.toNumber(pop());
    Str s = vm_.toString(pop());
    push(Value(substrUnits(vm_.unitsOf(s), index, count)));
}
void Interpreter::aCharToAscii(Frame& f, Op& op) {
    if (f.version >= 6) {
        aMBCharToAscii(f, op);
        return;
    }
    Str s = vm_.toString(pop());
    push(Value(s.empty() ? 0.0 : static_cast<double>(static_cast<unsigned char>(s.view()[0]))));
}
void Interpreter::aMBCharToAscii(Frame&, Op&) {
    // the first unit comes from the first character, at most 4 bytes
    std::u16string u = toUtf16(vm_.toString(pop()).view().substr(0, 4));
    // The result is one UTF-16 unit, so a character beyond U+FFFF gives its first surrogate:
    // U+1F600 gives 55357. Empty text gives 0.
    push(Value(u.empty() ? 0.0 : static_cast<double>(u[0])));
}
void Interpreter::aAsciiToChar(Frame& f, Op& op) {
    if (f.version >= 6) {
        aMBAsciiToChar(f, op);
        return;
    }
    // Only the low 8 bits count: 321 is 256 + 65 and gives "A". Code 0, and so 256 as well, gives
    // an empty text and not a zero character.
    uint32_t c = toUint32(vm_.toNumber(pop())) & 0xFF;
    if (c == 0) {
        push(Value(Str()));
        return;
    }
    push(Value(Str(toUtf8(static_cast<char32_t>(c)))));
}
void Interpreter::aMBAsciiToChar(Frame&, Op&) {
    // The same rule with 16 bits: 65601 is 65536 + 65 and gives "A".
    uint32_t c = toUint32(vm_.toNumber(pop())) & 0xFFFF;
    if (c == 0) {
        push(Value(Str()));
        return;
    }
    push(Value(Str(toUtf8(static_cast<char32_t>(c)))));
}

// Goes through a 32-bit conversion, so the value wraps as well as losing its fraction: 4294967297
// becomes 1, -1.5 becomes -1.
void Interpreter::aToInteger(Frame&, Op&) { push(Value(static_cast<double>(toInt32(vm_.toNumber(pop()))))); }
void Interpreter::aToNumber(Frame&, Op&) { push(Value(vm_.toNumber(pop()))); }
void Interpreter::aToString(Frame&, Op&) { push(Value(vm_.toString(pop()))); }

void Interpreter::aAdd2(Frame& f, Op&) {
    // ECMA-262 11.6.1: from SWF 6 a Date converts with the String hint, any other object (and
    // a Date of SWF 5) with Number's
    bool dateHint = f.version >= 6;
    auto primitive = [this, dateHint](const Value& v) {
        Object* o = v.asObject();
        return vm_.toPrimitive(v, dateHint && o && o->kind() == ObjectKind::Date);
    };
    // Both operands are made primitive before the choice between text and number, the top one
    // first. 1 and "2" give "12", 1 and 2 give 3.
    Value b = primitive(pop()), a = primitive(pop());
    if (a.isString() || b.isString()) {  // objects that stay objects add as NaN
        Str x = vm_.toString(a), y = vm_.toString(b);
        checkTextSize(x.size() + y.size());
        chargeText(x.size() + y.size());
        std::string s;
        s.reserve(x.size() + y.size());
        s += x.view();
        s += y.view();
        push(Value(Str(s)));
    } else {
        push(Value(vm_.toNumber(a) + vm_.toNumber(b)));
    }
}

void Interpreter::aLess2(Frame&, Op&) {
    Value b = pop(), a = pop();
    chargeTexts(a, b);
    // The result is pushed as it comes, not forced to a boolean, because it can be undefined when
    // the operands do not compare.
    push(vm_.lessThan(a, b));
}
void Interpreter::aGreater(Frame&, Op&) {
    Value b = pop(), a = pop();
    chargeTexts(a, b);
    // a > b is computed as b < a, with the same undefined result for operands that do not compare.
    push(vm_.lessThan(b, a));
}
void Interpreter::aEquals2(Frame&, Op&) {
    Value b = pop(), a = pop();
    chargeTexts(a, b);
    push(Value(vm_.looseEquals(a, b)));
}
void Interpreter::aStrictEquals(Frame&, Op&) {
    Value b = pop(), a = pop();
    chargeTexts(a, b);
    // as for ==, two NaN numbers are the same here
    bool nans = a.isNumber() && b.isNumber() && std::isnan(a.asNumber()) && std::isnan(b.asNumber());
    push(Value(nans || vm_.strictEquals(a, b)));
}
void Interpreter::aIncrement(Frame&, Op&) { push(Value(vm_.toNumber(pop()) + 1)); }
void Interpreter::aDecrement(Frame&, Op&) { push(Value(vm_.toNumber(pop()) - 1)); }

void Interpreter::aBitAnd(Frame&, Op&) {
    int32_t b = toInt32(vm_.toNumber(pop())), a = toInt32(vm_.toNumber(pop()));
    push(Value(static_cast<double>(a & b)));
}
void Interpreter::aBitOr(Frame&, Op&) {
    int32_t b = toInt32(vm_.toNumber(pop())), a = toInt32(vm_.toNumber(pop()));
    push(Value(static_cast<double>(a | b)));
}
void Interpreter::aBitXor(Frame&, Op&) {
    int32_t b = toInt32(vm_.toNumber(pop())), a = toInt32(vm_.toNumber(pop()));
    push(Value(static_cast<double>(a ^ b)));
}
void Interpreter::aBitLShift(Frame&, Op&) {
    // Only the low 5 bits of the count are used, so a shift by 33 is one by 1, and C++'s undefined
    // shifts by 32 or more cannot occur.
    uint32_t b = toUint32(vm_.toNumber(pop())) & 31;
    int32_t a = toInt32(vm_.toNumber(pop()));
    // Shifted as unsigned, since shifting a negative signed number to the left is not defined in
    // every C++ standard, then read as signed again: -1 << 1 is -2.
    push(Value(static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(a) << b))));
}
void Interpreter::aBitRShift(Frame&, Op&) {
    uint32_t b = toUint32(vm_.toNumber(pop())) & 31;
    int32_t a = toInt32(vm_.toNumber(pop()));
    // A signed shift keeps the sign, so -8 >> 1 is -4. The unsigned form in aBitURShift gives
    // 2147483644 for the same operands.
    push(Value(static_cast<double>(a >> b)));
}
void Interpreter::aBitURShift(Frame&, Op&) {
    uint32_t b = toUint32(vm_.toNumber(pop())) & 31;
    uint32_t a = toUint32(vm_.toNumber(pop()));
    push(Value(static_cast<double>(a >> b)));
}

// ---- stack and registers -----------------------------------------------------------------------

void Interpreter::aPop(Frame&, Op&) { pop(); }
void Interpreter::aPushDuplicate(Frame&, Op&) {
    // Copied before the push, because growing the stack would move the value a reference points
    // to. An empty stack gives a single undefined.
    Value v = stack.empty() ? Value() : stack.back();
    push(v);
}
void Interpreter::aStackSwap(Frame&, Op&) {
    // With one value x on the stack the missing one reads as undefined and the stack becomes x,
    // undefined.
    Value a = pop(), b = pop();
    push(a);
    push(b);
}

// One action can push many literals, each a type byte followed by its data, until the operand
// bytes run out. They are pushed in the order they are stored, so the last ends on top.
void Interpreter::aPush(Frame& f, Op& op) {
    chargeText(op.next - op.args.pos());
    while (!op.args.atEnd()) {
        uint8_t type = op.args.u8();
        switch (type) {
        case 0: push(Value(literal(f, op.args))); break;
        case 1: push(Value(static_cast<double>(op.args.f32()))); break;
        case 2: push(Value::null()); break;
        case 3: push(Value()); break;
        case 4: {
            uint8_t r = op.args.u8();
            // A register the frame does not have reads as undefined, as does a pool index past the
            // end below.
            push(r < f.regCount ? f.regs[r] : Value());
            break;
        }
        case 5: push(Value(op.args.u8() != 0)); break;
        case 6: push(Value(op.args.f64())); break;
        // The cast to int32_t gives the sign back: 0xFFFFFFFF is pushed as -1.
        case 7: push(Value(static_cast<double>(static_cast<int32_t>(op.args.u32())))); break;
        case 8:
        // Types 8 and 9 differ only in the width of the index, one byte or two.
        case 9: {
            size_t i = type == 8 ? op.args.u8() : op.args.u16();
            if (f.pool && i < f.pool->size())
                push(Value((*f.pool)[i]));
            else
                push(Value());
            break;
        }
        // The size of an unknown type's data is unknown too, so the literals after it could not be
        // found.
        default: throw BadCode{};
        }
    }
}

// The value stays on the stack, so a script can store it and go on using it. A register out of
// range is ignored.
void Interpreter::aStoreRegister(Frame& f, Op& op) {
    uint8_t r = op.args.u8();
    if (r < f.regCount) f.regs[r] = stack.empty() ? Value() : stack.back();
}

// Builds a new pool and replaces the frame's pointer, never changing the old one, because
// functions already defined share it and refer to its strings by number.
void Interpreter::aConstantPool(Frame& f, Op& op) {
    auto pool = std::make_shared<std::vector<Str>>();
    chargeText(op.next - op.args.pos());
    uint16_t n = op.args.u16();
    pool->reserve(n);
    chargeElements(n);
    for (uint16_t i = 0; i < n; ++i) pool->push_back(literal(f, op.args));
    f.pool = pool;
}

// ---- control flow ----------------------------------------------------------------------------

void Interpreter::aJump(Frame&, Op& op) {
    // The offset is signed and counts from the action after this one: with next at 20, -20 leads
    // to 0. A target before the start of the block turns into a very large size_t, which run()
    // sees as outside its range.
    int16_t off = static_cast<int16_t>(op.args.u16());
    op.flow = Flow::JumpOut;
    op.jump = static_cast<size_t>(static_cast<int64_t>(op.next) + off);
}

void Interpreter::aIf(Frame&, Op& op) {
    int16_t off = static_cast<int16_t>(op.args.u16());
    // The condition is popped whether or not the jump is taken, and without a jump the loop goes
    // on at op.next.
    if (vm_.toBoolean(pop())) {
        op.flow = Flow::JumpOut;
        op.jump = static_cast<size_t>(static_cast<int64_t>(op.next) + off);
    }
}

void Interpreter::aReturn(Frame& f, Op& op) {
    // Kept in the frame and not on the stack, since callScript cuts the stack back after the body.
    f.returnValue = pop();
    op.flow = Flow::Return;
}

void Interpreter::aThrow(Frame&, Op&) { throw ScriptThrow{pop()}; }

// Runs the three bodies that follow the action as nested runs of the same frame. With next at 100
// and sizes 30, 20 and 10, try is 100 to 130, catch 130 to 150, finally 150 to 160, and execution
// goes on at 160. Flag 1 stands for a catch body, 2 for a finally body, 4 for a catch variable in
// a register.
void Interpreter::aTry(Frame& f, Op& op) {
    uint8_t flags = op.args.u8();
    size_t trySize = op.args.u16(), catchSize = op.args.u16(), finallySize = op.args.u16();
    bool inRegister = (flags & 4) != 0;
    Str catchName;
    uint8_t catchReg = 0;
    if (inRegister)
        catchReg = op.args.u8();
    else
        catchName = op.args.cstr();
    size_t tryStart = op.next, catchStart = tryStart + trySize, finallyStart = catchStart + catchSize,
           after = finallyStart + finallySize;
    size_t limit = f.bytes->size();
    // The bodies are checked against the whole block of bytes before any of them runs.
    if (after > limit) throw BadCode{};
    Flow fl = Flow::Normal;
    size_t jt = 0;
    bool pending = false;
    Value pendingValue;
    size_t depthStack = stack.size();
    // Only values thrown by scripts are caught. ScriptAbort and BadCode pass straight through, and
    // then neither the catch nor the finally body runs.
    try {
        fl = run(f, tryStart, catchStart, jt);
    } catch (ScriptThrow& t) {
        // The throw may have left half an expression on the stack, so it goes back to the depth at
        // which the try began.
        if (stack.size() > depthStack) stack.resize(depthStack);
        if (flags & 1) {
            if (inRegister) {
                if (catchReg < f.regCount) f.regs[catchReg] = t.value;
            } else if (f.isFunction) {
                // In a function the catch variable belongs to the activation, found below any With
                // scopes. Outside one it is set like an ordinary variable.
                Scope* s = f.scope;
                while (s && s->kind == ScopeKind::With) s = s->parent;
                if (s && s->object) vm_.set(s->object, catchName, t.value);
            } else {
                setVariable(f, catchName, t.value);
            }
            try {
                fl = run(f, catchStart, finallyStart, jt);
            } catch (ScriptThrow& t2) {
                // A throw from the catch body is held back until the finally body has run.
                pending = true;
                pendingValue = t2.value;
            }
        } else {
            pending = true;
            pendingValue = t.value;
        }
    }
    if (flags & 2) {
        size_t jt2 = 0;
        // A return in the try or catch body has already stored its value. It is kept over the
        // finally body and put back if that ends normally.
        Value savedReturn = f.returnValue;
        Flow ff = run(f, finallyStart, after, jt2);
        // A finally body that leaves by its own return or jump replaces the earlier outcome and
        // cancels a waiting throw.
        if (ff != Flow::Normal) {
            fl = ff;
            jt = jt2;
            pending = false;
        } else {
            f.returnValue = savedReturn;
        }
    }
    // Thrown again only now, so an enclosing try sees it after this finally is done.
    if (pending) throw ScriptThrow{pendingValue};
    op.next = after;
    if (fl == Flow::Return)
        op.flow = Flow::Return;
    else if (fl == Flow::JumpOut) {
        // The target lies outside the body that jumped and is passed on for the enclosing run to
        // judge. A jump from the try body to the first action after the whole construct arrives
        // here once the finally body has run.
        op.flow = Flow::JumpOut;
        op.jump = jt;
    }
}

void Interpreter::aWith(Frame& f, Op& op) {
    size_t size = op.args.u16();
    Value v = pop();
    size_t start = op.next, end = start + size;
    // Set before the object is looked at, so that the early return below continues after the body.
    op.next = end;
    Object* o = vm_.coerceToObject(v);
    if (!o) return;  // the body is skipped
    // The chain is put back on both ways out. Without the catch, a throw handled by a try outside
    // the body would go on with the object still in scope.
    Scope* saved = f.scope;
    f.scope = vm_.heap().make<Scope>(ScopeKind::With, o, f.scope);
    size_t jt = 0;
    Flow fl;
    try {
        fl = run(f, start, end, jt);
    } catch (...) {
        f.scope = saved;
        throw;
    }
    f.scope = saved;
    if (fl == Flow::Return)
        op.flow = Flow::Return;
    else if (fl == Flow::JumpOut) {
        op.flow = Flow::JumpOut;
        op.jump = jt;
    }
}

// ---- variables ----------------------------------------------------------------------------

void Interpreter::aGetVariable(Frame& f, Op&) {
    Str name = popName();
    push(getVariable(f, name));
}

void Interpreter::aSetVariable(Frame& f, Op&) {
    Value v = pop();
    Str name = popName();
    setVariable(f, name, v);
}

void Interpreter::aDefineLocal(Frame& f, Op&) {
    Value v = pop();
    Str name = popName();
    // a path names a variable elsewhere, except in a function, where the text is the local's name
    if (!f.isFunction && hasPathSyntax(name.view())) {
        setVariable(f, name, v);
        return;
    }
    // The local belongs to the activation, not to the object of a with around it. It is written
    // there directly, so an outer variable of the same name is not touched, which setVariable
    // could do.
    if (f.isFunction) {
        Scope* s = f.scope;
        while (s && s->kind == ScopeKind::With) s = s->parent;
        if (s && s->object) {
            vm_.set(s->object, name, v);
            return;
        }
    }
    setVariable(f, name, v);
}

void Interpreter::aDefineLocal2(Frame& f, Op&) {
    Str name = popName();
    if (!f.isFunction && hasPathSyntax(name.view())) {
        Object* obj;
        Str var;
        // A declaration only creates: a property that is there keeps its value. For a path the
        // object's own properties alone are looked at, not inherited ones.
        if (resolvePath(f, name, obj, var) && !var.empty() && !obj->props().find(var, vm_.caseSensitive()))
            vm_.set(obj, var, Value());
        return;
    }
    Scope* s = f.scope;
    while (s && s->kind == ScopeKind::With) s = s->parent;
    if (!s || !s->object) return;
    // Declaring a variable a second time does not reset it to undefined.
    if (!vm_.hasProperty(s->object, name)) vm_.set(s->object, name, Value());
}

void Interpreter::aDelete(Frame&, Op&) {
    Str name = popName();
    Value objV = pop();
    Object* o = objV.asObject();
    push(Value(o ? vm_.deleteProperty(o, name) : false));
}

void Interpreter::aDelete2(Frame& f, Op&) {
    Str name = popName();
    if (hasPathSyntax(name.view())) {
        Object* obj;
        Str var;
        if (!resolvePath(f, name, obj, var)) {
            // the player says so when the path ends at a text, number or boolean
            std::string_view n = name.view();
            size_t cut = n.find_last_of(".:");
            if (cut != std::string_view::npos && cut > 0) {
                // The value is read only to choose whether to log the message. The result of the
                // action is false either way.
                Value t = getVariable(f, Str(n.substr(0, cut)));
                if (t.isString() || t.isNumber() || t.isBool())
                    vm_.host().trace(
                        "Parameters of primitive types are no longer coerced into the required type - "
                        "Object.");
            }
            push(Value(false));
            return;
        }
        // A path that names a clip and no variable cannot be deleted this way and gives false.
        push(Value(!var.empty() && vm_.deleteProperty(obj, var)));
        return;
    }
    // Only the innermost scope that has the name is affected, so an outer variable of the same
    // name becomes visible again.
    Object* o = lookupScope(f, name);
    push(Value(o ? vm_.deleteProperty(o, name) : false));
}

void Interpreter::aGetMember(Frame&, Op&) {
    Str name = popName();
    Value base = pop();
    push(vm_.getMember(base, name));
}

void Interpreter::aSetMember(Frame&, Op&) {
    Value v = pop();
    Str name = popName();
    Value base = pop();
    // Writing a member of something that is no object is ignored, but all three operands have left
    // the stack by then.
    if (Object* o = base.asObject()) vm_.set(o, name, v);
}

void Interpreter::aTypeOf(Frame&, Op&) { push(Value(vm_.typeOf(pop()))); }

void Interpreter::aTargetPath(Frame&, Op&) {
    Value v = pop();
    Clip* c = vm_.clipOf(v);
    push(c ? Value(vm_.targetPath(c)) : Value());
}

// Leaves the names for a loop to pop one at a time. The undefined pushed first lies at the bottom
// and marks the end. The names go on in reverse, so the first comes off first: keys x and y give
// undefined, y, x. A value that is no object gives the end mark alone.
void Interpreter::enumerateInto(const Value& v) {
    push(Value());
    Object* o = v.asObject();
    if (!o) return;
    std::vector<Str> keys = vm_.enumerableKeys(o);
    chargeElements(keys.size());
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) push(Value(*it));
}

void Interpreter::aEnumerate(Frame& f, Op&) {
    Str name = popName();
    enumerateInto(getVariable(f, name));
}

void Interpreter::aEnumerate2(Frame&, Op&) { enumerateInto(pop()); }

void Interpreter::aInitArray(Frame&, Op&) {
    // popArgs hands out the top value first, so the top of the stack becomes element 0.
    std::vector<Value> items = popArgs();
    push(Value(vm_.newArray(items)));
}

void Interpreter::aInitObject(Frame&, Op&) {
    double n = vm_.toNumber(pop());
    // Counts pairs, not values, with the same limits as popArgs. The loop also stops at an empty
    // stack. If a name occurs twice, the pair that lies deeper is set last and wins.
    size_t count = n > 0 && std::isfinite(n) ? static_cast<size_t>(std::min(n, 65535.0)) : 0;
    Object* o = vm_.newObject();
    for (size_t i = 0; i < count && !stack.empty(); ++i) {
        Value v = pop();
        Str name = popName();
        vm_.set(o, name, v);
    }
    push(Value(o));
}

// ---- functions and objects --------------------------------------------------------------------

void Interpreter::defineFunction(Frame& f, Op& op, bool v2) {
    auto code = std::make_shared<ScriptCode>();
    code->bytes = f.bytes;
    code->version = std::max<uint8_t>(f.version, 5);  // functions exist from SWF 5 and follow its rules
    // The pool in force now stays with the function, so a later ConstantPool action in the block
    // does not change its strings.
    code->pool = f.pool;
    code->function2 = v2;
    code->name = op.args.cstr();
    uint16_t nparams = op.args.u16();
    // The two headers differ: the second form has a register count and flags before the
    // parameters, and a register byte in front of each parameter name. The reads must follow
    // exactly this order.
    if (v2) {
        code->registerCount = op.args.u8();
        code->flags = op.args.u16();
        for (uint16_t i = 0; i < nparams; ++i) {
            code->paramRegs.push_back(op.args.u8());
            code->params.push_back(op.args.cstr());
        }
    } else {
        for (uint16_t i = 0; i < nparams; ++i) code->params.push_back(op.args.cstr());
    }
    size_t size = op.args.u16();
    // With next at 40 and a size of 25 the body is 40 to 65, and the defining code goes on at 65.
    code->start = op.next;
    code->end = op.next + size;
    if (code->end > f.bytes->size()) throw BadCode{};
    op.next = code->end;
    Function* fn = vm_.newScriptFunction(code, f.scope);
    // Tells the heap about the memory behind the function object: the code record, and for each
    // parameter its name and register byte.
    vm_.heap().chargeMore(fn, sizeof(ScriptCode) + code->params.size() * (sizeof(Str) + 1));
    if (code->name.empty()) {
        push(Value(static_cast<Object*>(fn)));
        return;
    }
    if (hasPathSyntax(code->name.view())) {
        setVariable(f, code->name, Value(static_cast<Object*>(fn)));
        return;
    }
    // A named function inside a function becomes a local of the activation, passing over With
    // scopes as aDefineLocal does.
    if (f.isFunction) {
        Scope* s = f.scope;
        while (s && s->kind == ScopeKind::With) s = s->parent;
        if (s && s->object) {
            vm_.set(s->object, code->name, Value(static_cast<Object*>(fn)));
            return;
        }
    }
    // Stored in the current target directly, without searching the scopes for a variable of that
    // name.
    Object* t = targetObject(f);
    if (!t) t = f.thisv.asObject();  // a block run without a clip: its this (the global object)
    if (t) vm_.set(t, code->name, Value(static_cast<Object*>(fn)));
}

void Interpreter::aDefineFunction(Frame& f, Op& op) { defineFunction(f, op, false); }
void Interpreter::aDefineFunction2(Frame& f, Op& op) { defineFunction(f, op, true); }

void Interpreter::aCallFunction(Frame& f, Op& op) {
    // Makes run() look, after this action, whether the function's timeline left the display list
    // during the call.
    op.called = true;
    Str name = popName();
    std::vector<Value> args = popArgs();
    Value foundIn;
    Value fn = getVariable(f, name, &foundIn);
    // `this` is the object the function was found in. A global function, or one not found at all,
    // gets the current target.
    Value self = foundIn.isObject() ? foundIn : Value(targetObject(f));
    if (fn.isObject() && fn.asObject()->kind() == ObjectKind::Super) {
        callMethodOn(f, fn, Str(), args);  // super(...) compiled as a call of the variable super
        return;
    }
    // The arguments are off the stack already and one value is pushed, so the stack stays balanced
    // when the name is no function.
    if (!fn.isObject() || fn.asObject()->kind() != ObjectKind::Function) {
        push(Value());
        return;
    }
    push(call(fn.asObject(), self, args));
}

// Calls a method and pushes exactly one result in each case. It handles super, an empty name,
// which calls the base itself, and ordinary names. The object in which a method was found goes to
// call() as the base for `super`, so a super call in the method starts above that object and does
// not find the same method again.
void Interpreter::callMethodOn(Frame&, const Value& base, const Str& name, std::vector<Value>& args) {
    Object* bo = base.asObject();
    if (bo && bo->kind() == ObjectKind::Super) {
        auto* sup = static_cast<SuperObject*>(bo);
        Object* home = sup->home();
        // Each instance made by construct() carries a __constructor__ of its own. A home that is
        // `this` itself is therefore stepped over, or super() would call the constructor of the
        // instance's own class.
        if (name.empty()) {
            // super(): the __constructor__ above the method's object (never through __resolve)
            Object* from = home && home == sup->thisv.asObject() ? home->proto() : home;
            if (from && from->kind() == ObjectKind::Clip) from = nullptr;  // not through clips
            Value ctor;
            // For new B, with B extending A, home is B.prototype, and its __constructor__, set by
            // aExtends, is A. A is called with A.prototype as its base, so a super() inside A
            // looks there and climbs one class further.
            if (from) vm_.lookup(from, "__constructor__", sup->thisv, ctor, nullptr);
            Object* co = ctor.asObject();
            Object* self = sup->thisv.asObject();
            if (co && co->kind() == ObjectKind::Function && static_cast<Function*>(co)->superInitialises &&
                self) {
                // Such natives make an object of their own, so what they made is carried over to
                // the instance that is being constructed.
                push(constructOn(static_cast<Function*>(co), self, args));
                return;
            }
            push(co ? call(co, sup->thisv, args, from ? from->proto() : nullptr) : Value());
            return;
        }
        // super.name starts one step above the method's home, so an overridden method finds the
        // version it replaced. `this` stays the original object.
        Object* from = home ? home->proto() : nullptr;
        if (from && from->kind() == ObjectKind::Clip) from = nullptr;  // not through clips
        Value fn;
        Object* holder = nullptr;
        if (from) vm_.lookup(from, name, sup->thisv, fn, &holder);
        push(fn.isObject() ? call(fn.asObject(), sup->thisv, args, holder) : Value());
        return;
    }
    if (name.empty()) {
        // calls the object itself
        push(bo ? call(bo, Value(), args) : Value());
        return;
    }
    Value fn;
    Object* holder = nullptr;
    Value self = base;
    // Objects are searched directly. A primitive with a plain prototype is searched there without
    // being wrapped. Any other value that can become an object is wrapped, and the wrapper becomes
    // `this`.
    if (bo) {
        vm_.lookup(bo, name, base, fn, &holder);
    } else if (Object* proto = vm_.plainPrimitiveProto(base)) {
        vm_.lookup(proto, name, base, fn, &holder);
        // a script method sees its primitive `this` as an object; natives take it as it is
        if (Object* fo = fn.asObject();
            fo && fo->kind() == ObjectKind::Function && static_cast<Function*>(fo)->code)
            self = Value(vm_.toObject(base));
    } else if (Object* boxed = vm_.coerceToObject(base)) {
        self = Value(boxed);
        vm_.lookup(boxed, name, self, fn, &holder);
    }
    if (!fn.isObject() || fn.asObject()->kind() != ObjectKind::Function) {
        if (bo) {
            Value out;
            // The __resolve handler is asked only after the ordinary lookup gave no function, and
            // only for real objects, not for primitives.
            if (vm_.resolveFallback(bo, name, out) && out.isObject()) {
                push(call(out.asObject(), base, args));
                return;
            }
        }
        push(Value());
        return;
    }
    push(call(fn.asObject(), self, args, holder));
}

// Pops name, base, count and arguments in that order. An undefined name becomes the empty text,
// which makes callMethodOn call the base itself.
void Interpreter::aCallMethod(Frame& f, Op& op) {
    Value nameV = pop();
    Value base = pop();
    // Only a call on an object makes run() check for a vanished timeline. A method of a text or
    // number does not end the function.
    op.called = base.isObject();
    std::vector<Value> args = popArgs();
    Str name = nameV.isUndefined() ? Str() : vm_.toString(nameV);
    chargeText(name.size());
    callMethodOn(f, base, name, args);
}

void Interpreter::aNewObject(Frame& f, Op& op) {
    op.called = true;
    Str name = popName();
    std::vector<Value> args = popArgs();
    Value fn = getVariable(f, name);
    push(fn.isObject() ? construct(fn.asObject(), args) : Value());
}

void Interpreter::aNewMethod(Frame&, Op& op) {
    Value nameV = pop();
    Value base = pop();
    op.called = base.isObject();
    std::vector<Value> args = popArgs();
    Str name = nameV.isUndefined() ? Str() : vm_.toString(nameV);
    chargeText(name.size());
    // Without a name the base itself is the class to construct.
    Value fn = name.empty() ? base : vm_.getMember(base, name);
    push(fn.isObject() ? construct(fn.asObject(), args) : Value());
}

void Interpreter::aInstanceOf(Frame&, Op&) {
    Value ctor = pop();
    Value obj = pop();
    push(Value(vm_.instanceOf(obj, ctor)));
}

void Interpreter::aCastOp(Frame&, Op&) {
    // The object is on top here and the class below it, the reverse of InstanceOf.
    Value obj = pop();
    Value ctor = pop();
    // a primitive is made an object (its class's constructor runs) and is never an instance
    if (!obj.isObject()) {
        vm_.coerceToObject(obj);
        push(Value::null());
        return;
    }
    push(vm_.instanceOf(obj, ctor) ? obj : Value::null());
}

void Interpreter::aImplementsOp(Frame&, Op&) {
    Value ctor = pop();
    // Popped before the class is tested, so the stack is left right even if there is nothing to
    // record them on. This action pushes no result.
    std::vector<Value> ifaces = popArgs();
    Object* c = ctor.asObject();
    if (!c) return;
    Object* proto = vm_.get(c, "prototype").asObject();
    if (!proto) return;
    // The new list replaces an earlier one. Interfaces are kept on the prototype, and values that
    // are no objects are dropped.
    proto->interfaces.clear();
    for (auto& v : ifaces)
        if (Object* i = v.asObject()) proto->interfaces.push_back(i);
}

// Gives the subclass a new prototype object whose own prototype is the superclass's, without
// running the superclass's constructor. Methods put on the subclass's earlier prototype are not
// carried over, so this action has to come before the methods are added.
void Interpreter::aExtends(Frame&, Op&) {
    Value superV = pop();
    Value subV = pop();
    Object* sub = subV.asObject();
    Object* sup = superV.asObject();
    if (!sub || !sup) return;
    Object* proto = vm_.newObject();
    proto->setProto(vm_.get(sup, "prototype").asObject());
    // This is the entry through which super() in the subclass finds the superclass.
    vm_.define(proto, "__constructor__", superV, DontEnum);
    vm_.set(sub, "prototype", Value(proto));
}

// ---- clips ----------------------------------------------------------------------------------

// GetProperty/SetProperty name their clip by a path ("" is the current target) or a clip itself.
Clip* Interpreter::propertyTarget(Frame& f, const Value& target) {
    Str path = vm_.toString(target);
    // The empty path stands for the current target, but after a SetTarget that named no clip it
    // gives nothing, although timeline actions then work on the root.
    if (path.empty()) return f.targetLost ? nullptr : targetClip(f);
    if (Clip* direct = vm_.clipOf(target)) return direct;
    Object* o = resolveObjectPath(f, path.view(), true);
    return o ? o->clip() : nullptr;
}

// The display property numbered by a (truncated) index, or -1 past the 22 there are.
int Interpreter::propertyIndex(double index) {
    // 5.9 is property 5 and -0.5 is property 0. NaN fails both comparisons and gives -1.
    index = std::trunc(index);
    return index >= 0 && index < 22 ? static_cast<int>(index) : -1;
}

void Interpreter::aGetProperty(Frame& f, Op&) {
    double idx = vm_.toNumber(pop());
    Value tv = pop();
    Clip* c = propertyTarget(f, tv);
    const int prop = propertyIndex(idx);
    // A missing clip and an unknown property both read as undefined. The operands have been
    // converted by then, so their side effects happen all the same.
    if (!c || prop < 0) {
        push(Value());
        return;
    }
    push(vm_.displayProperty(c, static_cast<DisplayProp>(prop)));
}

void Interpreter::aSetProperty(Frame& f, Op&) {
    Value v = pop();
    double idx = vm_.toNumber(pop());
    Value tv = pop();
    Clip* c = propertyTarget(f, tv);
    const int prop = propertyIndex(idx);
    if (!c || prop < 0) {
        // the value is converted all the same, as the property would take it: text for _name
        // and _quality, nothing for the read-only texts
        switch (static_cast<DisplayProp>(prop)) {
        case DisplayProp::Target:
        case DisplayProp::DropTarget:
        case DisplayProp::Url: break;
        case DisplayProp::Name:
        case DisplayProp::Quality: vm_.toString(v); break;
        // An index out of range is -1 at this point and matches no case, so its value is converted
        // to a number here.
        default: vm_.toNumber(v); break;
        }
        return;
    }
    vm_.setDisplayProperty(c, static_cast<DisplayProp>(prop), v);
}

void Interpreter::aCloneSprite(Frame& f, Op&) {
    double depth = vm_.toNumber(pop());
    Str name = popName();
    Value src = pop();
    Clip* c = vm_.clipOf(src);
    if (!c) {
        // The source may be a clip itself or a path as text, and only the second needs resolving.
        Object* o = resolveObjectPath(f, vm_.toString(src).view());
        c = o ? o->clip() : nullptr;
    }
    // The depth given is lowered by 16384, so 16385 arrives as 1. A depth that is NaN or infinite
    // makes no copy.
    if (c && std::isfinite(depth)) c->duplicate(name, clampToInt(depth - 16384));
}

void Interpreter::aRemoveSprite(Frame& f, Op&) {
    Value tv = pop();
    Clip* c = vm_.clipOf(tv);
    if (!c) {
        Object* o = resolveObjectPath(f, vm_.toString(tv).view());
        c = o ? o->clip() : nullptr;
    }
    // A path that leads to no clip, or to an object that is none, removes nothing.
    if (c) c->removeByScript();
}

void Interpreter::aStartDrag(Frame& f, Op&) {
    // operands are converted as they are popped; a flag is set when it equals true (1, "1"),
    // so an object's valueOf runs and 2 is no flag
    auto flag = [&](const Value& v) { return vm_.looseEquals(v, Value(true)); };
    Value tv = pop();
    // An empty text means the current target. A path that leads nowhere leaves c null, but the
    // remaining operands still have to be popped.
    Clip* c = vm_.clipOf(tv);
    if (!c) {
        Str p = vm_.toString(tv);
        if (p.empty())
            c = targetClip(f);
        else if (Object* o = resolveObjectPath(f, p.view()))
            c = o->clip();
    }
    bool lock = flag(pop());
    bool constrain = flag(pop());
    Rect r;
    // The four edges are on the stack only when the flag is set. Popping them without it would
    // take values that belong to other actions. They lie as left, top, right, bottom, so the
    // bottom edge comes off first.
    if (constrain) {
        r.yMax = vm_.toNumber(pop());
        r.xMax = vm_.toNumber(pop());
        r.yMin = vm_.toNumber(pop());
        r.xMin = vm_.toNumber(pop());
    }
    // A null rectangle means that the drag has no bounds. Otherwise the pointer is to a local
    // variable that lives only until this handler returns.
    if (c) vm_.host().startDrag(c, lock, constrain ? &r : nullptr);
}

void Interpreter::aEndDrag(Frame&, Op&) { vm_.host().stopDrag(); }

void Interpreter::aTrace(Frame&, Op&) {
    Value v = pop();
    vm_.traceValue(v);
}

void Interpreter::aRandomNumber(Frame&, Op&) {
    double max = vm_.toNumber(pop());
    push(Value(vm_.randomInt(max)));
}

void Interpreter::aGetTime(Frame&, Op&) { push(Value(std::floor(vm_.host().timerMs()))); }

// "blank" in any case, with or without the underscore, is the new-window target "_blank".
Str normalizeWindow(const Str& target) {
    std::string t = lowerKey(target.view());
    // Case is ignored for the comparison only. Any other window name is passed on exactly as the
    // script wrote it.
    return t == "_blank" || t == "blank" ? Str("_blank") : target;
}

// Shared end of both GetURL actions. A URL that starts with "fscommand:" in any case is a message
// to the host, not an address: "FSCommand:quit" sends the command "quit" with the target text as
// its argument. The low two bits of flags choose how variables are sent.
void Interpreter::doGetURL(Frame& f, const Str& url, const Str& target, int flags) {
    std::string_view u = url.view();
    if (u.size() >= 10) {
        std::string head(u.substr(0, 10));
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head == "fscommand:") {
            vm_.host().fscommand(Str(u.substr(10)), target);
            return;
        }
    }
    UrlMethod method = static_cast<UrlMethod>(flags & 3);
    std::vector<std::pair<Str, Str>> vars;
    // Sends the enumerable variables of the current target, not of the clip or window named in the
    // action. Values that are objects are left out, the rest go as text.
    if (method != UrlMethod::None) {
        if (Object* t = targetObject(f)) {
            for (const Str& k : vm_.enumerableKeys(t)) {
                Value v = vm_.get(t, k);
                if (v.isObject()) continue;
                vars.emplace_back(k, vm_.toString(v));
            }
        }
    }
    vm_.host().getURL(url, normalizeWindow(target), method, vars);
}

void Interpreter::aGetURL(Frame& f, Op& op) {
    Str url = op.args.cstr();
    Str target = op.args.cstr();
    doGetURL(f, url, target, 0);
}

void Interpreter::aGetURL2(Frame& f, Op& op) {
    uint8_t flags = op.args.u8();
    // The target lies on top of the URL. It may be a clip, which is turned into its path so that
    // the rest can work with text.
    Value targetV = pop();
    Value urlV = pop();
    Str target;
    Clip* targetClipValue = vm_.clipOf(targetV);
    if (targetClipValue)
        target = vm_.targetPath(targetClipValue);
    else
        target = vm_.toString(targetV);
    Str url = vm_.toString(urlV);
    // loadVariables (the flag 0x80) into a clip or a level ("_level0") fetches data, it opens no
    // window; a target that names no clip loads nothing.
    if (flags & 0x80) {
        // A clip value is used as it is, and a text is resolved from the current target. This test
        // comes before the one for 0x40, so with both flags set variables are loaded.
        Clip* into = targetClipValue ? targetClipValue : vm_.resolveTarget(targetClip(f), target);
        if (into) loadVariables(vm_, into, url);
        return;
    }
    // Loading a movie is only reported to the host, and the action ends without a change to any
    // clip.
    if (flags & 0x40) {
        vm_.host().unsupported("loadMovie(\"" + url.str() + "\", \"" + target.str() +
                               "\"): this player loads no movies");
        return;
    }
    doGetURL(f, url, target, flags);
}

}  // namespace avm1
