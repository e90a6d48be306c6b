// The library classes of ActionScript 3 that are not the machine's own: String, RegExp, Date and
// JSON (lib_*.cpp, one class each). Each file exports one NativeClassList for the machine's list
// of native classes (native_classes.cpp), after Object, Function and Array.
//
// String and RegExp share the RegExp object (String's match, replace, search and split take one)
// and the exec step, which are declared here.
#pragma once

#include <memory>

#include "avm2/native.h"
#include "avm2/vm.h"
#include "ecma/regexp.h"

namespace avm2 {

extern const NativeClassList kStringClasses;      // String
extern const NativeClassList kRegExpClasses;      // RegExp
extern const NativeClassList kDateClasses;        // Date
extern const NativeClassList kJsonClasses;        // JSON
extern const NativeClassList kVectorClasses;      // __AS3__.vec: Vector and its four specialisations
extern const NativeClassList kDictionaryClasses;  // flash.utils.Dictionary
extern const NativeClassList kByteArrayClasses;   // flash.utils.ByteArray

// A RegExp instance: its compiled pattern (shared by copies made from it) and lastIndex.
class RegExpObject final : public Object {
  public:
    RegExpObject(ClassObject* c, Object* proto) : Object(c, proto, c ? &c->instanceTraits : nullptr) {}
    std::shared_ptr<const ecma::RegExp> re;
    String* source = nullptr;
    double lastIndex = 0;
    void trace(Tracer& t) override {
        Object::trace(t);
        t.mark(source);
    }
};

// The RegExp object a value is, or null.
RegExpObject* asRegExp(const Value& v);
// new RegExp(source, flags) of the movie's own RegExp class.
RegExpObject* makeRegExp(Vm& vm, String* source, std::u16string_view flags);
// One match of `re` in `text` at or after `start`: the spans, empty when none.
std::vector<ecma::RegExp::Span> regExpMatch(const RegExpObject& re, const std::u16string& text, size_t start);
// The array exec returns for a match (groups, index, input, named groups).
Value regExpResult(Vm& vm, const RegExpObject& re, String* input,
                   const std::vector<ecma::RegExp::Span>& spans);

// Argument `i` of a native, undefined when not given.
inline Value argAt(const Value* args, int argc, int i) { return i < argc ? args[i] : Value(); }

}  // namespace avm2
