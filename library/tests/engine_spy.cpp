#include "engine_spy.h"

#include <dlfcn.h>

#include <Horde3D.h>

namespace qbltest {

std::vector<StreamCall>& streamCalls() {
    static std::vector<StreamCall> calls;
    return calls;
}

}  // namespace qbltest

namespace {

template <typename Function>
Function engineFunction(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void* h3dMapResStream(H3DRes res, int elem, int elemIdx, int stream, bool read, bool write) {
    static auto real = engineFunction<void* (*)(H3DRes, int, int, int, bool, bool)>("h3dMapResStream");
    qbltest::streamCalls().push_back(qbltest::StreamCall{res, false, read, write});
    return real(res, elem, elemIdx, stream, read, write);
}

void h3dUnmapResStream(H3DRes res) {
    static auto real = engineFunction<void (*)(H3DRes)>("h3dUnmapResStream");
    qbltest::streamCalls().push_back(qbltest::StreamCall{res, true, false, false});
    real(res);
}

}  // extern "C"
