// The library's pixel-stream calls, recorded on their way to the engine: the test program defines
// h3dMapResStream and h3dUnmapResStream itself (exported, so the dynamic linker binds the library to
// them) and passes each call on to the engine's own.
#pragma once

#include <vector>

namespace qbltest {

struct StreamCall {
    int texture;
    bool unmap;  // h3dUnmapResStream; else h3dMapResStream with read and write
    bool read;
    bool write;
    bool operator==(const StreamCall& other) const {
        return texture == other.texture && unmap == other.unmap && read == other.read && write == other.write;
    }
};

std::vector<StreamCall>& streamCalls();

inline StreamCall mapCall(int texture, bool read) { return StreamCall{texture, false, read, true}; }
inline StreamCall unmapCall(int texture) { return StreamCall{texture, true, false, false}; }

}  // namespace qbltest
