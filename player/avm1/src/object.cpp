// Property tables, the mark-and-sweep heap, and what every object traces.
#include "avm1/object.h"

#include <algorithm>

#include "avm1/host.h"
#include "avm1/vm.h"
#include "interp.h"

namespace avm1 {

namespace {
// Simple lower-case mapping of the scripts most movies use (Latin, Greek, Cyrillic).
char32_t foldCase(char32_t c) {
    // Code points outside the ranges tested here come back unchanged, so names in other scripts
    // compare by exact spelling even where case is ignored.
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 0xC0) return c;
    // These blocks keep small letters 32 above capitals, as 0x410 gives 0x430. 0xD7 is the
    // multiplication sign and 0x3A2 is unassigned, so both stay as they are.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    // Here a capital and its small letter are neighbours. The code points left out break that
    // pairing and would be folded into an unrelated character.
    if ((c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) ||
        (c >= 0x460 && c <= 0x4FF && c != 0x482 && !(c >= 0x483 && c <= 0x489))) {
        // In these subranges the capital is the odd code point: 0x139 becomes 0x13A and 0x13A
        // stays. Elsewhere the even one is the capital, as 0x100 becomes 0x101.
        bool oddLower =
            (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E) || (c >= 0x4C1 && c <= 0x4CE);
        if (oddLower) return (c & 1) ? c + 1 : c;
        return (c & 1) ? c : c + 1;
    }
    // These digraphs have a capital, a title-case and a small form; the first two both fold to the
    // third.
    if (c == 0x1F1 || c == 0x1F2) return 0x1F3;
    if (c == 0x1C4 || c == 0x1C5) return 0x1C6;
    if (c == 0x1C7 || c == 0x1C8) return 0x1C9;
    if (c == 0x1CA || c == 0x1CB) return 0x1CC;
    return c;
}

}  // namespace

// Builds the folded form that PropertyMap uses as its index key. Bytes that don't form UTF-8 are
// copied one at a time, so a malformed name still gets a stable key.
std::string lowerKey(std::string_view s) {
    std::string k;
    k.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            k += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            ++i;
            continue;
        }
        // The lead byte gives the length. 0xC3 0x89 has length 2 and decodes to (0x03 << 6) | 0x09
        // = 0xC9, which folds to 0xE9. A stray continuation byte counts as length 1.
        size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
        if (len == 1 || i + len > s.size()) {
            k += static_cast<char>(c);
            ++i;
            continue;
        }
        char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (size_t j = 1; j < len; ++j) cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3F);
        char32_t f = foldCase(cp);
        if (f == cp)
            k.append(s.substr(i, len));
        else
            k += toUtf8(f);
        i += len;
    }
    return k;
}

bool sameName(std::string_view a, std::string_view b, bool caseSensitive) {
    if (a == b) return true;
    if (caseSensitive) return false;
    return lowerKey(a) == lowerKey(b);
}

// One key can hold several spellings, such as "Foo" and "foo". The exact spelling wins in either
// mode; another one is given only when case is ignored. The pointer goes stale on the next insert
// or on an erase that compacts.
Property* PropertyMap::find(const Str& name, bool caseSensitive) {
    if (live_ == 0) return nullptr;
    auto range = index_.equal_range(lowerKey(name.view()));
    Property* loose = nullptr;
    for (auto it = range.first; it != range.second; ++it) {
        Entry& e = entries_[it->second];
        if (e.prop.name == name) return &e.prop;
        if (!loose) loose = &e.prop;
    }
    return caseSensitive ? nullptr : loose;
}

size_t PropertyMap::entryBytes(const std::string& key) {
    // the entry, and the index node with its key when the key outgrows the string's own buffer
    constexpr size_t kNode = 64, kInlineKey = 15;
    return sizeof(Entry) + kNode + (key.size() > kInlineKey ? key.size() + 1 : 0);
}

// Doesn't look for an existing entry, so callers call find first unless the name is known to be
// new. The charge comes before either container changes, so a refusal leaves the map as it was.
Property& PropertyMap::insert(const Str& name) {
    std::string key = lowerKey(name.view());
    if (!charge_.tryResize(charge_.bytes() + entryBytes(key))) throw budget::MemoryBudget::Exceeded();
    index_.emplace(std::move(key), entries_.size());
    entries_.push_back(Entry{});
    entries_.back().prop.name = name;
    ++live_;
    return entries_.back().prop;
}

// Leaves a dead entry in place so that the positions stored in index_ stay right for the others.
// With 20 entries the table is compacted once 9 are live, since 18 < 20.
bool PropertyMap::erase(const Str& name, bool caseSensitive) {
    auto range = index_.equal_range(lowerKey(name.view()));
    auto pick = index_.end();
    for (auto it = range.first; it != range.second; ++it) {
        if (entries_[it->second].prop.name == name) {
            pick = it;
            break;
        }
        if (!caseSensitive && pick == index_.end()) pick = it;
    }
    if (pick == index_.end()) return false;
    Entry& e = entries_[pick->second];
    e.live = false;
    e.prop = Property{};
    index_.erase(pick);
    --live_;
    if (entries_.size() > 16 && live_ * 2 < entries_.size()) compact();
    return true;
}

// Keeps the insertion order, which enumeration depends on, and rebuilds the index because the
// positions shift.
void PropertyMap::compact() {
    std::vector<Entry> kept;
    kept.reserve(live_);
    index_.clear();
    size_t bytes = 0;
    for (auto& e : entries_) {
        if (!e.live) continue;
        std::string key = lowerKey(e.prop.name.view());
        bytes += entryBytes(key);
        index_.emplace(std::move(key), kept.size());
        kept.push_back(std::move(e));
    }
    entries_ = std::move(kept);
    // erased entries are given back here; what was made with no budget current was never charged
    if (bytes < charge_.bytes()) charge_.tryResize(bytes);
}

// A version bit hides the property from lower versions, and with several bits the highest decides.
// IgnoreSwf6 hides it from version 6 alone.
bool visibleTo(uint16_t flags, uint8_t version) {
    static const struct {
        uint16_t bit;
        uint8_t version;
    } kLimits[] = {
        {OnlySwf6, 6}, {OnlySwf7, 7}, {OnlySwf8, 8}, {OnlySwf9, 9}, {OnlySwf10, 10},
    };
    for (auto& l : kLimits)
        if ((flags & l.bit) && version < l.version) return false;
    return !((flags & IgnoreSwf6) && version == 6);
}

void Object::trace(Heap& heap) {
    heap.mark(proto_);
    props_.forEach([&](const Property& p) {
        heap.mark(p.value);
        heap.mark(p.getter);
        heap.mark(p.setter);
    });
    heap.mark(primitive);
    for (Object* i : interfaces) heap.mark(i);
    for (auto& w : watchers) {
        heap.mark(w.callback);
        heap.mark(w.data);
    }
}

Heap::Heap() { planSweep(); }

// The next sweep is due halfway to the limit, but at least a sixteenth of the limit away. With a
// limit of 160 and 100 used that is 130; with 150 used it is 160, which keeps a nearly full heap
// from sweeping constantly.
void Heap::planSweep() {
    if (!budget_) return;
    size_t used = budget_->used(), limit = budget_->limit();
    sweepAtBytes_ = used + std::max((limit > used ? limit - used : 0) / 2, limit / 16);
}

Heap::~Heap() {
    GcCell* c = head_;
    while (c) {
        GcCell* n = c->next_;
        free(c);
        c = n;
    }
}

// The extra bytes are also noted in the cell, so that free() gives back the same amount.
void Heap::chargeMore(GcCell* c, size_t bytes) {
    if (!budget_) return;
    budget_->charge(bytes);
    c->bytes_ += static_cast<uint32_t>(bytes);
}

void Heap::free(GcCell* c) {
    if (budget_) budget_->release(c->bytes_);
    delete c;
}

void Heap::link(GcCell* c) {
    c->next_ = head_;
    head_ = c;
    ++live_;
    ++allocated_;
}

// The mark is set before the cell is queued, so cycles and shared references queue it once. The
// explicit list replaces recursion, which a long chain of objects could carry past the end of the
// C++ stack.
void Heap::mark(GcCell* c) {
    if (!c || c->marked_) return;
    c->marked_ = true;
    grey_.push_back(c);
}

void Heap::drain() {
    while (!grey_.empty()) {
        GcCell* c = grey_.back();
        grey_.pop_back();
        c->trace(*this);
    }
}

// The roots must be marked before this call, as whatever is unmarked after drain() is deleted.
// Survivors lose their mark on the way, ready for the next round.
size_t Heap::sweep() {
    drain();
    size_t freed = 0;
    GcCell** link = &head_;
    while (GcCell* c = *link) {
        if (c->marked_) {
            c->marked_ = false;
            link = &c->next_;
        } else {
            *link = c->next_;
            free(c);
            ++freed;
        }
    }
    live_ -= freed;
    allocated_ = 0;
    planSweep();
    return freed;
}

// vm_ is set when the clip gets its script object and cleared when the Vm goes first, so a clip
// without one has nothing to undo.
Clip::~Clip() {
    if (vm_) vm_->forgetClip(this);
}

Clip* Clip::childAtDepth(int depth) const {
    std::vector<Clip*> kids;
    children(kids);
    for (Clip* c : kids)
        if (c->depth() == depth) return c;
    return nullptr;
}

Clip* Clip::childNamed(std::string_view name, bool caseSensitive, bool clipsOnly) const {
    std::vector<Clip*> kids;
    children(kids);
    for (Clip* k : kids)
        if (!k->isRemoved() && !(clipsOnly && k->kind() == ClipKind::Other) &&
            sameName(k->name().view(), name, caseSensitive))
            return k;
    return nullptr;
}

bool Clip::scriptable() const {
    ClipKind k = kind();
    return k != ClipKind::Other && (k != ClipKind::Button || swfVersion() >= 6);
}

Clip* Clip::scriptParent() const {
    Clip* p = parent();
    while (p && !p->scriptable()) p = p->parent();
    return p;
}

// Starts at 0, so children at negative depths don't count: depths -5 and 3 give 4, and -5 alone
// gives 0.
int Clip::nextHighestDepth() const {
    std::vector<Clip*> kids;
    children(kids);
    int d = 0;
    for (Clip* c : kids) d = std::max(d, c->depth() + 1);
    return d;
}

}  // namespace avm1
