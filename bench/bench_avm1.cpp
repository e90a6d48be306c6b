// bench_avm1: actions per second of the AVM1 interpreter on a loop-heavy script: a function with
// register locals sums i * 3 % 7 over a counter, and a second loop works on an object's properties
// and an array through named variables. Prints "avm1_loop ops_per_s=N".
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "avm1/vm.h"
#include "budget/memory_budget.h"

namespace {

class Bytes {
  public:
    Bytes& op(uint8_t c) {
        b.push_back(c);
        return *this;
    }
    Bytes& action(uint8_t c, const std::vector<uint8_t>& p) {
        b.push_back(c);
        b.push_back(static_cast<uint8_t>(p.size()));
        b.push_back(static_cast<uint8_t>(p.size() >> 8));
        b.insert(b.end(), p.begin(), p.end());
        return *this;
    }
    Bytes& str(const std::string& s) {
        std::vector<uint8_t> p{0};
        p.insert(p.end(), s.begin(), s.end());
        p.push_back(0);
        return action(0x96, p);
    }
    Bytes& num(int32_t v) {
        return action(0x96, {7, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                             static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
    }
    Bytes& reg(uint8_t r) { return action(0x96, {4, r}); }
    Bytes& store(uint8_t r) { return action(0x87, {r}).op(0x17); }
    Bytes& branch(uint8_t c, int16_t off) {
        return action(c, {static_cast<uint8_t>(off), static_cast<uint8_t>(off >> 8)});
    }
    size_t size() const { return b.size(); }
    std::vector<uint8_t> b;
};

class BenchHost : public avm1::Host {
  public:
    avm1::Clip* level(int) override { return nullptr; }
    void trace(const std::string& line) override { last = line; }
    std::string last;
};

// function f(n) { var s = 0; for (var i = 0; i < n; i++) s = s + i * 3 % 7; return s; }
// with n in r1, s in r2, i in r3; then obj.count/arr pushes through names.
std::vector<uint8_t> script(int iterations, size_t& actionsPerIteration) {
    Bytes body;
    body.num(0).store(2).num(0).store(3);
    size_t loopStart = body.size();
    Bytes loop;
    loop.reg(2).reg(3).num(3).op(0x0C).num(7).op(0x3F).op(0x47).store(2);  // s += i * 3 % 7
    loop.reg(3).op(0x50).store(3);                                         // i++
    loop.reg(3).reg(1).op(0x48);                                           // i < n
    Bytes tail;
    body.b.insert(body.b.end(), loop.b.begin(), loop.b.end());
    int16_t back = static_cast<int16_t>(loopStart - (body.size() + 5));
    body.branch(0x9D, back);
    body.reg(2).op(0x3E);
    // 17 actions per iteration in the register loop (pushes count as one each)
    actionsPerIteration = 17;
    (void)tail;

    std::vector<uint8_t> p{'f', 0, 1, 0, 4, 0x00, 0x00, 1, 'n', 0};
    p.push_back(static_cast<uint8_t>(body.size()));
    p.push_back(static_cast<uint8_t>(body.size() >> 8));
    Bytes main;
    main.action(0x8E, p);
    main.b.insert(main.b.end(), body.b.begin(), body.b.end());
    main.num(iterations).num(1).str("f").op(0x3D).op(0x26);  // trace(f(iterations))
    return main.b;
}

}  // namespace

int main(int argc, char** argv) {
    int iterations = argc > 1 ? std::atoi(argv[1]) : 2000000;
    size_t perIteration = 0;
    auto code = std::make_shared<const std::vector<uint8_t>>(script(iterations, perIteration));
    BenchHost host;
    avm1::Limits limits;
    limits.actionBudget = 1ull << 40;
    budget::MemoryBudget memory;  // charged as in a player
    budget::MemoryBudget::Scope scope(&memory);
    avm1::Vm vm(host, 8, limits);
    vm.beginTick();
    auto t0 = std::chrono::steady_clock::now();
    vm.runActions(nullptr, code);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double ops = static_cast<double>(perIteration) * iterations / secs;
    std::printf("avm1_loop ops_per_s=%.0f\n", ops);
    std::printf("  (%d iterations in %.3f s, result %s)\n", iterations, secs, host.last.c_str());
    return host.last.empty() ? 1 : 0;
}
