// Fuzz target: the fuzzer's bytes are one action block, run on a small clip tree for two ticks
// under tight limits, then given to the host-call entry as an invoke request. Nothing may crash,
// hang or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "../tests/fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    avm1test::FakeHost host;
    avm1test::FakeClip root(nullptr, "", 8);
    avm1test::FakeClip child(&root, "child", 8);
    host.root = &root;
    avm1::Limits limits;
    limits.actionBudget = 200000;
    uint8_t version = size > 0 ? static_cast<uint8_t>(4 + data[0] % 5) : 8;
    avm1::Vm vm(host, version, limits);
    auto code = std::make_shared<const std::vector<uint8_t>>(data, data + size);
    for (int tick = 0; tick < 2; ++tick) {
        vm.beginTick();
        vm.runActions(tick == 0 ? &root : &child, code);
        host.now += 40;
        vm.endTick();
    }
    std::string reply;
    vm.callExternal(std::string(reinterpret_cast<const char*>(data), size), reply);
    return 0;
}
