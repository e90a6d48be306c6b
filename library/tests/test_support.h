// Shared fixture of the library tests: the headless engine, the control double under the control's CLSID,
// error reports recorded instead of shown, and a check that no control outlives its host.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control_double.h"

namespace qbltest {

struct Report {
    std::string text;
    std::string caption;
    UINT type;
    bool owned;  // an owner window was given
};

// The error reports made since the test began.
std::vector<Report>& reports();
// The lines the library wrote to the debug output since the test began.
std::vector<std::string>& debugLines();
// The text the error report shows for result at site.
std::string reportText(HRESULT result, int site);

// A new engine texture of width x height (BGRA8), removed from the engine at the end of the test.
int engineTexture(int width, int height);
// Every word of the texture's base image (row after row), read back through the engine.
std::vector<DWORD> texturePixels(int texture);
void fillTexture(int texture, DWORD value);

// The interfaces the host hands its control (from the newest control double).
struct HostInterfaces {
    IOleClientSite* client;
    IOleInPlaceSiteWindowless* site;
    IOleInPlaceFrame* frame;  // through QueryInterface (the reference is given back at once: the host's
    IStorage* storage;        // count does not govern its life)
    IDispatch* events;
};
HostInterfaces hostInterfaces();

// The COM reference count behind an interface, read with an AddRef/Release pair.
LONG referenceCount(IUnknown* object);

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Textures whose hosts the test leaves behind are removed at the end (and then checked for leaks).
    void removeAtEnd(int texture) { leftHosts_.push_back(texture); }
#ifndef QBL_SELF_TEXTURE
    // A new width x height texture with a host on rect (the whole texture when rect is empty).
    int createHost(int width = 64, int height = 48, RECT rect = {}, const char* flashVars = nullptr);
#endif

  private:
    std::vector<int> leftHosts_;
};

}  // namespace qbltest
