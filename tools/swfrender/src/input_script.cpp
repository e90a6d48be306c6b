#include "input_script.h"

#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

namespace swfrender {

namespace {

// Just enough JSON for the input format: objects, arrays, strings, numbers, true/false/null.
struct Json {
    enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
    bool b = false;
    double n = 0;
    std::string s;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    const Json* field(const std::string& name) const {
        auto it = fields.find(name);
        return it == fields.end() ? nullptr : &it->second;
    }
};

class JsonParser {
  public:
    explicit JsonParser(const std::string& text) : t_(text) {}

    Json document() {
        Json v = value(0);
        space();
        if (i_ != t_.size()) fail("text after the end");
        return v;
    }

  private:
    [[noreturn]] void fail(const std::string& what) {
        throw std::runtime_error(what + " at offset " + std::to_string(i_));
    }
    void space() {
        while (i_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[i_]))) ++i_;
    }
    bool eat(char c) {
        space();
        if (i_ < t_.size() && t_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    Json value(int nesting) {
        if (nesting > 64) fail("nesting too deep");
        space();
        if (i_ >= t_.size()) fail("unexpected end");
        Json v;
        char c = t_[i_];
        if (c == '{') {
            ++i_;
            v.kind = Json::Object;
            if (eat('}')) return v;
            do {
                space();
                std::string key = string();
                if (!eat(':')) fail("':' expected");
                v.fields[key] = value(nesting + 1);
            } while (eat(','));
            if (!eat('}')) fail("'}' expected");
        } else if (c == '[') {
            ++i_;
            v.kind = Json::Array;
            if (eat(']')) return v;
            do {
                v.items.push_back(value(nesting + 1));
            } while (eat(','));
            if (!eat(']')) fail("']' expected");
        } else if (c == '"') {
            v.kind = Json::String;
            v.s = string();
        } else if (t_.compare(i_, 4, "true") == 0) {
            i_ += 4;
            v.kind = Json::Bool;
            v.b = true;
        } else if (t_.compare(i_, 5, "false") == 0) {
            i_ += 5;
            v.kind = Json::Bool;
        } else if (t_.compare(i_, 4, "null") == 0) {
            i_ += 4;
        } else {
            size_t end = i_;
            while (end < t_.size() && (std::isdigit(static_cast<unsigned char>(t_[end])) || t_[end] == '-' ||
                                       t_[end] == '+' || t_[end] == '.' || t_[end] == 'e' || t_[end] == 'E'))
                ++end;
            if (end == i_) fail("value expected");
            v.kind = Json::Number;
            try {
                v.n = std::stod(t_.substr(i_, end - i_));
            } catch (...) {
                fail("bad number");
            }
            i_ = end;
        }
        return v;
    }
    std::string string() {
        if (i_ >= t_.size() || t_[i_] != '"') fail("string expected");
        ++i_;
        std::string out;
        while (true) {
            if (i_ >= t_.size()) fail("unterminated string");
            char c = t_[i_++];
            if (c == '"') break;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= t_.size()) fail("unterminated string");
            char e = t_[i_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (i_ + 4 > t_.size()) fail("bad escape");
                unsigned cp = static_cast<unsigned>(std::stoul(t_.substr(i_, 4), nullptr, 16));
                i_ += 4;
                appendUtf8(out, cp);
                break;
            }
            default: out += e; break;
            }
        }
        return out;
    }
    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    const std::string& t_;
    size_t i_ = 0;
};

// Windows virtual-key codes of the format's key names.
int virtualKey(const Json& key) {
    if (key.kind == Json::Object) {
        if (const Json* c = key.field("Char"); c && c->kind == Json::String && !c->s.empty()) {
            unsigned char ch = static_cast<unsigned char>(c->s[0]);
            if (std::isalpha(ch)) return std::toupper(ch);
            if (std::isdigit(ch) || ch == ' ') return ch;
            static const std::map<char, int> punctuation = {
                {';', 0xBA}, {'=', 0xBB}, {',', 0xBC},  {'-', 0xBD}, {'.', 0xBE}, {'/', 0xBF},
                {'`', 0xC0}, {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'\'', 0xDE}};
            auto it = punctuation.find(static_cast<char>(ch));
            return it == punctuation.end() ? 0 : it->second;
        }
        if (const Json* n = key.field("Numpad"); n && n->kind == Json::String && !n->s.empty()) {
            char ch = n->s[0];
            if (ch >= '0' && ch <= '9') return 0x60 + (ch - '0');
            static const std::map<char, int> ops = {
                {'*', 0x6A}, {'+', 0x6B}, {'-', 0x6D}, {'.', 0x6E}, {'/', 0x6F}};
            auto it = ops.find(ch);
            return it == ops.end() ? 0 : it->second;
        }
        return 0;
    }
    if (key.kind != Json::String) return 0;
    static const std::map<std::string, int> names = {{"Backspace", VK_BACK},
                                                     {"Tab", VK_TAB},
                                                     {"Enter", VK_RETURN},
                                                     {"Shift", VK_SHIFT},
                                                     {"LeftShift", VK_SHIFT},
                                                     {"RightShift", VK_SHIFT},
                                                     {"Control", VK_CONTROL},
                                                     {"LeftControl", VK_CONTROL},
                                                     {"RightControl", VK_CONTROL},
                                                     {"Alt", VK_MENU},
                                                     {"LeftAlt", VK_MENU},
                                                     {"RightAlt", VK_MENU},
                                                     {"CapsLock", VK_CAPITAL},
                                                     {"Escape", VK_ESCAPE},
                                                     {"Space", VK_SPACE},
                                                     {"PageUp", VK_PRIOR},
                                                     {"PageDown", VK_NEXT},
                                                     {"End", VK_END},
                                                     {"Home", VK_HOME},
                                                     {"ArrowLeft", VK_LEFT},
                                                     {"ArrowUp", VK_UP},
                                                     {"ArrowRight", VK_RIGHT},
                                                     {"ArrowDown", VK_DOWN},
                                                     {"Insert", VK_INSERT},
                                                     {"Delete", VK_DELETE}};
    auto it = names.find(key.s);
    if (it != names.end()) return it->second;
    if (key.s.size() >= 2 && key.s[0] == 'F' && std::isdigit(static_cast<unsigned char>(key.s[1]))) {
        int n = std::atoi(key.s.c_str() + 1);
        if (n >= 1 && n <= 24) return VK_F1 + n - 1;
    }
    return 0;
}

// The first character of UTF-8 text (a byte that starts no valid sequence counts as itself).
uint32_t firstCodePoint(const std::string& s) {
    auto b = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    uint8_t c = b(0);
    if (c >= 0xF0 && cont(1) && cont(2) && cont(3))
        return ((c & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
    if (c >= 0xE0 && cont(1) && cont(2)) return ((c & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    if (c >= 0xC0 && cont(1)) return ((c & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    return c;
}

LPARAM position(const Json& event) {
    const Json* pos = event.field("pos");
    if (!pos || pos->kind != Json::Array || pos->items.size() != 2)
        throw std::runtime_error("event without pos");
    int x = static_cast<int>(std::lround(pos->items[0].n));
    int y = static_cast<int>(std::lround(pos->items[1].n));
    return MAKELPARAM(x, y);
}

}  // namespace

bool parseInputScript(const std::string& json, InputBatches& out, std::string* error) {
    try {
        Json doc = JsonParser(json).document();
        if (doc.kind != Json::Array) throw std::runtime_error("the input is not a list of events");
        out.assign(1, {});
        WPARAM buttons = 0;
        for (const Json& event : doc.items) {
            const Json* type = event.field("type");
            if (!type || type->kind != Json::String) throw std::runtime_error("event without type");
            const std::string& t = type->s;
            auto& batch = out.back();
            if (t == "Wait") {
                out.emplace_back();
            } else if (t == "MouseMove") {
                batch.push_back({WM_MOUSEMOVE, buttons, position(event)});
            } else if (t == "MouseDown" || t == "MouseUp") {
                const Json* btn = event.field("btn");
                std::string b = btn && btn->kind == Json::String ? btn->s : "Left";
                bool down = t == "MouseDown";
                UINT msg;
                WPARAM flag;
                if (b == "Right") {
                    msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
                    flag = MK_RBUTTON;
                } else if (b == "Middle") {
                    msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
                    flag = MK_MBUTTON;
                } else {
                    msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                    flag = MK_LBUTTON;
                }
                buttons = down ? (buttons | flag) : (buttons & ~flag);
                batch.push_back({msg, buttons, position(event)});
            } else if (t == "MouseWheel") {
                double lines = 0;
                if (const Json* l = event.field("lines"))
                    lines = l->n;
                else if (const Json* p = event.field("pixels"))
                    lines = p->n / 40.0;
                auto delta = static_cast<int16_t>(std::lround(lines * 120));
                batch.push_back({WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16, 0});
            } else if (t == "KeyDown" || t == "KeyUp") {
                const Json* key = event.field("key");
                int vk = key ? virtualKey(*key) : 0;
                if (vk)
                    batch.push_back(
                        {t == "KeyDown" ? static_cast<UINT>(WM_KEYDOWN) : static_cast<UINT>(WM_KEYUP),
                         static_cast<WPARAM>(vk), 0});
            } else if (t == "TextInput") {
                const Json* cp = event.field("codepoint");
                if (cp && cp->kind == Json::String && !cp->s.empty())
                    batch.push_back({WM_CHAR, static_cast<WPARAM>(firstCodePoint(cp->s)), 0});
                else if (cp && cp->kind == Json::Number)
                    batch.push_back({WM_CHAR, static_cast<WPARAM>(cp->n), 0});
            } else if (t == "TextControl") {
                const Json* code = event.field("code");
                std::string c = code && code->kind == Json::String ? code->s : "";
                if (c == "Backspace")
                    batch.push_back({WM_CHAR, VK_BACK, 0});
                else if (c == "Enter" || c == "Newline")
                    batch.push_back({WM_CHAR, VK_RETURN, 0});
            }
            // Clipboard, focus and IME events have no message the control takes.
        }
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace swfrender
