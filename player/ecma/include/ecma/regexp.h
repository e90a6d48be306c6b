// Regular expressions as ActionScript 3 has them: ECMA-262 3rd edition's syntax and matching over
// UTF-16 text, with AS3's flags g, i, m, s (dot matches newlines) and x (spaces and # comments
// ignored) and named groups (?P<name>...).
//
// The engine is Debian's PCRE2 (16-bit library), not one of our own: Flash Player's own regular
// expressions are PCRE underneath, so PCRE's answers are Flash Player's where ECMAScript leaves
// room (quantified groups keep their last capture, lookbehind and named groups exist), and the
// JavaScript-compatibility options cover where ECMAScript is strict: \u and \x escapes, a
// reference to an unset group matching empty, $ only at the very end without m, [] and [^].
// Matching is bounded (steps and memory), so a pattern that backtracks without end gives no
// match instead of hanging the movie.
//
// A RegExp owns its compiled pattern; it is immutable and may be matched from any number of
// callers. Indices are UTF-16 code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ecma {

struct RegExpFlags {
    bool global = false, ignoreCase = false, multiline = false, dotAll = false, extended = false;
    // The flags named by a flags text ("gim"); other letters are ignored, as Flash Player does.
    static RegExpFlags parse(std::u16string_view text);
};

class RegExp {
  public:
    // A group of a match: begin and end, or -1 and -1 when the group took no part.
    struct Span {
        int32_t begin = -1, end = -1;
        bool matched() const { return begin >= 0; }
    };

    // Compiles `source`; a pattern that does not compile gives a RegExp that never matches and
    // says why in error() (Flash Player throws no SyntaxError for it either).
    RegExp(std::u16string_view source, RegExpFlags flags);
    ~RegExp();
    RegExp(const RegExp&) = delete;
    RegExp& operator=(const RegExp&) = delete;

    bool ok() const { return code_ != nullptr; }
    const std::string& error() const { return error_; }
    const RegExpFlags& flags() const { return flags_; }
    // Capturing groups, not counting the whole match.
    size_t groupCount() const { return groups_; }
    // The name of group i (1-based), or empty when it has none.
    const std::u16string& groupName(size_t i) const;

    // The first match at or after `start` in `subject`: the whole match then each group, or an
    // empty vector when there is none (start beyond the end included).
    std::vector<Span> exec(std::u16string_view subject, size_t start) const;

  private:
    struct Code;
    RegExpFlags flags_;
    Code* code_ = nullptr;
    size_t groups_ = 0;
    std::vector<std::u16string> names_;
    std::string error_;
};

}  // namespace ecma
