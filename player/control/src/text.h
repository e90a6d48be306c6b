// UTF-16 (BSTR) <-> UTF-8 (the player core) for the control's interface.
#pragma once

#include <oleauto.h>

#include <string>

namespace control {

std::string toUtf8(const OLECHAR* text, size_t length);
inline std::string toUtf8(BSTR text) { return toUtf8(text, SysStringLen(text)); }
std::u16string toUtf16(const std::string& text);
// A new BSTR the receiver frees; null when out of memory.
BSTR allocBstr(const std::string& utf8);

// The file name of a movie path as the container builds it ("<cwd>\<relative path>"): a
// backslash separates folders here as on Windows, and a "file://" URL names a local file.
std::string moviePathToFile(const std::string& path);

}  // namespace control
