#include "external_host.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text_convert.h"

namespace swfrender {

namespace {

// A parsed element of the wire format.
struct Element {
    std::string name;
    std::map<std::string, std::string> attrs;
    std::string text;
    std::vector<Element> kids;
};

std::string decodeEntities(const std::string& s) {
    static const struct { const char* entity; char c; } kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        bool done = false;
        if (s[i] == '&') {
            for (const auto& e : kEntities) {
                size_t n = std::strlen(e.entity);
                if (s.compare(i, n, e.entity) == 0) {
                    out += e.c;
                    i += n - 1;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += s[i];
    }
    return out;
}

std::string escapeText(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

class Reader {
public:
    explicit Reader(const std::string& s) : s_(s) {}
    bool element(Element& out, int depth = 0) {
        if (depth > 64) return false;
        blanks();
        if (!eat('<')) return false;
        out.name = name();
        if (out.name.empty()) return false;
        for (;;) {
            blanks();
            if (eat('/')) return eat('>');
            if (eat('>')) break;
            std::string key = name();
            blanks();
            if (key.empty() || !eat('=')) return false;
            blanks();
            if (!eat('"')) return false;
            size_t end = s_.find('"', p_);
            if (end == std::string::npos) return false;
            out.attrs[key] = decodeEntities(s_.substr(p_, end - p_));
            p_ = end + 1;
        }
        for (;;) {
            size_t lt = s_.find('<', p_);
            if (lt == std::string::npos) return false;
            out.text += decodeEntities(s_.substr(p_, lt - p_));
            p_ = lt;
            if (s_.compare(p_, 2, "</") == 0) {
                p_ += 2;
                bool same = name() == out.name;
                blanks();
                return same && eat('>');
            }
            Element kid;
            if (!element(kid, depth + 1)) return false;
            out.kids.push_back(std::move(kid));
        }
    }

private:
    bool eat(char c) {
        if (p_ < s_.size() && s_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }
    void blanks() {
        while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
    }
    std::string name() {
        size_t start = p_;
        while (p_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p_])) || s_[p_] == '_')) ++p_;
        return s_.substr(start, p_ - start);
    }
    const std::string& s_;
    size_t p_ = 0;
};

WireValue fromElement(const Element& e) {
    WireValue v;
    using K = WireValue::Kind;
    if (e.name == "null") v.kind = K::Null;
    else if (e.name == "true" || e.name == "false") {
        v.kind = K::Bool;
        v.boolean = e.name == "true";
    } else if (e.name == "number") {
        v.kind = K::Number;
        char* end = nullptr;
        v.number = std::strtod(e.text.c_str(), &end);
        if (e.text.empty() || *end) v.number = NAN;
    } else if (e.name == "string") {
        v.kind = K::String;
        v.text = e.text;
    } else if (e.name == "array" || e.name == "object") {
        v.kind = e.name == "array" ? K::List : K::Object;
        for (const Element& p : e.kids) {
            auto id = p.attrs.find("id");
            if (p.name != "property" || id == p.attrs.end()) continue;
            WireValue item = p.kids.empty() ? WireValue() : fromElement(p.kids[0]);
            if (v.kind == K::List) v.list.push_back(std::move(item));
            else v.object[id->second] = std::move(item);
        }
    }
    return v;
}

// Rust's debug form of a string: quoted, with \" \\ \n \r \t and \u{..} for other controls.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// The shortest digits that read back as the finite n, as Rust's debug form prints them: plain
// from 1e-4 to below 1e16 with a ".0" on whole numbers, else "1.5e-7" / "1e16".
std::string shortest(double n) {
    char buf[48];
    int digits = 1;
    for (; digits < 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*e", digits - 1, n);
        if (std::strtod(buf, nullptr) == n) break;
    }
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, n);
    const char* e = std::strchr(buf, 'e');
    int exp = std::atoi(e + 1);
    double magnitude = std::fabs(n);
    if (n == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, digits - 1 - exp), n);
        std::string s = buf;
        return s.find('.') == std::string::npos ? s + ".0" : s;
    }
    std::string mantissa(buf, static_cast<size_t>(e - buf));
    return mantissa + "e" + std::to_string(exp);
}

}  // namespace

bool parseWireValue(const std::string& xml, WireValue& out) {
    Element e;
    Reader r(xml);
    if (!r.element(e)) return false;
    out = fromElement(e);
    return true;
}

std::string wireXml(const WireValue& v) {
    using K = WireValue::Kind;
    switch (v.kind) {
    case K::Undefined: return "<undefined/>";
    case K::Null: return "<null/>";
    case K::Bool: return v.boolean ? "<true/>" : "<false/>";
    case K::Number: {
        std::string n = std::isnan(v.number) ? "NaN"
                        : std::isinf(v.number) ? (v.number > 0 ? "Infinity" : "-Infinity")
                                               : shortest(v.number);
        return "<number>" + n + "</number>";
    }
    case K::String: return "<string>" + escapeText(v.text) + "</string>";
    case K::List: {
        std::string out = "<array>";
        for (size_t i = 0; i < v.list.size(); ++i)
            out += "<property id=\"" + std::to_string(i) + "\">" + wireXml(v.list[i]) + "</property>";
        return out + "</array>";
    }
    case K::Object: {
        std::string out = "<object>";
        for (const auto& [key, item] : v.object)
            out += "<property id=\"" + escapeText(key) + "\">" + wireXml(item) + "</property>";
        return out + "</object>";
    }
    }
    return "<undefined/>";
}

std::string debugText(const WireValue& v) {
    using K = WireValue::Kind;
    switch (v.kind) {
    case K::Undefined: return "Undefined";
    case K::Null: return "Null";
    case K::Bool: return v.boolean ? "Bool(true)" : "Bool(false)";
    case K::Number:
        if (std::isnan(v.number)) return "Number(NaN)";
        if (std::isinf(v.number)) return v.number > 0 ? "Number(inf)" : "Number(-inf)";
        return "Number(" + shortest(v.number) + ")";
    case K::String: return "String(" + quoted(v.text) + ")";
    case K::List: {
        std::string out = "List([";
        for (size_t i = 0; i < v.list.size(); ++i) out += (i ? ", " : "") + debugText(v.list[i]);
        return out + "])";
    }
    case K::Object: {
        std::string out = "Object({";
        bool first = true;
        for (const auto& [key, item] : v.object) {
            out += (first ? "" : ", ") + quoted(key) + ": " + debugText(item);
            first = false;
        }
        return out + "})";
    }
    }
    return "Undefined";
}

std::string TestHost::answer(const std::string& request) {
    Element invoke;
    Reader r(request);
    if (!r.element(invoke) || invoke.name != "invoke") return "<null/>";
    std::vector<WireValue> args;
    for (const Element& k : invoke.kids)
        if (k.name == "arguments")
            for (const Element& a : k.kids) args.push_back(fromElement(a));
    const std::string& name = invoke.attrs["name"];
    WireValue reply;
    reply.kind = WireValue::Kind::Null;
    if (name == "ping") {
        log_("[ExternalInterface] ping");
        reply.kind = WireValue::Kind::String;
        reply.text = "Pong!";
    } else if (name == "trace") {
        std::string line = "[ExternalInterface] trace: [";
        for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + debugText(args[i]);
        log_(line + "]");
        reply.kind = WireValue::Kind::String;
        reply.text = "Traced!";
    } else if (name == "reentry") {
        log_("[ExternalInterface] starting reentry");
        WireValue fn, payload;
        fn.kind = payload.kind = WireValue::Kind::String;
        fn.text = "trace";
        payload.text = "successful reentry!";
        reply = call("callWith", {fn, payload});
    }
    return wireXml(reply);
}

void TestHost::callMovie() {
    WireValue hello;
    hello.kind = WireValue::Kind::String;
    hello.text = "Hello World!";
    log_("After calling `parrot` with a string: " + debugText(call("parrot", {hello})));

    using K = WireValue::Kind;
    auto make = [](K kind) {
        WireValue v;
        v.kind = kind;
        return v;
    };
    WireValue payload = make(K::Object);
    payload.object["number"] = make(K::Number);
    payload.object["number"].number = -500.1;
    payload.object["string"] = make(K::String);
    payload.object["string"].text = "A string!";
    payload.object["true"] = make(K::Bool);
    payload.object["true"].boolean = true;
    payload.object["false"] = make(K::Bool);
    payload.object["null"] = make(K::Null);
    WireValue list = make(K::List);
    list.list = {make(K::String), make(K::Number), make(K::Bool), make(K::Object)};
    list.list[0].text = "string";
    list.list[1].number = 100;
    payload.object["nested"] = make(K::Object);
    payload.object["nested"].object["list"] = list;
    WireValue fn = make(K::String);
    fn.text = "trace";
    log_("After calling `callWith` with a complex payload: " + debugText(call("callWith", {fn, payload})));
}

WireValue TestHost::call(const std::string& name, const std::vector<WireValue>& args) {
    std::string request = "<invoke name=\"" + escapeText(name) + "\" returntype=\"xml\"><arguments>";
    for (const WireValue& a : args) request += wireXml(a);
    request += "</arguments></invoke>";
    BSTR in = wide(request);
    BSTR out = nullptr;
    HRESULT hr = flash_->CallFunction(in, &out);
    SysFreeString(in);
    WireValue result;
    if (hr == S_OK && out) parseWireValue(narrow(out), result);
    SysFreeString(out);
    return result;
}

}  // namespace swfrender
