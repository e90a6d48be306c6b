// UTF-8 <-> BSTR for the tool's calls into the control.
#pragma once

#include <oleauto.h>

#include <string>

namespace swfrender {

// A new BSTR (the caller frees it with SysFreeString).
BSTR wide(const std::string& utf8);
std::string narrow(BSTR text);

}  // namespace swfrender
