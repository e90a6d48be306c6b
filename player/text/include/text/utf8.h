// UTF-8 <-> code points for the text room's boundary (scripts and definitions speak UTF-8).
// Malformed bytes decode to U+FFFD; nothing reads past the input.
#pragma once

#include <string>

namespace text {

std::u32string fromUtf8(const std::string& s);
std::string toUtf8(const std::u32string& s);
void appendUtf8(std::string& out, char32_t c);

}  // namespace text
