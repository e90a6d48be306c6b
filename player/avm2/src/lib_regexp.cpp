// RegExp (ECMA-262 15.10 with ActionScript 3's flags s and x and named groups): the compiled
// pattern is ecma::RegExp; this file is the object, its properties and exec/test.
#include "lib.h"

namespace avm2 {

namespace {

// Gives the receiver as a RegExpObject or throws TypeError, so callers can use the result without
// a null check.
RegExpObject* self(Vm& vm, const Value& thisv) {
    RegExpObject* r = asRegExp(thisv);
    if (!r) vm.throwError(ErrorClass::TypeError, 1034, {"?", "RegExp"});
    return r;
}

// Makes the object without a pattern, which construct fills in later; the getters, exec and
// toString therefore allow for a null source or re.
Object* create(Vm& vm, ClassObject* cls, Object* proto) { return vm.heap().make<RegExpObject>(cls, proto); }

void compile(RegExpObject& r, String* source, std::u16string_view flags) {
    r.source = source;
    // The compiled pattern is const and shared, so copies of a RegExp can point to the same one
    // while each object has its own lastIndex.
    r.re = std::make_shared<const ecma::RegExp>(source->text(), ecma::RegExpFlags::parse(flags));
}

// new RegExp(pattern, flags): a RegExp pattern is copied (then flags must be absent: #1100).
Value construct(Vm& vm, Value thisv, const Value* args, int argc) {
    RegExpObject* r = self(vm, thisv);
    Value pattern = argAt(args, argc, 0), flags = argAt(args, argc, 1);
    if (RegExpObject* from = asRegExp(pattern)) {
        // An explicit null also counts as flags given and throws; only undefined passes.
        if (!flags.isUndefined()) vm.throwError(ErrorClass::TypeError, 1100);
        // Source and compiled pattern are taken over without compiling again. lastIndex is not
        // copied.
        r->source = from->source;
        r->re = from->re;
        return Value();
    }
    String* source = pattern.isUndefined() ? vm.intern(u"") : vm.toString(pattern);
    std::u16string f = flags.isUndefined() ? std::u16string() : vm.toString(flags)->text();
    compile(*r, source, f);
    return Value();
}

// RegExp(x) is x itself when x is a RegExp and no flags are given, else a new one.
Value callAsFunction(Vm& vm, Value, const Value* args, int argc) {
    // args[0] exists here, because asRegExp has just found a RegExp in it.
    if (asRegExp(argAt(args, argc, 0)) && argAt(args, argc, 1).isUndefined()) return args[0];
    ClassObject* cls = vm.findClass("RegExp");
    return vm.construct(Value(cls), args, argc);
}

// The flag is a template argument, so the member table gets a separate function for each flag from
// this one body. Without a compiled pattern the answer is false.
template <bool ecma::RegExpFlags::*Flag>
Value flagGetter(Vm& vm, Value thisv, const Value*, int) {
    RegExpObject* r = self(vm, thisv);
    return Value(r->re ? r->re->flags().*Flag : false);
}

Value sourceGetter(Vm& vm, Value thisv, const Value*, int) {
    RegExpObject* r = self(vm, thisv);
    return Value(r->source ? r->source : vm.intern(u""));
}

Value lastIndexGetter(Vm& vm, Value thisv, const Value*, int) {
    return Value::number(self(vm, thisv)->lastIndex);
}

Value lastIndexSetter(Vm& vm, Value thisv, const Value* args, int argc) {
    // Negative values are stored as they are; exec deals with them.
    self(vm, thisv)->lastIndex = vm.toInt(argAt(args, argc, 0));
    return Value();
}

// exec (15.10.6.2): a global pattern starts at lastIndex and moves it past the match (back to 0
// when there is none); the others start at 0 and leave it alone.
Value exec(Vm& vm, Value thisv, const Value* args, int argc) {
    RegExpObject* r = self(vm, thisv);
    String* input = vm.toString(argAt(args, argc, 0));
    bool global = r->re && r->re->flags().global;
    double start = global ? r->lastIndex : 0;
    std::vector<ecma::RegExp::Span> spans;
    // A start equal to the length is allowed, since a pattern may match the empty string at the
    // end. Outside the range no match is tried and spans stays empty, which counts as a failure: a
    // global pattern with lastIndex -1 gives null and goes back to 0.
    if (start >= 0 && start <= static_cast<double>(input->length()))
        spans = regExpMatch(*r, input->text(), static_cast<size_t>(start));
    if (spans.empty()) {
        if (global) r->lastIndex = 0;
        return Value::null();
    }
    // spans[0] is the whole match. For /a/g on "banana" successive calls leave lastIndex at 2, 4
    // and 6; the next finds nothing, returns null and sets it to 0.
    if (global) r->lastIndex = spans[0].end;
    return regExpResult(vm, *r, input, spans);
}

// Goes through exec, so with a global pattern it moves lastIndex too, and repeated calls on the
// same text can give different answers.
Value test(Vm& vm, Value thisv, const Value* args, int argc) {
    return Value(!exec(vm, thisv, args, argc).isNull());
}

// "/source/flags", flags in the order g i m s x.
Value toString(Vm& vm, Value thisv, const Value*, int) {
    RegExpObject* r = self(vm, thisv);
    std::u16string s = u"/" + (r->source ? r->source->text() : std::u16string()) + u"/";
    if (r->re) {
        const ecma::RegExpFlags& f = r->re->flags();
        if (f.global) s += u'g';
        if (f.ignoreCase) s += u'i';
        if (f.multiline) s += u'm';
        if (f.dotAll) s += u's';
        if (f.extended) s += u'x';
    }
    return Value(vm.str(s));
}

// lastIndex is the one property here with a setter; the others have just a getter.
const NativeMember kMembers[] = {
    {Member::Getter, "source", sourceGetter},
    {Member::Getter, "global", flagGetter<&ecma::RegExpFlags::global>},
    {Member::Getter, "ignoreCase", flagGetter<&ecma::RegExpFlags::ignoreCase>},
    {Member::Getter, "multiline", flagGetter<&ecma::RegExpFlags::multiline>},
    {Member::Getter, "dotall", flagGetter<&ecma::RegExpFlags::dotAll>},
    {Member::Getter, "extended", flagGetter<&ecma::RegExpFlags::extended>},
    {Member::Getter, "lastIndex", lastIndexGetter},
    {Member::Setter, "lastIndex", lastIndexSetter},
    {Member::Proto, "exec", exec, 1},
    {Member::Proto, "test", test, 1},
    {Member::Proto, "toString", toString},
    {Member::Constant, "length", nullptr, 0, 1},
};

const NativeClass kRegExp = {"",     "RegExp",  "Object",       kDynamic,
                             create, construct, callAsFunction, NATIVE_MEMBERS(kMembers)};
const NativeClass* const kClasses[] = {&kRegExp};

}  // namespace

const NativeClassList kRegExpClasses = {kClasses, 1};

// Gives null for any other value, so it serves both as a type test and as a cast.
RegExpObject* asRegExp(const Value& v) {
    return v.isObject() ? dynamic_cast<RegExpObject*>(v.asObject()) : nullptr;
}

// Constructs through the class, the same way as a script's new RegExp. The pattern is passed as a
// string, so construct always compiles it and never takes the copying branch.
RegExpObject* makeRegExp(Vm& vm, String* source, std::u16string_view flags) {
    Value args[2] = {Value(source), Value(vm.str(flags))};
    return asRegExp(vm.construct(Value(vm.findClass("RegExp")), args, 2));
}

// An empty result means no match, or an object that has no pattern yet. exec checks start against
// the text length before it calls this.
std::vector<ecma::RegExp::Span> regExpMatch(const RegExpObject& re, const std::u16string& text,
                                            size_t start) {
    if (!re.re) return {};
    return re.re->exec(text, start);
}

// spans must not be empty, as spans[0] supplies index. Element 0 is the whole match and the groups
// follow by number: /a(b)?/ on "ca" gives "a" and undefined, with index 1.
Value regExpResult(Vm& vm, const RegExpObject& re, String* input,
                   const std::vector<ecma::RegExp::Span>& spans) {
    ArrayObject* a = vm.newArray(spans.size());
    const std::u16string& text = input->text();
    for (size_t i = 0; i < spans.size(); ++i) {
        const ecma::RegExp::Span& s = spans[i];
        // A group that took no part in the match becomes undefined, which keeps it apart from one
        // that matched the empty string.
        Value v =
            s.matched() ? Value(vm.str(std::u16string_view(text).substr(s.begin, s.end - s.begin))) : Value();
        a->push(vm, v);
        // A named group is stored twice, under its number and as a property with its name; the
        // whole match at 0 is skipped.
        if (i && re.re && !re.re->groupName(i).empty())
            vm.setProperty(Value(a), vm.publicName(vm.str(re.re->groupName(i))), v);
    }
    vm.set(Value(a), "index", Value(spans[0].begin));
    vm.set(Value(a), "input", Value(input));
    return Value(a);
}

}  // namespace avm2
