/*
 * Connects the library's tests to the headless engine and keeps what one test does from reaching
 * the next. Error boxes and debug lines go through the two recording handlers into lists held in
 * function-local statics. LibraryTest::SetUp empties those lists and installs the handlers;
 * TearDown removes the hosts, then the textures, and takes the handlers out again. The engine is
 * started once for the whole run by a global gtest environment, so engine textures can only be
 * made while that environment is up.
 */
#include "test_support.h"

#include <cstdio>
#include <cstring>

#include <Horde3D.h>
#include <win32_host.h>
#include <windows.h>

#include "quorbel.h"

namespace qbltest {
namespace {

// Handles made by engineTexture that are still to be removed; LibraryTest::TearDown removes them
// and empties the list.
std::vector<int>& engineTextures() {
    static std::vector<int> textures;
    return textures;
}

int recordMessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    reports().push_back(Report{text ? text : "", caption ? caption : "", type, owner != nullptr});
    // Every error report has its reason in the debug output, just ahead of it, with the same site.
    const std::string& shown = reports().back().text;
    const size_t site = shown.find(" line:");
    // With "ERROR: 80004005 line:12\n", site is the space before "line". Taking size - site - 2
    // characters from site + 1 leaves out that space and the final newline, so tail becomes
    // "(line:12)\n".
    const std::string tail =
        site == std::string::npos ? "?" : "(" + shown.substr(site + 1, shown.size() - site - 2) + ")\n";
    const std::string reason = debugLines().empty() ? "" : debugLines().back();
    // An EXPECT, since gtest's ASSERT macros need a function returning void, and the library must
    // still get its IDOK. rfind with position 0 tests for a prefix.
    EXPECT_TRUE(reason.rfind("Quorbel: error: ", 0) == 0 && reason.size() >= tail.size() &&
                reason.compare(reason.size() - tail.size(), tail.size(), tail) == 0)
        << "the report " << shown << " has no reason ahead of it; the last debug line is: " << reason;
    return IDOK;
}

void recordDebugLine(LPCSTR text, void*) { debugLines().push_back(text); }

class EngineEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_TRUE(h3dInit()) << "the headless engine did not start";
        registerControlDouble();
    }
    void TearDown() override { h3dRelease(); }
};

// Initialising this constant registers the environment before main runs the tests; gtest takes
// ownership of the object.
[[maybe_unused]] const auto* const kEngine = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace

std::vector<Report>& reports() {
    static std::vector<Report> made;
    return made;
}

std::vector<std::string>& debugLines() {
    static std::vector<std::string> lines;
    return lines;
}

// Must match the library's own format exactly: hexadecimal without 0x or padding, so E_FAIL at
// site 12 gives "ERROR: 80004005 line:12\n".
std::string reportText(HRESULT result, int site) {
    char text[64];
    std::snprintf(text, sizeof text, "ERROR: %x line:%d\n", static_cast<unsigned>(result), site);
    return text;
}

int engineTexture(int width, int height) {
    static int serial = 0;
    // The engine refuses a texture name that is already taken, so a serial number keeps the names
    // apart.
    std::string name = "test-texture-" + std::to_string(++serial);
    int texture = h3dCreateTexture(name.c_str(), width, height, 1, 20);
    if (texture) engineTextures().push_back(texture);
    return texture;
}

std::vector<DWORD> texturePixels(int texture) {
    int width = h3dGetResParamI(texture, 701, 0, 704);
    int height = h3dGetResParamI(texture, 701, 0, 705);
    std::vector<DWORD> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Mapped for reading alone, so the texture does not count as changed. The rows have no
    // padding, which lets one memcpy take the whole image.
    void* stream = h3dMapResStream(texture, 701, 0, 706, true, false);
    if (!stream) return {};
    std::memcpy(pixels.data(), stream, pixels.size() * sizeof(DWORD));
    h3dUnmapResStream(texture);
    return pixels;
}

void fillTexture(int texture, DWORD value) {
    int width = h3dGetResParamI(texture, 701, 0, 704);
    int height = h3dGetResParamI(texture, 701, 0, 705);
    // Mapped without read, the stream's content is unspecified and the unmap takes the whole image
    // from it, so the loop has to write each pixel.
    auto* stream = static_cast<DWORD*>(h3dMapResStream(texture, 701, 0, 706, false, true));
    ASSERT_NE(stream, nullptr);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * static_cast<std::size_t>(height); ++i)
        stream[i] = value;
    h3dUnmapResStream(texture);
}

HostInterfaces hostInterfaces() {
    ControlDouble* control = ControlDouble::last();
    HostInterfaces found{};
    if (!control) return found;
    found.client = control->clientSite();
    found.site = control->inPlaceSite();
    found.events = control->eventSink();
    if (found.client) {
        found.client->QueryInterface(IID_IOleInPlaceFrame, reinterpret_cast<void**>(&found.frame));
        found.client->QueryInterface(IID_IStorage, reinterpret_cast<void**>(&found.storage));
        if (found.frame) found.frame->Release();
        if (found.storage) found.storage->Release();
    }
    return found;
}

LONG referenceCount(IUnknown* object) {
    object->AddRef();
    return static_cast<LONG>(object->Release());
}

#ifndef QBL_SELF_TEXTURE
int LibraryTest::createHost(int width, int height, RECT rect, const char* flashVars) {
    int texture = engineTexture(width, height);
    if (rect.right == 0 && rect.bottom == 0) rect = {0, 0, width, height};
    EXPECT_EQ(qblCreate(texture, rect.left, rect.top, rect.right, rect.bottom, flashVars), 1);
    removeAtEnd(texture);
    return texture;
}
#endif

void LibraryTest::SetUp() {
    script().reset();
    callLog().clear();
    reports().clear();
    debugLines().clear();
    Win32SetMessageBoxHandler(&recordMessageBox);
    Win32SetDebugOutputHandler(&recordDebugLine, nullptr);
}

void LibraryTest::TearDown() {
    // A fault the test scripted must not disturb the removal of the hosts below.
    script().reset();
    for (int texture : leftHosts_) qblRemoveTexture(texture);
    // Checked after the left hosts are gone, but before the textures they draw on are removed.
    EXPECT_TRUE(ControlDouble::alive().empty()) << "a control outlived its host";
    for (int texture : engineTextures()) h3dRemoveResource(texture);
    engineTextures().clear();
    Win32SetMessageBoxHandler(nullptr);
    Win32SetDebugOutputHandler(nullptr, nullptr);
}

}  // namespace qbltest
