#include "movie_info.h"

#include <map>

#include "swf/movie.h"
#include "swf/reader.h"
#include "swf/tags.h"

namespace swfrender {

namespace {

// Counts tags of a tag list; DefineSprite bodies are walked too.
void countTags(swf::Reader& r, std::map<uint16_t, int>& counts, int nesting) {
    while (!r.atEnd()) {
        uint16_t codeAndLength = r.u16();
        uint16_t code = codeAndLength >> 6;
        uint32_t length = codeAndLength & 0x3F;
        if (length == 0x3F) length = r.u32();
        swf::Reader body = r.sub(length);
        ++counts[code];
        if (code == swf::kDefineSprite && nesting < 8) {
            body.u16();  // sprite id
            body.u16();  // frame count
            countTags(body, counts, nesting + 1);
        }
        if (code == swf::kEnd) break;
    }
}

}  // namespace

bool printMovieInfo(const std::vector<uint8_t>& file, std::ostream& out, std::string* error) {
    std::shared_ptr<const swf::Movie> movie = swf::loadMovie(file.data(), file.size(), error);
    if (!movie) return false;
    const swf::Header& h = movie->header;
    const char* compression = h.signature == 'C' ? "zlib" : h.signature == 'Z' ? "lzma" : "none";
    out << "version " << static_cast<int>(h.version) << "\n"
        << "compression " << compression << "\n"
        << "file length " << h.fileLength << "\n"
        << "stage " << h.stage.width() / swf::kTwipsPerPixel << "x" << h.stage.height() / swf::kTwipsPerPixel
        << " px\n"
        << "frame rate " << h.frameRate << "\n"
        << "frame count " << h.frameCount << "\n";
    if (movie->backgroundColor) {
        char rgb[8];
        std::snprintf(rgb, sizeof rgb, "#%02X%02X%02X", movie->backgroundColor->r, movie->backgroundColor->g,
                      movie->backgroundColor->b);
        out << "background " << rgb << "\n";
    }
    out << "actionscript " << (movie->isActionScript3() ? 3 : 1) << "\n";

    std::vector<uint8_t> plain;
    if (!swf::decompressMovie(file.data(), file.size(), plain, error)) return false;
    std::map<uint16_t, int> counts;
    try {
        swf::Reader r(plain);
        r.skip(8);
        r.rect();
        r.u16();  // frame rate
        r.u16();  // frame count
        countTags(r, counts, 0);
    } catch (const swf::ParseError&) {
        // The loader accepted the movie; a torn tail only shortens the count.
    }
    out << "tags:\n";
    for (const auto& [code, n] : counts)
        out << "  " << swf::tagName(code) << " (" << code << ") " << n << "\n";
    return true;
}

}  // namespace swfrender
