// Helpers shared by the built-in classes' files.
#pragma once

#include <string>

#include "avm2/native.h"
#include "avm2/vm.h"

namespace avm2 {

// The i-th argument, undefined when missing.
Value arg(const Value* args, int argc, int i);
// A number in a radix from 2 to 36 (Number.prototype.toString).
std::u16string numberToRadix(double d, int radix);
// trace, parseInt, isNaN, escape, getQualifiedClassName and the other functions of the top level
// and flash.utils (builtins_global.cpp).
void defineGlobalFunctions(Vm& vm);

extern const NativeClassList kCoreClasses;   // builtins_core.cpp
extern const NativeClassList kErrorClasses;  // builtins_error.cpp
extern const NativeClassList kArrayClasses;  // builtins_array.cpp
extern const NativeClassList kStageClasses;  // builtins_stage.cpp

}  // namespace avm2
