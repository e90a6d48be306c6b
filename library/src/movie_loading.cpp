// Movie loading and playback: a file path for the control's Movie property, or the movie's bytes as an
// in-memory stream for its IPersistStreamInit.
#include <cstdint>
#include <cstring>
#include <string>

#include "build_policy.h"
#include "error_report.h"
#include "quorbel_host.h"

namespace {

constexpr std::uint32_t kStreamSignature = 0x55665566;
constexpr std::size_t kStreamHeaderBytes = 8;

void putLittleEndian32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

int Quorbel::loadFromFile(const char* path) {
    if (!live()) return 0;
    char directory[MAX_PATH];
    DWORD length = GetCurrentDirectoryA(MAX_PATH, directory);
    if (length == 0 || length >= MAX_PATH) {
        // The directory does not fit (or cannot be read): hand the control nothing rather than a cut path.
        DWORD error = length == 0 ? GetLastError() : static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER);
        const std::string file = std::string("file '") + (path ? path : "") + "'";
        check(HRESULT_FROM_WIN32(error ? error : ERROR_INSUFFICIENT_BUFFER), qbl::site::kPutMovie,
              file.c_str());
        return 0;
    }
    qbl::Bstr fullPath(qbl::joinToBstr(CP_THREAD_ACP, {directory, "\\", path}));
    if (!fullPath.get()) return 0;
    const std::string file = std::string("file '") + directory + "\\" + (path ? path : "") + "'";
    check(flash_->put_Movie(fullPath.get()), qbl::site::kPutMovie, file.c_str());
    return lastResult_ == S_OK ? 1 : 0;
}

int Quorbel::loadFromMemory(const void* data, int size) {
    if (!live() || size < 0 || (size > 0 && !data)) return 0;
    const std::size_t bytes = static_cast<std::size_t>(size);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes + kStreamHeaderBytes);
    auto* image = block ? static_cast<unsigned char*>(GlobalLock(block)) : nullptr;
    if (!image) {
        if (block) GlobalFree(block);
        check(E_OUTOFMEMORY, qbl::site::kCreateStream);
        return 0;
    }
    putLittleEndian32(image, kStreamSignature);
    putLittleEndian32(image + 4, static_cast<std::uint32_t>(size));
    if (bytes) std::memcpy(image + kStreamHeaderBytes, data, bytes);
    GlobalUnlock(block);

    // The block goes first, then the stream (which does not own it), however the load ends.
    struct StreamOnBlock {
        ~StreamOnBlock() {
            GlobalFree(block);
            if (stream) stream->Release();
        }
        HGLOBAL block;
        IStream* stream;
    } movie{block, nullptr};
    check(CreateStreamOnHGlobal(block, FALSE, &movie.stream), qbl::site::kCreateStream);
    if (!movie.stream) return 0;
    if (persistStreamInit_) persistStreamInit_->Release();
    persistStreamInit_ = nullptr;
    oleObject_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persistStreamInit_));
    if (!persistStreamInit_) return 0;
    persistStreamInit_->InitNew();
    const std::string what = "a movie of " + std::to_string(size) + " bytes from memory";
    check(persistStreamInit_->Load(movie.stream), qbl::site::kLoadStream, what.c_str());
    return lastResult_ == S_OK ? 1 : 0;
}

#ifndef QBL_SELF_TEXTURE
int Quorbel::play() { return live() && flash_->Play() == S_OK ? 1 : 0; }
int Quorbel::stop() { return live() && flash_->Stop() == S_OK ? 1 : 0; }
#endif
