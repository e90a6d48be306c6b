// Every list of native classes, in the order the Vm defines them: a base before the classes that
// extend it, Object, Class and Function first.
#include "builtins.h"
#include "interp.h"
#include "lib.h"

namespace avm2 {

const NativeClassList* const kNativeLists[] = {
    &kCoreClasses, &kErrorClasses,  &kArrayClasses,      &kStringClasses,    &kRegExpClasses, &kDateClasses,
    &kJsonClasses, &kVectorClasses, &kDictionaryClasses, &kByteArrayClasses, &kStageClasses,
};
const size_t kNativeListCount = sizeof(kNativeLists) / sizeof(kNativeLists[0]);

}  // namespace avm2
