/*
 * Translates between WireValue trees and the XML that ExternalInterface calls travel in, and plays
 * the conformance movies' host on top of that. Reading goes through rootElement and fromElement,
 * writing through wireXml, and arrays and objects are handled by recursion; debugText gives the
 * same trees as log text. TestHost works in both directions: answer() serves the movie's requests,
 * and callMovie() starts calls of its own. The two can nest, since a "reentry" request makes
 * answer() call the movie before it has returned its own reply.
 */
#include "external_host.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pugixml.hpp>

#include "text_convert.h"

namespace swfrender {

namespace {

// Builds a value from one element, recursing into the properties of arrays and objects. An element
// name not listed here gives Undefined, the default kind.
WireValue fromElement(const pugi::xml_node& e) {
    WireValue v;
    using K = WireValue::Kind;
    const std::string name = e.name();
    if (name == "null")
        v.kind = K::Null;
    else if (name == "true" || name == "false") {
        v.kind = K::Bool;
        v.boolean = name == "true";
    } else if (name == "number") {
        v.kind = K::Number;
        const std::string text = e.child_value();
        char* end = nullptr;
        v.number = std::strtod(text.c_str(), &end);
        // Trailing characters make the number NaN. Empty text needs its own test: strtod then
        // stops at the terminator, and the value would pass as 0.
        if (text.empty() || *end) v.number = NAN;
    } else if (name == "string") {
        v.kind = K::String;
        v.text = e.child_value();
    } else if (name == "array" || name == "object") {
        v.kind = name == "array" ? K::List : K::Object;
        for (const pugi::xml_node& p : e.children("property")) {
            const pugi::xml_attribute id = p.attribute("id");
            if (!id) continue;
            // White space between tags is kept as text nodes by the parse options, so the value is
            // the first child that is an element.
            const pugi::xml_node value =
                p.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
            // A property without a value element still counts as undefined, so the later items of
            // a list keep their positions.
            WireValue item = value ? fromElement(value) : WireValue();
            // List items are stored in document order and their id numbers are not used: ids 2 and
            // 0 land at positions 0 and 1. In an object a repeated id overwrites the earlier
            // value.
            if (v.kind == K::List)
                v.list.push_back(std::move(item));
            else
                v.object[id.value()] = std::move(item);
        }
    }
    return v;
}

// The document's one element, or null when the text is not a well-formed document. Texts keep
// their white space and line ends as the movie sent them.
pugi::xml_node rootElement(pugi::xml_document& doc, const std::string& xml) {
    // These options replace pugixml's defaults. Line end conversion is left out, so a CR LF pair
    // survives, and parse_ws_pcdata keeps a string made only of blanks. The returned node points
    // into doc, which must outlive it.
    const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata;
    if (!doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8)) return {};
    return doc.document_element();
}

// Serves element text and double-quoted attribute values alike, which is why quotes are escaped as
// well.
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
    int digits = 0, exp = 0;
    const std::string sci = shortestScientific(n, digits, exp);
    double magnitude = std::fabs(n);
    // Zero is below the lower limit but is printed plain as well, giving "0.0".
    if (n == 0 || (magnitude >= 1e-4 && magnitude < 1e16)) {
        char buf[48];
        // -500.1 has 4 digits and exponent 2, so 1 decimal is printed. 100 has 1 digit and
        // exponent 2, so the count is raised from -2 to 0 and ".0" is added below.
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, digits - 1 - exp), n);
        std::string s = buf;
        return s.find('.') == std::string::npos ? s + ".0" : s;
    }
    return sci.substr(0, sci.find('e')) + "e" + std::to_string(exp);
}

}  // namespace

// Changes `out` only on success, so a caller can preset the value it wants for a malformed reply.
bool parseWireValue(const std::string& xml, WireValue& out) {
    pugi::xml_document doc;
    const pugi::xml_node e = rootElement(doc, xml);
    if (!e) return false;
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
        // The names used for non-finite numbers are ones strtod accepts, so fromElement reads them
        // back as the same values.
        std::string n = std::isnan(v.number)   ? "NaN"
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

std::string invokeRequest(const std::string& name, const std::vector<WireValue>& args) {
    std::string request = "<invoke name=\"" + escapeText(name) + "\" returntype=\"xml\"><arguments>";
    for (const WireValue& a : args) request += wireXml(a);
    return request + "</arguments></invoke>";
}

// Arguments are appended to args, which the caller should pass in empty. A request without an
// arguments element is a call with none.
bool parseInvoke(const std::string& request, std::string& name, std::vector<WireValue>& args) {
    pugi::xml_document doc;
    const pugi::xml_node invoke = rootElement(doc, request);
    if (!invoke || std::strcmp(invoke.name(), "invoke") != 0) return false;
    for (const pugi::xml_node& a : invoke.child("arguments").children())
        if (a.type() == pugi::node_element) args.push_back(fromElement(a));
    name = invoke.attribute("name").value();
    return true;
}

std::string TestHost::answer(const std::string& request) {
    std::string name;
    std::vector<WireValue> args;
    if (!parseInvoke(request, name, args)) return "<null/>";
    WireValue reply;
    // Stays in place for any name not handled below.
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
        // Runs while the movie still waits for this reply, and the movie may call answer() again
        // before it returns. The name, arguments and reply are locals, so a nested request does
        // not disturb them.
        reply = call("callWith", {fn, payload});
    }
    return wireXml(reply);
}

void TestHost::callMovie() {
    WireValue hello;
    hello.kind = WireValue::Kind::String;
    hello.text = "Hello World!";
    // The call is made while the argument of log_ is being built, so lines that the movie causes
    // during the call come before this one.
    log_("After calling `parrot` with a string: " + debugText(call("parrot", {hello})));

    using K = WireValue::Kind;
    auto make = [](K kind) {
        WireValue v;
        v.kind = kind;
        return v;
    };
    // The payload covers each kind except undefined, in nested form too. Members that are not set
    // keep WireValue's defaults: the "false" entry and the list's Bool are false, and the list's
    // last item is an empty object.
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
    BSTR in = wide(invokeRequest(name, args));
    BSTR out = nullptr;
    HRESULT hr = flash_->CallFunction(in, &out);
    SysFreeString(in);
    WireValue result;
    // Only S_OK counts, not other success codes. Otherwise the result keeps its default,
    // Undefined.
    if (hr == S_OK && out) parseWireValue(narrow(out), result);
    // The returned string belongs to the caller and is freed after parsing; SysFreeString accepts
    // null, so a failed call needs no test.
    SysFreeString(out);
    return result;
}

}  // namespace swfrender

// Tries 1 digit, then 2 and so on, until the text reads back as exactly n: 1.5 fails as 2e+00 and
// succeeds as 1.5e+00. It stops at 17 without a test, because 17 significant digits identify any
// double. n must be finite, as "inf" and "nan" contain no 'e' to search for.
std::string swfrender::shortestScientific(double n, int& digits, int& exponent) {
    char buf[48];
    for (digits = 1; digits < 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*e", digits - 1, n);
        if (std::strtod(buf, nullptr) == n) break;
    }
    // Formats once more because the loop can end at 17 digits without having printed them.
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, n);
    exponent = std::atoi(std::strchr(buf, 'e') + 1);
    return buf;
}
