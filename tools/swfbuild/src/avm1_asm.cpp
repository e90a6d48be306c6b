#include "swfbuild/avm1_asm.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

namespace swfbuild {

namespace {

enum class Operand {
    None,        // single-byte action
    Push,        // values
    Frame,       // u16 frame index (0-based)
    Register,    // u8
    Text,        // one string
    TwoTexts,    // url, target
    Byte,        // u8 flags
    Branch,      // s16 offset to a label (with: the size of its block, up to the label)
    Pool,        // constant pool strings
    GotoFrame2,  // optional "play"
    Function,    // defineFunction block
    Function2,   // defineFunction2 block
};

struct Instruction {
    uint8_t code;
    Operand operand;
};

// Every action the assembler knows, by the name used in sources.
const std::map<std::string, Instruction>& instructions() {
    static const std::map<std::string, Instruction> table = {
        {"nextFrame", {0x04, Operand::None}},
        {"prevFrame", {0x05, Operand::None}},
        {"play", {0x06, Operand::None}},
        {"stop", {0x07, Operand::None}},
        {"toggleQuality", {0x08, Operand::None}},
        {"stopSounds", {0x09, Operand::None}},
        {"add", {0x0A, Operand::None}},
        {"subtract", {0x0B, Operand::None}},
        {"multiply", {0x0C, Operand::None}},
        {"divide", {0x0D, Operand::None}},
        {"equals", {0x0E, Operand::None}},
        {"less", {0x0F, Operand::None}},
        {"and", {0x10, Operand::None}},
        {"or", {0x11, Operand::None}},
        {"not", {0x12, Operand::None}},
        {"stringEquals", {0x13, Operand::None}},
        {"stringLength", {0x14, Operand::None}},
        {"stringExtract", {0x15, Operand::None}},
        {"pop", {0x17, Operand::None}},
        {"toInteger", {0x18, Operand::None}},
        {"getVariable", {0x1C, Operand::None}},
        {"setVariable", {0x1D, Operand::None}},
        {"setTarget2", {0x20, Operand::None}},
        {"stringAdd", {0x21, Operand::None}},
        {"getProperty", {0x22, Operand::None}},
        {"setProperty", {0x23, Operand::None}},
        {"cloneSprite", {0x24, Operand::None}},
        {"removeSprite", {0x25, Operand::None}},
        {"trace", {0x26, Operand::None}},
        {"startDrag", {0x27, Operand::None}},
        {"endDrag", {0x28, Operand::None}},
        {"stringLess", {0x29, Operand::None}},
        {"throw", {0x2A, Operand::None}},
        {"castOp", {0x2B, Operand::None}},
        {"implementsOp", {0x2C, Operand::None}},
        {"randomNumber", {0x30, Operand::None}},
        {"mbStringLength", {0x31, Operand::None}},
        {"charToAscii", {0x32, Operand::None}},
        {"asciiToChar", {0x33, Operand::None}},
        {"getTime", {0x34, Operand::None}},
        {"mbStringExtract", {0x35, Operand::None}},
        {"mbCharToAscii", {0x36, Operand::None}},
        {"mbAsciiToChar", {0x37, Operand::None}},
        {"delete", {0x3A, Operand::None}},
        {"delete2", {0x3B, Operand::None}},
        {"defineLocal", {0x3C, Operand::None}},
        {"callFunction", {0x3D, Operand::None}},
        {"return", {0x3E, Operand::None}},
        {"modulo", {0x3F, Operand::None}},
        {"newObject", {0x40, Operand::None}},
        {"defineLocal2", {0x41, Operand::None}},
        {"initArray", {0x42, Operand::None}},
        {"initObject", {0x43, Operand::None}},
        {"typeOf", {0x44, Operand::None}},
        {"targetPath", {0x45, Operand::None}},
        {"enumerate", {0x46, Operand::None}},
        {"add2", {0x47, Operand::None}},
        {"less2", {0x48, Operand::None}},
        {"equals2", {0x49, Operand::None}},
        {"toNumber", {0x4A, Operand::None}},
        {"toString", {0x4B, Operand::None}},
        {"pushDuplicate", {0x4C, Operand::None}},
        {"stackSwap", {0x4D, Operand::None}},
        {"getMember", {0x4E, Operand::None}},
        {"setMember", {0x4F, Operand::None}},
        {"increment", {0x50, Operand::None}},
        {"decrement", {0x51, Operand::None}},
        {"callMethod", {0x52, Operand::None}},
        {"newMethod", {0x53, Operand::None}},
        {"instanceOf", {0x54, Operand::None}},
        {"enumerate2", {0x55, Operand::None}},
        {"bitAnd", {0x60, Operand::None}},
        {"bitOr", {0x61, Operand::None}},
        {"bitXor", {0x62, Operand::None}},
        {"bitLShift", {0x63, Operand::None}},
        {"bitRShift", {0x64, Operand::None}},
        {"bitURShift", {0x65, Operand::None}},
        {"strictEquals", {0x66, Operand::None}},
        {"greater", {0x67, Operand::None}},
        {"stringGreater", {0x68, Operand::None}},
        {"extends", {0x69, Operand::None}},
        {"gotoFrame", {0x81, Operand::Frame}},
        {"getURL", {0x83, Operand::TwoTexts}},
        {"storeRegister", {0x87, Operand::Register}},
        {"constantPool", {0x88, Operand::Pool}},
        {"setTarget", {0x8B, Operand::Text}},
        {"gotoLabel", {0x8C, Operand::Text}},
        {"defineFunction2", {0x8E, Operand::Function2}},
        {"with", {0x94, Operand::Branch}},
        {"push", {0x96, Operand::Push}},
        {"jump", {0x99, Operand::Branch}},
        {"getURL2", {0x9A, Operand::Byte}},
        {"defineFunction", {0x9B, Operand::Function}},
        {"if", {0x9D, Operand::Branch}},
        {"call", {0x9E, Operand::None}},
        {"gotoFrame2", {0x9F, Operand::GotoFrame2}},
    };
    return table;
}

// DefineFunction2 flag bits, first byte then second byte (preloadGlobal).
const std::map<std::string, uint16_t>& function2Flags() {
    static const std::map<std::string, uint16_t> flags = {
        {"preloadThis", 0x0001},       {"suppressThis", 0x0002},  {"preloadArguments", 0x0004},
        {"suppressArguments", 0x0008}, {"preloadSuper", 0x0010},  {"suppressSuper", 0x0020},
        {"preloadRoot", 0x0040},       {"preloadParent", 0x0080}, {"preloadGlobal", 0x0100},
    };
    return flags;
}

bool isQuoted(const std::string& t) { return t.size() >= 2 && t.front() == '"'; }

long parseInteger(const std::string& t, int line, long lo, long hi, const char* what) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(t.c_str(), &end, 10);
    if (t.empty() || *end != '\0' || errno != 0 || v < lo || v > hi)
        throw SourceError(line, std::string("bad ") + what + " '" + t + "'");
    return v;
}

struct Fixup {
    size_t at;    // where the s16 goes
    size_t base;  // offset is counted from the end of the branch action
    std::string label;
    int line;
};

class BlockAssembler {
  public:
    BlockAssembler(const std::vector<SourceLine>& lines, size_t& pos, int depth = 0)
        : lines_(lines), pos_(pos), depth_(depth) {}

    // Assembles until the end of input (top level) or a matching "end" (a function body).
    Bytes run(bool body, int openedAt) {
        while (pos_ < lines_.size()) {
            const SourceLine& l = lines_[pos_++];
            std::vector<std::string> tok = tokenize(l.text, l.number);
            if (tok.empty()) continue;
            if (tok.size() == 1 && tok[0].size() > 1 && tok[0].back() == ':') {
                const std::string name = tok[0].substr(0, tok[0].size() - 1);
                if (!labels_.emplace(name, out_.size()).second)
                    throw SourceError(l.number, "label '" + name + "' defined twice");
                continue;
            }
            if (tok[0] == "end") {
                if (!body) throw SourceError(l.number, "'end' without a function");
                if (tok.size() != 1) throw SourceError(l.number, "'end' takes nothing");
                return finish();
            }
            instruction(tok, l.number);
        }
        if (body) throw SourceError(openedAt, "function has no 'end'");
        return finish();
    }

    int maxRegister() const { return maxRegister_; }

  private:
    Bytes finish() {
        Bytes b = out_.take();
        for (const Fixup& f : fixups_) {
            auto it = labels_.find(f.label);
            if (it == labels_.end()) throw SourceError(f.line, "undefined label '" + f.label + "'");
            const long off = static_cast<long>(it->second) - static_cast<long>(f.base);
            if (off < -32768 || off > 32767) throw SourceError(f.line, "branch too far");
            b[f.at] = static_cast<uint8_t>(off & 0xFF);
            b[f.at + 1] = static_cast<uint8_t>((off >> 8) & 0xFF);
        }
        return b;
    }

    void record(uint8_t code, const Bytes& payload, int line) {
        if (payload.size() > 0xFFFF) throw SourceError(line, "action longer than 65535 bytes");
        out_.u8(code);
        out_.u16(static_cast<uint32_t>(payload.size()));
        out_.bytes(payload);
    }

    void useRegister(long r) {
        if (r > maxRegister_) maxRegister_ = static_cast<int>(r);
    }

    void pushValue(ByteWriter& p, const std::string& t, int line) {
        if (isQuoted(t)) {
            p.u8(0);
            p.cstr(unquote(t, line));
        } else if (t == "null") {
            p.u8(2);
        } else if (t == "undefined") {
            p.u8(3);
        } else if (t == "true" || t == "false") {
            p.u8(5);
            p.u8(t == "true" ? 1 : 0);
        } else if (t.rfind("r:", 0) == 0) {
            const long r = parseInteger(t.substr(2), line, 0, 255, "register");
            useRegister(r);
            p.u8(4);
            p.u8(static_cast<uint32_t>(r));
        } else if (t.rfind("c:", 0) == 0) {
            const long c = parseInteger(t.substr(2), line, 0, 65535, "constant index");
            if (c < 256) {
                p.u8(8);
                p.u8(static_cast<uint32_t>(c));
            } else {
                p.u8(9);
                p.u16(static_cast<uint32_t>(c));
            }
        } else {
            char* end = nullptr;
            const double v = std::strtod(t.c_str(), &end);
            if (t.empty() || *end != '\0' || !std::isfinite(v))
                throw SourceError(line, "bad push value '" + t + "'");
            if (v == std::floor(v) && v >= -2147483648.0 && v <= 2147483647.0 &&
                t.find_first_of(".eE") == std::string::npos) {
                p.u8(7);
                p.u32(static_cast<uint32_t>(static_cast<int32_t>(v)));
            } else {
                p.u8(6);
                p.f64Swapped(v);
            }
        }
    }

    void expectCount(const std::vector<std::string>& tok, size_t n, int line) {
        if (tok.size() != n + 1)
            throw SourceError(
                line, "'" + tok[0] + "' takes " + std::to_string(n) + " operand" + (n == 1 ? "" : "s"));
    }

    void function(const std::vector<std::string>& tok, int line, bool two) {
        // name (params) [regs N] [flags]
        if (tok.size() < 2) throw SourceError(line, "function needs a name (\"\" for none)");
        const std::string name = isQuoted(tok[1]) ? unquote(tok[1], line) : tok[1];
        std::vector<std::pair<long, std::string>> params;
        const std::string& raw = lines_[pos_ - 1].text;
        // Parameters are the words between the parentheses.
        const size_t open = raw.find('('), close = raw.find(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            throw SourceError(line, "function needs a parameter list in parentheses");
        std::vector<std::string> inside = tokenize(raw.substr(open + 1, close - open - 1), line);
        for (const std::string& p : inside) {
            long reg = 0;
            std::string pname = p;
            if (p.size() > 1 && p[0] == 'r' && p.find(':') != std::string::npos) {
                const size_t colon = p.find(':');
                reg = parseInteger(p.substr(1, colon - 1), line, 1, 255, "parameter register");
                pname = p.substr(colon + 1);
                if (!two) throw SourceError(line, "defineFunction parameters have no registers");
            }
            if (pname.empty()) throw SourceError(line, "empty parameter name");
            params.emplace_back(reg, pname);
        }
        std::vector<std::string> after = tokenize(raw.substr(close + 1), line);
        long regs = -1;
        uint16_t flags = 0;
        for (size_t k = 0; k < after.size(); ++k) {
            if (!two) throw SourceError(line, "defineFunction takes no options");
            if (after[k] == "regs" && k + 1 < after.size()) {
                regs = parseInteger(after[++k], line, 0, 255, "register count");
                continue;
            }
            auto f = function2Flags().find(after[k]);
            if (f == function2Flags().end())
                throw SourceError(line, "unknown function option '" + after[k] + "'");
            flags |= f->second;
        }

        if (depth_ >= kMaxNesting) throw SourceError(line, "functions nested too deeply");
        BlockAssembler inner(lines_, pos_, depth_ + 1);
        Bytes code = inner.run(true, line);
        if (code.size() > 0xFFFF) throw SourceError(line, "function body longer than 65535 bytes");

        ByteWriter p;
        p.cstr(name);
        p.u16(static_cast<uint32_t>(params.size()));
        if (two) {
            // Preloaded values take registers 1, 2 ... in this order.
            int preloaded = 0;
            for (uint16_t bit : {0x0001, 0x0004, 0x0010, 0x0040, 0x0080, 0x0100})
                if (flags & bit) ++preloaded;
            long need = std::max<long>(preloaded, inner.maxRegister());
            for (auto& pr : params) need = std::max(need, pr.first);
            if (regs < 0) regs = need + 1;
            if (regs <= need) throw SourceError(line, "regs must be above every register used");
            p.u8(static_cast<uint32_t>(regs));
            p.u8(flags & 0xFF);
            p.u8(flags >> 8);
            for (auto& pr : params) {
                p.u8(static_cast<uint32_t>(pr.first));
                p.cstr(pr.second);
            }
        } else {
            for (auto& pr : params) p.cstr(pr.second);
        }
        p.u16(static_cast<uint32_t>(code.size()));
        record(two ? 0x8E : 0x9B, p.bytes(), line);
        out_.bytes(code);
    }

    void instruction(const std::vector<std::string>& tok, int line) {
        auto it = instructions().find(tok[0]);
        if (it == instructions().end()) throw SourceError(line, "unknown instruction '" + tok[0] + "'");
        const Instruction ins = it->second;
        ByteWriter p;
        switch (ins.operand) {
        case Operand::None:
            expectCount(tok, 0, line);
            if (ins.code >= 0x80) break;  // a long action (call) still has its length, 0
            out_.u8(ins.code);
            return;
        case Operand::Push:
            if (tok.size() < 2) throw SourceError(line, "push needs a value");
            for (size_t i = 1; i < tok.size(); ++i) pushValue(p, tok[i], line);
            break;
        case Operand::Frame:
            expectCount(tok, 1, line);
            p.u16(static_cast<uint32_t>(parseInteger(tok[1], line, 0, 65535, "frame")));
            break;
        case Operand::Register: {
            expectCount(tok, 1, line);
            const long r = parseInteger(tok[1], line, 0, 255, "register");
            useRegister(r);
            p.u8(static_cast<uint32_t>(r));
            break;
        }
        case Operand::Text:
            expectCount(tok, 1, line);
            p.cstr(unquote(tok[1], line));
            break;
        case Operand::TwoTexts:
            expectCount(tok, 2, line);
            p.cstr(unquote(tok[1], line));
            p.cstr(unquote(tok[2], line));
            break;
        case Operand::Byte:
            expectCount(tok, 1, line);
            p.u8(static_cast<uint32_t>(parseInteger(tok[1], line, 0, 255, "flags")));
            break;
        case Operand::Branch: {
            expectCount(tok, 1, line);
            out_.u8(ins.code);
            out_.u16(2);
            fixups_.push_back({out_.size(), out_.size() + 2, tok[1], line});
            out_.u16(0);
            return;
        }
        case Operand::Pool:
            p.u16(static_cast<uint32_t>(tok.size() - 1));
            for (size_t i = 1; i < tok.size(); ++i) p.cstr(unquote(tok[i], line));
            break;
        case Operand::GotoFrame2:
            if (tok.size() > 2 || (tok.size() == 2 && tok[1] != "play"))
                throw SourceError(line, "gotoFrame2 takes nothing or 'play'");
            p.u8(tok.size() == 2 ? 1 : 0);
            break;
        case Operand::Function:
        case Operand::Function2: function(tok, line, ins.operand == Operand::Function2); return;
        }
        record(ins.code, p.bytes(), line);
    }

    const std::vector<SourceLine>& lines_;
    size_t& pos_;
    ByteWriter out_;
    std::map<std::string, size_t> labels_;
    std::vector<Fixup> fixups_;
    int maxRegister_ = 0;
    int depth_;
    static constexpr int kMaxNesting = 64;
};

}  // namespace

std::vector<std::string> tokenize(const std::string& line, int lineNumber) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == ',' || c == '(' || c == ')' || c == '\r') {
            ++i;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            break;
        } else if (c == '"') {
            std::string t = "\"";
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char d = line[i++];
                if (d == '\\' && i < line.size()) {
                    const char e = line[i++];
                    t += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else if (d == '"') {
                    closed = true;
                    break;
                } else {
                    t += d;
                }
            }
            if (!closed) throw SourceError(lineNumber, "unterminated string");
            out.push_back(t + "\"");
        } else {
            size_t j = i;
            while (j < line.size() && std::string(" \t,()\r\"").find(line[j]) == std::string::npos &&
                   !(line[j] == '/' && j + 1 < line.size() && line[j + 1] == '/'))
                ++j;
            out.push_back(line.substr(i, j - i));
            i = j;
        }
    }
    return out;
}

std::string unquote(const std::string& token, int lineNumber) {
    if (!isQuoted(token)) throw SourceError(lineNumber, "expected a quoted string, got '" + token + "'");
    return token.substr(1, token.size() - 2);
}

Bytes assembleActions(const std::vector<SourceLine>& lines) {
    size_t pos = 0;
    BlockAssembler top(lines, pos);
    return top.run(false, 0);
}

Bytes assembleText(const std::string& source) {
    std::vector<SourceLine> lines;
    std::istringstream in(source);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) lines.push_back({n, line});
    return assembleActions(lines);
}

}  // namespace swfbuild
