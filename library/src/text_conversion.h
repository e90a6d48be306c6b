// Text conversions between the library's narrow texts and the control's wide BSTRs.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>

#include <oleauto.h>

namespace qbl {

// A BSTR that frees itself.
class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(BSTR text) : text_(text) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    Bstr& operator=(Bstr&& other) noexcept {
        if (this != &other) {
            reset();
            text_ = other.text_;
            other.text_ = nullptr;
        }
        return *this;
    }
    ~Bstr() { SysFreeString(text_); }
    BSTR get() const { return text_; }
    BSTR* out() {  // for calls that hand out a new BSTR; frees the one held
        reset();
        return &text_;
    }
    void reset() {
        SysFreeString(text_);
        text_ = nullptr;
    }

  private:
    BSTR text_ = nullptr;
};

// One BSTR made of the pieces, each converted by itself from codePage (a null piece counts as empty).
// Null only when memory runs out.
BSTR joinToBstr(UINT codePage, std::initializer_list<const char*> pieces);

// text converted from codePage; a null text gives a null BSTR. Null also when memory runs out (only then
// for a non-null text).
BSTR toBstr(const char* text, UINT codePage);

// The whole of text (a BSTR, embedded NULs included) in the ANSI code page, no flags, default replacement
// character.
std::string toAnsi(BSTR text);

// The C runtime's wide-to-narrow conversion in the "C" locale, bounded by outSize (which must be at least
// 1): the characters up to the first NUL, each U+0001..U+00FF becoming the byte of its value; a text that
// holds any other character comes out empty. A longer text is cut at outSize - 1 bytes. Null text: empty.
void toCLocale(const OLECHAR* text, char* out, std::size_t outSize);

}  // namespace qbl
