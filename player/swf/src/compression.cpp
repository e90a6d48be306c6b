#include "compression.h"

#include "budget/memory_budget.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace swf {

namespace {
constexpr size_t kChunk = 64 * 1024;
}

bool inflateZlib(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out,
                 std::string* error) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        if (error) *error = "zlib initialisation failed";
        return false;
    }
    zs.next_in = const_cast<Bytef*>(data);
    size_t inLeft = size;
    size_t produced = 0;
    int rc = Z_OK;
    while (produced < limit) {
        if (zs.avail_in == 0) {
            if (inLeft == 0) break;
            zs.avail_in = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
            inLeft -= zs.avail_in;
        }
        size_t chunk = std::min(kChunk, limit - produced);
        size_t base = out.size();
        out.resize(base + chunk);
        zs.next_out = out.data() + base;
        zs.avail_out = static_cast<uInt>(chunk);
        rc = inflate(&zs, Z_NO_FLUSH);
        size_t got = chunk - zs.avail_out;
        out.resize(base + got);
        produced += got;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            if (error) *error = std::string("zlib data corrupt: ") + (zs.msg ? zs.msg : "error");
            inflateEnd(&zs);
            return false;
        }
        if (rc == Z_BUF_ERROR && got == 0 && zs.avail_in == 0 && inLeft == 0) break;
    }
    inflateEnd(&zs);
    return true;
}

bool decodeLzma(const uint8_t props[5], const uint8_t* data, size_t size, size_t limit,
                std::vector<uint8_t>& out, std::string* error) {
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = nullptr;
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    if (lzma_properties_decode(&filters[0], nullptr, props, 5) != LZMA_OK) {
        if (error) *error = "LZMA properties invalid";
        return false;
    }
    // The dictionary never needs to exceed the output; a forged size must not make us allocate it.
    auto* lz = static_cast<lzma_options_lzma*>(filters[0].options);
    lz->dict_size = static_cast<uint32_t>(
        std::clamp<size_t>(std::min<size_t>(lz->dict_size, limit), LZMA_DICT_SIZE_MIN, UINT32_MAX));
    // The decoder's own memory (the dictionary, mostly) comes out of the budget too.
    budget::Charge work;
    if (!work.tryResize(static_cast<size_t>(lzma_raw_decoder_memusage(filters)))) {
        free(filters[0].options);
        if (error) *error = "LZMA dictionary does not fit the movie's memory budget";
        return false;
    }
    lzma_stream ls = LZMA_STREAM_INIT;
    lzma_ret rc = lzma_raw_decoder(&ls, filters);
    free(filters[0].options);
    if (rc != LZMA_OK) {
        if (error) *error = "LZMA decoder initialisation failed";
        return false;
    }
    ls.next_in = data;
    ls.avail_in = size;
    size_t produced = 0;
    bool ok = true;
    while (produced < limit) {
        size_t chunk = std::min(kChunk, limit - produced);
        size_t base = out.size();
        out.resize(base + chunk);
        ls.next_out = out.data() + base;
        ls.avail_out = chunk;
        rc = lzma_code(&ls, LZMA_RUN);
        size_t got = chunk - ls.avail_out;
        out.resize(base + got);
        produced += got;
        if (rc == LZMA_STREAM_END) break;
        if (rc != LZMA_OK) {
            if (rc != LZMA_BUF_ERROR) {
                if (error) *error = "LZMA data corrupt";
                ok = false;
            }
            break;
        }
        if (got == 0 && ls.avail_in == 0) break;
    }
    lzma_end(&ls);
    return ok;
}

}  // namespace swf
