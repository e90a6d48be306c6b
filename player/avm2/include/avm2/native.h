// Classes written in C++: each is one table row saying its name, its base, how its instances are
// stored and its members; the Vm defines them all when it starts, in the order of the lists in
// src/native_classes.cpp (a base before the classes that extend it).
//
//   static Value lengthGetter(Vm& vm, Value thisv, const Value*, int) { ... }
//   static const NativeMember kMembers[] = {
//       {Member::Getter, "length", lengthGetter},
//       {Member::Proto, "indexOf", indexOf, 1},
//   };
//   const NativeClass kByteArray = {"flash.utils", "ByteArray", "Object", kSealed,
//                                   createByteArray, construct, nullptr, NATIVE_MEMBERS(kMembers)};
//
// A native method gets `this` as given (any value: `Array.prototype.join.call(obj)` passes obj) and
// its arguments; it returns its result or throws with Vm::throwError. Arguments it keeps in C++
// locals stay alive while it runs (the collector does not run inside a native unless it calls back
// into scripts: see heap.h for what to hold then). Instances of classes with their own storage are
// Object subclasses that override the dyn* hooks of object.h and trace what they hold.
//
// Scripts may extend native classes: `create` is called for the nearest native class of the class
// being constructed, so a subclass of ByteArray written in ActionScript still has the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avm2/object.h"
#include "avm2/value.h"

namespace avm2 {

enum class Member : uint8_t {
    Method,        // instance method trait (public)
    Getter,        // instance getter (public)
    Setter,        // instance setter (public)
    Proto,         // method on the prototype (public, not enumerable): what ECMAScript classes use
    Static,        // class method
    StaticGetter,  // class getter
    StaticSetter,  // class setter
    Constant,      // class constant: `number` is its value (Math.PI, int.MAX_VALUE)
};

struct NativeMember {
    Member kind;
    const char* name;
    NativeFn fn = nullptr;
    int arity = 0;      // Function.length
    double number = 0;  // Constant
};

// kPrimitive: the class's values are primitives (Boolean, Number, int, uint, String): `new` gives
// what calling the class gives.
enum NativeFlags : uint8_t { kDynamic = 0, kSealed = 1, kFinal = 2, kInterface = 4, kPrimitive = 8 };

struct NativeClass {
    const char* package;  // "" for the top level, "flash.utils", ...
    const char* name;
    const char* base;  // qualified base ("Object", "flash.events:EventDispatcher"), null for Object
    uint8_t flags;
    // Makes an instance's storage; null for a plain Object.
    Object* (*create)(Vm& vm, ClassObject* cls, Object* proto);
    // The constructor's body, run on the new instance with the arguments of `new`.
    NativeFn construct;
    // The class called as a function (`String(x)`, `Array(3)`); null: a call converts its one
    // argument to the class (the `Type(x)` cast) or throws TypeError.
    NativeFn call;
    const NativeMember* members;
    size_t memberCount;
    // Last words after the class is defined (values on the prototype, aliases); may be null.
    void (*setup)(Vm& vm, ClassObject* cls) = nullptr;
};

#define NATIVE_MEMBERS(table) table, sizeof(table) / sizeof((table)[0])

// A list of classes a source file defines, in order.
struct NativeClassList {
    const NativeClass* const* classes;
    size_t count;
};

}  // namespace avm2
