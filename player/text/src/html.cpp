// htmlText in and out.
#include "text/html.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>

#include "text/utf8.h"

namespace text {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

struct Tag {
    std::string name;  // lower case
    bool closing = false;
    std::vector<std::pair<std::string, std::string>> attributes;  // names lower case

    const std::string* attribute(const char* n) const {
        for (const auto& [k, v] : attributes)
            if (k == n) return &v;
        return nullptr;
    }
};

// Parses the inside of <...>.
Tag parseTag(const std::string& s) {
    Tag t;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    };
    skipSpace();
    if (i < s.size() && s[i] == '/') {
        t.closing = true;
        ++i;
    }
    size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '/') ++i;
    t.name = lower(s.substr(start, i - start));
    for (;;) {
        skipSpace();
        if (i >= s.size() || s[i] == '/') break;
        start = i;
        while (i < s.size() && s[i] != '=' && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::string name = lower(s.substr(start, i - start));
        skipSpace();
        std::string value;
        if (i < s.size() && s[i] == '=') {
            ++i;
            skipSpace();
            if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
                char q = s[i++];
                start = i;
                while (i < s.size() && s[i] != q) ++i;
                value = s.substr(start, i - start);
                if (i < s.size()) ++i;
            } else {
                start = i;
                while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
                value = s.substr(start, i - start);
            }
        }
        if (name.empty())
            ++i;  // a stray character; move on
        else
            t.attributes.emplace_back(std::move(name), std::move(value));
    }
    return t;
}

// "&lt;" etc. at s[i] == '&'; the code point and the length, or 0 length when not an entity.
std::pair<char32_t, size_t> entity(const std::string& s, size_t i) {
    // Entities are short: look no further, or a text of many '&' searches to its end for each.
    size_t semi = std::string_view(s).substr(i, 11).find(';');
    if (semi == std::string_view::npos) return {0, 0};
    semi += i;
    std::string name = s.substr(i + 1, semi - i - 1);
    size_t len = semi - i + 1;
    if (name == "lt") return {'<', len};
    if (name == "gt") return {'>', len};
    if (name == "amp") return {'&', len};
    if (name == "quot") return {'"', len};
    if (name == "apos") return {'\'', len};
    if (name == "nbsp") return {0xA0, len};
    if (name.size() > 1 && name[0] == '#') {
        bool hex = name[1] == 'x' || name[1] == 'X';
        const char* digits = name.c_str() + (hex ? 2 : 1);
        char* endp = nullptr;
        unsigned long v = std::strtoul(digits, &endp, hex ? 16 : 10);
        if (*digits && endp && *endp == 0 && v <= 0x10FFFF) return {static_cast<char32_t>(v), len};
    }
    return {0, 0};
}

double number(const std::string& s, double fallback) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    return end != s.c_str() ? v : fallback;
}

class HtmlReader {
  public:
    HtmlReader(const Format& base, bool lineBreaks, size_t maxChars)
        : lineBreaks_(lineBreaks), maxChars_(maxChars) {
        stack_.push_back({"", base});
    }

    StyledText read(const std::string& html) {
        size_t i = 0;
        while (i < html.size()) {
            if (out_.cut) break;
            char c = html[i];
            if (c == '<') {
                size_t close = html.find('>', i);
                if (close == std::string::npos) {
                    text(html.substr(i));
                    break;
                }
                tag(parseTag(html.substr(i + 1, close - i - 1)));
                i = close + 1;
            } else if (c == '&') {
                auto [cp, len] = entity(html, i);
                if (len == 0) {
                    put('&');
                    ++i;
                } else {
                    put(cp);
                    i += len;
                }
            } else {
                size_t next = html.find_first_of("<&", i);
                if (next == std::string::npos) next = html.size();
                text(html.substr(i, next - i));
                i = next;
            }
        }
        if (out_.spans.empty()) out_.spans.push_back({0, paragraphFormat()});
        return std::move(out_);
    }

  private:
    struct Entry {
        std::string tag;
        Format format;
    };

    const Format& current() const { return stack_.back().format; }
    Format paragraphFormat() const { return current(); }

    void text(const std::string& utf8) {
        for (char32_t c : fromUtf8(utf8)) put(c);
    }

    void put(char32_t c) {
        if (pendingBreak_) {
            pendingBreak_ = false;
            append(U'\r', breakFormat_);
        }
        append(c, current());
    }

    void append(char32_t c, const Format& f) {
        if (out_.text.size() >= maxChars_) {
            out_.cut = true;
            return;
        }
        out_.text += c;
        if (!out_.spans.empty() && out_.spans.back().format == f)
            ++out_.spans.back().length;
        else
            out_.spans.push_back({1, f});
    }

    void push(const std::string& name, const Format& f) {
        open_[name].push_back(stack_.size());
        stack_.push_back({name, f});
    }

    // Closes the innermost open element of that name and everything opened inside it; a name
    // not open closes nothing. Found through open_, so unclosed tags cost no search.
    void pop(const std::string& name) {
        auto it = open_.find(name);
        if (it == open_.end() || it->second.empty()) return;
        size_t k = it->second.back();
        while (stack_.size() > k) {
            open_[stack_.back().tag].pop_back();
            stack_.pop_back();
        }
    }

    void paragraphBreak() {
        if (lineBreaks_ && (!out_.text.empty() || pendingBreak_)) {
            pendingBreak_ = true;
            breakFormat_ = current();
        }
    }

    void tag(const Tag& t) {
        if (t.name == "br") {
            if (!t.closing && lineBreaks_) {
                pendingBreak_ = false;
                append(U'\r', current());
            }
            return;
        }
        if (t.closing) {
            if (t.name == "p" || t.name == "li") paragraphBreak();
            pop(t.name);
            return;
        }
        Format f = current();
        if (t.name == "p") {
            paragraphBreak();
            if (const std::string* a = t.attribute("align"))
                if (auto al = alignFromName(*a)) f.align = *al;
        } else if (t.name == "li") {
            paragraphBreak();
            f.bullet = true;
        } else if (t.name == "b") {
            f.bold = true;
        } else if (t.name == "i") {
            f.italic = true;
        } else if (t.name == "u") {
            f.underline = true;
        } else if (t.name == "a") {
            if (const std::string* a = t.attribute("href")) f.url = *a;
            if (const std::string* a = t.attribute("target")) f.target = *a;
        } else if (t.name == "font") {
            if (const std::string* a = t.attribute("face")) f.font = *a;
            if (const std::string* a = t.attribute("size")) {
                if (!a->empty() && (a->front() == '+' || a->front() == '-'))
                    f.size = std::max(1.0, f.size + number(*a, 0));
                else
                    f.size = number(*a, f.size);
            }
            if (const std::string* a = t.attribute("color")) {
                if (!a->empty() && a->front() == '#')
                    f.color = static_cast<uint32_t>(std::strtoul(a->c_str() + 1, nullptr, 16)) & 0xFFFFFF;
            }
            if (const std::string* a = t.attribute("letterspacing"))
                f.letterSpacing = number(*a, f.letterSpacing);
            if (const std::string* a = t.attribute("kerning")) f.kerning = number(*a, 0) != 0;
        } else if (t.name == "textformat") {
            if (const std::string* a = t.attribute("leftmargin")) f.leftMargin = number(*a, f.leftMargin);
            if (const std::string* a = t.attribute("rightmargin")) f.rightMargin = number(*a, f.rightMargin);
            if (const std::string* a = t.attribute("indent")) f.indent = number(*a, f.indent);
            if (const std::string* a = t.attribute("blockindent")) f.blockIndent = number(*a, f.blockIndent);
            if (const std::string* a = t.attribute("leading")) f.leading = number(*a, f.leading);
        } else {
            return;  // unknown: its text stays, the tag goes
        }
        push(t.name, f);
    }

    std::vector<Entry> stack_;                         // [0] is the base format, no element
    std::map<std::string, std::vector<size_t>> open_;  // tag -> its places in stack_, innermost last
    StyledText out_;
    bool lineBreaks_;
    size_t maxChars_;
    bool pendingBreak_ = false;
    Format breakFormat_;
};

std::string num(double v) {
    char buf[32];
    if (v == std::floor(v) && std::fabs(v) < 1e9)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string escape(const std::u32string& s, size_t begin, size_t end) {
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        char32_t c = s[i];
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            appendUtf8(out, c);
    }
    return out;
}

std::string upper(const char* s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

StyledText parseHtml(const std::string& html, const Format& base, bool lineBreaks, size_t maxChars) {
    return HtmlReader(base, lineBreaks, maxChars).read(html);
}

std::string toHtml(const std::u32string& text, const std::vector<Span>& spans) {
    static const Format kDefault;
    // The format of each character, and one for an empty text.
    std::vector<const Format*> formats;
    for (const Span& s : spans)
        for (size_t k = 0; k < s.length && formats.size() < text.size(); ++k) formats.push_back(&s.format);
    const Format* last = spans.empty() ? &kDefault : &spans.back().format;
    while (formats.size() <= text.size()) formats.push_back(last);

    std::string out;
    size_t i = 0;
    for (;;) {
        size_t end = i;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        const Format& pf = *formats[i];
        std::string tf;
        if (pf.leftMargin != 0) tf += " LEFTMARGIN=\"" + num(pf.leftMargin) + "\"";
        if (pf.rightMargin != 0) tf += " RIGHTMARGIN=\"" + num(pf.rightMargin) + "\"";
        if (pf.indent != 0) tf += " INDENT=\"" + num(pf.indent) + "\"";
        if (pf.blockIndent != 0) tf += " BLOCKINDENT=\"" + num(pf.blockIndent) + "\"";
        if (pf.leading != 0) tf += " LEADING=\"" + num(pf.leading) + "\"";
        if (!tf.empty()) out += "<TEXTFORMAT" + tf + ">";
        out += pf.bullet ? "<LI>" : "<P ALIGN=\"" + upper(alignName(pf.align)) + "\">";
        size_t k = i;
        do {
            const Format& f = *formats[k];
            size_t runEnd = k;
            while (runEnd < end && *formats[runEnd] == f) ++runEnd;
            char color[8];
            std::snprintf(color, sizeof color, "%06X", f.color & 0xFFFFFF);
            out += "<FONT FACE=\"" + escape(fromUtf8(f.font), 0, fromUtf8(f.font).size()) + "\" SIZE=\"" +
                   num(f.size) + "\" COLOR=\"#" + color + "\" LETTERSPACING=\"" + num(f.letterSpacing) +
                   "\" KERNING=\"" + (f.kerning ? "1" : "0") + "\">";
            if (!f.url.empty()) out += "<A HREF=\"" + f.url + "\" TARGET=\"" + f.target + "\">";
            if (f.bold) out += "<B>";
            if (f.italic) out += "<I>";
            if (f.underline) out += "<U>";
            out += escape(text, k, runEnd);
            if (f.underline) out += "</U>";
            if (f.italic) out += "</I>";
            if (f.bold) out += "</B>";
            if (!f.url.empty()) out += "</A>";
            out += "</FONT>";
            k = runEnd;
        } while (k < end);
        out += pf.bullet ? "</LI>" : "</P>";
        if (!tf.empty()) out += "</TEXTFORMAT>";
        if (end >= text.size()) break;
        i = end + 1;
        if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
        if (i >= text.size()) break;
    }
    return out;
}

}  // namespace text
