#include "hostile_movies.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "../swf/tests/image_bytes.h"
#include "swfbuild/avm1_asm.h"
#include "swfbuild/swf.h"

namespace hostile {
namespace {

using swfbuild::BitWriter;
using swfbuild::Bytes;
using swfbuild::ByteWriter;
using swfbuild::tagBytes;

enum : uint16_t {
    kDefineBitsJpeg2 = 21,
    kDefineBitsLossless = 20,
    kDefineEditText = 37,
    kDefineFont2 = 48,
    kScriptLimits = 65,
};

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A DoAction of AVM1 assembly (one instruction a line).
Bytes doAction(const std::string& source) {
    Bytes code = swfbuild::assembleText(source);
    code.push_back(0);  // ActionEndFlag
    return tagBytes(swfbuild::tag::DoAction, code);
}

Bytes scriptLimits() {
    ByteWriter w;
    w.u16(256);
    w.u16(kScriptTimeoutSeconds);
    return tagBytes(kScriptLimits, w.take());
}

Bytes showFrame() { return tagBytes(swfbuild::tag::ShowFrame, {}); }

Bytes place(uint16_t character, uint16_t depth) {
    ByteWriter w;
    w.u8(0x02);  // HasCharacter
    w.u16(depth);
    w.u16(character);
    return tagBytes(swfbuild::tag::PlaceObject2, w.take());
}

// A 100 x 100 pixel movie of `tags` (one frame unless they show more), ScriptLimits first.
Bytes movie(const Bytes& tags, bool compress = false, uint16_t frames = 1) {
    swfbuild::MovieHeader header;
    header.frame = {0, 2000, 0, 2000};
    header.frameRate = 10;
    header.frameCount = frames;
    return swfbuild::swfFile(header, join({scriptLimits(), tags, tagBytes(swfbuild::tag::End, {})}),
                             compress);
}

// A movie of one frame whose actions are `source`.
Movie scripted(const std::string& name, const std::string& source) {
    return {name, movie(join({doAction(source), showFrame()})), swfbuild::assembleText(source)};
}

// A frame labelled "f" whose actions call the actions of frame "f".
Bytes callingItself() {
    ByteWriter label;
    label.cstr("f");
    return movie(join({tagBytes(swfbuild::tag::FrameLabel, label.take()), doAction("  push \"f\"\n  call\n"),
                       showFrame()}));
}

// Assembly: variable = `seed` repeated 2^doublings times.
std::string doubledText(const char* variable, const char* seed, int doublings) {
    std::string s = std::string("  push \"") + variable + "\", \"" + seed + "\"\n  setVariable\n";
    for (int i = 0; i < doublings; ++i)
        s += std::string("  push \"") + variable + "\", \"" + variable + "\"\n  getVariable\n  push \"" +
             variable + "\"\n  getVariable\n  add2\n  setVariable\n";
    return s;
}

// Assembly: runs `body` while i < count (i counts from 0).
std::string loop(long count, const std::string& body) {
    return "  push \"i\", 0\n  setVariable\nloop:\n  push \"i\"\n  getVariable\n  push " +
           std::to_string(count) + "\n  less2\n  not\n  if done\n" + body +
           "  push \"i\", \"i\"\n  getVariable\n  increment\n  setVariable\n  jump loop\ndone:\n";
}

const char* const kDone = "  push \"done\"\n  trace\n";

// A sprite that places itself twice: every instance makes two more.
Bytes selfPlacingSprite() {
    ByteWriter sprite;
    sprite.u16(1);  // id
    sprite.u16(1);  // frames
    sprite.bytes(join({place(1, 1), place(1, 2), showFrame(), tagBytes(swfbuild::tag::End, {})}));
    return movie(join({tagBytes(swfbuild::tag::DefineSprite, sprite.take()), place(1, 1), showFrame()}));
}

// c = c.createEmptyMovieClip(name, 1), `levels` times from _root.
std::string chain(long levels, const std::string& name) {
    return "  push \"c\", \"_root\"\n  getVariable\n  setVariable\n" +
           loop(levels, "  push \"c\", 1, \"" + name +
                            "\", 2, \"c\"\n  getVariable\n"
                            "  push \"createEmptyMovieClip\"\n  callMethod\n  setVariable\n"
                            "  push \"c\"\n  getVariable\n  push \"_target\"\n  getMember\n  pop\n");
}

// _root.createTextField("t", 1, 0, 0, 100, 100); then `setup` runs with t on the stack.
std::string textField() {
    return "  push 100, 100, 0, 0, 1, \"t\", 6, \"_root\"\n  getVariable\n  push \"createTextField\"\n"
           "  callMethod\n  pop\n";
}

// A font of 65,535 empty glyphs (codes 0 to 65,534) and a field of 4,000 characters in it.
Bytes bigFont() {
    constexpr uint32_t kGlyphs = 65535;
    ByteWriter font;
    font.u16(1);
    font.u8(0x08 | 0x04);  // wide offsets, wide codes
    font.u8(0);
    font.u8(4);
    for (char c : std::string("huge")) font.u8(static_cast<uint8_t>(c));
    font.u16(kGlyphs);
    const uint32_t table = (kGlyphs + 1) * 4;  // offsets and the code table's offset
    for (uint32_t g = 0; g < kGlyphs; ++g) font.u32(table + g * 2);
    font.u32(table + kGlyphs * 2);
    for (uint32_t g = 0; g < kGlyphs; ++g) {
        font.u8(0x10);  // one fill bit, no line bits
        font.u8(0x00);  // end of shape
    }
    for (uint32_t g = 0; g < kGlyphs; ++g) font.u16(g);

    ByteWriter text;
    text.u16(2);
    text.bytes(swfbuild::rectBytes({0, 2000, 0, 2000}));
    text.u8(0x80 | 0x40 | 0x20 | 0x04 | 0x01);  // text, word wrap, multiline, colour, font
    text.u8(0x01);                              // outlines
    text.u16(1);
    text.u16(240);
    text.u8(0);
    text.u8(0);
    text.u8(0);
    text.u8(255);
    text.cstr("");
    std::string chars;
    for (int i = 0; i < 4000; ++i) {
        const uint32_t code = 0x4E00 + static_cast<uint32_t>(i * 7 % 20000);  // three bytes in UTF-8
        chars += static_cast<char>(0xE0 | (code >> 12));
        chars += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        chars += static_cast<char>(0x80 | (code & 0x3F));
    }
    text.cstr(chars);
    return movie(join({tagBytes(kDefineFont2, font.take()), tagBytes(kDefineEditText, text.take()),
                       place(2, 1), doAction(kDone), showFrame()}),
                 true);
}

Bytes deflate(const Bytes& data, size_t zeros = 0) {
    z_stream z = {};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("zlib");
    Bytes out;
    Bytes chunk(1 << 16);
    Bytes zeroBlock(1 << 20, 0);
    auto pump = [&](const uint8_t* in, size_t size, int flush) {
        z.next_in = const_cast<uint8_t*>(in);
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    pump(data.data(), data.size(), Z_NO_FLUSH);
    for (size_t left = zeros; left > 0;) {
        const size_t n = std::min(left, zeroBlock.size());
        pump(zeroBlock.data(), n, Z_NO_FLUSH);
        left -= n;
    }
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// A rectangle over the stage filled with bitmap `bitmap`, as shape `id`.
Bytes bitmapShape(uint16_t id, uint16_t bitmap) {
    ByteWriter w;
    w.u16(id);
    w.bytes(swfbuild::rectBytes({0, 2000, 0, 2000}));
    w.u8(1);     // one fill style
    w.u8(0x41);  // clipped bitmap
    w.u16(bitmap);
    w.bytes(swfbuild::matrixBytes(swfbuild::Matrix::make(20, 20, 0, 0, 0)));
    w.u8(0);  // no line styles
    BitWriter b;
    b.ubits(4, 1);
    b.ubits(4, 0);
    b.ubits(6, 0x05);  // style change: fill style 1, move to
    b.ubits(5, 1);
    b.sbits(1, 0);
    b.sbits(1, 0);
    b.ubits(1, 1);
    for (int edge = 0; edge < 4; ++edge) {
        b.ubits(2, 3);  // straight edge
        b.ubits(4, 13 - 2);
        b.ubits(1, 0);         // vertical or horizontal
        b.ubits(1, edge % 2);  // 1: vertical
        b.sbits(13, edge < 2 ? 2000 : -2000);
    }
    b.ubits(6, 0);
    w.bytes(b.take());
    return tagBytes(swfbuild::tag::DefineShape, w.take());
}

// Bitmaps of Flash Player's largest width, 8191 x 2048, each 64 MiB decoded, all on the stage.
Bytes bigBitmaps() {
    Bytes tags;
    constexpr int kBitmaps = 8;
    const Bytes pixels = deflate({}, size_t{8191} * 2048 * 4);
    for (uint16_t i = 0; i < kBitmaps; ++i) {
        ByteWriter w;
        w.u16(static_cast<uint16_t>(1 + 2 * i));
        w.u8(5);  // 32-bit ARGB
        w.u16(8191);
        w.u16(2048);
        w.bytes(pixels);
        tags = join({tags, tagBytes(kDefineBitsLossless, w.take()),
                     bitmapShape(static_cast<uint16_t>(2 + 2 * i), 1 + 2 * i),
                     place(static_cast<uint16_t>(2 + 2 * i), static_cast<uint16_t>(1 + i))});
    }
    return movie(join({tags, doAction(kDone), showFrame()}), true);
}

Bytes jpegBomb() {
    ByteWriter w;
    w.u16(1);
    w.bytes(oversizedProgressiveJpeg());
    return movie(join({tagBytes(kDefineBitsJpeg2, w.take()), bitmapShape(2, 1), place(2, 1), doAction(kDone),
                       showFrame()}));
}

// A bitmap that says 64 x 64 and inflates to 256 MiB.
Bytes inflationBomb() {
    ByteWriter w;
    w.u16(1);
    w.u8(5);
    w.u16(64);
    w.u16(64);
    w.bytes(deflate({}, size_t{256} << 20));
    return movie(join({tagBytes(kDefineBitsLossless, w.take()), bitmapShape(2, 1), place(2, 1),
                       doAction(kDone), showFrame()}),
                 true);
}

// A compressed movie whose header declares 3 GiB and whose data inflates to 384 MiB of nothing.
Bytes movieBomb() {
    Bytes out = {'C', 'W', 'S', 8};
    const uint32_t declared = 3u << 30;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(declared >> (8 * i)));
    Bytes header;  // the stage rectangle, rate and count, then nothing but zeros (End tags)
    Bytes rect = swfbuild::rectBytes({0, 2000, 0, 2000});
    header.insert(header.end(), rect.begin(), rect.end());
    for (uint8_t b : {0, 10, 1, 0}) header.push_back(b);
    Bytes body = deflate(header, size_t{384} << 20);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

Bytes oversizedProgressiveJpeg() {
    return moviebuild::withDeclaredSize(moviebuild::encodeJpeg(128, 128, 128, true, 16), 65500, 16);
}

std::vector<Movie> movies() {
    const std::string onRoot = "  push \"_root\"\n  getVariable\n";
    const std::string field = onRoot + "  push \"t\"\n  getMember\n";
    std::string pool = "  constantPool";
    for (int i = 0; i < 5000; ++i) pool += " \"c" + std::to_string(i) + "\"";
    return {
        {"recursion_through_call", callingItself(), {}},
        scripted("nesting_by_script", chain(20000, "c") + kDone),
        {"placement_growth", selfPlacingSprite(), {}},
        scripted("many_children",
                 loop(1000000, "  push \"i\"\n  getVariable\n  push \"i\"\n  getVariable\n  push 2\n" +
                                   onRoot + "  push \"createEmptyMovieClip\"\n  callMethod\n  pop\n") +
                     kDone),
        scripted("long_target_paths", chain(250, std::string(1000, 'n')) + kDone),
        scripted("unclosed_html", textField() + field + "  push \"html\", true\n  setMember\n" +
                                      doubledText("s", "<b>", 16) + field +
                                      "  push \"htmlText\", \"s\"\n  getVariable\n  setMember\n" + kDone),
        {"big_font", bigFont(), {}},
        scripted("long_strings_in_loops",
                 doubledText("s", "x", 25) +
                     loop(1000000,
                          "  push \"y\", 1, \"s\"\n  getVariable\n  push \"indexOf\"\n  callMethod\n  pop\n"
                          "  push \"s\", \"s\"\n  getVariable\n  push \"x\"\n  add2\n  setVariable\n") +
                     kDone),
        scripted("constant_pools", loop(10000000, pool + "\n") + kDone),
        scripted(
            "many_strings",
            doubledText("s", "x", 25) + "  push 0\n  initArray\n  push \"a\"\n  stackSwap\n  setVariable\n" +
                loop(1000,
                     "  push \"a\"\n  getVariable\n  push \"i\"\n  getVariable\n  push \"s\"\n  getVariable\n"
                     "  push \"i\"\n  getVariable\n  add2\n  setMember\n") +
                kDone),
        scripted("many_properties",
                 "  push \"o\", 0\n  initObject\n  setVariable\n" +
                     loop(10000000,
                          "  push \"o\"\n  getVariable\n  push \"p\", \"i\"\n  getVariable\n  add2\n"
                          "  push \"i\"\n  getVariable\n  setMember\n") +
                     kDone),
        scripted(
            "big_text",
            textField() + doubledText("s", "x", 25) + field +
                "  push \"text\", \"s\"\n  getVariable\n  push \"s\"\n  getVariable\n  add2\n  setMember\n" +
                kDone),
        {"big_bitmaps", bigBitmaps(), {}},
        {"jpeg_bomb", jpegBomb(), {}},
        {"inflation_bomb", inflationBomb(), {}},
        {"movie_bomb", movieBomb(), {}},
    };
}

}  // namespace hostile
