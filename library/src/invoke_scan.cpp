#include "invoke_scan.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace qbl {
namespace {

constexpr char kInvokePattern[] =
    "<invoke name=\"%[^\"]\" returntype=\"xml\"><arguments><string>%[^<]</string></arguments></invoke>";

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void scanInvokeRequest(const char* request, char (&name)[kCallTextBytes], char (&argument)[kCallTextBytes]) {
    char* outputs[] = {name, argument};
    name[0] = argument[0] = '\0';
    std::size_t filled = 0;
    const char* in = request;
    for (const char* p = kInvokePattern; *p;) {
        if (*p == ' ') {
            while (isBlank(*in)) ++in;
            ++p;
        } else if (p[0] == '%') {  // "%[^c]"
            const char stop = p[3];
            p += 5;
            const char* start = in;
            while (*in && *in != stop) ++in;
            if (in == start || filled == std::size(outputs)) return;
            const std::size_t length =
                std::min<std::size_t>(static_cast<std::size_t>(in - start), kCallTextBytes - 1);
            std::memcpy(outputs[filled], start, length);
            outputs[filled][length] = '\0';
            ++filled;
        } else {
            if (*in != *p) return;
            ++in;
            ++p;
        }
    }
}

}  // namespace qbl
