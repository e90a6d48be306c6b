#include "movie_info.h"

#include <map>
#include <set>

#include "core/player.h"
#include "swf/bitmap.h"
#include "swf/font.h"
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

// What the movie's first frame makes callable and what the player says it leaves undone, from a
// headless player that runs that frame (inside load).
struct FirstFrame : core::TraceSink, core::HostCalls {
    void trace(const std::string&) override {}
    void unsupported(const std::string& what) override { unsupportedLines.push_back(what); }
    void fsCommand(const std::string&, const std::string&) override {}
    std::optional<std::string> externalCall(const std::string&) override { return std::nullopt; }
    bool externalInterfaceAvailable() const override { return true; }
    void callbackAdded(const std::string& name) override { callbacks.insert(name); }
    std::set<std::string> callbacks;
    std::vector<std::string> unsupportedLines;
};

const char* characterKind(swf::Character::Kind kind) {
    using K = swf::Character::Kind;
    switch (kind) {
    case K::Shape: return "shape";
    case K::MorphShape: return "morph shape";
    case K::Bitmap: return "bitmap";
    case K::Sprite: return "sprite";
    case K::Font: return "font";
    case K::Text: return "text";
    case K::EditText: return "text field";
    case K::Button: return "button";
    case K::Raw: return "other";
    }
    return "other";
}

// DefineSound's format byte: codec, rate, sample size and channels, then the sample count.
std::string soundFormat(const std::vector<uint8_t>& body) {
    if (body.size() < 7) return "(too short)";
    static const char* const kCodecs[] = {"raw",
                                          "ADPCM",
                                          "MP3",
                                          "raw little-endian",
                                          "Nellymoser 16 kHz",
                                          "Nellymoser 8 kHz",
                                          "Nellymoser",
                                          "",
                                          "",
                                          "",
                                          "",
                                          "Speex"};
    static const char* const kRates[] = {"5.5", "11", "22", "44"};
    const uint8_t f = body[2];
    const unsigned codec = f >> 4;
    const uint32_t samples = body[3] | body[4] << 8 | body[5] << 16 | static_cast<uint32_t>(body[6]) << 24;
    return std::string(codec < 12 && *kCodecs[codec] ? kCodecs[codec] : "unknown codec") + ", " +
           kRates[(f >> 2) & 3] + " kHz, " + ((f & 2) ? "16" : "8") + "-bit, " +
           ((f & 1) ? "stereo" : "mono") + ", " + std::to_string(samples) + " samples";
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
    FirstFrame first;
    core::Services services{&first, &first, nullptr};
    const bool runs = static_cast<bool>(core::chooseMachine(services.machines, *movie));
    out << "runs here " << (runs ? "yes" : "no: this player has no ActionScript 3 machine") << "\n";
    {
        core::Player player(services);
        player.load(movie);
    }
    out << "callbacks on frame 1:";
    for (const std::string& name : first.callbacks) out << " " << name;
    out << "\nexports:\n";
    for (const auto& [name, id] : movie->exports) {
        const swf::Character* c = movie->character(id);
        out << "  " << name << ": " << (c ? characterKind(c->kind) : "undefined") << " " << id << "\n";
    }
    out << "fonts:\n";
    for (const auto& [id, c] : movie->dictionary)
        if (const auto* font = dynamic_cast<const swf::Font*>(c.get()))
            out << "  " << id << " \"" << font->name << "\", " << font->glyphs.size() << " glyphs\n";
    out << "sounds:\n";
    for (const auto& [id, c] : movie->dictionary)
        if (const auto* raw = dynamic_cast<const swf::RawCharacter*>(c.get());
            raw && raw->tagCode == swf::kDefineSound)
            out << "  " << id << " " << soundFormat(raw->body) << "\n";
    out << "bitmaps:\n";
    for (const auto& [id, c] : movie->dictionary)
        if (const auto* bitmap = dynamic_cast<const swf::Bitmap*>(c.get()))
            out << "  " << id << " " << bitmap->width << "x" << bitmap->height
                << (bitmap->pixels.empty() ? " (not shown)" : "") << "\n";
    out << "unsupported:\n";
    for (const std::string& what : first.unsupportedLines) out << "  " << what << "\n";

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
