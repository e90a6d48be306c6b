// Test fixture for the interpreter: a small action assembler, a fake clip tree and a host that
// records trace lines, fscommands and external calls.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "avm1/vm.h"

namespace avm1test {

using avm1::Str;
using avm1::Value;

// Builds action bytes. Labels resolve forward and backward jumps when code() is called.
class Asm {
  public:
    // An action code below 0x80 has no length field in AVM1, so this one byte is the whole action.
    // Codes from 0x80 up need action().
    Asm& op(uint8_t c) {
        b_.push_back(c);
        return *this;
    }
    // Writes the code, the payload size as a little-endian 16-bit number, then the payload, which
    // must therefore stay under 65536 bytes.
    Asm& action(uint8_t c, const std::vector<uint8_t>& payload) {
        b_.push_back(c);
        u16(static_cast<uint16_t>(payload.size()));
        b_.insert(b_.end(), payload.begin(), payload.end());
        return *this;
    }
    // A Push of type 0, whose text runs up to a zero byte, so a zero inside s would end the string
    // early.
    Asm& str(const std::string& s) {
        std::vector<uint8_t> p{0};
        p.insert(p.end(), s.begin(), s.end());
        p.push_back(0);
        return action(0x96, p);
    }
    Asm& num(double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        std::vector<uint8_t> p{6};
        // Push stores a double with its high 32-bit word first, though each word is little-endian.
        // For 1.0 the bytes after the type are 00 00 F0 3F 00 00 00 00.
        uint32_t hi = static_cast<uint32_t>(bits >> 32), lo = static_cast<uint32_t>(bits);
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(hi >> (8 * i)));
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(lo >> (8 * i)));
        return action(0x96, p);
    }
    Asm& undef() { return action(0x96, {3}); }
    Asm& null() { return action(0x96, {2}); }
    Asm& boolean(bool v) { return action(0x96, {5, static_cast<uint8_t>(v)}); }
    // Pushes the content of register r, while store() copies the top of the stack into r and
    // leaves it on the stack.
    Asm& reg(uint8_t r) { return action(0x96, {4, r}); }
    Asm& store(uint8_t r) { return action(0x87, {r}); }
    Asm& trace() { return op(0x26); }
    Asm& getVar(const std::string& n) { return str(n).op(0x1C); }
    Asm& setVar(const std::string& n, double v) { return str(n).num(v).op(0x1D); }
    // Marks the position of the next byte to be added. Using the same name again moves the label
    // for every branch to it, since offsets are worked out only in bytes().
    Asm& label(const std::string& l) {
        labels_[l] = b_.size();
        return *this;
    }
    Asm& jump(const std::string& l) { return branch(0x99, l); }
    Asm& ifTrue(const std::string& l) { return branch(0x9D, l); }
    // DefineFunction2 with the given parameters (register 0 = by name) and body.
    Asm& function2(const std::string& name, const std::vector<std::pair<uint8_t, std::string>>& params,
                   uint8_t regs, uint16_t flags, const Asm& body) {
        // The record holds the name, a 16-bit parameter count, the register count, 16-bit flags,
        // one register and name per parameter, and the body size. The high byte of the count is
        // fixed at 0, so at most 255 parameters fit.
        std::vector<uint8_t> p(name.begin(), name.end());
        p.push_back(0);
        p.push_back(static_cast<uint8_t>(params.size()));
        p.push_back(0);
        p.push_back(regs);
        p.push_back(static_cast<uint8_t>(flags));
        p.push_back(static_cast<uint8_t>(flags >> 8));
        for (auto& [r, n] : params) {
            p.push_back(r);
            p.insert(p.end(), n.begin(), n.end());
            p.push_back(0);
        }
        // The body resolves its own labels here. Its branch offsets are relative, so they stay
        // right wherever the bytes land, but a body cannot jump to a label of the outer assembler.
        std::vector<uint8_t> code = body.bytes();
        p.push_back(static_cast<uint8_t>(code.size()));
        p.push_back(static_cast<uint8_t>(code.size() >> 8));
        action(0x8E, p);
        // The body follows the action record and is not part of its length; the size field at the
        // end of the record is what tells the interpreter where the function stops.
        b_.insert(b_.end(), code.begin(), code.end());
        return *this;
    }
    // Same layout idea as function2(), but without registers and flags, so every parameter is
    // passed by name.
    Asm& function(const std::string& name, const std::vector<std::string>& params, const Asm& body) {
        std::vector<uint8_t> p(name.begin(), name.end());
        p.push_back(0);
        p.push_back(static_cast<uint8_t>(params.size()));
        p.push_back(0);
        for (auto& n : params) {
            p.insert(p.end(), n.begin(), n.end());
            p.push_back(0);
        }
        std::vector<uint8_t> code = body.bytes();
        p.push_back(static_cast<uint8_t>(code.size()));
        p.push_back(static_cast<uint8_t>(code.size() >> 8));
        action(0x9B, p);
        b_.insert(b_.end(), code.begin(), code.end());
        return *this;
    }
    // Try with a catch variable and optional finally.
    Asm& tryCatch(const Asm& body, const std::string& var, const Asm& handler, const Asm* finally = nullptr) {
        std::vector<uint8_t> t = body.bytes(), c = handler.bytes(),
                             f = finally ? finally->bytes() : std::vector<uint8_t>{};
        // Bit 0 says there is a catch block and bit 1 a finally block. The bit for catching into a
        // register stays clear, which is why a variable name follows the sizes.
        std::vector<uint8_t> p{static_cast<uint8_t>(1 | (finally ? 2 : 0))};
        for (size_t n : {t.size(), c.size(), f.size()}) {
            p.push_back(static_cast<uint8_t>(n));
            p.push_back(static_cast<uint8_t>(n >> 8));
        }
        p.insert(p.end(), var.begin(), var.end());
        p.push_back(0);
        action(0x8F, p);
        // The blocks must follow in the order of their three sizes: try, catch, finally. An absent
        // finally has size 0 and adds nothing.
        b_.insert(b_.end(), t.begin(), t.end());
        b_.insert(b_.end(), c.begin(), c.end());
        b_.insert(b_.end(), f.begin(), f.end());
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        // Offsets are patched into a copy, so the assembler can be extended and read again later.
        std::vector<uint8_t> out = b_;
        for (auto& [at, l] : fixups_) {
            // A branch counts from the byte after its two-byte offset field. For a jump at 0 over
            // a one-byte action, the field is at 3 and the label at 6, giving 6 - 5 = 1. Backward
            // jumps come out negative, and an unknown label makes at() throw.
            int off = static_cast<int>(labels_.at(l)) - static_cast<int>(at + 2);
            out[at] = static_cast<uint8_t>(off);
            out[at + 1] = static_cast<uint8_t>(off >> 8);
        }
        return out;
    }
    avm1::Code code() const { return std::make_shared<const std::vector<uint8_t>>(bytes()); }

  private:
    Asm& branch(uint8_t c, const std::string& l) {
        action(c, {0, 0});
        // Runs after action() has written the two zero bytes, so size() - 2 is where the offset
        // belongs.
        fixups_.emplace_back(b_.size() - 2, l);
        return *this;
    }
    void u16(uint16_t v) {
        b_.push_back(static_cast<uint8_t>(v));
        b_.push_back(static_cast<uint8_t>(v >> 8));
    }
    std::vector<uint8_t> b_;
    std::map<std::string, size_t> labels_;
    std::vector<std::pair<size_t, std::string>> fixups_;
};

class FakeClip : public avm1::Clip {
  public:
    FakeClip(FakeClip* parent, std::string name, uint8_t version = 8)
        : parent_(parent), name_(std::move(name)), version_(version) {
        // The new clip goes to the end of the parent's list, so children() reports clips in order
        // of construction.
        if (parent) parent->kids_.push_back(this);
    }
    // Unlinks the clip so that the parent keeps no dangling pointer. This reads parent_, so a
    // parent must outlive its children.
    ~FakeClip() override {
        if (parent_) {
            auto& k = parent_->kids_;
            k.erase(std::remove(k.begin(), k.end(), this), k.end());
        }
    }
    avm1::ClipKind kind() const override { return fakeKind; }
    uint8_t swfVersion() const override { return version_; }
    avm1::Clip* parent() const override { return parent_; }
    Str name() const override { return name_; }
    void setName(const Str& n) override { name_ = n.str(); }
    int depth() const override { return fakeDepth; }
    void children(std::vector<avm1::Clip*>& out) const override { out.assign(kids_.begin(), kids_.end()); }
    double getProp(avm1::DisplayProp p) const override {
        auto it = props_.find(static_cast<int>(p));
        // A property that was never set reads as 0, scales included; a test that needs a normal
        // size has to set the scales to 100 itself.
        return it == props_.end() ? 0 : it->second;
    }
    void setProp(avm1::DisplayProp p, double v) override { props_[static_cast<int>(p)] = v; }
    int currentFrame() const override { return fakeFrame; }
    int totalFrames() const override { return 10; }
    void gotoFrame(int f, bool play) override {
        // Frames count from 0, so 9 is the last of the ten that totalFrames() reports. Only the
        // upper end is limited.
        fakeFrame = std::min(f, 9);
        fakePlaying = play;
    }
    void play() override { fakePlaying = true; }
    void stop() override { fakePlaying = false; }
    bool isPlaying() const override { return fakePlaying; }
    bool isRemoved() const override { return fakeRemoved; }

    avm1::ClipKind fakeKind = avm1::ClipKind::MovieClip;
    int fakeFrame = 0;
    bool fakePlaying = true;
    bool fakeRemoved = false;
    int fakeDepth = 0;

  private:
    FakeClip* parent_;
    std::string name_;
    uint8_t version_;
    // Not owned: the clips live in the tests and remove themselves when destroyed.
    std::vector<FakeClip*> kids_;
    std::map<int, double> props_;
};

class FakeHost : public avm1::Host {
  public:
    // Only level 0 exists, and it is null until a test sets root.
    avm1::Clip* level(int n) override { return n == 0 ? root : nullptr; }
    void trace(const std::string& line) override { lines.push_back(line); }
    void fscommand(const Str& c, const Str& a) override { commands.push_back(c.str() + "|" + a.str()); }
    double timerMs() const override { return now; }
    bool externalAvailable() const override { return true; }
    bool externalCall(const std::string& request, std::string& answer) override {
        // The request is recorded even when the call then fails. An empty externalAnswer is the
        // way to make it fail.
        requests.push_back(request);
        answer = externalAnswer;
        return !externalAnswer.empty();
    }
    // Ends each traced line with a newline, so two lines "100" and "1" give "100\n1\n" and no
    // output gives an empty string.
    std::string joined() const {
        std::string s;
        for (auto& l : lines) s += l + "\n";
        return s;
    }
    avm1::Clip* root = nullptr;
    std::vector<std::string> lines, commands, requests;
    std::string externalAnswer;
    double now = 0;
};

}  // namespace avm1test
