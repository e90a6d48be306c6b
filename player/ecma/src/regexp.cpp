#include "ecma/regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

namespace ecma {

namespace {
// Backtracking steps and memory one match may take: far beyond what a real pattern needs on a
// movie's text, small enough that a runaway pattern gives up in well under a second.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 100'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

// One match context with the limits, shared by every match (PCRE2 only reads it).
pcre2_match_context* limits() {
    static pcre2_match_context* context = [] {
        pcre2_match_context* c = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(c, kMatchLimit);
        pcre2_set_depth_limit(c, kDepthLimit);
        pcre2_set_heap_limit(c, kHeapLimitKiB);
        return c;
    }();
    return context;
}

const std::u16string kNoName;
}  // namespace

struct RegExp::Code {
    pcre2_code* code;
};

RegExpFlags RegExpFlags::parse(std::u16string_view text) {
    RegExpFlags f;
    for (char16_t c : text) {
        switch (c) {
        case u'g': f.global = true; break;
        case u'i': f.ignoreCase = true; break;
        case u'm': f.multiline = true; break;
        case u's': f.dotAll = true; break;
        case u'x': f.extended = true; break;
        default: break;
        }
    }
    return f;
}

RegExp::RegExp(std::u16string_view source, RegExpFlags flags) : flags_(flags) {
    // UTF mode so case folding and classes see whole characters; lone surrogates, which
    // ActionScript strings may hold, are text PCRE2 accepts with MATCH_INVALID_UTF.
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF |
                       PCRE2_ALLOW_EMPTY_CLASS | PCRE2_DOLLAR_ENDONLY;
    if (flags.ignoreCase) options |= PCRE2_CASELESS;
    if (flags.multiline) options |= PCRE2_MULTILINE;
    if (flags.dotAll) options |= PCRE2_DOTALL;
    if (flags.extended) options |= PCRE2_EXTENDED;
    int err = 0;
    PCRE2_SIZE at = 0;
    auto compile = [&](uint32_t o) {
        return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), o, &err, &at,
                             nullptr);
    };
    pcre2_code* code = compile(options);
    // A pattern holding a lone surrogate is no UTF-16: it matches code unit by code unit.
    if (!code && err <= PCRE2_ERROR_UTF16_ERR1 && err >= PCRE2_ERROR_UTF16_ERR3)
        code = compile(options & ~(PCRE2_UTF | PCRE2_MATCH_INVALID_UTF));
    if (!code) {
        PCRE2_UCHAR buf[256];
        int n = pcre2_get_error_message(err, buf, 256);
        for (int i = 0; i < n; ++i) error_ += static_cast<char>(buf[i] < 128 ? buf[i] : '?');
        error_ += " at " + std::to_string(at);
        return;
    }
    code_ = new Code{code};
    uint32_t count = 0, names = 0, entry = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
    groups_ = count;
    names_.resize(count + 1);
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &names);
    if (names) {
        PCRE2_SPTR table = nullptr;
        pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry);
        pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
        // Each entry: the group number in one code unit, then the name ended by a zero.
        for (uint32_t i = 0; i < names; ++i) {
            PCRE2_SPTR e = table + i * entry;
            uint32_t group = e[0];
            std::u16string name;
            for (PCRE2_SPTR p = e + 1; *p; ++p) name += static_cast<char16_t>(*p);
            if (group <= count) names_[group] = std::move(name);
        }
    }
}

RegExp::~RegExp() {
    if (code_) pcre2_code_free(code_->code);
    delete code_;
}

const std::u16string& RegExp::groupName(size_t i) const { return i < names_.size() ? names_[i] : kNoName; }

std::vector<RegExp::Span> RegExp::exec(std::u16string_view subject, size_t start) const {
    std::vector<Span> spans;
    if (!code_ || start > subject.size()) return spans;
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->code, nullptr);
    if (!md) return spans;
    int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0,
                         md, limits());
    // rc 0 means the vector was too small, which a vector made from the pattern never is; below
    // zero is no match or a limit reached, both no match to the movie.
    if (rc > 0) {
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        spans.resize(groups_ + 1);
        for (size_t i = 0; i < static_cast<size_t>(rc) && i <= groups_; ++i) {
            if (ov[2 * i] == PCRE2_UNSET) continue;
            spans[i] = Span{static_cast<int32_t>(ov[2 * i]), static_cast<int32_t>(ov[2 * i + 1])};
        }
    }
    pcre2_match_data_free(md);
    return spans;
}

}  // namespace ecma
