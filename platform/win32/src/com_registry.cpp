// The class registry: CLSID -> class factory. Factories registered at run time (CoRegisterClassObject)
// come first; then in-process servers, registered by Win32RegisterInprocServer (latest first) or listed
// in registration files, whose library is loaded on first use and asked through DllGetClassObject.
// Foreign code (factories, library constructors) never runs under the registry's lock, so a server may
// register its own factory while it is being loaded.
#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "objbase.h"
#include "win32_host.h"

namespace {

struct ClassObject {
    DWORD cookie;
    CLSID clsid;
    IUnknown* factory;  // one reference, held until revoked
};

struct Server {
    CLSID clsid;
    std::string path;
};

struct Registry {
    std::mutex mutex;
    std::vector<ClassObject> classObjects;
    DWORD nextCookie = 1;
    std::vector<Server> explicitServers;  // searched from the back: the latest registration wins
    std::vector<Server> fileServers;      // searched from the front: the first file and line win
    bool filesRead = false;
    std::map<std::string, void*> libraries;  // loaded servers stay loaded
};

Registry& registry() {
    static Registry* r = new Registry;  // servers may still call in while static destructors run
    return *r;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool parseClsid(const std::string& text, CLSID& out) {
    static const char kShape[] = "{........-....-....-....-............}";
    if (text.size() != sizeof(kShape) - 1) return false;
    unsigned char bytes[16];
    int nibbles = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (kShape[i] != '.') {
            if (text[i] != kShape[i]) return false;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0) return false;
        if (nibbles % 2 == 0)
            bytes[nibbles / 2] = static_cast<unsigned char>(v << 4);
        else
            bytes[nibbles / 2] |= static_cast<unsigned char>(v);
        ++nibbles;
    }
    out.Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
    out.Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    out.Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) out.Data4[i] = bytes[8 + i];
    return true;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Reads one registration file; a missing file is no error, a malformed line is reported and skipped.
void readRegistrationFile(const std::string& file, std::vector<Server>& out) {
    std::ifstream in(file);
    if (!in) return;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t space = line.find_first_of(" \t");
        Server server;
        if (space == std::string::npos || !parseClsid(line.substr(0, space), server.clsid)) {
            std::fprintf(stderr, "%s:%d: expected \"{CLSID} library-path\"\n", file.c_str(), number);
            continue;
        }
        server.path = trim(line.substr(space));
        if (server.path[0] != '/') server.path = folderOf(file) + "/" + server.path;
        out.push_back(server);
    }
}

std::vector<Server> readRegistrationFiles() {
    std::vector<Server> servers;
    if (const char* list = std::getenv("QUORBEL_COM_REGISTRY")) {
        std::string files = list;
        size_t start = 0;
        while (start <= files.size()) {
            const size_t colon = files.find(':', start);
            const std::string file =
                files.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!file.empty()) readRegistrationFile(file, servers);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n > 0) {
        exe[n] = '\0';
        readRegistrationFile(folderOf(exe) + "/comservers.reg", servers);
    }
    // An installed tree keeps its servers' registration beside this library, so that every program
    // linked against it finds them.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&readRegistrationFiles), &self) && self.dli_fname)
        readRegistrationFile(folderOf(self.dli_fname) + "/quorbel/comservers.reg", servers);
    return servers;
}

// The factory registered for clsid, with a reference for the caller; null when there is none.
IUnknown* registeredFactory(REFCLSID clsid) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.classObjects.rbegin(); it != r.classObjects.rend(); ++it) {
        if (it->clsid == clsid) {
            it->factory->AddRef();
            return it->factory;
        }
    }
    return nullptr;
}

bool serverPath(REFCLSID clsid, std::string& path) {
    std::vector<Server> fromFiles;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        for (auto it = r.explicitServers.rbegin(); it != r.explicitServers.rend(); ++it) {
            if (it->clsid == clsid) {
                path = it->path;
                return true;
            }
        }
        if (r.filesRead) {
            for (const Server& s : r.fileServers) {
                if (s.clsid == clsid) {
                    path = s.path;
                    return true;
                }
            }
            return false;
        }
    }
    fromFiles = readRegistrationFiles();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.filesRead) {
        r.fileServers = std::move(fromFiles);
        r.filesRead = true;
    }
    for (const Server& s : r.fileServers) {
        if (s.clsid == clsid) {
            path = s.path;
            return true;
        }
    }
    return false;
}

// Loads (once) the server library; null with a message on stderr when it cannot be loaded.
void* loadServer(const std::string& path) {
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.libraries.find(path);
        if (it != r.libraries.end()) return it->second;
    }
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "in-process server %s: %s\n", path.c_str(), dlerror());
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(r.mutex);
    r.libraries.emplace(path, library);
    return library;
}

HRESULT fromFactory(IUnknown* factory, REFIID riid, LPVOID* object) {
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

}  // namespace

extern "C" {

HRESULT WINAPI CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, LPDWORD cookie) {
    if (!factory || !cookie) return E_INVALIDARG;
    factory->AddRef();
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    *cookie = r.nextCookie++;
    r.classObjects.push_back({*cookie, clsid, factory});
    return S_OK;
}

HRESULT WINAPI CoRevokeClassObject(DWORD cookie) {
    IUnknown* factory = nullptr;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (auto it = r.classObjects.begin(); it != r.classObjects.end(); ++it) {
            if (it->cookie == cookie) {
                factory = it->factory;
                r.classObjects.erase(it);
                break;
            }
        }
    }
    if (!factory) return CO_E_OBJNOTREG;
    factory->Release();
    return S_OK;
}

HRESULT WINAPI CoGetClassObject(REFCLSID clsid, DWORD, LPVOID, REFIID riid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (IUnknown* factory = registeredFactory(clsid)) return fromFactory(factory, riid, object);

    std::string path;
    if (!serverPath(clsid, path)) return REGDB_E_CLASSNOTREG;
    void* library = loadServer(path);
    if (!library) return CO_E_DLLNOTFOUND;
    auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(library, "DllGetClassObject"));
    if (getClassObject) return getClassObject(clsid, riid, object);
    // A server without the export may have registered its factory while it was loaded.
    if (IUnknown* factory = registeredFactory(clsid)) return fromFactory(factory, riid, object);
    std::fprintf(stderr, "in-process server %s: no DllGetClassObject\n", path.c_str());
    return CO_E_ERRORINDLL;
}

HRESULT WINAPI CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr =
        CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<LPVOID*>(&factory));
    if (FAILED(hr)) return hr;
    if (!factory) return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, riid, object);
    factory->Release();
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

BOOL Win32RegisterInprocServer(REFCLSID clsid, LPCSTR libraryPath) {
    if (!libraryPath) return FALSE;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.explicitServers.push_back({clsid, libraryPath});
    return TRUE;
}

}  // extern "C"
