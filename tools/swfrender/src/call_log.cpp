/*
 * Turns each exchange between the movie and its host into one line of text for the print function
 * given at construction. Requests and replies arrive as XML, are parsed into WireValue trees and
 * come out as JSON. A navigation arrives as several trace lines, so it is collected in navigation_
 * and held back until something else is logged. flush() is needed once more after the last event,
 * or an entry still being collected is lost.
 */
#include "call_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace swfrender {

namespace {

// The loop variable is unsigned so that UTF-8 bytes from 0x80 up compare above 0x20 and pass
// through unchanged; as negative chars they would be escaped as controls.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// JavaScript's Number to String: the shortest digits that read back, plain from 1e-6 to below 1e21,
// else d.ddde+x / d.ddde-x.
std::string jsNumber(double n) {
    // NaN and the infinities have to leave here: their printed form has no exponent for
    // shortestScientific to find.
    if (std::isnan(n)) return "NaN";
    if (std::isinf(n)) return n > 0 ? "Infinity" : "-Infinity";
    // Negative zero compares equal to zero too, so it loses its sign, as in JavaScript.
    if (n == 0) return "0";
    int digits = 0, exp = 0;
    const std::string sci = shortestScientific(n, digits, exp);
    if (std::fabs(n) >= 1e-6 && std::fabs(n) < 1e21) {
        char buf[48];
        // The decimals are the significant digits that fall after the point: 0.0015 has 2 digits
        // and exponent -3, giving 4; 1500 has exponent 3, giving -2, raised to 0.
        std::snprintf(buf, sizeof buf, "%.*f", std::max(0, digits - 1 - exp), n);
        return buf;
    }
    // printf pads the exponent to two digits, so it is written anew: 1.5e-07 becomes 1.5e-7.
    return sci.substr(0, sci.find('e')) + (exp < 0 ? "e-" : "e+") + std::to_string(std::abs(exp));
}

// JSON.stringify of v; at the top (the independent player's own printing) undefined and non-finite
// numbers show as their names, inside an array or object as null (objects leave undefined out).
std::string json(const WireValue& v, bool top) {
    using K = WireValue::Kind;
    switch (v.kind) {
    case K::Undefined: return top ? "undefined" : "null";
    case K::Null: return "null";
    case K::Bool: return v.boolean ? "true" : "false";
    case K::Number: return top || std::isfinite(v.number) ? jsNumber(v.number) : "null";
    case K::String: return jsonString(v.text);
    case K::List: {
        std::string out = "[";
        for (size_t i = 0; i < v.list.size(); ++i) out += (i ? "," : "") + json(v.list[i], false);
        return out + "]";
    }
    case K::Object: {
        std::string out = "{";
        bool first = true;
        for (const auto& [key, item] : v.object) {
            // Skipped before `first` is cleared, so a leading undefined member leaves no stray
            // comma.
            if (item.kind == K::Undefined) continue;
            out += (first ? "" : ",") + jsonString(key) + ":" + json(item, false);
            first = false;
        }
        return out + "}";
    }
    }
    return "null";
}

}  // namespace

std::string jsonText(const WireValue& v) { return json(v, true); }

bool CallLog::addAnswer(const std::string& nameEqualsValue) {
    // Splits at the first '=', so a=b=c answers a with b=c. Repeating a name appends to its list.
    const size_t eq = nameEqualsValue.find('=');
    if (eq == std::string::npos) return false;
    answers_[nameEqualsValue.substr(0, eq)].push_back(nameEqualsValue.substr(eq + 1));
    return true;
}

std::string CallLog::answer(const std::string& request) {
    std::string name;
    std::vector<WireValue> args;
    // A request that cannot be parsed is answered with null and leaves no line in the log.
    if (!parseInvoke(request, name, args)) return "<null/>";
    std::string line = "[call] " + name + "(";
    for (size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + jsonText(args[i]);
    print(line + ")");
    auto it = answers_.find(name);
    if (it == answers_.end()) return "<null/>";
    size_t& k = answered_[name];
    WireValue reply;
    reply.kind = WireValue::Kind::String;
    // With the answers x and y, the calls get x, y, y and so on. The list is never empty, because
    // addAnswer creates it together with its first value.
    reply.text = it->second[std::min(k, it->second.size() - 1)];
    ++k;
    return wireXml(reply);
}

void CallLog::fsCommand(const std::string& command, const std::string& args) {
    print("[fscommand] " + command + (args.empty() ? "" : " " + args));
}

void CallLog::traceLine(const std::string& line) {
    if (line == "Navigator::navigate_to_url:") {
        // Ends the previous entry when two navigations follow each other directly.
        flush();
        inNavigation_ = true;
        return;
    }
    if (inNavigation_) {
        for (const char* field : {"  URL: ", "  Target: ", "  Method: ", "  Param: "}) {
            if (line.rfind(field, 0) == 0) {
                navigation_.push_back(line.substr(std::strlen(field)));
                return;
            }
        }
    }
    // Reached by any line that is not a field of an open entry; print() first writes out that
    // entry, which keeps the order of events.
    print(line);
}

void CallLog::flush() {
    if (!inNavigation_) return;
    inNavigation_ = false;
    std::string line = "[getURL]";
    for (const std::string& part : navigation_) line += " " + part;
    navigation_.clear();
    // Uses print_ directly because print() itself begins with flush().
    print_(line);
}

void CallLog::returned(bool ok, const std::string& replyXml) {
    WireValue v;
    v.kind = WireValue::Kind::Null;
    // A missing callback stays null, while a reply that cannot be parsed shows as undefined.
    if (ok && !parseWireValue(replyXml, v)) v.kind = WireValue::Kind::Undefined;
    print("[return] " + jsonText(v));
}

void CallLog::print(const std::string& line) {
    flush();
    print_(line);
}

}  // namespace swfrender
