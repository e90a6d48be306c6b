// GDI: memory device contexts and 32-bit DIB sections. A DC remembers its selected bitmap, so code that
// is handed an HDC finds the pixels behind it (GetCurrentObject, then GetObjectA for the DIBSECTION).
// Handles are values from a table, never addresses: a stale or foreign handle fails cleanly.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

constexpr size_t kMaxPixelBytes = 0x7FFFFFFF;

struct Object {
    enum Kind { DC, Bitmap } kind;
    // DC
    uintptr_t selected = 0;
    int mapMode = MM_TEXT;
    // Bitmap
    BITMAPINFOHEADER header{};
    void* bits = nullptr;
    uintptr_t selectedInto = 0;  // the DC that holds it, 0 when none
    bool stock = false;          // the shared 1x1 bitmap of a new memory DC; never freed
};

struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, Object> objects;
    uintptr_t next = 0x20000;
    uintptr_t stockBitmap = 0;

    Table() {
        Object stock{Object::Bitmap};
        stock.stock = true;
        stock.header.biWidth = 1;
        stock.header.biHeight = 1;
        stock.header.biPlanes = 1;
        stock.header.biBitCount = 1;
        stockBitmap = add(stock);
    }
    uintptr_t add(const Object& object) {
        const uintptr_t handle = next;
        next += 4;
        objects.emplace(handle, object);
        return handle;
    }
    Object* find(const void* handle, Object::Kind kind) {
        auto it = objects.find(reinterpret_cast<uintptr_t>(handle));
        return (it == objects.end() || it->second.kind != kind) ? nullptr : &it->second;
    }
};

Table& table() {
    static Table* t = new Table;
    return *t;
}

template <typename T>
T invalid(T value) {
    SetLastError(ERROR_INVALID_HANDLE);
    return value;
}

int absolute(LONG v) { return v < 0 ? -v : v; }

void describe(const Object& bitmap, BITMAP& out) {
    std::memset(&out, 0, sizeof(out));
    out.bmWidth = bitmap.header.biWidth;
    out.bmHeight = absolute(bitmap.header.biHeight);
    // Rows are padded to whole 16-bit words for a device bitmap; 32-bit rows need no padding.
    const long long rowBits = static_cast<long long>(bitmap.header.biWidth) * bitmap.header.biBitCount;
    out.bmWidthBytes = static_cast<LONG>((rowBits + 15) / 16 * 2);
    out.bmPlanes = 1;
    out.bmBitsPixel = bitmap.header.biBitCount;
    out.bmBits = bitmap.bits;
}

}  // namespace

extern "C" {

HDC WINAPI CreateCompatibleDC(HDC reference) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (reference && !t.find(reference, Object::DC)) return invalid<HDC>(nullptr);
    Object dc{Object::DC};
    dc.selected = t.stockBitmap;
    return reinterpret_cast<HDC>(t.add(dc));
}

BOOL WINAPI DeleteDC(HDC dc) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Object* object = t.find(dc, Object::DC);
    if (!object) return invalid(FALSE);
    if (Object* bitmap = t.find(reinterpret_cast<void*>(object->selected), Object::Bitmap))
        bitmap->selectedInto = 0;
    t.objects.erase(reinterpret_cast<uintptr_t>(dc));
    return TRUE;
}

HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset) {
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS || section || offset != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1 ||
        h.biBitCount != 32 || h.biCompression != BI_RGB) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const size_t width = static_cast<size_t>(h.biWidth);
    const size_t height = static_cast<size_t>(absolute(h.biHeight == INT32_MIN ? -INT32_MAX : h.biHeight));
    if (width > kMaxPixelBytes / 4 / height) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (dc && !t.find(dc, Object::DC)) return invalid<HBITMAP>(nullptr);
    Object bitmap{Object::Bitmap};
    bitmap.header = h;
    bitmap.header.biSize = sizeof(BITMAPINFOHEADER);
    bitmap.header.biSizeImage = static_cast<DWORD>(width * height * 4);
    bitmap.bits = std::calloc(width * height, 4);
    if (!bitmap.bits) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bits) *bits = bitmap.bits;
    return reinterpret_cast<HBITMAP>(t.add(bitmap));
}

HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Object* context = t.find(dc, Object::DC);
    Object* bitmap = t.find(object, Object::Bitmap);
    if (!context || !bitmap) return invalid<HGDIOBJ>(nullptr);
    const uintptr_t dcHandle = reinterpret_cast<uintptr_t>(dc);
    const uintptr_t previous = context->selected;
    if (previous == reinterpret_cast<uintptr_t>(object)) return object;
    // A bitmap lives in one DC at a time (the stock one excepted).
    if (!bitmap->stock && bitmap->selectedInto != 0) return invalid<HGDIOBJ>(nullptr);
    if (Object* old = t.find(reinterpret_cast<void*>(previous), Object::Bitmap)) old->selectedInto = 0;
    if (!bitmap->stock) bitmap->selectedInto = dcHandle;
    context->selected = reinterpret_cast<uintptr_t>(object);
    return reinterpret_cast<HGDIOBJ>(previous);
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Object* bitmap = t.find(object, Object::Bitmap);
    if (!bitmap) return invalid(FALSE);
    if (bitmap->stock) return TRUE;  // deleting a stock object is harmless and does nothing
    // As on Windows: a bitmap still selected into a DC stays.
    if (bitmap->selectedInto != 0) return FALSE;
    std::free(bitmap->bits);
    t.objects.erase(reinterpret_cast<uintptr_t>(object));
    return TRUE;
}

int WINAPI SetMapMode(HDC dc, int mode) {
    constexpr int kMaxMode = 8;  // MM_TEXT .. MM_ANISOTROPIC
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Object* context = t.find(dc, Object::DC);
    if (!context) return invalid(0);
    if (mode < MM_TEXT || mode > kMaxMode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int previous = context->mapMode;
    context->mapMode = mode;
    return previous;
}

int WINAPI GetMapMode(HDC dc) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Object* context = t.find(dc, Object::DC);
    return context ? context->mapMode : invalid(0);
}

HGDIOBJ WINAPI GetCurrentObject(HDC dc, UINT type) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Object* context = t.find(dc, Object::DC);
    if (!context) return invalid<HGDIOBJ>(nullptr);
    if (type != OBJ_BITMAP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<HGDIOBJ>(context->selected);
}

int WINAPI GetObjectA(HGDIOBJ object, int size, LPVOID out) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    Object* bitmap = t.find(object, Object::Bitmap);
    if (!bitmap) return invalid(0);
    const bool dib = !bitmap->stock;
    if (!out) return dib ? static_cast<int>(sizeof(DIBSECTION)) : static_cast<int>(sizeof(BITMAP));
    if (dib && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION section;
        std::memset(&section, 0, sizeof(section));
        describe(*bitmap, section.dsBm);
        section.dsBmih = bitmap->header;
        std::memcpy(out, &section, sizeof(section));
        return sizeof(DIBSECTION);
    }
    if (size >= static_cast<int>(sizeof(BITMAP))) {
        BITMAP description;
        describe(*bitmap, description);
        std::memcpy(out, &description, sizeof(description));
        return sizeof(BITMAP);
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

}  // extern "C"
