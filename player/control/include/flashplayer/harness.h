// An extra interface of the player control for tools and tests that run movies headless (the
// desktop player's debug build has the like): where trace() output goes, the drawing quality, and
// a fixed date so that runs are repeatable. Query the control for IID_IFlashPlayerHarness; the
// container (library) never needs it.
//
// The trace sink is called on the control's thread with one UTF-8 line (no line end) that is
// valid only during the call. The control keeps the function and context until replaced or until
// Close; it never frees the context.
#pragma once

#include <ole2.h>

// {6F1E5C2A-93B4-4D0E-A7C1-2B8D4E6F7A01}
inline const IID IID_IFlashPlayerHarness = {
    0x6F1E5C2A, 0x93B4, 0x4D0E, {0xA7, 0xC1, 0x2B, 0x8D, 0x4E, 0x6F, 0x7A, 0x01}};

typedef void (*FlashTraceSink)(void* context, const char* line);

struct IFlashPlayerHarness : IUnknown {
    // Null sink: trace output is dropped (the default).
    STDMETHOD(SetTraceSink)(FlashTraceSink sink, void* context) = 0;
    // 0 low (no anti-aliasing), 1 medium, 2 high (the default). E_INVALIDARG otherwise.
    STDMETHOD(SetQuality)(int quality) = 0;
    // The movie's wall clock: milliseconds since 1970 UTC at load time and the local zone's
    // offset from UTC in minutes. Without this call the system clock is used.
    STDMETHOD(SetFixedDate)(double utcMs, double offsetMinutes) = 0;
    // With TRUE, every getURL the movie makes (this player fetches nothing) is written to the
    // trace sink as "Navigator::navigate_to_url:" followed by indented URL, Target, Method and
    // Param lines. Off by default.
    STDMETHOD(SetNavigationLog)(BOOL enabled) = 0;
};
