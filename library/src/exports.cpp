// The exported C interface: each per-texture function finds the texture's host in the registry and
// runs its operation inside a host call, so that a host removed from one of its own callbacks lives until
// the library has left it. No exception leaves these functions.
#include <memory>

#include <Horde3D.h>

#include "build_policy.h"
#include "engine_texture.h"
#include "input_forwarding.h"
#include "player_registry.h"
#include "quorbel_host.h"

using qbl::kSelfTexture;
using qbl::PlayerRegistry;

namespace {

// Runs operation on the host of texture; fallback when there is no host or memory ran out.
template <typename Result, typename Operation>
Result withHost(int texture, Result fallback, Operation operation) {
    Quorbel::freeEndedHosts();
    Quorbel* host = PlayerRegistry::instance().find(texture);
    if (!host) return fallback;
    try {
        Quorbel::Call call(*host);
        return operation(*host);
    } catch (...) {
        return fallback;
    }
}

// Replaces the host registered under texture (if any) with host.
void registerHost(int texture, std::unique_ptr<Quorbel> host) {
    Quorbel::freeEndedHosts();
    PlayerRegistry& registry = PlayerRegistry::instance();
    if (Quorbel* earlier = registry.take(texture)) {
        if constexpr (kSelfTexture) earlier->forgetTexture();  // the handle now names the new host's texture
        earlier->retire();
    }
    registry.add(texture, host.get());
    static_cast<void>(host.release());  // the registry owns it now
}

}  // namespace

extern "C" {

#ifndef QBL_SELF_TEXTURE
int qblCreateTexture(const char* name, int width, int height) {
    return h3dCreateTexture(name, width, height, qbl::engine::kFormatBGRA8,
                            qbl::engine::kFlagsDynamicNoMipmaps);
}

int qblCreate(int texture, int left, int top, int right, int bottom, const char* flashVars) {
    if (texture == 0) return 0;
    try {
        // The earlier host goes first, so that no host is ever left unreachable.
        if (Quorbel* earlier = PlayerRegistry::instance().take(texture)) earlier->retire();
        std::unique_ptr<Quorbel> host(
            new Quorbel(HostPlacement{texture, {left, top, right, bottom}, nullptr}, flashVars));
        if (host->abandoned()) return 0;
        registerHost(texture, std::move(host));
        return 1;
    } catch (...) {
        return 0;
    }
}
#else
int qblCreateTexture(const char* name, int width, int height, const char* flashVars) {
    try {
        std::unique_ptr<Quorbel> host(new Quorbel(HostPlacement{0, {0, 0, width, height}, name}, flashVars));
        const int texture = host->textureHandle();
        if (host->abandoned() || texture == 0) return 0;
        registerHost(texture, std::move(host));
        return texture;
    } catch (...) {
        return 0;
    }
}
#endif

Quorbel* qblGetQuorbel(int texture) {
    Quorbel::freeEndedHosts();
    return PlayerRegistry::instance().find(texture);
}

int qblRemoveTexture(int texture) {
    Quorbel::freeEndedHosts();
    PlayerRegistry& registry = PlayerRegistry::instance();
    Quorbel* host = registry.find(texture);
    if (!host) return 0;
    if constexpr (kSelfTexture) {  // this build ends the host before it erases the entry
        host->retire();
        registry.take(texture);
    } else {
        registry.take(texture);
        host->retire();
    }
    return 1;
}

int qblRender(void) {
    Quorbel::freeEndedHosts();
    // Hosts without an invalidation have nothing to do: the walk ends once every waiting one is done.
    PlayerRegistry::instance().forEachInOrder([](const Quorbel& host) { return host.needsUpload(); },
                                              [](Quorbel& host) {
                                                  Quorbel::Call call(host);
                                                  try {  // a control that throws costs its own upload only
                                                      host.uploadFrame();
                                                  } catch (...) {}
                                              },
                                              [] { return Quorbel::uploadsPending() > 0; });
    return 1;
}

int qblLoadFromFile(int texture, const char* path) {
    return withHost(texture, 0, [&](Quorbel& host) { return host.loadFromFile(path); });
}

int qblLoadFromMemory(int texture, const void* data, int size) {
    return withHost(texture, 0, [&](Quorbel& host) { return host.loadFromMemory(data, size); });
}

#ifndef QBL_SELF_TEXTURE
int qblPlay(int texture) {
    return withHost(texture, 0, [](Quorbel& host) { return host.play(); });
}

int qblStop(int texture) {
    return withHost(texture, 0, [](Quorbel& host) { return host.stop(); });
}
#endif

int qblSendMouseMove(int texture, int x, int y) {
    return withHost(texture, 0, [&](Quorbel& host) { return host.sendMouseMove(x, y); });
}

int qblSendMouseDown(int texture) {
    return withHost(texture, 0, [](Quorbel& host) { return host.sendMouseDown(); });
}

int qblSendMouseUp(int texture) {
    return withHost(texture, 0, [](Quorbel& host) { return host.sendMouseUp(); });
}

LRESULT qblSendMessage(int texture, UINT message, WPARAM wParam, LPARAM lParam) {
    return withHost(texture, LRESULT{0},
                    [&](Quorbel& host) { return host.sendMessage(message, wParam, lParam); });
}

int qblForwardWindowEvents(int texture, HWND window) {
    return withHost(texture, 0, [&](Quorbel& host) { return host.forwardWindowEvents(window); });
}

HWND qblGetAppWindow(void) { return qbl::findAppWindow(); }

int qblSetVariable(int texture, const char* name, const char* value) {
    return withHost(texture, 0, [&](Quorbel& host) { return host.setVariable(name, value); });
}

const char* qblCallFunction(int texture, const char* name, const char* argument) {
    static const char kEmpty[] = "";
    return withHost(texture, static_cast<const char*>(nullptr), [&](Quorbel& host) {
        const char* text = host.callFunction(name, argument);
        // Removed during the call: its reply goes with it when the call ends.
        return host.retired() ? kEmpty : text;
    });
}

int qblSetCallBack(int texture, CallBackFunc callBack, void* userData) {
    return withHost(texture, 0, [&](Quorbel& host) { return host.setCallBack(callBack, userData); });
}

}  // extern "C"
