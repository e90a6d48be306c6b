// Error and its subclasses: message, name (from the class's prototype), errorID, toString.
#include "builtins.h"
#include "interp.h"

namespace avm2 {

namespace {

// The native object behind Error and the subclasses in kList. createError allocates it, construct
// fills its three fields, and the accessors reach those fields through asError.
class ErrorObject final : public Object {
  public:
    using Object::Object;
    Value message, name;
    int32_t id = 0;
    // Message and name can hold heap values that nothing else refers to, so both must be marked
    // here in addition to what the base class marks. A new Value field needs its own mark; id is a
    // plain integer and needs none.
    void trace(Tracer& t) override {
        Object::trace(t);
        t.mark(message);
        t.mark(name);
    }
};

// The classes in this file share this allocator, which is why asError also succeeds on instances
// of the subclasses. The fields keep their defaults until construct runs.
Object* createError(Vm& vm, ClassObject* c, Object* proto) {
    return vm.heap().make<ErrorObject>(c, proto, &c->instanceTraits);
}

// Gives null for primitives and for objects of another native type, so callers must test the
// result before using it.
ErrorObject* asError(const Value& v) {
    return v.isObject() ? dynamic_cast<ErrorObject*>(v.asObject()) : nullptr;
}

Value construct(Vm& vm, Value thisv, const Value* args, int argc) {
    ErrorObject* e = asError(thisv);
    if (!e) return Value();
    Value m = arg(args, argc, 0);
    // Only undefined takes the fixed default; null and other values go through vm.toString.
    e->message = m.isUndefined() ? Value(vm.intern(u"")) : Value(vm.toString(m));
    e->id = vm.toInt(arg(args, argc, 1));
    // Copies the name that nameOnPrototype stored, so a new TypeError starts out as "TypeError".
    // Because it is a copy, replacing the prototype's name later leaves existing errors unchanged.
    e->name = vm.get(Value(e->cls->prototype), "name");
    return Value();
}

// Calling the class as a function, as in Error("x"), builds a new instance: self is the class
// here, not an error object.
Value call(Vm& vm, Value self, const Value* args, int argc) { return vm.construct(self, args, argc); }

Value getMessage(Vm&, Value thisv, const Value*, int) {
    ErrorObject* e = asError(thisv);
    return e ? e->message : Value();
}
// Stores the value unconverted, unlike construct, so message can later be a number or an object.
Value setMessage(Vm&, Value thisv, const Value* args, int argc) {
    if (ErrorObject* e = asError(thisv)) e->message = arg(args, argc, 0);
    return Value();
}
Value getName(Vm&, Value thisv, const Value*, int) {
    ErrorObject* e = asError(thisv);
    return e ? e->name : Value();
}
Value setName(Vm&, Value thisv, const Value* args, int argc) {
    if (ErrorObject* e = asError(thisv)) e->name = arg(args, argc, 0);
    return Value();
}
// A receiver that is not an error gives 0 rather than undefined, so the result is a number either
// way.
Value getId(Vm&, Value thisv, const Value*, int) {
    ErrorObject* e = asError(thisv);
    return Value(e ? e->id : 0);
}

// "Name: message", or the name alone when the message is empty.
Value toString(Vm& vm, Value thisv, const Value*, int) {
    if (thisv.isNullish()) return Value(vm.intern(u"Error"));
    // Reading through vm.get instead of the fields lets this work on receivers that are not
    // ErrorObject. Both values are converted because the setters accept non-strings. Name
    // "RangeError" with message "bad index" gives "RangeError: bad index".
    String* name = vm.toString(vm.get(thisv, "name"));
    Value m = vm.get(thisv, "message");
    String* message = vm.toString(m);
    if (message->length() == 0) return Value(name);
    return Value(vm.str(name->text() + u": " + message->text()));
}

Value getStackTrace(Vm&, Value, const Value*, int) { return Value::null(); }

// Returns the raw template, so markers such as %1 stay in the text.
Value getErrorMessage(Vm& vm, Value, const Value* args, int argc) {
    return Value(vm.str(errorMessage(vm.toInt(arg(args, argc, 0)))));
}

const NativeMember kErrorMembers[] = {
    {Member::Getter, "message", getMessage},     {Member::Setter, "message", setMessage},
    {Member::Getter, "name", getName},           {Member::Setter, "name", setName},
    {Member::Getter, "errorID", getId},          {Member::Method, "getStackTrace", getStackTrace},
    {Member::Proto, "toString", toString},       {Member::Static, "getErrorMessage", getErrorMessage, 1},
    {Member::Constant, "length", nullptr, 0, 1},
};

const NativeMember kSubMembers[] = {
    {Member::Constant, "length", nullptr, 0, 1},
};

// Must have run before the first instance is constructed, since construct reads this property to
// fill in the name.
void nameOnPrototype(Vm& vm, ClassObject* c) {
    c->prototype->dyn.set(vm.intern(u"name"), Value(c->name), false);
}

// Fixes the base class to Error, so a class with another base, such as EOFError under IOError, has
// to be written out in full.
#define ERROR_CLASS(var, pkg, cname)                      \
    const NativeClass var = {pkg,                         \
                             cname,                       \
                             "Error",                     \
                             kDynamic,                    \
                             createError,                 \
                             construct,                   \
                             call,                        \
                             NATIVE_MEMBERS(kSubMembers), \
                             nameOnPrototype};

const NativeClass kError = {"",
                            "Error",
                            "Object",
                            kDynamic,
                            createError,
                            construct,
                            call,
                            NATIVE_MEMBERS(kErrorMembers),
                            nameOnPrototype};
ERROR_CLASS(kArgumentError, "", "ArgumentError")
ERROR_CLASS(kDefinitionError, "", "DefinitionError")
ERROR_CLASS(kEvalError, "", "EvalError")
ERROR_CLASS(kRangeError, "", "RangeError")
ERROR_CLASS(kReferenceError, "", "ReferenceError")
ERROR_CLASS(kSecurityError, "", "SecurityError")
ERROR_CLASS(kSyntaxError, "", "SyntaxError")
ERROR_CLASS(kTypeError, "", "TypeError")
ERROR_CLASS(kURIError, "", "URIError")
ERROR_CLASS(kVerifyError, "", "VerifyError")
ERROR_CLASS(kUninitializedError, "", "UninitializedError")
ERROR_CLASS(kScriptTimeoutError, "flash.errors", "ScriptTimeoutError")
ERROR_CLASS(kStackOverflowError, "flash.errors", "StackOverflowError")
ERROR_CLASS(kIOError, "flash.errors", "IOError")
ERROR_CLASS(kIllegalOperationError, "flash.errors", "IllegalOperationError")
ERROR_CLASS(kInvalidSWFError, "flash.errors", "InvalidSWFError")
ERROR_CLASS(kMemoryError, "flash.errors", "MemoryError")

const NativeClass kEOFError = {
    "flash.errors", "EOFError", "flash.errors:IOError",      kDynamic,       createError,
    construct,      call,       NATIVE_MEMBERS(kSubMembers), nameOnPrototype};

// Each class comes after its base: Error is first and IOError precedes EOFError. A class defined
// above but left out of this array is not part of kErrorClasses.
const NativeClass* const kList[] = {
    &kError,          &kArgumentError,         &kDefinitionError,    &kEvalError,          &kRangeError,
    &kReferenceError, &kSecurityError,         &kSyntaxError,        &kTypeError,          &kURIError,
    &kVerifyError,    &kUninitializedError,    &kScriptTimeoutError, &kStackOverflowError, &kIOError,
    &kEOFError,       &kIllegalOperationError, &kInvalidSWFError,    &kMemoryError,
};

}  // namespace

const NativeClassList kErrorClasses = {kList, sizeof(kList) / sizeof(kList[0])};

}  // namespace avm2
