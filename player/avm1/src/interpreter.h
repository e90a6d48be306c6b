// The dispatch loop and the call machinery. One table lists every action with its meaning
// (interpreter.cpp); every read of action bytes goes through ActionReader.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "interp.h"

namespace avm1 {

// Bounds-checked reads of action bytes within [pos, end); any read past the end throws BadCode.
class ActionReader {
  public:
    ActionReader(const uint8_t* data, size_t pos, size_t end) : data_(data), pos_(pos), end_(end) {}
    uint8_t u8() {
        need(1);
        return data_[pos_++];
    }
    uint16_t u16() {
        need(2);
        uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t u32() {
        need(4);
        uint32_t v = static_cast<uint32_t>(data_[pos_]) | (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
                     (static_cast<uint32_t>(data_[pos_ + 2]) << 16) |
                     (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    float f32();
    double f64();  // high word first
    Str cstr();
    size_t pos() const { return pos_; }
    bool atEnd() const { return pos_ >= end_; }
    void need(size_t n) const {
        if (n > end_ - pos_ || pos_ > end_) throw BadCode{};
    }

  private:
    const uint8_t* data_;
    size_t pos_, end_;
};

// Where the block run stopped.
enum class Flow { Normal, Return, JumpOut };

class Interpreter {
  public:
    explicit Interpreter(Vm& vm);

    // Top-level entries: catch everything, report uncaught exceptions and exceeded limits.
    void runBlock(Clip* target, const Code& code, uint8_t version);
    template <class F>
    void guarded(F&& body);

    // Calls a function (script or native); throws ScriptThrow/ScriptAbort.
    // `superBase`: the prototype the callee was found on, for `super`.
    Value call(Object* fn, const Value& self, const std::vector<Value>& args, Object* superBase = nullptr);
    Value construct(Object* fn, const std::vector<Value>& args);
    // super() into a native class's constructor: initialises the instance itself.
    Value constructOn(Function* fn, Object* self, const std::vector<Value>& args);
    // One action of the budget.
    void checkBudget() {
        if (++actions_ >= nextCheck_) checkpoint();
    }
    // Work of natives counts as actions: one for every element visited and one for every
    // kTextBytesPerAction bytes of text read or written (a cheap action costs about as much),
    // so one call on a long text or a big array costs what its work costs.
    static constexpr size_t kTextBytesPerAction = 32;
    void chargeElements(size_t n) {
        actions_ += n;
        if (actions_ >= nextCheck_) checkpoint();
    }
    void chargeText(size_t bytes) { chargeElements(bytes / kTextBytesPerAction); }
    // Comparing or joining two texts reads both.
    void chargeTexts(const Value& a, const Value& b) {
        if (a.isString() && b.isString()) chargeText(a.asString().size() + b.asString().size());
    }
    // Texts longer than this stop the script (a doubling loop would exhaust memory first).
    static constexpr size_t kMaxText = size_t(1) << 26;
    void checkTextSize(size_t n);
    static constexpr size_t kMaxLiveObjects = 4000000;

    // Stops the movie's scripts for good (Flash Player disables a movie's actions after a
    // runaway recursion or a script timeout): says why in the trace log, once; halt() also
    // unwinds the script that runs.
    void stop(const std::string& why);
    [[noreturn]] void halt(const std::string& why);
    bool halted() const { return halted_; }
    // The movie's memory budget was exceeded (by a script or by any other room).
    void stopForMemory();
    // One more level of script (a call, a frame's actions run by a script, a re-entry): stops
    // the movie's scripts when it would go past the recursion limit.
    class Level {
      public:
        explicit Level(Interpreter& in);
        ~Level() { --in_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

      private:
        Interpreter& in_;
    };

    void mark(Heap& heap);
    // The stack lives through the action blocks of one frame, not longer.
    void beginTick() {
        actions_ = 0;
        abortedThisTick_ = false;
        scriptTime_ = {};
        armCheckpoint();
        if (!current) stack.clear();
    }
    // Sets when checkBudget next looks at the action budget and the clock.
    void armCheckpoint() {
        nextCheck_ = std::min<uint64_t>(actions_ + kActionsPerClockRead, vm_.limits().actionBudget + 1);
    }

    // Variables and target paths as the actions see them from frame `f`.
    Value getVariable(Frame& f, const Str& name, Value* foundIn = nullptr);
    void setVariable(Frame& f, const Str& name, const Value& v);
    // `target`: the path of a target (SetTarget, GetProperty), which reads ':' as '/'.
    Object* resolveObjectPath(Frame& f, std::string_view path, bool target = false);
    Object* resolveDotPath(Frame& f, std::string_view path, const Str* last = nullptr);

    Frame* current = nullptr;
    std::vector<Value> stack;
    int nativeDepth = 0;

  private:
    struct Op {
        uint8_t code;
        ActionReader args;
        size_t next;  // where the next action starts
        Flow flow = Flow::Normal;
        size_t jump = 0;      // JumpOut target
        size_t blockEnd;      // end of the range being run
        bool called = false;  // a call or construction was made or tried on an object
    };
    using Handler = void (Interpreter::*)(Frame&, Op&);
    struct ActionInfo {
        uint8_t code;
        const char* name;
        const char* meaning;
        Handler handler;
    };
    static const ActionInfo kActions[];
    Handler table_[256] = {};

    Flow run(Frame& f, size_t start, size_t end, size_t& jumpTarget);
    Value callScript(Function* fn, const Value& self, const std::vector<Value>& args, Object* superBase,
                     bool constructing);
    void maybeCollect();

    Value pop();
    Str popName();  // a name or path an action works with
    std::pair<double, double> popNumbers(bool deeperFirst = true);
    void push(Value v) {
        if (stack.size() == stack.capacity()) growStack();
        stack.push_back(std::move(v));
    }
    void growStack();
    budget::Charge stackCharge_;  // the stack's capacity
    Clip* targetClip(Frame& f);
    Clip* propertyTarget(Frame& f, const Value& target);
    static int propertyIndex(double index);
    Object* targetObject(Frame& f);
    bool resolvePath(Frame& f, const Str& path, Object*& obj, Str& var);
    Object* lookupScope(Frame& f, const Str& name);
    void defineFunction(Frame& f, Op& op, bool v2);
    void gotoFrameValue(Frame& f, const Value& given, bool play, int bias);
    void callMethodOn(Frame& f, const Value& base, const Str& name, std::vector<Value>& args);
    std::vector<Value> popArgs();

    // Action handlers, one per row of the table.
    void aNextFrame(Frame&, Op&);
    void aPrevFrame(Frame&, Op&);
    void aPlay(Frame&, Op&);
    void aStop(Frame&, Op&);
    void aToggleQuality(Frame&, Op&);
    void aStopSounds(Frame&, Op&);
    void aAdd(Frame&, Op&);
    void aSubtract(Frame&, Op&);
    void aMultiply(Frame&, Op&);
    void aDivide(Frame&, Op&);
    void aEquals(Frame&, Op&);
    void aLess(Frame&, Op&);
    void aAnd(Frame&, Op&);
    void aOr(Frame&, Op&);
    void aNot(Frame&, Op&);
    void aStringEquals(Frame&, Op&);
    void aStringLength(Frame&, Op&);
    void aStringExtract(Frame&, Op&);
    void aPop(Frame&, Op&);
    void aToInteger(Frame&, Op&);
    void aGetVariable(Frame&, Op&);
    void aSetVariable(Frame&, Op&);
    void aSetTarget2(Frame&, Op&);
    void aStringAdd(Frame&, Op&);
    void aGetProperty(Frame&, Op&);
    void aSetProperty(Frame&, Op&);
    void aCloneSprite(Frame&, Op&);
    void aRemoveSprite(Frame&, Op&);
    void aTrace(Frame&, Op&);
    void aStartDrag(Frame&, Op&);
    void aEndDrag(Frame&, Op&);
    void aStringLess(Frame&, Op&);
    void aThrow(Frame&, Op&);
    void aCastOp(Frame&, Op&);
    void aImplementsOp(Frame&, Op&);
    void aRandomNumber(Frame&, Op&);
    void aMBStringLength(Frame&, Op&);
    void aCharToAscii(Frame&, Op&);
    void aAsciiToChar(Frame&, Op&);
    void aGetTime(Frame&, Op&);
    void aMBStringExtract(Frame&, Op&);
    void aMBCharToAscii(Frame&, Op&);
    void aMBAsciiToChar(Frame&, Op&);
    void aDelete(Frame&, Op&);
    void aDelete2(Frame&, Op&);
    void aDefineLocal(Frame&, Op&);
    void aCallFunction(Frame&, Op&);
    void aReturn(Frame&, Op&);
    void aModulo(Frame&, Op&);
    void aNewObject(Frame&, Op&);
    void aDefineLocal2(Frame&, Op&);
    void aInitArray(Frame&, Op&);
    void aInitObject(Frame&, Op&);
    void aTypeOf(Frame&, Op&);
    void aTargetPath(Frame&, Op&);
    void aEnumerate(Frame&, Op&);
    void aAdd2(Frame&, Op&);
    void aLess2(Frame&, Op&);
    void aEquals2(Frame&, Op&);
    void aToNumber(Frame&, Op&);
    void aToString(Frame&, Op&);
    void aPushDuplicate(Frame&, Op&);
    void aStackSwap(Frame&, Op&);
    void aGetMember(Frame&, Op&);
    void aSetMember(Frame&, Op&);
    void aIncrement(Frame&, Op&);
    void aDecrement(Frame&, Op&);
    void aCallMethod(Frame&, Op&);
    void aNewMethod(Frame&, Op&);
    void aInstanceOf(Frame&, Op&);
    void aEnumerate2(Frame&, Op&);
    void aBitAnd(Frame&, Op&);
    void aBitOr(Frame&, Op&);
    void aBitXor(Frame&, Op&);
    void aBitLShift(Frame&, Op&);
    void aBitRShift(Frame&, Op&);
    void aBitURShift(Frame&, Op&);
    void aStrictEquals(Frame&, Op&);
    void aGreater(Frame&, Op&);
    void aStringGreater(Frame&, Op&);
    void aExtends(Frame&, Op&);
    void aGotoFrame(Frame&, Op&);
    void aGetURL(Frame&, Op&);
    void aStoreRegister(Frame&, Op&);
    void aConstantPool(Frame&, Op&);
    void aWaitForFrame(Frame&, Op&);
    void aSetTarget(Frame&, Op&);
    void aGotoLabel(Frame&, Op&);
    void aWaitForFrame2(Frame&, Op&);
    void aDefineFunction2(Frame&, Op&);
    void aTry(Frame&, Op&);
    void aWith(Frame&, Op&);
    void aPush(Frame&, Op&);
    void aJump(Frame&, Op&);
    void aGetURL2(Frame&, Op&);
    void aDefineFunction(Frame&, Op&);
    void aIf(Frame&, Op&);
    void aCall(Frame&, Op&);
    void aGotoFrame2(Frame&, Op&);

    void enumerateInto(const Value& v);
    void reportUncaught(const Value& v);
    static constexpr size_t kMaxIdleStack = 100000;
    void setTargetByName(Frame& f, const Str& name);
    void skipActions(Op& op, int count);
    bool frameLoaded(const Clip* c, double frame) const;
    void doGetURL(Frame& f, const Str& url, const Str& target, int flags);

    Vm& vm_;
    uint64_t actions_ = 0;
    uint64_t nextCheck_ = 0;
    // The clock is read at the outermost entry and exit and every few thousand actions.
    static constexpr uint64_t kActionsPerClockRead = 4096;
    using Clock = std::chrono::steady_clock;
    Clock::duration scriptTime_{};  // spent running scripts since beginTick, finished entries
    Clock::time_point entryStart_{};
    int entries_ = 0;  // nesting of guarded()
    void checkpoint();
    bool abortedThisTick_ = false;
    bool halted_ = false;
    int depth_ = 0;
    bool constructNext_ = false;  // set by construct for the call it makes
};

template <class F>
void Interpreter::guarded(F&& body) {
    if (budget::MemoryBudget* b = vm_.heap().budget(); b && b->exceeded()) stopForMemory();
    if (abortedThisTick_ || halted_) return;
    Frame* saved = current;
    int savedDepth = depth_;
    int savedNative = nativeDepth;
    if (entries_++ == 0) entryStart_ = Clock::now();
    try {
        body();
    } catch (const ScriptThrow& t) {
        reportUncaught(t.value);
    } catch (const ScriptAbort&) {
        // the message was given where the limit was hit
    } catch (const budget::MemoryBudget::Exceeded&) {
        stopForMemory();
    } catch (const BadCode&) {
    } catch (const std::bad_alloc&) {
        vm_.host().trace(
            "A script in this movie ran out of memory; it was stopped so that the movie can go on.");
    }
    if (--entries_ == 0) scriptTime_ += Clock::now() - entryStart_;
    current = saved;
    depth_ = savedDepth;
    nativeDepth = savedNative;
    // The stack outlives action blocks (movies rely on it) but not without bound.
    if (!saved && stack.size() > kMaxIdleStack) stack.clear();
}

}  // namespace avm1
