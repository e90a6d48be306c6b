// flash.utils.ByteArray: bytes with a position and an endianness (big-endian by default), every
// read and write of the class, UTF-8 texts, index access, and compression with zlib, raw deflate
// (Debian's zlib) or LZMA in its "alone" form, 13 bytes of header as Flash Player writes it
// (liblzma). A read past the end is EOFError #2030; bad compressed data is IOError #2058.
#include <lzma.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

#include "interp.h"
#include "lib.h"

namespace avm2 {

namespace {

// Holds a growable byte buffer and gives scripts typed, text, bulk and indexed access to it.
// Natives first pass `this` through self(), then move data through take() for reads and put() for
// writes; both work at the shared position and advance it. Numbers go through readNumber() and
// writeNumber(), which apply the endianness. Compression replaces the whole buffer instead,
// building the result aside and swapping it in once the stream has ended properly. A change of
// size goes through resize(), so that the heap's charge follows the bytes. The tables at the end
// bind the natives to their script names.
class ByteArrayObject final : public Object {
  public:
    ByteArrayObject(ClassObject* c, Object* proto) : Object(c, proto, c ? &c->instanceTraits : nullptr) {}
    std::vector<uint8_t> bytes;
    uint32_t position = 0;
    bool little = false;
    uint32_t objectEncoding = 3;

    void resize(Vm& vm, size_t n) {
        // The heap is told the new size first: if it refuses by throwing, the bytes are still as
        // they were.
        vm.heap().resize(this, n);
        // Growth fills with zeros, which writes past the end and a longer length rely on.
        bytes.resize(n);
    }

    // Index access: a read past the end is undefined, a write past it grows the bytes.
    bool index(const Name& n, uint32_t& out) const { return n.isPublic() && arrayIndex(n.key, n.local, out); }
    bool dynGet(Vm& vm, const Name& n, Value& out) override {
        uint32_t i;
        // Names that are not public array indices are ordinary dynamic properties and go to
        // Object.
        if (!index(n, i)) return Object::dynGet(vm, n, out);
        // An index past the end still counts as handled, so the lookup gives undefined without
        // going on to Object.
        out = i < bytes.size() ? Value(static_cast<int32_t>(bytes[i])) : Value();
        return true;
    }
    bool dynSet(Vm& vm, const Name& n, const Value& v) override {
        uint32_t i;
        if (!index(n, i)) return Object::dynSet(vm, n, v);
        // Writing index 5 of an empty array makes it 6 bytes long, with zeros in 0 to 4. The sum
        // is done in size_t so that the largest index cannot wrap to 0. The position does not
        // move.
        if (i >= bytes.size()) resize(vm, size_t{i} + 1);
        // Only the low 8 bits are kept: 300 is stored as 44 and -1 as 255.
        bytes[i] = static_cast<uint8_t>(vm.toInt(v));
        return true;
    }
    bool dynHas(Vm& vm, const Name& n) override {
        uint32_t i;
        // Unlike dynGet, which answers for any index, this is true only for indices below the
        // length.
        return index(n, i) ? i < bytes.size() : Object::dynHas(vm, n);
    }
};

// A new array is complete from its field defaults: empty, position 0, big-endian, object encoding
// 3.
Object* create(Vm& vm, ClassObject* cls, Object* proto) {
    return vm.heap().make<ByteArrayObject>(cls, proto);
}

// Also used on arguments that must be a ByteArray (readBytes, writeBytes). Callers use the result
// without a null check, so this depends on throwError not returning.
ByteArrayObject* self(Vm& vm, const Value& thisv) {
    auto* b = thisv.isObject() ? dynamic_cast<ByteArrayObject*>(thisv.asObject()) : nullptr;
    if (!b) vm.throwError(ErrorClass::TypeError, 1034, {"?", "flash.utils.ByteArray"});
    return b;
}

// Throws an error of a flash.errors class with Flash Player's text for `id`.
[[noreturn]] void fail(Vm& vm, const char* cls, int id) {
    // The message is used as errorMessage gives it, with no arguments put in, so this suits errors
    // whose text has no %1 to fill.
    std::string text = "Error #" + std::to_string(id) + ": " + errorMessage(id);
    Value a[2] = {Value(vm.str(text.c_str())), Value(id)};
    // The error is built by its class's own constructor from the text and the number, then thrown
    // as Thrown, the same C++ exception that Vm::Impl::entry reports when nothing catches it.
    throw Thrown{vm.construct(Value(vm.findClass(cls)), a, 2)};
}

// The next n bytes at the position (EOFError when fewer are left), moving past them.
const uint8_t* take(Vm& vm, ByteArrayObject* b, size_t n) {
    // The position may lie past the end, so that is tested first; otherwise the unsigned
    // subtraction would wrap and let the read through. On failure the position stays where it was.
    if (b->position > b->bytes.size() || b->bytes.size() - b->position < n)
        fail(vm, "flash.errors:EOFError", 2030);
    // The pointer is into the array's own storage and lasts only until the bytes are next resized.
    const uint8_t* p = b->bytes.data() + b->position;
    b->position += static_cast<uint32_t>(n);
    return p;
}

// Overwrites from the position and grows the array only where the data runs beyond its end. With 4
// bytes and the position at 10, writing 2 gives 12 bytes, of which 4 to 9 are zero. `data` must
// not point into this array, because the resize can move its storage.
void put(Vm& vm, ByteArrayObject* b, const void* data, size_t n) {
    size_t end = size_t{b->position} + n;
    if (end > b->bytes.size()) b->resize(vm, end);
    if (n) std::memcpy(b->bytes.data() + b->position, data, n);
    b->position = static_cast<uint32_t>(end);
}

// An n-byte number in the array's byte order.
template <class T>
T readNumber(Vm& vm, ByteArrayObject* b) {
    uint8_t raw[sizeof(T)];
    // Copied out because the position need not be aligned for T, and because the bytes may have to
    // be reversed without changing the array.
    std::memcpy(raw, take(vm, b, sizeof(T)), sizeof(T));
    // This takes the host to be little-endian, so only big-endian arrays need reversing. Bytes 01
    // 02 become 02 01 here and load as 0x0102, which is 258. For one-byte types the loop does
    // nothing.
    if (!b->little)
        for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
    T v;
    std::memcpy(&v, raw, sizeof(T));
    return v;
}

// The mirror of readNumber: the same reversal applied before the bytes are stored, so a value
// reads back unchanged as long as the endianness is the same for both.
template <class T>
void writeNumber(Vm& vm, ByteArrayObject* b, T v) {
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &v, sizeof(T));
    if (!b->little)
        for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(raw[i], raw[sizeof(T) - 1 - i]);
    put(vm, b, raw, sizeof(T));
}

// T is the type stored in the array and R the one handed to the script. T decides the sign: the
// byte 0xFF is -1 read as int8_t and 255 read as uint8_t, and both are then widened to int32_t.
template <class T, class R = T>
Value read(Vm& vm, Value thisv, const Value*, int) {
    return Value(static_cast<R>(readNumber<T>(vm, self(vm, thisv))));
}

Value readBoolean(Vm& vm, Value thisv, const Value*, int) {
    // Any byte other than zero is true, not just the 1 that writeBoolean stores.
    return Value(*take(vm, self(vm, thisv), 1) != 0);
}
Value readFloat(Vm& vm, Value thisv, const Value*, int) {
    // Widened to double, the type of a script's Number; the value stays exactly the float that was
    // stored.
    return Value(static_cast<double>(readNumber<float>(vm, self(vm, thisv))));
}

// Texts: UTF-8, a byte order mark at the start skipped.
Value utf8(Vm& vm, const uint8_t* p, size_t n) {
    if (n >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf) p += 3, n -= 3;
    // Only the text is cut at the zero. Callers have already moved the position past all n bytes,
    // so 41 42 00 43 read with length 4 gives "AB" and still consumes 4.
    size_t len = 0;
    while (len < n && p[len]) ++len;  // the text ends at a zero byte
    return Value(vm.str(fromUtf8(std::string_view(reinterpret_cast<const char*>(p), len))));
}

Value readUTFBytes(Vm& vm, Value thisv, const Value* args, int argc) {
    ByteArrayObject* b = self(vm, thisv);
    // The length counts bytes, not characters. A missing argument converts to 0 and gives an empty
    // text.
    size_t n = vm.toUint(argAt(args, argc, 0));
    return utf8(vm, take(vm, b, n), n);
}

Value readUTF(Vm& vm, Value thisv, const Value*, int) {
    ByteArrayObject* b = self(vm, thisv);
    // The length is read in the array's byte order, as writeUTF stored it. If the text itself is
    // then cut short, the EOFError leaves the position after these two bytes.
    size_t n = readNumber<uint16_t>(vm, b);
    return utf8(vm, take(vm, b, n), n);
}

// readMultiByte(length, charSet): UTF-8, or ISO-8859-1 for the single-byte sets.
Value readMultiByte(Vm& vm, Value thisv, const Value* args, int argc) {
    ByteArrayObject* b = self(vm, thisv);
    size_t n = vm.toUint(argAt(args, argc, 0));
    std::u16string set = vm.toString(argAt(args, argc, 1))->text();
    const uint8_t* p = take(vm, b, n);
    // Set names compare without regard to case. std::tolower is defined only for values that fit
    // an unsigned char, so wider characters are left alone.
    for (char16_t& c : set) c = c < 128 ? static_cast<char16_t>(std::tolower(c)) : c;
    if (set == u"iso-8859-1" || set == u"latin1" || set == u"us-ascii" || set == u"windows-1252") {
        std::u16string s;
        // Each byte becomes the character of the same number, so 0xE9 is U+00E9. As with UTF-8, a
        // zero byte ends the text while the position has passed all n bytes.
        for (size_t i = 0; i < n && p[i]; ++i) s += static_cast<char16_t>(p[i]);
        return Value(vm.str(s));
    }
    return utf8(vm, p, n);
}

// readBytes(into, offset = 0, length = 0): length 0 takes everything left.
Value readBytes(Vm& vm, Value thisv, const Value* args, int argc) {
    ByteArrayObject* b = self(vm, thisv);
    ByteArrayObject* into = self(vm, argAt(args, argc, 0));
    uint32_t offset = argc > 1 ? vm.toUint(args[1]) : 0;
    size_t n = argc > 2 ? vm.toUint(args[2]) : 0;
    // With the position past the end this gives 0, and take() then still raises EOFError; with the
    // position exactly at the end nothing is copied.
    if (n == 0) n = b->position < b->bytes.size() ? b->bytes.size() - b->position : 0;
    const uint8_t* p = take(vm, b, n);
    // `into` may be this same array, and the resize below could then move the storage p points to,
    // so the bytes are copied out first.
    std::vector<uint8_t> copy(p, p + n);
    // Grows the target only as far as needed, and any gap before offset is filled with zeros. The
    // target's own position is neither used nor moved.
    if (size_t{offset} + n > into->bytes.size()) into->resize(vm, size_t{offset} + n);
    if (n) std::memcpy(into->bytes.data() + offset, copy.data(), n);
    return Value();
}

Value writeBoolean(Vm& vm, Value thisv, const Value* args, int argc) {
    uint8_t v = vm.toBoolean(argAt(args, argc, 0)) ? 1 : 0;
    put(vm, self(vm, thisv), &v, 1);
    return Value();
}
Value writeByte(Vm& vm, Value thisv, const Value* args, int argc) {
    // The low 8 bits are kept, so 257 writes 1 and -1 writes 0xFF; no range check is made.
    uint8_t v = static_cast<uint8_t>(vm.toInt(argAt(args, argc, 0)));
    put(vm, self(vm, thisv), &v, 1);
    return Value();
}
Value writeShort(Vm& vm, Value thisv, const Value* args, int argc) {
    // The low 16 bits are kept: 70000 is written as 4464.
    writeNumber<uint16_t>(vm, self(vm, thisv), static_cast<uint16_t>(vm.toInt(argAt(args, argc, 0))));
    return Value();
}
// Serves writeInt and writeUnsignedInt alike, since both store the same 32 bits: -1 becomes
// 0xFFFFFFFF either way. The sign matters only when reading.
Value writeInt(Vm& vm, Value thisv, const Value* args, int argc) {
    writeNumber<uint32_t>(vm, self(vm, thisv), vm.toUint(argAt(args, argc, 0)));
    return Value();
}
Value writeFloat(Vm& vm, Value thisv, const Value* args, int argc) {
    // Narrowing to float loses precision, so a Number such as 0.1 does not read back equal.
    writeNumber<float>(vm, self(vm, thisv), static_cast<float>(vm.toNumber(argAt(args, argc, 0))));
    return Value();
}
Value writeDouble(Vm& vm, Value thisv, const Value* args, int argc) {
    writeNumber<double>(vm, self(vm, thisv), vm.toNumber(argAt(args, argc, 0)));
    return Value();
}

std::string utf8Of(Vm& vm, const Value& v) { return toUtf8(vm.toString(v)->text()); }

// Writes neither a length nor a closing zero, so the reader has to know the byte count to give
// readUTFBytes.
Value writeUTFBytes(Vm& vm, Value thisv, const Value* args, int argc) {
    std::string s = utf8Of(vm, argAt(args, argc, 0));
    put(vm, self(vm, thisv), s.data(), s.size());
    return Value();
}

// writeUTF: a 16-bit length, then the text (RangeError #2006 beyond 65535 bytes).
Value writeUTF(Vm& vm, Value thisv, const Value* args, int argc) {
    ByteArrayObject* b = self(vm, thisv);
    std::string s = utf8Of(vm, argAt(args, argc, 0));
    // Counted in UTF-8 bytes, not characters: 30000 characters of three bytes each are too long.
    // Testing before the first put leaves the array untouched when the text is refused.
    if (s.size() > 0xffff) vm.throwError(ErrorClass::RangeError, 2006);
    writeNumber<uint16_t>(vm, b, static_cast<uint16_t>(s.size()));
    put(vm, b, s.data(), s.size());
    return Value();
}

Value writeMultiByte(Vm& vm, Value thisv, const Value* args, int argc) {
    std::u16string set = vm.toString(argAt(args, argc, 1))->text();
    for (char16_t& c : set) c = c < 128 ? static_cast<char16_t>(std::tolower(c)) : c;
    // The same list of names as in readMultiByte; the two must agree for a text to read back.
    if (set == u"iso-8859-1" || set == u"latin1" || set == u"us-ascii" || set == u"windows-1252") {
        std::string s;
        for (char16_t c : vm.toString(argAt(args, argc, 0))->text())
            s += static_cast<char>(c < 256 ? c : '?');
        put(vm, self(vm, thisv), s.data(), s.size());
        return Value();
    }
    // Any other set name falls back to UTF-8, without an error.
    return writeUTFBytes(vm, thisv, args, argc);
}

// writeBytes(from, offset = 0, length = 0): length 0 writes from offset to the end.
Value writeBytes(Vm& vm, Value thisv, const Value* args, int argc) {
    ByteArrayObject* b = self(vm, thisv);
    ByteArrayObject* from = self(vm, argAt(args, argc, 0));
    size_t offset = argc > 1 ? vm.toUint(args[1]) : 0;
    size_t n = argc > 2 ? vm.toUint(args[2]) : 0;
    // Tested before the subtractions below, which would wrap for an offset past the end. For a
    // source of 10 bytes and offset 4, length 0 means 6, and length 7 is a RangeError. An offset
    // equal to the length is allowed and writes nothing when length is 0.
    if (offset > from->bytes.size()) vm.throwError(ErrorClass::RangeError, 2006);
    if (n == 0) n = from->bytes.size() - offset;
    if (n > from->bytes.size() - offset) vm.throwError(ErrorClass::RangeError, 2006);
    // `from` may be the array written to, and put() can move its storage while growing it, so the
    // range is copied first. The source's position plays no part.
    std::vector<uint8_t> copy(from->bytes.begin() + static_cast<ptrdiff_t>(offset),
                              from->bytes.begin() + static_cast<ptrdiff_t>(offset + n));
    put(vm, b, copy.data(), copy.size());
    return Value();
}

// Zlib and Deflate share the same code and differ only in the wrapper around the compressed data;
// Lzma takes a separate path.
enum class Algorithm { Zlib, Deflate, Lzma };

// compress/uncompress with "zlib" (the default), "deflate" or "lzma"; the position goes to the
// end after compressing and to 0 after uncompressing.
Algorithm algorithm(Vm& vm, const Value* args, int argc) {
    if (argc == 0 || args[0].isNullish()) return Algorithm::Zlib;
    // Matched exactly, unlike the charset names: "ZLIB" is an ArgumentError.
    std::u16string a = vm.toString(args[0])->text();
    if (a == u"deflate") return Algorithm::Deflate;
    if (a == u"lzma") return Algorithm::Lzma;
    if (a == u"zlib") return Algorithm::Zlib;
    vm.throwError(ErrorClass::ArgumentError, 2008, {"algorithm"});
}

// One liblzma stream over the whole array, its output charged as it grows.
void runLzma(Vm& vm, ByteArrayObject* b, lzma_stream& z, lzma_ret started, uint32_t position) {
    if (started != LZMA_OK) fail(vm, "flash.errors:IOError", 2058);
    std::vector<uint8_t> out;
    uint8_t chunk[16384];
    z.next_in = b->bytes.data();
    z.avail_in = b->bytes.size();
    lzma_ret rc;
    // All the input is there from the start, so LZMA_FINISH is given on each call. LZMA_OK means
    // more output is to come, LZMA_STREAM_END that the stream is complete, and any other code,
    // including the one for input that ends too early, leaves the loop as a failure.
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = lzma_code(&z, LZMA_FINISH);
        // Only the part of the chunk that was filled in this round is kept.
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        // The old bytes and the new output exist side by side until the swap, so both are counted.
        vm.heap().resize(b, b->bytes.size() + out.size());
    } while (rc == LZMA_OK);
    // Released before the test below, because fail() throws and would skip it.
    lzma_end(&z);
    if (rc != LZMA_STREAM_END) fail(vm, "flash.errors:IOError", 2058);
    // Brings the heap's charge down to the final size before the output takes the place of the
    // bytes. Until here the content and position are unchanged, so bad data leaves them as they
    // were.
    b->resize(vm, out.size());
    b->bytes = std::move(out);
    // The parameter is a switch and not an offset: 0 rewinds after uncompressing, anything else
    // puts the position at the new end after compressing.
    b->position = position == 0 ? 0 : static_cast<uint32_t>(b->bytes.size());
}

void lzmaCompress(Vm& vm, ByteArrayObject* b) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT);
    lzma_stream z = LZMA_STREAM_INIT;
    // The encoder is set up while the arguments are evaluated, so runLzma gets both the ready
    // stream and the result of starting it.
    runLzma(vm, b, z, lzma_alone_encoder(&z, &options), 1);
}

void lzmaUncompress(Vm& vm, ByteArrayObject* b) {
    lzma_stream z = LZMA_STREAM_INIT;
    // UINT64_MAX sets no memory limit on liblzma's decoder; the growing output is what runLzma
    // charges to the heap.
    runLzma(vm, b, z, lzma_alone_decoder(&z, UINT64_MAX), 0);
}

void zip(Vm& vm, ByteArrayObject* b, bool rawDeflate) {
    z_stream z{};
    // Window bits of 15 give the zlib wrapper with its header and checksum; the negative value
    // gives raw deflate with neither. unzip must be told the same choice to read the data back.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, rawDeflate ? -15 : 15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        fail(vm, "flash.errors:IOError", 2058);
    // Asked after deflateInit2 because the bound depends on the stream's settings. A buffer of
    // this size lets the single Z_FINISH call below complete, so no loop is needed.
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(b->bytes.size())));
    z.next_in = b->bytes.data();
    z.avail_in = static_cast<uInt>(b->bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // The bound is a worst case; total_out is what was really written.
    out.resize(z.total_out);
    deflateEnd(&z);
    b->resize(vm, out.size());
    b->bytes = std::move(out);
    b->position = static_cast<uint32_t>(b->bytes.size());
}

void unzip(Vm& vm, ByteArrayObject* b, bool rawDeflate) {
    z_stream z{};
    if (inflateInit2(&z, rawDeflate ? -15 : 15) != Z_OK) fail(vm, "flash.errors:IOError", 2058);
    std::vector<uint8_t> out;
    uint8_t chunk[16384];
    z.next_in = b->bytes.data();
    z.avail_in = static_cast<uInt>(b->bytes.size());
    int rc;
    // Produces up to 16384 bytes a round, so 40000 bytes of output need at least three. Input that
    // runs out before the stream's end makes inflate return an error code instead of Z_OK, which
    // breaks the loop; an empty array fails this way too.
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        // Charged as it grows, so a small bomb cannot take more than the movie's budget.
        vm.heap().resize(b, b->bytes.size() + out.size());
    } while (rc != Z_STREAM_END);
    // Reached on success and on bad data alike, before fail() can throw.
    inflateEnd(&z);
    if (rc != Z_STREAM_END) fail(vm, "flash.errors:IOError", 2058);
    b->resize(vm, out.size());
    // Swapped in only after a complete stream, so bad data leaves the content and position alone.
    // Bytes that followed the end of the stream are dropped.
    b->bytes = std::move(out);
    b->position = 0;
}

Value compress(Vm& vm, Value thisv, const Value* args, int argc) {
    ByteArrayObject* b = self(vm, thisv);
    // The algorithm is settled before any work, so an unknown name leaves the array unchanged.
    Algorithm a = algorithm(vm, args, argc);
    if (a == Algorithm::Lzma)
        lzmaCompress(vm, b);
    else
        zip(vm, b, a == Algorithm::Deflate);
    return Value();
}
Value uncompress(Vm& vm, Value thisv, const Value* args, int argc) {
    ByteArrayObject* b = self(vm, thisv);
    // The name has to match the one used to compress; the format is not detected from the data.
    Algorithm a = algorithm(vm, args, argc);
    if (a == Algorithm::Lzma)
        lzmaUncompress(vm, b);
    else
        unzip(vm, b, a == Algorithm::Deflate);
    return Value();
}
// The same as compress("deflate"); arguments are ignored.
Value deflateMethod(Vm& vm, Value thisv, const Value*, int) {
    zip(vm, self(vm, thisv), true);
    return Value();
}
// The counterpart of deflate(): expects raw data, so the output of compress() with its default
// zlib wrapper does not fit here.
Value inflateMethod(Vm& vm, Value thisv, const Value*, int) {
    unzip(vm, self(vm, thisv), true);
    return Value();
}

Value clear(Vm& vm, Value thisv, const Value*, int) {
    ByteArrayObject* b = self(vm, thisv);
    b->resize(vm, 0);
    // Asks for the storage itself to be given back, which setting length to 0 does not do. The
    // endianness and object encoding are kept.
    b->bytes.shrink_to_fit();
    b->position = 0;
    return Value();
}

Value toString(Vm& vm, Value thisv, const Value*, int) {
    ByteArrayObject* b = self(vm, thisv);
    // Takes the whole array whatever the position, and does not move it. The rules of utf8()
    // apply: a byte order mark is skipped and the first zero byte ends the text.
    return utf8(vm, b->bytes.data(), b->bytes.size());
}

// Gives the class name as a fixed text instead of the content, and does not look at `this`.
Value toJson(Vm& vm, Value, const Value*, int) { return Value(vm.intern(u"ByteArray")); }

Value lengthGetter(Vm& vm, Value thisv, const Value*, int) {
    return Value(static_cast<uint32_t>(self(vm, thisv)->bytes.size()));
}
// A shorter length pulls the position back to it.
Value lengthSetter(Vm& vm, Value thisv, const Value* args, int argc) {
    ByteArrayObject* b = self(vm, thisv);
    // A longer length adds zero bytes and leaves the position alone. Going from 10 bytes with the
    // position at 8 to a length of 5 moves the position to 5.
    b->resize(vm, vm.toUint(argAt(args, argc, 0)));
    if (b->position > b->bytes.size()) b->position = static_cast<uint32_t>(b->bytes.size());
    return Value();
}
Value positionGetter(Vm& vm, Value thisv, const Value*, int) { return Value(self(vm, thisv)->position); }
Value positionSetter(Vm& vm, Value thisv, const Value* args, int argc) {
    // No upper limit: a position past the end is kept. Reads from there raise EOFError, and the
    // next write fills the gap with zeros.
    self(vm, thisv)->position = vm.toUint(argAt(args, argc, 0));
    return Value();
}
Value bytesAvailable(Vm& vm, Value thisv, const Value*, int) {
    ByteArrayObject* b = self(vm, thisv);
    // The comparison keeps the unsigned subtraction from wrapping: with 10 bytes and the position
    // at 12 the answer is 0.
    return Value(static_cast<uint32_t>(b->position < b->bytes.size() ? b->bytes.size() - b->position : 0));
}
Value endianGetter(Vm& vm, Value thisv, const Value*, int) {
    return Value(vm.intern(self(vm, thisv)->little ? u"littleEndian" : u"bigEndian"));
}
Value endianSetter(Vm& vm, Value thisv, const Value* args, int argc) {
    ByteArrayObject* b = self(vm, thisv);
    std::u16string e = vm.toString(argAt(args, argc, 0))->text();
    // Checked before the assignment, so a wrong name keeps the old order. The setting affects only
    // later number reads and writes; bytes already stored are not rearranged.
    if (e != u"littleEndian" && e != u"bigEndian") vm.throwError(ErrorClass::ArgumentError, 2008, {"type"});
    b->little = e == u"littleEndian";
    return Value();
}
Value encodingGetter(Vm& vm, Value thisv, const Value*, int) {
    return Value(self(vm, thisv)->objectEncoding);
}
Value encodingSetter(Vm& vm, Value thisv, const Value* args, int argc) {
    uint32_t e = vm.toUint(argAt(args, argc, 0));
    // Only 0 and 3 are accepted; any other value leaves the old setting in place.
    if (e != 0 && e != 3) vm.throwError(ErrorClass::ArgumentError, 2008, {"objectEncoding"});
    self(vm, thisv)->objectEncoding = e;
    return Value();
}

// Several names share one function: the integer reads are instances of read<T, R>, and writeInt
// also stands for writeUnsignedInt. A getter and its setter are separate rows with the same name.
const NativeMember kMembers[] = {
    {Member::Getter, "length", lengthGetter},
    {Member::Setter, "length", lengthSetter},
    {Member::Getter, "position", positionGetter},
    {Member::Setter, "position", positionSetter},
    {Member::Getter, "bytesAvailable", bytesAvailable},
    {Member::Getter, "endian", endianGetter},
    {Member::Setter, "endian", endianSetter},
    {Member::Getter, "objectEncoding", encodingGetter},
    {Member::Setter, "objectEncoding", encodingSetter},
    {Member::Method, "readBoolean", readBoolean},
    {Member::Method, "readByte", read<int8_t, int32_t>},
    {Member::Method, "readUnsignedByte", read<uint8_t, int32_t>},
    {Member::Method, "readShort", read<int16_t, int32_t>},
    {Member::Method, "readUnsignedShort", read<uint16_t, int32_t>},
    {Member::Method, "readInt", read<int32_t>},
    {Member::Method, "readUnsignedInt", read<uint32_t>},
    {Member::Method, "readFloat", readFloat},
    {Member::Method, "readDouble", read<double>},
    {Member::Method, "readUTF", readUTF},
    {Member::Method, "readUTFBytes", readUTFBytes, 1},
    {Member::Method, "readMultiByte", readMultiByte, 2},
    {Member::Method, "readBytes", readBytes, 3},
    {Member::Method, "writeBoolean", writeBoolean, 1},
    {Member::Method, "writeByte", writeByte, 1},
    {Member::Method, "writeShort", writeShort, 1},
    {Member::Method, "writeInt", writeInt, 1},
    {Member::Method, "writeUnsignedInt", writeInt, 1},
    {Member::Method, "writeFloat", writeFloat, 1},
    {Member::Method, "writeDouble", writeDouble, 1},
    {Member::Method, "writeUTF", writeUTF, 1},
    {Member::Method, "writeUTFBytes", writeUTFBytes, 1},
    {Member::Method, "writeMultiByte", writeMultiByte, 2},
    {Member::Method, "writeBytes", writeBytes, 3},
    {Member::Method, "compress", compress},
    {Member::Method, "uncompress", uncompress},
    {Member::Method, "deflate", deflateMethod},
    {Member::Method, "inflate", inflateMethod},
    {Member::Method, "clear", clear},
    {Member::Method, "toString", toString},
    {Member::Proto, "toJSON", toJson, 1},
};

// The two null slots are where Date puts its construct and call functions; here create alone makes
// a usable array.
const NativeClass kByteArray = {"flash.utils", "ByteArray", "Object", kSealed,
                                create,        nullptr,     nullptr,  NATIVE_MEMBERS(kMembers)};
// flash.utils.CompressionAlgorithm: the names compress and uncompress take.
void defineAlgorithms(Vm& vm, ClassObject* cls) {
    // The values must stay the exact texts algorithm() compares with; a new algorithm needs a
    // change in both places.
    const char16_t* names[][2] = {{u"ZLIB", u"zlib"}, {u"DEFLATE", u"deflate"}, {u"LZMA", u"lzma"}};
    for (auto& n : names) cls->dyn.set(vm.intern(n[0]), Value(vm.intern(n[1])), false);
}
// Has no create function and no member table; its constants are put on the class object by
// defineAlgorithms.
const NativeClass kCompressionAlgorithm = {"flash.utils",
                                           "CompressionAlgorithm",
                                           "Object",
                                           kSealed | kFinal,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           nullptr,
                                           0,
                                           defineAlgorithms};

const NativeClass* const kClasses[] = {&kByteArray, &kCompressionAlgorithm};

}  // namespace

// The count must match the number of entries in kClasses.
const NativeClassList kByteArrayClasses = {kClasses, 2};

}  // namespace avm2
