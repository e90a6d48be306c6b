// Keeps C++ exceptions inside the C API: every h3d* / h3dut* function runs its body through
// guarded(), which turns an exception (out of memory, or one from a library or container) into an
// error message and the function's failure value.
#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "messages.h"

namespace h3d {

// What the exception being handled was, for a message. Call only inside a catch block.
inline const char* currentExceptionText() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

template <class Body>
void guarded(const char* fn, Body&& body) noexcept {
    try {
        body();
    } catch (...) {
        postMessage(Level::Error, "%s: %s", fn, currentExceptionText());
    }
}

template <class Body>
std::invoke_result_t<Body&> guarded(const char* fn, std::invoke_result_t<Body&> failure,
                                    Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        postMessage(Level::Error, "%s: %s", fn, currentExceptionText());
        return failure;
    }
}

}  // namespace h3d
