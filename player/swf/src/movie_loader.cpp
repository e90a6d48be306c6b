// The container and the tag loop: SWF bytes -> swf::Movie.
#include <algorithm>
#include <cstring>

#include "budget/memory_budget.h"
#include "compression.h"
#include "parsers.h"
#include "swf/movie.h"
#include "swf/tags.h"

namespace swf {

namespace {

// More than any real movie, less than a zlib bomb can make us allocate.
constexpr size_t kMaxMovieSize = 256u * 1024 * 1024;

// The transform is optional and shown only by bytes left in the body, since this version has no
// flags. It is read without alpha terms, so those keep their defaults.
PlaceObject parsePlaceObject1(Reader& r) {
    PlaceObject p;
    p.version = 1;
    p.characterId = r.u16();
    p.depth = r.u16();
    p.matrix = r.matrix();
    if (!r.atEnd()) p.colorTransform = r.colorTransform(false);
    return p;
}

}  // namespace

// Filter list of PlaceObject3: only its length matters here, the bytes are kept.
void skipFilters(Reader& r) {
    // No byte length is stored for the list, so each filter has to be stepped over by its type to
    // find where the list ends. A body that stops early makes the Reader throw.
    unsigned count = r.u8();
    for (unsigned i = 0; i < count; ++i) {
        uint8_t type = r.u8();
        switch (type) {
        case 0: r.skip(23); break;  // drop shadow
        case 1: r.skip(9); break;   // blur
        case 2: r.skip(15); break;  // glow
        case 3: r.skip(27); break;  // bevel
        case 4:                     // gradient glow
        case 7: {                   // gradient bevel
            unsigned colors = r.u8();
            // The size depends on the colour count just read: 2 colours skip 2 * 5 + 19 = 29
            // bytes.
            r.skip(colors * 5 + 19);
            break;
        }
        case 5: {  // convolution
            unsigned x = r.u8(), y = r.u8();
            // The matrix takes 4 bytes per cell, so a 3 by 3 one skips 8 + 36 + 4 + 1 = 49 bytes.
            r.skip(8 + 4 * x * y + 4 + 1);
            break;
        }
        case 6: r.skip(80); break;  // colour matrix
        // The size of an unknown filter can't be known, and guessing would misread every field
        // after the list.
        default: throw ParseError("unknown filter type " + std::to_string(type));
        }
    }
}

namespace {

// Reads the flag bytes first, then the fields they announce. The fields have no markers of their
// own, so the order of the reads below is the file format: moving one shifts all that follow.
// Version 2 has no second flag byte, and taking it as 0 switches off the version 3 fields.
PlaceObject parsePlaceObject23(Reader& r, int version) {
    PlaceObject p;
    p.version = static_cast<uint8_t>(version);
    uint8_t f = r.u8();
    uint8_t f2 = version >= 3 ? r.u8() : 0;
    p.depth = r.u16();
    p.move = f & 0x01;
    bool hasImage = f2 & 0x10;
    // The class name comes either by its own flag or with an image that also has a character id,
    // and it stands before that id.
    if ((f2 & 0x08) || (hasImage && (f & 0x02))) p.className = r.cstring();
    if (f & 0x02) p.characterId = r.u16();
    if (f & 0x04) p.matrix = r.matrix();
    if (f & 0x08) p.colorTransform = r.colorTransform(true);
    if (f & 0x10) p.ratio = r.u16();
    if (f & 0x20) p.name = r.cstring();
    if (f & 0x40) p.clipDepth = r.u16();
    if (f2 & 0x01) {
        size_t start = r.position();
        // The copy has its own cursor, so skipFilters can measure the list while r stays at its
        // start. One blur filter measures 1 + 1 + 9 = 11 bytes, which bytes() then copies out and
        // steps over.
        Reader probe = r;
        skipFilters(probe);
        p.filters = r.bytes(probe.position() - start);
    }
    if (f2 & 0x02) {
        uint8_t mode = r.u8();
        // 0 and 1 both mean normal; unknown values draw as normal too.
        p.blendMode = (mode >= 2 && mode <= 14) ? static_cast<BlendMode>(mode) : BlendMode::Normal;
    }
    if (f2 & 0x04) p.cacheAsBitmap = r.atEnd() ? true : r.u8() != 0;  // writers often omit the byte
    if (f2 & 0x20) p.visible = r.u8() != 0;
    if (f2 & 0x40) p.backgroundColor = r.rgba();
    // The actions have no length here and take the whole remainder, so this must stay the last
    // read.
    if (f & 0x80) p.clipActions = r.rest();
    return p;
}

// Definitions that may be kept as undecoded bytes. tag() asks this only after parseTextOrButton()
// has returned null, so a code listed here can still get a typed character first.
bool isRawCharacterTag(uint16_t code) {
    switch (code) {
    case kDefineButton:
    case kDefineButton2:
    case kDefineFont:
    case kDefineFont2:
    case kDefineFont3:
    case kDefineFont4:
    case kDefineText:
    case kDefineText2:
    case kDefineEditText:
    case kDefineSound:
    case kDefineVideoStream:
    case kDefineBinaryData: return true;
    default: return false;
    }
}

// Walks the tags of one movie and files each result in the Movie it refers to, which must outlive
// it. timeline() and defineSprite() call each other for sprites, one level deep. The JPEG tables
// and the current tag's offset are kept between tags, so one Loader serves one movie.
class Loader {
  public:
    explicit Loader(Movie& m) : movie_(m) {}

    // Reads tags until End or the end of the data; `sprite` limits the tags to a sprite's.
    void timeline(Reader& r, Timeline& tl, uint16_t declaredFrames, bool sprite, size_t baseOffset) {
        // Collects tags until ShowFrame closes the frame.
        Frame frame;
        while (!r.atEnd()) {
            size_t offset = baseOffset + r.position();
            uint16_t code = 0;
            uint32_t length = 0;
            try {
                uint16_t head = r.u16();
                code = head >> 6;
                length = head & 0x3f;
                // The header packs the code in the upper 10 bits and the length in the lower 6.
                // Length 63 is an escape for a 32-bit length that follows: 0x007F gives code 1 and
                // reads the long form, 0x0043 gives code 1 and length 3.
                if (length == 0x3f) length = r.u32();
            } catch (const ParseError&) {
                throw ParseError("truncated tag header at offset " + std::to_string(offset));
            }
            // sub() would refuse this too, but here the error can name the tag and its offset.
            if (length > r.remaining()) {
                throw ParseError(describe(code, offset) + ": length " + std::to_string(length) +
                                 " exceeds the " + std::to_string(r.remaining()) + " bytes left");
            }
            size_t bodyOffset = baseOffset + r.position();
            // The body is cut out before it is parsed, and r already stands at the next tag. A
            // parser that leaves bytes unread can't disturb the loop, and one that reads too far
            // throws instead of entering the next tag.
            Reader body = r.sub(length);
            if (code == kEnd) break;
            // Set before the body is parsed, because refused() builds its warning from it.
            tagOffset_ = offset;
            try {
                if (code == kShowFrame) {
                    // An empty frame is pushed as well: a ShowFrame with no tags before it still
                    // takes up one frame of time.
                    tl.frames.push_back(std::move(frame));
                    frame = Frame();
                } else if (code == kDefineSprite && !sprite) {
                    defineSprite(body, bodyOffset);
                } else {
                    tag(code, body, tl, frame, sprite);
                }
            } catch (const ParseError& e) {
                // A sprite's inner error already names its own tag.
                if (code == kDefineSprite) throw ParseError(describe(code, offset) + " > " + e.what());
                throw ParseError(describe(code, offset) + ": " + e.what());
            }
        }
        // Tags after the last ShowFrame still form a frame, but an empty remainder adds none.
        if (!frame.tags.empty()) tl.frames.push_back(std::move(frame));
        // Must be taken before the padding below, which would hide how many frames the data really
        // held. With 3 frames read and 5 declared, this stays 3 while the list grows to 5.
        tl.framesInFile = tl.frames.size();
        // The timeline ends up with at least one frame, even if none is declared or found. Frames
        // beyond the declared count are kept.
        if (tl.frames.size() < std::max<size_t>(declaredFrames, 1))
            tl.frames.resize(std::max<size_t>(declaredFrames, 1));
    }

  private:
    static std::string describe(uint16_t code, size_t offset) {
        return std::string(tagName(code)) + " (" + std::to_string(code) + ") at offset " +
               std::to_string(offset);
    }

    void define(std::shared_ptr<Character> c) {
        // The first definition of an id wins, as in the desktop player.
        movie_.dictionary.emplace(c->id, std::move(c));
    }

    // Runs the same tag loop over the sprite's body, into the sprite's own timeline. The sprite is
    // defined only after its tags have been read, so an error inside leaves no half-read entry in
    // the dictionary.
    void defineSprite(Reader& body, size_t bodyOffset) {
        auto s = std::make_shared<Sprite>();
        s->id = body.u16();
        uint16_t frames = body.u16();
        // Position of the first inner tag in the uncompressed file. The nested Reader counts from
        // 0, and this base keeps the offsets in error messages absolute.
        size_t inner = bodyOffset + body.position();
        Reader tags = body.sub(body.remaining());
        timeline(tags, s->timeline, frames, true, inner);
        define(std::move(s));
    }

    // Sends one tag body to its place: display and script tags to the frame being built,
    // definitions to the dictionary, movie-wide settings to the Movie. The order of the stages
    // matters, since control tags are handled for sprites and the main timeline alike, and all
    // later stages belong to the main timeline.
    void tag(uint16_t code, Reader& r, Timeline& tl, Frame& frame, bool sprite) {
        switch (code) {
        case kPlaceObject: frame.tags.push_back(parsePlaceObject1(r)); return;
        case kPlaceObject2: frame.tags.push_back(parsePlaceObject23(r, 2)); return;
        case kPlaceObject3: frame.tags.push_back(parsePlaceObject23(r, 3)); return;
        case kRemoveObject: {
            RemoveObject o;
            o.characterId = r.u16();
            o.depth = r.u16();
            frame.tags.push_back(o);
            return;
        }
        case kRemoveObject2: {
            RemoveObject o;
            // This form names only the depth, so characterId keeps its default.
            o.depth = r.u16();
            frame.tags.push_back(o);
            return;
        }
        case kDoAction: frame.tags.push_back(DoAction{r.rest()}); return;
        case kFrameLabel: {
            FrameLabel l;
            l.name = r.cstring();
            l.anchor = !r.atEnd() && r.u8() == 1;
            // The current frame is not in the list yet, so the list's size is its zero-based
            // index: a label read after two ShowFrames gets 2. The name has to be used here,
            // before the label is moved away below.
            tl.labels.emplace(l.name, static_cast<uint16_t>(std::min<size_t>(tl.frames.size(), 65535)));
            frame.tags.push_back(std::move(l));
            return;
        }
        default: break;
        }
        // A DefineSprite inside a sprite also ends up here, as timeline() opens sprites only on
        // the main timeline. That bounds the recursion.
        if (sprite) {
            // Only control tags belong to a sprite; anything else is kept in the frame.
            frame.tags.push_back(RawTag{code, r.rest()});
            return;
        }
        switch (code) {
        case kDoInitAction: {
            DoInitAction a;
            a.spriteId = r.u16();
            a.actions = r.rest();
            frame.tags.push_back(std::move(a));
            return;
        }
        case kDoABC:
        case kDoABCPlain: {
            DoABC a;
            // Only this form starts with flags and a name; the plain one is bytecode from its
            // first byte.
            if (code == kDoABC) {
                a.lazy = (r.u32() & 1) != 0;
                a.name = r.cstring();
            }
            a.abc = r.rest();
            frame.tags.push_back(std::move(a));
            return;
        }
        case kSymbolClass: {
            SymbolClass sc;
            unsigned n = r.u16();
            for (unsigned i = 0; i < n; ++i) {
                // The id is read in its own statement so that it is taken before the name that
                // follows it in the file.
                uint16_t id = r.u16();
                sc.symbols.emplace_back(id, r.cstring());
            }
            frame.tags.push_back(std::move(sc));
            return;
        }
        case kSetBackgroundColor: movie_.backgroundColor = r.rgb(); return;
        // A short body is accepted as a single byte of flags.
        case kFileAttributes: movie_.fileAttributes = r.remaining() >= 4 ? r.u32() : r.u8(); return;
        case kScriptLimits:
            movie_.maxRecursionDepth = r.u16();
            if (r.remaining() >= 2) movie_.scriptTimeoutSeconds = r.u16();
            return;
        case kDefineShape: define(parseDefineShape(r, 1, movie_.dictionary)); return;
        case kDefineShape2: define(parseDefineShape(r, 2, movie_.dictionary)); return;
        case kDefineShape3: define(parseDefineShape(r, 3, movie_.dictionary)); return;
        case kDefineShape4: define(parseDefineShape(r, 4, movie_.dictionary)); return;
        case kDefineMorphShape: define(parseDefineMorphShape(r, 1, movie_.dictionary)); return;
        case kDefineMorphShape2: define(parseDefineMorphShape(r, 2, movie_.dictionary)); return;
        // Kept for the DefineBits tags that come later. A second JPEGTables replaces the first for
        // the bitmaps after it.
        case kJPEGTables: jpegTables_ = r.rest(); return;
        case kDefineBits:
        case kDefineBitsJPEG2:
        case kDefineBitsJPEG3:
        case kDefineBitsJPEG4:
        case kDefineBitsLossless:
        case kDefineBitsLossless2: bitmap(code, r); return;
        case kExportAssets: {
            unsigned n = r.u16();
            for (unsigned i = 0; i < n; ++i) {
                uint16_t id = r.u16();
                // A name exported twice ends up with the later id.
                movie_.exports[r.cstring()] = id;
            }
            return;
        }
        default: break;
        }
        if (auto c = parseTextOrButton(code, r, movie_)) {
            define(std::move(c));
            return;
        }
        // False also means that the definition to amend is missing; such a tag moves on and is
        // kept in otherTags.
        if (amendDefinition(code, r, movie_)) return;
        if (isRawCharacterTag(code)) {
            auto c = std::make_shared<RawCharacter>();
            c->tagCode = code;
            c->body = r.rest();
            // A second Reader takes the id from the stored copy, so the kept body still begins
            // with its id. A body under two bytes throws.
            Reader idReader(c->body);
            c->id = idReader.u16();
            define(std::move(c));
            return;
        }
        // These belong to a moment in time, so they stay in the frame in tag order instead of
        // going to the movie-wide list.
        if (code == kStartSound || code == kSoundStreamBlock || code == kSoundStreamHead ||
            code == kSoundStreamHead2 || code == kVideoFrame) {
            frame.tags.push_back(RawTag{code, r.rest()});
            return;
        }
        movie_.otherTags.push_back(RawTag{code, r.rest()});
    }

    // A bitmap that cannot be shown (too big, over the memory budget, undecodable) is defined
    // without pixels, so it draws nothing and the movie plays on, as in the desktop player.
    void bitmap(uint16_t code, Reader& r) {
        // The id is read through a copy, leaving r at the start for the parsers, and outside the
        // try: without an id there is nothing to define, so that error ends the load.
        Reader idReader = r;
        uint16_t id = idReader.u16();
        try {
            switch (code) {
            case kDefineBits: define(parseDefineBits(r, jpegTables_)); return;
            case kDefineBitsJPEG2: define(parseDefineBitsJPEG(r, 2)); return;
            case kDefineBitsJPEG3: define(parseDefineBitsJPEG(r, 3)); return;
            case kDefineBitsJPEG4: define(parseDefineBitsJPEG(r, 4)); return;
            case kDefineBitsLossless: define(parseDefineBitsLossless(r, 1)); return;
            default: define(parseDefineBitsLossless(r, 2)); return;
            }
        } catch (const ParseError& e) {
            // Swallowing the error here keeps it from timeline(), where it would fail the whole
            // movie.
            refused(code, id, e.what());
        } catch (const std::bad_alloc&) {
            refused(code, id, "out of memory");
        }
    }

    // The refused bitmap's warning, and the bitmap defined without pixels.
    void refused(uint16_t code, uint16_t id, const char* why) {
        movie_.warnings.push_back(describe(code, tagOffset_) + ": bitmap " + std::to_string(id) +
                                  " not shown: " + why);
        // The empty bitmap takes the id, so shapes that refer to it still find a bitmap, and a
        // later tag with the same id is ignored.
        auto empty = std::make_shared<Bitmap>();
        empty->id = id;
        define(std::move(empty));
    }

    Movie& movie_;
    std::vector<uint8_t> jpegTables_;
    size_t tagOffset_ = 0;  // of the tag being read
};

}  // namespace

namespace {

// The uncompressed file in `out`, its bytes charged to the budget while `held` lives: the
// declared length is taken before inflating, and no more than it is inflated.
bool decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string* error,
                budget::Charge& held) {
    auto fail = [&](const std::string& msg) {
        if (error) *error = msg;
        return false;
    };
    // Eight bytes hold the signature, version and length, which are read below without further
    // checks.
    if (!data || size < 8) return fail("not an SWF file: " + std::to_string(size) + " bytes is too short");
    char sig = static_cast<char>(data[0]);
    if ((sig != 'F' && sig != 'C' && sig != 'Z') || data[1] != 'W' || data[2] != 'S')
        return fail("not an SWF file: bad signature");
    uint32_t fileLength = data[4] | (data[5] << 8) | (data[6] << 16) | (static_cast<uint32_t>(data[7]) << 24);
    const std::string kind = std::string(1, sig) + "WS";
    // Makes the charge cover this many bytes in total. A refusal sets the error and returns false,
    // so callers only have to return.
    auto charge = [&](size_t bytes) {
        if (held.tryResize(bytes)) return true;
        return fail(kind + ": " + std::to_string(bytes) + " bytes do not fit the movie's memory budget");
    };
    out.clear();
    if (sig == 'F') {
        if (!charge(size)) return false;
        out.assign(data, data + size);
        return true;
    }
    // The declared length includes the 8 header bytes, so a smaller one would wrap around in the
    // subtraction below.
    if (fileLength < 8) return fail("SWF header: file length " + std::to_string(fileLength) + " too small");
    // Upper bound for the inflated body. A declared length of 1008 allows 1000 bytes, and a huge
    // one is cut to kMaxMovieSize.
    size_t limit = std::min<size_t>(fileLength - 8, kMaxMovieSize);
    if (!charge(8 + limit)) return false;
    out.reserve(8 + limit);
    out.assign(data, data + 8);
    // The output is a plain uncompressed file, so its signature must say so. loadMovie() therefore
    // takes the original letter from the input.
    out[0] = 'F';
    std::string why;
    if (sig == 'C') {
        if (!inflateZlib(data + 8, size - 8, limit, out, &why)) return fail("CWS: " + why);
    } else {
        // ZWS: compressed length (u32), 5 bytes of LZMA properties, raw LZMA data.
        if (size < 17) return fail("ZWS: header truncated");
        if (!decodeLzma(data + 12, data + 17, size - 17, limit, out, &why)) return fail("ZWS: " + why);
    }
    if (out.size() < 8 + 5) return fail(kind + ": no data after the header");
    return true;
}

}  // namespace

// The charge ends when this call returns; from then on the bytes are the caller's to account for.
bool decompressMovie(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string* error) {
    budget::Charge held;
    return decompress(data, size, out, error, held);
}

// Returns null on failure, with the reason in `error` if one was given. Tag errors arrive here as
// exceptions, and the partly filled movie is dropped with them.
std::shared_ptr<const Movie> loadMovie(const uint8_t* data, size_t size, std::string* error) {
    std::vector<uint8_t> bytes;
    budget::Charge held;  // the uncompressed file, while the tags are read from it
    if (!decompress(data, size, bytes, error, held)) return nullptr;
    auto movie = std::make_shared<Movie>();
    try {
        Reader r(bytes);
        movie->header.signature = static_cast<char>(data[0]);
        r.skip(3);
        movie->header.version = r.u8();
        movie->header.fileLength = r.u32();
        try {
            movie->header.stage = r.rect();
            uint16_t rate = r.u16();
            // The rate is 8.8 fixed point: 0x1800 is 6144 / 256 = 24 frames per second.
            movie->header.frameRate = rate / 256.0;
            movie->header.frameCount = r.u16();
        } catch (const ParseError& e) {
            throw ParseError(std::string("SWF header: ") + e.what());
        }
        // Tag offsets in messages count from the start of the uncompressed file, so the header's
        // size is passed along.
        size_t base = r.position();
        Reader tags = r.sub(r.remaining());
        Loader(*movie).timeline(tags, movie->timeline, movie->header.frameCount, false, base);
    } catch (const ParseError& e) {
        if (error) *error = e.what();
        return nullptr;
    } catch (const std::bad_alloc&) {
        if (error) *error = "out of memory while loading the movie";
        return nullptr;
    }
    return movie;
}

}  // namespace swf
