// The ABC reader: every read goes through one bounds-checked cursor, every index is checked
// against the pool it names as soon as it is read.
#include "avm2/abc.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace avm2 {
namespace {

// Turns the bytes of an ABC block into an AbcFile, or into a null result with an error text.
// parseAbc hands the buffer to a Reader, whose read() walks the sections in the order they are
// stored, pulling values from a Cursor whose position only moves forward. The constant pools come
// first because methods, traits and bodies refer to them by index, and each index is checked when
// read, except the parts of type names, which wait for the end of their pool. A failed check
// throws Bad, which parseAbc catches; ctx_ names the pool or entry being read for the Reader's
// messages.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Holds the rule pos_ <= n_: every read calls need() before it touches a byte or moves pos_. The
// buffer is borrowed, not copied, so it has to outlive the Cursor.
class Cursor {
  public:
    Cursor(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    uint8_t u8() {
        need(1);
        return p_[pos_++];
    }
    uint16_t u16() {
        need(2);
        // The low byte comes first: bytes 2e 00 (hex) give 46.
        uint16_t v = static_cast<uint16_t>(p_[pos_] | p_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    // Variable-length 32-bit integer, up to 5 bytes.
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 5; ++i) {
            uint8_t b = u8();
            // Each byte carries seven bits, lowest group first, and its top bit says that another
            // follows. Bytes ac 02 (hex) give 44 + (2 << 7) = 300. After a fifth byte the loop
            // ends even if the top bit is set, and only that byte's low four bits still fit in the
            // result.
            v |= static_cast<uint32_t>(b & 0x7f) << (7 * i);
            if (!(b & 0x80)) break;
        }
        return v;
    }
    uint32_t u30() { return u32(); }
    int32_t s32() {
        uint32_t v = 0;
        int shift = 0;
        uint8_t b;
        do {
            b = u8();
            v |= static_cast<uint32_t>(b & 0x7f) << shift;
            shift += 7;
        } while ((b & 0x80) && shift < 35);
        // Bit 6 of the last byte is the sign and is copied into all the bits above. The single
        // byte 7e (hex) gives 126 with shift 7, which becomes -2. After five bytes shift is 35 and
        // no bits are left to fill; shifting a 32-bit value that far would be undefined, hence the
        // test.
        if (shift < 32 && (b & 0x40)) v |= ~0u << shift;
        return static_cast<int32_t>(v);
    }
    double d64() {
        need(8);
        uint64_t bits = 0;
        // Starts at the eighth byte and works down, so the stored low-byte-first order is decoded
        // the same way on a host of either byte order. The memcpy below then moves the bit pattern
        // into a double without breaking the aliasing rules.
        for (int i = 7; i >= 0; --i) bits = bits << 8 | p_[pos_ + i];
        pos_ += 8;
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    std::string bytes(size_t n) {
        need(n);
        std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
        pos_ += n;
        return s;
    }
    // A count of items each at least `minBytes` long: refuses counts the rest cannot hold.
    uint32_t count(size_t minBytes = 1) {
        uint32_t n = u30();
        // Runs before callers size their vectors, so a tiny block cannot ask for a huge
        // allocation. With 10 bytes left and minBytes 5, a count of 2 passes and 3 is refused.
        // Dividing the remainder avoids the overflow that multiplying n could cause; minBytes 0
        // turns the check off.
        if (minBytes && n > (n_ - pos_) / minBytes)
            throw Bad("count " + std::to_string(n) + " exceeds the data");
        return n;
    }
    size_t pos() const { return pos_; }

  private:
    void need(size_t k) {
        // Compares with what is left instead of computing pos_ + k, which could wrap for a large
        // k.
        if (n_ - pos_ < k) throw Bad("read past the end at byte " + std::to_string(pos_));
    }
    const uint8_t* p_;
    size_t n_;
    size_t pos_ = 0;
};

class Reader {
  public:
    Reader(const uint8_t* d, size_t n) : c_(d, n) {}

    std::unique_ptr<AbcFile> read() {
        auto f = std::make_unique<AbcFile>();
        // f_ only borrows the file so that the helpers can reach it; the unique_ptr here stays the
        // owner, and an exception frees the half-built file.
        f_ = f.get();
        f->minor = c_.u16();
        f->major = c_.u16();
        if (f->major != 46) throw Bad("version " + std::to_string(f->major) + "." + std::to_string(f->minor));
        pools();
        uint32_t n = c_.count();
        // The table gets its full size before any entry is read, since methodIndex() checks
        // against that size from here on.
        f->methods.resize(n);
        for (uint32_t i = 0; i < n; ++i) method(f->methods[i], i);
        n = c_.count();
        f->metadata.resize(n);
        for (auto& m : f->metadata) {
            m.name = str(c_.u30(), "metadata name");
            uint32_t items = c_.count(2);
            m.items.resize(items);
            // All the keys of an entry are stored first, then all its values, so two passes are
            // needed. That is two indices of at least one byte per item, hence count(2) above.
            for (auto& it : m.items) it.first = str(c_.u30(), "metadata key");
            for (auto& it : m.items) it.second = str(c_.u30(), "metadata value");
        }
        n = c_.count();
        f->instances.resize(n);
        // One count serves both tables. Classes must be sized before the first instance is read,
        // because a class trait inside an instance is checked against classes.size() and may name
        // a class that comes later.
        f->classes.resize(n);
        for (uint32_t i = 0; i < n; ++i) instance(f->instances[i], i);
        for (uint32_t i = 0; i < n; ++i) {
            ctx_ = "class " + std::to_string(i);
            f->classes[i].cinit = methodIndex(c_.u30());
            traits(f->classes[i].traits);
        }
        n = c_.count();
        f->scripts.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            ctx_ = "script " + std::to_string(i);
            f->scripts[i].init = methodIndex(c_.u30());
            traits(f->scripts[i].traits);
        }
        n = c_.count();
        f->bodies.resize(n);
        for (uint32_t i = 0; i < n; ++i) body(f->bodies[i], i);
        return f;
    }

  private:
    void pools() {
        ctx_ = "int pool";
        uint32_t n = c_.count();
        // Entry 0 of a pool is implied and never stored, so the loops start at 1. A count of 3
        // means two stored values, at indices 1 and 2; counts 0 and 1 both leave just the implied
        // entry.
        f_->ints.assign(1, 0);
        for (uint32_t i = 1; i < n; ++i) f_->ints.push_back(c_.s32());
        ctx_ = "uint pool";
        n = c_.count();
        f_->uints.assign(1, 0);
        for (uint32_t i = 1; i < n; ++i) f_->uints.push_back(c_.u32());
        ctx_ = "double pool";
        n = c_.count(n ? 8 : 0);
        f_->doubles.assign(1, NAN);
        for (uint32_t i = 1; i < n; ++i) f_->doubles.push_back(c_.d64());
        ctx_ = "string pool";
        n = c_.count();
        f_->strings.assign(1, std::string());
        for (uint32_t i = 1; i < n; ++i) f_->strings.push_back(c_.bytes(c_.count()));
        ctx_ = "namespace pool";
        n = c_.count();
        f_->namespaces.assign(1, AbcNamespace{});
        for (uint32_t i = 1; i < n; ++i) {
            AbcNamespace ns;
            ns.kind = c_.u8();
            switch (ns.kind) {
            case kNsPrivate:
            case kNsNamespace:
            case kNsPackage:
            case kNsPackageInternal:
            case kNsProtected:
            case kNsExplicit:
            case kNsStaticProtected: break;
            default: throw Bad("namespace " + std::to_string(i) + ": kind " + std::to_string(ns.kind));
            }
            ns.name = str(c_.u30(), "namespace name");
            f_->namespaces.push_back(ns);
        }
        ctx_ = "namespace set pool";
        n = c_.count();
        f_->nsSets.assign(1, {});
        for (uint32_t i = 1; i < n; ++i) {
            std::vector<uint32_t> set(c_.count());
            for (auto& s : set) {
                s = c_.u30();
                // Members are checked at once, which works because the namespace pool is already
                // complete. Namespace 0 is refused here, although nsIndex() lets it through
                // elsewhere.
                if (s == 0 || s >= f_->namespaces.size()) throw Bad("namespace set " + std::to_string(i));
            }
            f_->nsSets.push_back(std::move(set));
        }
        ctx_ = "multiname pool";
        n = c_.count();
        f_->multinames.assign(1, AbcMultiname{});
        for (uint32_t i = 1; i < n; ++i) {
            AbcMultiname m;
            m.kind = c_.u8();
            // The kind decides which fields follow. An unknown kind therefore has to end the
            // parse: its length is unknown, and everything after it would be read out of step.
            switch (m.kind) {
            case kMnQName:
            case kMnQNameA:
                m.ns = nsIndex(c_.u30());
                m.name = str(c_.u30(), "multiname name");
                break;
            case kMnRTQName:
            case kMnRTQNameA: m.name = str(c_.u30(), "multiname name"); break;
            case kMnRTQNameL:
            case kMnRTQNameLA: break;
            case kMnMultiname:
            case kMnMultinameA:
                m.name = str(c_.u30(), "multiname name");
                m.nsSet = nsSet(c_.u30());
                break;
            case kMnMultinameL:
            case kMnMultinameLA: m.nsSet = nsSet(c_.u30()); break;
            case kMnTypeName: {
                m.typeBase = c_.u30();
                uint32_t params = c_.count();
                for (uint32_t k = 0; k < params; ++k) m.typeParams.push_back(c_.u30());
                // Type names may refer forward, so their parts are checked after the pool.
                break;
            }
            default: throw Bad("multiname " + std::to_string(i) + ": kind " + std::to_string(m.kind));
            }
            f_->multinames.push_back(std::move(m));
        }
        for (size_t i = 1; i < f_->multinames.size(); ++i) {
            const AbcMultiname& m = f_->multinames[i];
            if (m.kind != kMnTypeName) continue;
            // A usable part is a multiname known in full before run time: not itself a type name,
            // and with neither its namespace nor its name left to be supplied by running code.
            auto isType = [&](uint32_t k) {
                return k < f_->multinames.size() && f_->multinames[k].kind != kMnTypeName &&
                       !f_->multinames[k].runtimeNs() && !f_->multinames[k].runtimeName();
            };
            // The base must be such a plain name and there must be exactly one parameter. That
            // parameter may be 0, a plain name or another type name, which allows nesting.
            if (!isType(m.typeBase) || m.typeParams.size() != 1) throw Bad("type name " + std::to_string(i));
            for (uint32_t p : m.typeParams)
                if (p != 0 && !isType(p) &&
                    !(p < f_->multinames.size() && f_->multinames[p].kind == kMnTypeName))
                    throw Bad("type name " + std::to_string(i) + " parameter");
        }
    }

    void method(AbcMethod& m, uint32_t i) {
        ctx_ = "method " + std::to_string(i);
        uint32_t params = c_.count();
        m.returnType = mn(c_.u30());
        m.paramTypes.resize(params);
        for (auto& t : m.paramTypes) t = mn(c_.u30());
        m.name = str(c_.u30(), "name");
        m.flags = c_.u8();
        if (m.flags & kHasOptional) {
            uint32_t n = c_.count(2);
            if (n > params) throw Bad(ctx_ + ": more optional parameters than parameters");
            m.optionals.resize(n);
            for (auto& o : m.optionals) {
                o.index = c_.u30();
                o.kind = c_.u8();
                constant(o, "optional parameter");
            }
        }
        // The names are checked and stepped over but not kept. Leaving out this loop would make
        // the next method start in the middle of them.
        if (m.flags & kHasParamNames)
            for (uint32_t k = 0; k < params; ++k) str(c_.u30(), "parameter name");
    }

    void instance(AbcInstance& in, uint32_t i) {
        ctx_ = "instance " + std::to_string(i);
        in.name = mn(c_.u30());
        // Index 0 is tested first because it is the implied empty entry, which cannot name a
        // class.
        if (in.name == 0 || f_->multinames[in.name].kind != kMnQName)
            throw Bad(ctx_ + ": name is not a QName");
        in.superName = mn(c_.u30());
        in.flags = c_.u8();
        // The namespace index is present only when the flag is set; reading it unconditionally
        // would swallow the interface count.
        if (in.flags & kClassProtectedNs) in.protectedNs = nsIndex(c_.u30());
        uint32_t n = c_.count();
        in.interfaces.resize(n);
        for (auto& x : in.interfaces) {
            x = mn(c_.u30());
            if (x == 0) throw Bad(ctx_ + ": interface 0");
        }
        in.iinit = methodIndex(c_.u30());
        traits(in.traits);
    }

    void traits(std::vector<AbcTrait>& out) {
        uint32_t n = c_.count(3);
        out.resize(n);
        for (auto& t : out) {
            t.name = mn(c_.u30());
            if (t.name == 0 || f_->multinames[t.name].kind != kMnQName)
                throw Bad(ctx_ + ": trait name is not a QName");
            // One byte holds two fields: the low four bits are the kind, the high four the
            // attributes. The value 41 (hex) splits into kind 1 and attributes 4.
            uint8_t kindByte = c_.u8();
            t.kind = kindByte & 0x0f;
            t.attrs = kindByte >> 4;
            switch (t.kind) {
            case kTraitSlot:
            case kTraitConst:
                t.slotId = c_.u30();
                t.typeName = mn(c_.u30());
                t.value.index = c_.u30();
                // Index 0 means no initial value, and then no kind byte follows.
                if (t.value.index) {
                    t.value.kind = c_.u8();
                    constant(t.value, "slot value");
                }
                break;
            case kTraitClass:
                t.slotId = c_.u30();
                t.index = c_.u30();
                if (t.index >= f_->classes.size())
                    throw Bad(ctx_ + ": class index " + std::to_string(t.index));
                break;
            case kTraitFunction:
            case kTraitMethod:
            case kTraitGetter:
            case kTraitSetter:
                t.slotId = c_.u30();
                t.index = methodIndex(c_.u30());
                break;
            default: throw Bad(ctx_ + ": trait kind " + std::to_string(t.kind));
            }
            // The metadata list comes after the fields of the trait's own kind, so it can only be
            // read once the switch is done.
            if (t.attrs & kAttrMetadata) {
                uint32_t m = c_.count();
                for (uint32_t k = 0; k < m; ++k) {
                    t.metadata.push_back(c_.u30());
                    if (t.metadata.back() >= f_->metadata.size()) throw Bad(ctx_ + ": metadata index");
                }
            }
        }
    }

    void body(AbcBody& b, uint32_t i) {
        ctx_ = "method body " + std::to_string(i);
        b.method = methodIndex(c_.u30());
        // A method's body field stays negative until a body claims it, which is how a second body
        // for the same method is noticed. Bodies point to methods in the data; the assignment
        // below adds the link the other way.
        if (f_->methods[b.method].body >= 0)
            throw Bad(ctx_ + ": second body for method " + std::to_string(b.method));
        if (f_->methods[b.method].flags & kNative) throw Bad(ctx_ + ": body for a native method");
        f_->methods[b.method].body = static_cast<int>(i);
        b.maxStack = c_.u30();
        b.localCount = c_.u30();
        b.initScopeDepth = c_.u30();
        b.maxScopeDepth = c_.u30();
        if (b.maxScopeDepth < b.initScopeDepth) throw Bad(ctx_ + ": scope depths");
        std::string code = c_.bytes(c_.count());
        b.code.assign(code.begin(), code.end());
        uint32_t n = c_.count(5);
        b.exceptions.resize(n);
        for (auto& e : b.exceptions) {
            e.from = c_.u30();
            e.to = c_.u30();
            e.target = c_.u30();
            e.type = mn(c_.u30());
            e.varName = mn(c_.u30());
            // The end of the range may equal the code size, but the target has to be a byte inside
            // the code. With 10 bytes of code, `to` 10 passes and target 10 does not, and a body
            // without code can have no handlers.
            if (e.from > e.to || e.to > b.code.size() || e.target >= b.code.size())
                throw Bad(ctx_ + ": exception range");
        }
        traits(b.traits);
    }

    // Picks the pool that the constant's kind refers to and checks the index against it. True,
    // false, null and undefined need no pool, so their index is accepted whatever it is.
    void constant(AbcConst& c, const char* what) {
        size_t limit = 0;
        switch (c.kind) {
        case kCInt: limit = f_->ints.size(); break;
        case kCUInt: limit = f_->uints.size(); break;
        case kCDouble: limit = f_->doubles.size(); break;
        case kCUtf8: limit = f_->strings.size(); break;
        case kCTrue:
        case kCFalse:
        case kCNull:
        case kCUndefined: return;
        case kCNamespace:
        case kCPackageNs:
        case kCPackageInternalNs:
        case kCProtectedNs:
        case kCExplicitNs:
        case kCStaticProtectedNs:
        case kCPrivateNs: limit = f_->namespaces.size(); break;
        default: throw Bad(ctx_ + ": " + what + " of kind " + std::to_string(c.kind));
        }
        if (c.index >= limit) throw Bad(ctx_ + ": " + what + " index " + std::to_string(c.index));
    }

    // This and the next four helpers return the index they checked, so that a read and its check
    // fit in one expression. Index 0 passes in all of them but nsSet(), provided the table has an
    // entry; callers that cannot accept 0 test for it themselves.
    uint32_t str(uint32_t i, const char* what) {
        if (i >= f_->strings.size()) throw Bad(ctx_ + ": " + what + " string index " + std::to_string(i));
        return i;
    }
    uint32_t nsIndex(uint32_t i) {
        if (i >= f_->namespaces.size()) throw Bad(ctx_ + ": namespace index " + std::to_string(i));
        return i;
    }
    uint32_t nsSet(uint32_t i) {
        if (i == 0 || i >= f_->nsSets.size()) throw Bad(ctx_ + ": namespace set index " + std::to_string(i));
        return i;
    }
    uint32_t mn(uint32_t i) {
        if (i >= f_->multinames.size()) throw Bad(ctx_ + ": multiname index " + std::to_string(i));
        return i;
    }
    uint32_t methodIndex(uint32_t i) {
        if (i >= f_->methods.size()) throw Bad(ctx_ + ": method index " + std::to_string(i));
        return i;
    }

    Cursor c_;
    AbcFile* f_ = nullptr;
    std::string ctx_;
};

}  // namespace

// Returns null on malformed data or when memory runs out, and writes the reason to `error` if the
// caller gave one. On success `error` is left as it was.
std::unique_ptr<AbcFile> parseAbc(const uint8_t* data, size_t size, std::string* error) {
    try {
        Reader r(data, size);
        return r.read();
    } catch (const Bad& e) {
        if (error) *error = e.what();
    } catch (const std::bad_alloc&) {
        if (error) *error = "out of memory";
    }
    return nullptr;
}

}  // namespace avm2
