// Bitmap tags -> premultiplied ARGB32. JPEG through libjpeg, PNG through libpng's simplified API,
// GIF through giflib, lossless data through zlib.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <memory>

#include "compression.h"
#include "parsers.h"

namespace swf {

namespace {

constexpr int kMaxDimension = 8191;      // the desktop player's limit per side
constexpr size_t kMaxPixels = 16777215;  // and in total

std::string sizeText(long w, long h) { return std::to_string(w) + "x" + std::to_string(h); }

void checkSize(long w, long h) {
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension ||
        static_cast<size_t>(w) * static_cast<size_t>(h) > kMaxPixels)
        throw ParseError("bitmap size " + sizeText(w, h) + " out of range");
}

// Takes `bytes` of working memory from the budget for as long as `c` holds them.
void reserve(budget::Charge& c, size_t bytes, const char* what) {
    if (!c.tryResize(bytes))
        throw ParseError(std::string(what) + " of " + std::to_string(bytes) +
                         " bytes does not fit the movie's memory budget");
}

// The header's size checked and charged before any pixel is taken; the pixels then filled with
// `fill`. Errors are the reasons the loader gives for a refused bitmap.
void admit(Bitmap& bmp, long w, long h, uint32_t fill) {
    checkSize(w, h);
    size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    reserve(bmp.charge, n * 4, ("bitmap " + sizeText(w, h)).c_str());
    bmp.width = static_cast<int>(w);
    bmp.height = static_cast<int>(h);
    bmp.pixels.assign(n, fill);
}

uint32_t pack(unsigned a, unsigned r, unsigned g, unsigned b) {
    return (static_cast<uint32_t>(a) << 24) | (r << 16) | (g << 8) | b;
}

uint32_t premultiply(unsigned a, unsigned r, unsigned g, unsigned b) {
    if (a == 255) return pack(a, r, g, b);
    return pack(a, (r * a + 127) / 255, (g * a + 127) / 255, (b * a + 127) / 255);
}

// Data premultiplied by the file: keep each channel within alpha so Cairo sees valid values.
uint32_t clampPremultiplied(unsigned a, unsigned r, unsigned g, unsigned b) {
    return pack(a, r > a ? a : r, g > a ? a : g, b > a ? a : b);
}

// --- JPEG -------------------------------------------------------------------------------------
// libjpeg reports fatal errors by calling error_exit, which must not return. The decode below
// keeps only plain data between setjmp and the library calls, so the jump skips no destructor.

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr cinfo) {
    JpegError* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    longjmp(err->jump, 1);
}

void jpegSilence(j_common_ptr, int) {}

// Working memory libjpeg may take beyond the coefficients of a multi-scan image: row buffers
// and tables, a few hundred KiB at 8191 pixels a row.
constexpr size_t kJpegWorkMemory = 4u << 20;

// Decodes `data` (after the table-only stream `tables` when given) into `bmp`, which admit()
// sizes from the header before decompression starts. libjpeg's own memory is charged for the
// decode (to `work`) and capped at that charge. Returns false with the reason.
bool decodeJpegInto(const uint8_t* tables, size_t tablesSize, const uint8_t* data, size_t size, Bitmap& bmp,
                    budget::Charge& work, char* message) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegSilence;
    err.message[0] = 0;
    JSAMPLE* volatile row = nullptr;
    if (setjmp(err.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        jpeg_destroy_decompress(&cinfo);
        std::free(row);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    if (tablesSize > 0) {
        jpeg_mem_src(&cinfo, tables, static_cast<unsigned long>(tablesSize));
        jpeg_read_header(&cinfo, FALSE);
    }
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Streams may hold tables and image as two datastreams one after the other.
    for (int i = 0; jpeg_read_header(&cinfo, FALSE) == JPEG_HEADER_TABLES_ONLY; ++i) {
        if (i == 4) {
            std::snprintf(message, JMSG_LENGTH_MAX, "no image after the tables");
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&cinfo);
    int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    // A progressive or multi-scan image keeps every coefficient (128 bytes a block) until the
    // last scan: libjpeg would take and zero that much at the start for any declared size.
    size_t work_bytes = kJpegWorkMemory;
    if (cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components)
        for (int c = 0; c < cinfo.num_components; ++c)
            work_bytes += static_cast<size_t>(cinfo.comp_info[c].width_in_blocks) *
                          cinfo.comp_info[c].height_in_blocks * sizeof(JBLOCK);
    try {
        admit(bmp, w, h, 0xff000000u);
        reserve(work, work_bytes, "JPEG decoding memory");
    } catch (const std::exception& e) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", e.what());
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.mem->max_memory_to_use = static_cast<long>(work_bytes);
    jpeg_start_decompress(&cinfo);
    uint32_t* out = bmp.pixels.data();
    row = static_cast<JSAMPLE*>(std::malloc(static_cast<size_t>(w) * 3));
    while (cinfo.output_scanline < cinfo.output_height) {
        int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&cinfo, rows, 1);
        uint32_t* dst = out + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) dst[x] = pack(255, row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    return true;
}

// Older writers put an EOI/SOI pair in front of the data.
void skipBogusHeader(const uint8_t*& data, size_t& size) {
    if (size >= 4 && data[0] == 0xff && data[1] == 0xd9 && data[2] == 0xff && data[3] == 0xd8) {
        data += 4;
        size -= 4;
    }
}

void decodeJpeg(const std::vector<uint8_t>& tablesIn, const uint8_t* data, size_t size, Bitmap& bmp) {
    const uint8_t* tables = tablesIn.data();
    size_t tablesSize = tablesIn.size();
    skipBogusHeader(tables, tablesSize);
    skipBogusHeader(data, size);
    char message[JMSG_LENGTH_MAX] = {0};
    budget::Charge work;  // libjpeg's memory while it decodes
    if (!decodeJpegInto(tables, tablesSize, data, size, bmp, work, message))
        throw ParseError(std::string("JPEG data refused: ") + message);
}

// --- PNG --------------------------------------------------------------------------------------

bool isPng(const uint8_t* d, size_t n) { return n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0; }
bool isGif(const uint8_t* d, size_t n) { return n >= 6 && std::memcmp(d, "GIF8", 4) == 0; }

void decodePng(const uint8_t* data, size_t size, Bitmap& bmp) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        throw ParseError(std::string("PNG data corrupt: ") + image.message);
    image.format = PNG_FORMAT_BGRA;  // bytes B,G,R,A = native 0xAARRGGBB words on little-endian
    try {
        admit(bmp, image.width, image.height, 0);
    } catch (const ParseError&) {
        png_image_free(&image);
        throw;
    }
    // Straight into the pixels, then premultiplied where they are.
    if (!png_image_finish_read(&image, nullptr, bmp.pixels.data(), 0, nullptr)) {
        std::string msg = image.message;
        png_image_free(&image);
        throw ParseError("PNG data corrupt: " + msg);
    }
    for (uint32_t& p : bmp.pixels) p = premultiply(p >> 24, (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
}

// --- GIF --------------------------------------------------------------------------------------

// The first image of the file, placed on its logical screen; the rest of the screen, and the
// colour the graphic control extension names transparent, stay transparent. Only that image's
// rows are read, one at a time, so a file that declares many or huge frames costs no more.
void decodeGif(const uint8_t* data, size_t size, Bitmap& bmp) {
    struct Source {
        const uint8_t* at;
        size_t left;
    } source{data, size};
    auto read = [](GifFileType* gif, GifByteType* to, int n) -> int {
        auto* s = static_cast<Source*>(gif->UserData);
        size_t k = std::min(s->left, static_cast<size_t>(std::max(n, 0)));
        std::memcpy(to, s->at, k);
        s->at += k;
        s->left -= k;
        return static_cast<int>(k);
    };
    int error = 0;
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(
        DGifOpen(&source, read, &error), [](GifFileType* g) { DGifCloseFile(g, nullptr); });
    auto fail = [&](int code) {
        const char* why = GifErrorString(code);
        throw ParseError(std::string("GIF data corrupt: ") + (why ? why : "unknown error"));
    };
    if (!gif) fail(error);
    admit(bmp, gif->SWidth, gif->SHeight, 0);
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) fail(gif->Error);
        if (type == TERMINATE_RECORD_TYPE) throw ParseError("GIF data holds no image");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) fail(gif->Error);
            // Graphic control: flags, delay (2 bytes), transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = ext[1] & 1 ? ext[4] : -1;
            while (ext)
                if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) fail(gif->Error);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) fail(gif->Error);
        const GifImageDesc& desc = gif->Image;
        const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!colours) throw ParseError("GIF data corrupt: no colour table");
        std::vector<GifPixelType> line(static_cast<size_t>(std::max(desc.Width, 1)));
        // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th
        // from 2, every 2nd from 1.
        const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < (desc.Interlace ? 4 : 1); ++pass) {
            int first = desc.Interlace ? starts[pass] : 0, step = desc.Interlace ? steps[pass] : 1;
            for (int row = first; row < desc.Height; row += step) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) fail(gif->Error);
                long y = static_cast<long>(desc.Top) + row;
                if (y < 0 || y >= bmp.height) continue;
                for (int x = 0; x < desc.Width; ++x) {
                    long px = static_cast<long>(desc.Left) + x;
                    int index = line[static_cast<size_t>(x)];
                    if (px >= bmp.width || index == transparent || index >= colours->ColorCount) continue;
                    const GifColorType& c = colours->Colors[index];
                    bmp.pixels[static_cast<size_t>(y) * bmp.width + px] = pack(255, c.Red, c.Green, c.Blue);
                }
            }
        }
        return;
    }
}

void decodeImage(const std::vector<uint8_t>& tables, const uint8_t* data, size_t size, Bitmap& bmp) {
    if (isPng(data, size)) return decodePng(data, size, bmp);
    if (isGif(data, size)) return decodeGif(data, size, bmp);
    decodeJpeg(tables, data, size, bmp);
}

// Exactly `expected` bytes of zlib data, charged to the budget while `held` lives.
std::vector<uint8_t> inflateExactly(const uint8_t* data, size_t size, size_t expected, const char* what,
                                    budget::Charge& held) {
    reserve(held, expected, what);
    std::vector<uint8_t> out;
    out.reserve(expected);
    std::string error;
    if (!inflateZlib(data, size, expected, out, &error)) throw ParseError(std::string(what) + ": " + error);
    if (out.size() < expected)
        throw ParseError(std::string(what) + ": " + std::to_string(out.size()) + " of " +
                         std::to_string(expected) + " bytes");
    return out;
}

}  // namespace

std::shared_ptr<Bitmap> parseDefineBits(Reader& r, const std::vector<uint8_t>& tables) {
    auto bmp = std::make_shared<Bitmap>();
    bmp->id = r.u16();
    std::vector<uint8_t> data = r.rest();
    decodeJpeg(tables, data.data(), data.size(), *bmp);
    return bmp;
}

std::shared_ptr<Bitmap> parseDefineBitsJPEG(Reader& r, int version) {
    auto bmp = std::make_shared<Bitmap>();
    bmp->id = r.u16();
    size_t imageSize = version >= 3 ? r.u32() : r.remaining();
    if (version >= 4) r.u16();  // deblocking filter strength: the filter is not applied
    Reader image = r.sub(imageSize);
    decodeImage({}, image.current(), image.remaining(), *bmp);
    // Alpha data goes with JPEG data only; PNG and GIF data carry their own transparency.
    if (version >= 3 && !r.atEnd() && !isPng(image.current(), image.remaining()) &&
        !isGif(image.current(), image.remaining())) {
        size_t n = bmp->pixels.size();
        budget::Charge held;
        std::vector<uint8_t> alpha = inflateExactly(r.current(), r.remaining(), n, "alpha data", held);
        for (size_t i = 0; i < n; ++i) {
            uint32_t p = bmp->pixels[i];
            bmp->pixels[i] = premultiply(alpha[i], (p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff);
        }
    }
    return bmp;
}

std::shared_ptr<Bitmap> parseDefineBitsLossless(Reader& r, int version) {
    auto bmp = std::make_shared<Bitmap>();
    bmp->id = r.u16();
    uint8_t format = r.u8();
    int w = r.u16(), h = r.u16();
    admit(*bmp, w, h, 0);
    budget::Charge held;  // the inflated data while it is converted
    const bool alpha = version >= 2;
    if (format == 3) {
        size_t colors = r.u8() + 1u;
        size_t entry = alpha ? 4 : 3;
        size_t pitch = (static_cast<size_t>(w) + 3) & ~size_t(3);
        std::vector<uint8_t> d = inflateExactly(r.current(), r.remaining(), colors * entry + pitch * h,
                                                "colour-mapped data", held);
        std::vector<uint32_t> palette(256, 0);
        for (size_t i = 0; i < colors; ++i) {
            const uint8_t* c = &d[i * entry];
            palette[i] = alpha ? clampPremultiplied(c[3], c[0], c[1], c[2]) : pack(255, c[0], c[1], c[2]);
        }
        const uint8_t* idx = d.data() + colors * entry;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bmp->pixels[static_cast<size_t>(y) * w + x] = palette[idx[y * pitch + x]];
    } else if (format == 4 && !alpha) {
        size_t pitch = (static_cast<size_t>(w) * 2 + 3) & ~size_t(3);
        std::vector<uint8_t> d = inflateExactly(r.current(), r.remaining(), pitch * h, "15-bit data", held);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &d[y * pitch + 2 * x];
                unsigned v = (p[0] << 8) | p[1];
                unsigned r5 = (v >> 10) & 31, g5 = (v >> 5) & 31, b5 = v & 31;
                bmp->pixels[static_cast<size_t>(y) * w + x] =
                    pack(255, (r5 << 3) | (r5 >> 2), (g5 << 3) | (g5 >> 2), (b5 << 3) | (b5 >> 2));
            }
    } else if (format == 5) {
        std::vector<uint8_t> d =
            inflateExactly(r.current(), r.remaining(), static_cast<size_t>(w) * h * 4, "32-bit data", held);
        for (size_t i = 0; i < bmp->pixels.size(); ++i) {
            const uint8_t* p = &d[4 * i];
            bmp->pixels[i] = alpha ? clampPremultiplied(p[0], p[1], p[2], p[3]) : pack(255, p[1], p[2], p[3]);
        }
    } else {
        throw ParseError("unknown bitmap format " + std::to_string(format));
    }
    return bmp;
}

}  // namespace swf
