// The verifier: decodes a method body once, then walks every path through it keeping the depths
// of the operand and scope stacks. A body passes when every instruction is known and whole,
// every branch and handler lands on an instruction, the depths stay within the declared maxima
// and agree wherever paths meet, registers and pool indices are in range, and no path runs off
// the end. Anything else is a VerifyError with Flash Player's number.
#include <string>

#include "interp.h"
#include "opcodes.h"

namespace avm2 {
namespace {

// Turns a method's bytes into the Compiled form, in three passes that must run in order. decode()
// makes one Insn for each instruction and fills index_, the map from byte offset to instruction
// index; handlers() uses that map to translate the exception ranges; walk() then follows the
// control flow over instruction indices. The passes share c_, the result being built. Operand
// checks cover all the code, reachable or not, while stack, scope and branch target checks apply
// only to instructions that a path reaches. The enumerators match the operand letters of the
// opcode list, which pastes them in as they are.
enum Fmt { N, U, UU, B, Y, S, D };

// A null name marks an opcode that has no row in the list; decode rejects it.
struct OpInfo {
    const char* name = nullptr;
    Fmt fmt = N;
    int pop = 0, push = 0;
};

struct OpTable {
    OpInfo ops[256];
    OpTable() {
#define AVM2_ROW(code, nm, f, po, pu) ops[code] = {#nm, f, po, pu};
        AVM2_OPCODES(AVM2_ROW)
#undef AVM2_ROW
    }
};

// Built on the first call and then shared by all verifiers, which only read it.
const OpTable& table() {
    static const OpTable t;
    return t;
}

class Verifier {
  public:
    Verifier(Vm& vm, AbcUnit& u, uint32_t method)
        : vm_(vm), f_(*u.file), m_(f_.methods[method]), b_(f_.bodies[m_.body]), method_(method) {}

    // Checks the register count before anything else, then runs the passes. The caches are sized
    // last, one for each instruction, when the number of instructions is final.
    std::unique_ptr<Compiled> run() {
        auto c = std::make_unique<Compiled>();
        c_ = c.get();
        c->maxStack = b_.maxStack;
        c->localCount = b_.localCount;
        // Only the scopes this method may push itself, which is why walk counts scope depth from
        // 0.
        c->maxScope = b_.maxScopeDepth - b_.initScopeDepth;
        uint32_t params = static_cast<uint32_t>(m_.paramTypes.size());
        // Arguments arrive in registers: the receiver, the parameters and, if flagged, one more
        // for the rest or arguments array. Two parameters with a rest array need 4.
        uint32_t needed = params + 1 + ((m_.flags & (kNeedRest | kNeedArguments)) ? 1 : 0);
        if (b_.localCount < needed) fail(1107);  // "The ABC data is corrupt"
        decode();
        handlers();
        walk();
        c->caches.resize(c->code.size());
        return c;
    }

  private:
    [[noreturn]] void fail(int id, const std::vector<std::string>& args = {}) {
        vm_.throwError(ErrorClass::VerifyError, id, args);
    }
    std::string methodName() const {
        std::string n = m_.name < f_.strings.size() ? f_.strings[m_.name] : "";
        return n.empty() ? "method " + std::to_string(method_) : n;
    }

    // Reading one operand; running out is running off the end.
    uint8_t byte() {
        if (pos_ >= b_.code.size()) fail(1020);
        return b_.code[pos_++];
    }
    // Reads seven bits a byte, lowest first, while the high bit is set: AC 02 is 0x2c + (2 << 7) =
    // 300. It stops after five bytes in any case.
    uint32_t u30() {
        uint32_t v = 0;
        for (int i = 0; i < 5; ++i) {
            uint8_t x = byte();
            v |= static_cast<uint32_t>(x & 0x7f) << (7 * i);
            if (!(x & 0x80)) break;
        }
        return v;
    }
    // Little-endian, with bit 23 copied upwards as the sign: FC FF FF is -4.
    int32_t s24() {
        uint32_t v = byte();
        v |= static_cast<uint32_t>(byte()) << 8;
        v |= static_cast<uint32_t>(byte()) << 16;
        if (v & 0x800000) v |= 0xff000000u;
        return static_cast<int32_t>(v);
    }

    // Reads the code from start to end. Branch targets are kept as byte offsets until the loop is
    // over, since a forward target has no instruction index yet.
    void decode() {
        const auto& code = b_.code;
        // The extra entry stands for the end of the code, so that an exception range can end
        // there.
        index_.assign(code.size() + 1, -1);
        std::vector<std::pair<size_t, int64_t>> branches;  // insn, byte target
        std::vector<std::pair<size_t, std::vector<int64_t>>> switches;
        while (pos_ < code.size()) {
            Insn in;
            in.offset = static_cast<uint32_t>(pos_);
            index_[pos_] = static_cast<int32_t>(c_->code.size());
            in.op = code[pos_++];
            const OpInfo& info = table().ops[in.op];
            if (!info.name) fail(1011, {methodName(), std::to_string(in.op), std::to_string(in.offset)});
            switch (info.fmt) {
            case N: break;
            case U: in.a = u30(); break;
            case UU:
                in.a = u30();
                in.b = u30();
                break;
            case Y: in.a = byte(); break;
            case B: {
                int32_t off = s24();
                // Branches count from the byte after the operand: a jump at offset 10 with operand
                // 3 goes to 17. 64-bit arithmetic keeps odd offsets from wrapping.
                branches.push_back({c_->code.size(), static_cast<int64_t>(pos_) + off});
                break;
            }
            case S: {
                // Unlike a branch, a switch counts its offsets from its own opcode byte.
                int64_t base = in.offset;
                std::vector<int64_t> targets;
                targets.push_back(base + s24());
                uint32_t n = u30();
                // Each case takes three bytes, so a count above the code size can't be genuine.
                // Stopping here also keeps i <= n from looping forever at the largest count.
                if (n > code.size()) fail(1020);
                // The operand is the number of cases less one. With the default target first, n =
                // 2 gives four targets.
                for (uint32_t i = 0; i <= n; ++i) targets.push_back(base + s24());
                // The operand now becomes the index of the target list. It stays right because the
                // lists are resolved below in the same order.
                in.a = static_cast<uint32_t>(switches.size());
                switches.push_back({c_->code.size(), std::move(targets)});
                break;
            }
            case D:
                byte();
                u30();
                byte();
                u30();
                break;
            }
            checkOperands(in);
            c_->code.push_back(in);
        }
        index_[code.size()] = static_cast<int32_t>(c_->code.size());
        // A target off the instructions fails only if the branch can run (the walk checks).
        auto target = [&](int64_t t) {
            // Refuses offsets inside an instruction and the end of the code, although the end has
            // an entry in index_.
            if (t < 0 || t >= static_cast<int64_t>(code.size()) || index_[t] < 0) return kBadTarget;
            return index_[t];
        };
        for (auto& [i, t] : branches) c_->code[i].target = target(t);
        for (auto& [i, ts] : switches) {
            std::vector<int32_t> out;
            for (int64_t t : ts) out.push_back(target(t));
            c_->switches.push_back(std::move(out));
        }
        if (c_->code.empty()) fail(1043, {"0"});
    }

    void cpool(uint32_t i, size_t size) {
        if (i == 0 || i >= size) fail(1032, {std::to_string(i), std::to_string(size)});
    }
    void reg(uint32_t r) {
        if (r >= b_.localCount) fail(1025, {std::to_string(r)});
    }
    // Runs for each instruction before walk, which lets pops look up a multiname without checking
    // its index again.
    void checkOperands(const Insn& in) {
        switch (in.op) {
        case OP_pushstring:
        case OP_debugfile:
        case OP_dxns: cpool(in.a, f_.strings.size()); break;
        case OP_pushint: cpool(in.a, f_.ints.size()); break;
        case OP_pushuint: cpool(in.a, f_.uints.size()); break;
        case OP_pushdouble: cpool(in.a, f_.doubles.size()); break;
        case OP_pushnamespace: cpool(in.a, f_.namespaces.size()); break;
        case OP_getlocal:
        case OP_setlocal:
        case OP_kill:
        case OP_inclocal:
        case OP_declocal:
        case OP_inclocal_i:
        case OP_declocal_i: reg(in.a); break;
        case OP_hasnext2:
            reg(in.a);
            reg(in.b);
            break;
        case OP_getlocal0:
        case OP_getlocal1:
        case OP_getlocal2:
        case OP_getlocal3: reg(in.op - OP_getlocal0); break;
        case OP_setlocal0:
        case OP_setlocal1:
        case OP_setlocal2:
        case OP_setlocal3: reg(in.op - OP_setlocal0); break;
        case OP_newfunction:
        case OP_callstatic:
            if (in.a >= f_.methods.size())
                fail(1032, {std::to_string(in.a), std::to_string(f_.methods.size())});
            break;
        case OP_newclass:
            if (in.a >= f_.classes.size())
                fail(1032, {std::to_string(in.a), std::to_string(f_.classes.size())});
            break;
        case OP_newcatch:
            if (in.a >= b_.exceptions.size())
                fail(1032, {std::to_string(in.a), std::to_string(b_.exceptions.size())});
            break;
        case OP_getslot:
        case OP_setslot:
        case OP_getglobalslot:
        case OP_setglobalslot:
            // Slot operands are 1-based, so 0 is refused; no upper limit is checked here.
            if (in.a == 0) fail(1026, {"0", "0", "object"});
            break;
        case OP_getsuper:
        case OP_setsuper:
        case OP_callsuper:
        case OP_callproperty:
        case OP_constructprop:
        case OP_callproplex:
        case OP_callsupervoid:
        case OP_callpropvoid:
        case OP_getdescendants:
        case OP_findpropstrict:
        case OP_findproperty:
        case OP_setproperty:
        case OP_getproperty:
        case OP_initproperty:
        case OP_deleteproperty:
        case OP_coerce:
        case OP_astype:
        case OP_istype: cpool(in.a, f_.multinames.size()); break;
        case OP_finddef:
        case OP_getlex: {
            cpool(in.a, f_.multinames.size());
            const AbcMultiname& mn = f_.multinames[in.a];
            // These two take nothing from the stack, so a multiname with parts to be supplied at
            // run time could never be completed.
            if (mn.runtimeNs() || mn.runtimeName()) fail(1078, {std::to_string(in.a)});
            break;
        }
        default: break;
        }
    }

    int runtimeParts(uint32_t mn) const {
        const AbcMultiname& m = f_.multinames[mn];
        return (m.runtimeNs() ? 1 : 0) + (m.runtimeName() ? 1 : 0);
    }

    // Counts what an instruction takes from the stack. A callproperty with two arguments and a
    // run-time namespace pops 1 + 2 + 1 = 4: receiver, arguments, namespace.
    int pops(const Insn& in) const {
        const OpInfo& info = table().ops[in.op];
        if (info.pop != VAR) return info.pop;
        // The cap keeps the sums, and 2 * a for newobject, within an int.
        int a = static_cast<int>(std::min<uint32_t>(in.a, 1u << 20));
        int b = static_cast<int>(std::min<uint32_t>(in.b, 1u << 20));
        switch (in.op) {
        case OP_getsuper:
        case OP_getproperty:
        case OP_deleteproperty:
        case OP_getdescendants: return 1 + runtimeParts(in.a);
        case OP_setsuper:
        case OP_setproperty:
        case OP_initproperty: return 2 + runtimeParts(in.a);
        case OP_findpropstrict:
        case OP_findproperty: return runtimeParts(in.a);
        // The function and its receiver lie below the arguments.
        case OP_call: return 2 + a;
        case OP_construct:
        case OP_constructsuper:
        case OP_applytype: return 1 + a;
        case OP_callmethod:
        case OP_callstatic: return 1 + b;
        case OP_callsuper:
        case OP_callproperty:
        case OP_constructprop:
        case OP_callproplex:
        case OP_callsupervoid:
        case OP_callpropvoid: return 1 + b + runtimeParts(in.a);
        // Each property is a name and a value.
        case OP_newobject: return 2 * a;
        case OP_newarray: return a;
        default: return 0;
        }
    }

    void handlers() {
        for (size_t i = 0; i < b_.exceptions.size(); ++i) {
            const AbcException& e = b_.exceptions[i];
            if (index_[e.from] < 0 || index_[e.to] < 0 || index_[e.target] < 0 || e.target >= b_.code.size())
                fail(1054);
            Handler h;
            h.from = static_cast<uint32_t>(index_[e.from]);
            // The end is exclusive and may be the end of the code, whose entry holds the
            // instruction count.
            h.to = static_cast<uint32_t>(index_[e.to]);
            h.target = static_cast<uint32_t>(index_[e.target]);
            h.typeName = e.type;
            h.varName = e.varName;
            c_->handlers.push_back(h);
        }
    }

    // A stack depth of -1 means that no path has reached the instruction yet.
    struct State {
        int stack = -1, scope = 0;
    };

    // Follows all paths with a work list. An instruction is queued only when first reached; later
    // arrivals must bring the same depths and are not followed again, so loops end.
    void walk() {
        const int maxStack = static_cast<int>(b_.maxStack);
        const int maxScope = static_cast<int>(c_->maxScope);
        std::vector<State> states(c_->code.size());
        std::vector<uint32_t> work;
        auto reach = [&](int64_t to, State s) {
            // Tested before the range check because kBadTarget is negative too and has its own
            // error number.
            if (to == kBadTarget) fail(1021);
            if (to < 0 || to >= static_cast<int64_t>(c_->code.size())) fail(1020);
            uint32_t i = static_cast<uint32_t>(to);
            State& at = states[i];
            if (at.stack < 0) {
                at = s;
                work.push_back(i);
                return;
            }
            if (at.stack != s.stack) fail(1030, {std::to_string(s.stack), std::to_string(at.stack)});
            if (at.scope != s.scope) fail(1031, {std::to_string(s.scope), std::to_string(at.scope)});
        };
        reach(0, {0, 0});
        while (!work.empty()) {
            uint32_t i = work.back();
            work.pop_back();
            const Insn& in = c_->code[i];
            State s = states[i];
            for (const Handler& h : c_->handlers)
                if (i >= h.from && i < h.to) {
                    if (maxStack < 1) fail(1023);
                    // An instruction in the range may throw, so the handler is reached from each
                    // of them. It starts with only the exception on the stack and no scopes,
                    // whatever the depths were.
                    reach(static_cast<int64_t>(h.target), {1, 0});
                }
            int p = pops(in);
            if (s.stack < p) fail(1024);
            s.stack -= p;
            s.stack += table().ops[in.op].push;
            // Tested after both pops and pushes: an add at depth 2 ends at 1 and fits a maximum of
            // 2.
            if (s.stack > maxStack) fail(1023);
            switch (in.op) {
            case OP_pushscope:
            case OP_pushwith:
                if (++s.scope > maxScope) fail(1017);
                break;
            case OP_popscope:
                if (--s.scope < 0) fail(1018);
                break;
            case OP_getscopeobject:
                // Counts from the method's own first scope, so index 0 needs one scope pushed.
                if (static_cast<int>(in.a) >= s.scope) fail(1019, {std::to_string(in.a)});
                break;
            default: break;
            }
            switch (in.op) {
            // These end the path, so nothing is passed on to the next instruction.
            case OP_returnvoid:
            case OP_returnvalue:
            case OP_throw: continue;
            case OP_jump: reach(in.target, s); continue;
            case OP_lookupswitch:
                for (int32_t t : c_->switches[in.a]) reach(t, s);
                continue;
            default: break;
            }
            if (table().ops[in.op].fmt == B) reach(in.target, s);
            // An untaken branch goes on here as well. After the last instruction, i + 1 equals the
            // instruction count and reach fails, which is how running off the end is caught.
            reach(static_cast<int64_t>(i) + 1, s);
        }
    }

    Vm& vm_;
    // The order of these members matters: m_ is initialised from f_, and b_ from both.
    const AbcFile& f_;
    const AbcMethod& m_;
    const AbcBody& b_;
    uint32_t method_;
    // Borrowed from the unique_ptr in run, which owns the result.
    Compiled* c_ = nullptr;
    // Shared by decode and the operand readers, which each move it past what they read.
    size_t pos_ = 0;
    std::vector<int32_t> index_;  // byte offset -> instruction index, -1 inside an instruction
    static constexpr int32_t kBadTarget = -2;
};

}  // namespace

// The method must have a body, since the constructor binds to it at once. The caller owns the
// result.
std::unique_ptr<Compiled> verifyMethod(Vm& vm, AbcUnit& unit, uint32_t method) {
    return Verifier(vm, unit, method).run();
}

}  // namespace avm2
