// Reading the movie's FlashCall request: the function name and its one string argument.
#pragma once

#include <cstddef>

namespace qbl {

inline constexpr std::size_t kCallTextBytes = 256;  // each text handed to the callback, NUL included

// Scans request with the pattern
//   <invoke name="%[^"]" returntype="xml"><arguments><string>%[^<]</string></arguments></invoke>
// under the C library's scanning rules (a blank matches any run of white space, also none; a %[^c]
// conversion takes a non-empty run of characters other than c; the scan stops at the first mismatch).
// name and argument always come back NUL-terminated: what matched, empty for the rest. A run longer than
// 255 characters is cut to its first 255 and the scan goes on after the whole run. No entity is decoded.
void scanInvokeRequest(const char* request, char (&name)[kCallTextBytes], char (&argument)[kCallTextBytes]);

}  // namespace qbl
