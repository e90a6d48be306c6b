// Player host lifecycle: construction of the control and the drawing surface, destruction, IUnknown.
#include "quorbel_host.h"

#include <limits>
#include <utility>
#include <vector>

#include <Horde3D.h>

#include "build_policy.h"
#include "engine_texture.h"
#include "error_report.h"

using namespace ShockwaveFlashObjects;
using qbl::kSelfTexture;

namespace {

// Runs one of the control's calls where nothing may leave: a control that throws must not keep the host
// from letting go of the rest, nor throw out of a destructor.
template <typename Operation>
void ignoringExceptions(Operation operation) noexcept {
    try {
        operation();
    } catch (...) {}
}

template <typename T>
void releaseAndClear(T*& object) noexcept {
    T* held = object;
    object = nullptr;
    if (held) ignoringExceptions([held] { held->Release(); });
}

// An interface reference that the scope gives back however it is left.
template <typename T>
struct ScopedReference {
    ScopedReference() = default;
    ScopedReference(const ScopedReference&) = delete;
    ScopedReference& operator=(const ScopedReference&) = delete;
    ~ScopedReference() { releaseAndClear(object); }
    T* object = nullptr;
};

// to - from, or 0 (an empty side) when the difference does not fit a LONG: no surface is that large.
LONG extent(LONG from, LONG to) {
    const long long size = static_cast<long long>(to) - from;
    return size > std::numeric_limits<LONG>::max() || size < std::numeric_limits<LONG>::min()
               ? 0
               : static_cast<LONG>(size);
}

}  // namespace

Quorbel::Quorbel(const HostPlacement& placement, const char* flashVars) : texture_(placement.texture) {
    targetRect_ = placement.rect;
    objectRect_ = {0, 0, extent(targetRect_.left, targetRect_.right),
                   extent(targetRect_.top, targetRect_.bottom)};
    if constexpr (kSelfTexture) {
        textureWidth_ = placement.rect.right;
        textureHeight_ = placement.rect.bottom;
    } else {
        readTextureSize();
    }

    try {
        constructControl(flashVars);
        if constexpr (kSelfTexture) {
            if (!abandoned_) createOwnTexture(placement.textureName);
        }
    } catch (...) {  // a control that throws is given up like a host that ran out of memory
        abandoned_ = true;
    }
}

void Quorbel::constructControl(const char* flashVars) {
    if constexpr (kSelfTexture) {
        // Only a real failure is worth a report: S_FALSE just says the thread was initialised already.
        HRESULT result = CoInitialize(nullptr);
        if (result == S_FALSE)
            lastResult_ = result;
        else
            check(result, qbl::site::kCoInitialize);
    } else {
        OleInitialize(nullptr);
    }

    check(OleCreate(CLSID_ShockwaveFlash, IID_IOleObject, OLERENDER_DRAW, nullptr,
                    static_cast<IOleClientSite*>(this), static_cast<IStorage*>(this),
                    reinterpret_cast<void**>(&oleObject_)),
          qbl::site::kOleCreate);
    if (!oleObject_) return;  // no control: an inert host
    check(OleSetContainedObject(oleObject_, TRUE), qbl::site::kOleSetContainedObject);

    oleObject_->QueryInterface(IID_IShockwaveFlash, reinterpret_cast<void**>(&flash_));
    oleObject_->QueryInterface(IID_IViewObjectEx, reinterpret_cast<void**>(&viewObject_));
    oleObject_->QueryInterface(IID_IOleInPlaceObjectWindowless, reinterpret_cast<void**>(&windowlessObject_));
    ScopedReference<IConnectionPointContainer> container;
    if (flash_)
        flash_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container.object));
    if (!flash_ || !viewObject_ || !windowlessObject_ || !container.object)
        return;  // lacks what it needs: inert
    live_ = true;

    check(container.object->FindConnectionPoint(DIID__IShockwaveFlashEvents, &connectionPoint_),
          qbl::site::kFindConnectionPoint);
    if (connectionPoint_)
        check(connectionPoint_->Advise(static_cast<_IShockwaveFlashEvents*>(this), &eventCookie_),
              qbl::site::kAdvise);

    {
        qbl::Bstr mode(qbl::toBstr("transparent", CP_ACP));
        check(flash_->put_WMode(mode.get()), qbl::site::kPutWMode);
    }
    {
        qbl::Bstr vars(qbl::toBstr(flashVars, CP_ACP));
        if (flashVars && !vars.get()) {  // out of memory: give up this host altogether
            abandoned_ = true;
            return;
        }
        check(flash_->put_FlashVars(vars.get()), qbl::site::kPutFlashVars);
    }
    if constexpr (kSelfTexture)
        check(oleObject_->SetClientSite(static_cast<IOleClientSite*>(this)), qbl::site::kSetClientSite);

    check(windowlessObject_->SetObjectRects(&objectRect_, &objectRect_), qbl::site::kSetObjectRects);
    check(oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(this), 0,
                             nullptr, nullptr),
          qbl::site::kDoVerb);
    createSurface();
    releaseAndClear(container.object);
    if constexpr (kSelfTexture) releaseAndClear(connectionPoint_);
}

void Quorbel::createSurface() {
    const LONG width = objectRect_.right;
    const LONG height = objectRect_.bottom;
    surfaceDc_ = CreateCompatibleDC(nullptr);
    if (width <= 0 || height <= 0) return;  // an empty rectangle has no picture to hold
    surfaceInfo_ = BITMAPINFO{};
    surfaceInfo_.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    surfaceInfo_.bmiHeader.biWidth = width;
    surfaceInfo_.bmiHeader.biHeight = height;  // positive: bottom-up rows
    surfaceInfo_.bmiHeader.biPlanes = 1;
    surfaceInfo_.bmiHeader.biBitCount = 32;
    surfaceInfo_.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    surfaceBitmap_ = CreateDIBSection(surfaceDc_, &surfaceInfo_, DIB_RGB_COLORS, &bits, nullptr, 0);
    surfacePixels_ = surfaceBitmap_ ? static_cast<DWORD*>(bits) : nullptr;
    SelectObject(surfaceDc_, surfaceBitmap_);
    SetMapMode(surfaceDc_, MM_TEXT);
}

void Quorbel::readTextureSize() {
    textureWidth_ = h3dGetResParamI(texture_, qbl::engine::kImageElem, 0, qbl::engine::kImgWidthI);
    textureHeight_ = h3dGetResParamI(texture_, qbl::engine::kImageElem, 0, qbl::engine::kImgHeightI);
    partialUpdate_ = targetRect_.left > 0 || targetRect_.top > 0 || targetRect_.right < textureWidth_ ||
                     targetRect_.bottom < textureHeight_;
}

void Quorbel::createOwnTexture(const char* name) {
    texture_ = h3dCreateTexture(name, textureWidth_, textureHeight_, qbl::engine::kFormatBGRA8,
                                qbl::engine::kFlagsDynamicNoMipmaps);
}

Quorbel::~Quorbel() { shutDown(); }

void Quorbel::shutDown() {
    if (shutDown_) return;
    setNeedsRedraw(false);
    shutDown_ = true;
    live_ = false;
    releaseForwardedWindows();
    if constexpr (kSelfTexture) {
        if (texture_) h3dRemoveResource(texture_);
    } else {
        if (connectionPoint_) ignoringExceptions([this] { connectionPoint_->Unadvise(eventCookie_); });
        if (oleObject_) ignoringExceptions([this] { oleObject_->Close(OLECLOSE_NOSAVE); });
    }
    if (surfaceDc_) DeleteDC(surfaceDc_);
    if (surfaceBitmap_) DeleteObject(surfaceBitmap_);
    surfaceDc_ = nullptr;
    surfaceBitmap_ = nullptr;
    surfacePixels_ = nullptr;
    releaseAndClear(connectionPoint_);
    releaseAndClear(persistStreamInit_);
    releaseAndClear(windowlessObject_);
    releaseAndClear(viewObject_);
    releaseAndClear(oleObject_);
    releaseAndClear(flash_);
    callResponse_.wide.reset();
    callResponse_.narrow = std::string();
}

int& Quorbel::pendingUploads() {
    static int hosts = 0;
    return hosts;
}

void Quorbel::setNeedsRedraw(bool value) {
    if (value == needsRedraw_ || (value && shutDown_)) return;
    needsRedraw_ = value;
    pendingUploads() += value ? 1 : -1;
}

int& Quorbel::activeCalls() {
    static int calls = 0;
    return calls;
}

void Quorbel::retire() {
    retired_ = true;
    if (callDepth_ == 0) delete this;
}

Quorbel*& Quorbel::endedHosts() {
    static Quorbel* first = nullptr;
    return first;
}

// Runs in a call's destructor: the list is linked through the hosts, so ending one takes no memory.
void Quorbel::endAfterCall() {
    shutDown();
    nextEnded_ = endedHosts();
    endedHosts() = this;
}

void Quorbel::freeEndedHosts() {
    if (activeCalls() != 0) return;
    Quorbel* host = endedHosts();
    endedHosts() = nullptr;
    while (host) delete std::exchange(host, host->nextEnded_);
}

void Quorbel::check(HRESULT result, int site, const char* detail) {
    lastResult_ = result;
    if (result == S_OK) return;
    qbl::tellFailure(result, site, texture_, detail);
    qbl::reportError(result, site);
}

HRESULT Quorbel::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
        *object = static_cast<IOleClientSite*>(this);
    } else if (riid == IID_IOleInPlaceSite || riid == IID_IOleInPlaceSiteEx ||
               riid == IID_IOleInPlaceSiteWindowless) {
        *object = static_cast<IOleInPlaceSiteWindowless*>(this);
    } else if (riid == IID_IStorage) {
        *object = static_cast<IStorage*>(this);
    } else if (riid == DIID__IShockwaveFlashEvents) {
        *object = static_cast<_IShockwaveFlashEvents*>(this);
    } else if (riid == IID_IOleInPlaceFrame) {
        *object = static_cast<IOleInPlaceFrame*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ++refCount_;
    return S_OK;
}

// The count is kept for the control's sake only; the registry decides when a host ends.
ULONG Quorbel::AddRef() { return static_cast<ULONG>(++refCount_); }
ULONG Quorbel::Release() { return static_cast<ULONG>(--refCount_); }
