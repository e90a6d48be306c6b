// JSON (ECMA-262 5th edition 15.12, as Flash Player 11 has it): parse with a reviver, stringify
// with a replacer function or list of names and an indent. Bad text is SyntaxError #1132, a
// structure that holds itself TypeError #1129, as Flash Player throws them.
#include <cmath>

#include "lib.h"

namespace avm2 {

namespace {

// Nesting deeper than this is refused as bad text rather than run the C++ stack out.
constexpr int kMaxDepth = 1000;

// Does not return, so callers go on to read s_[i_] straight after a bounds check, with no else
// branch.
[[noreturn]] void badText(Vm& vm) { vm.throwError(ErrorClass::SyntaxError, 1132); }

// Recursive descent over the UTF-16 text with one cursor, i_. value looks at the first character
// and picks the method for it; object, array, string and number start with i_ on their first
// character and leave it just past their last. Errors leave through badText, so no partial result
// is returned.
class Parser {
  public:
    Parser(Vm& vm, const std::u16string& s) : vm_(vm), s_(s) {}

    Value document() {
        // Anything but white space after the value is an error: in "1 2" the cursor stops at 2
        // while the size is 3.
        Value v = value(0);
        space();
        if (i_ != s_.size()) badText(vm_);
        return v;
    }

  private:
    // Just these four characters count as white space in JSON; others, such as a no-break space,
    // end up as bad text.
    void space() {
        while (i_ < s_.size() && (s_[i_] == u' ' || s_[i_] == u'\t' || s_[i_] == u'\n' || s_[i_] == u'\r'))
            ++i_;
    }
    // White space is skipped even when the answer is false, so i_ may have moved although nothing
    // was taken.
    bool take(char16_t c) {
        space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void expect(char16_t c) {
        if (!take(c)) badText(vm_);
    }
    bool word(const char16_t* w) {
        size_t n = std::char_traits<char16_t>::length(w);
        // compare cuts the range at the end of the text, so a shorter rest such as "tru" simply
        // differs. What follows the word is not looked at here: in "truex" the caller finds the x
        // and refuses it.
        if (s_.compare(i_, n, w) != 0) return false;
        i_ += n;
        return true;
    }

    Value value(int depth) {
        // The top value has depth 0. An array at depth 1000 is still accepted if it is empty, but
        // any element in it would be at 1001 and is refused.
        if (depth > kMaxDepth) badText(vm_);
        space();
        if (i_ >= s_.size()) badText(vm_);
        char16_t c = s_[i_];
        if (c == u'{') return object(depth);
        if (c == u'[') return array(depth);
        if (c == u'"') return Value(vm_.str(string()));
        if (c == u'-' || (c >= u'0' && c <= u'9')) return number();
        if (word(u"true")) return Value(true);
        if (word(u"false")) return Value(false);
        if (word(u"null")) return Value::null();
        badText(vm_);
    }

    Value object(int depth) {
        ++i_;
        Object* o = vm_.newObject();
        // The empty object has to be recognised before the loop, which demands a key on each pass.
        // For the same reason a trailing comma, as in {"a":1,}, is bad text.
        if (take(u'}')) return Value(o);
        do {
            space();
            if (i_ >= s_.size() || s_[i_] != u'"') badText(vm_);
            String* key = vm_.str(string());
            expect(u':');
            Value v = value(depth + 1);
            // A repeated key sets the same property again, so {"a":1,"a":2} gives 2.
            vm_.setProperty(Value(o), vm_.publicName(key), v);
        } while (take(u','));
        expect(u'}');
        return Value(o);
    }

    Value array(int depth) {
        ++i_;
        ArrayObject* a = vm_.newArray();
        if (take(u']')) return Value(a);
        // After a comma value must find an element; in [1,] it meets the bracket, which starts no
        // value, and refuses the text.
        do a->push(vm_, value(depth + 1));
        while (take(u','));
        expect(u']');
        return Value(a);
    }

    // Works on code units, so surrogates are copied as they come, without a check that they form
    // pairs. i_ is on the opening quote at the start and past the closing one at the end.
    std::u16string string() {
        ++i_;
        std::u16string out;
        while (true) {
            if (i_ >= s_.size()) badText(vm_);
            char16_t c = s_[i_++];
            if (c == u'"') return out;
            // Control characters must be escaped inside a string; a raw line break is bad text.
            if (c < 0x20) badText(vm_);
            if (c != u'\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) badText(vm_);
            char16_t e = s_[i_++];
            switch (e) {
            case u'"': out += u'"'; break;
            case u'\\': out += u'\\'; break;
            case u'/': out += u'/'; break;
            case u'b': out += u'\b'; break;
            case u'f': out += u'\f'; break;
            case u'n': out += u'\n'; break;
            case u'r': out += u'\r'; break;
            case u't': out += u'\t'; break;
            case u'u': {
                // Checked once for the four digits, so that the loop can read them without looking
                // at the end of the text.
                if (i_ + 4 > s_.size()) badText(vm_);
                unsigned v = 0;
                for (int k = 0; k < 4; ++k) {
                    char16_t h = s_[i_++];
                    int d = h >= u'0' && h <= u'9'   ? h - u'0'
                            : h >= u'a' && h <= u'f' ? h - u'a' + 10
                            : h >= u'A' && h <= u'F' ? h - u'A' + 10
                                                     : -1;
                    if (d < 0) badText(vm_);
                    v = v * 16 + static_cast<unsigned>(d);
                }
                // One escape gives one code unit; a character outside the basic plane takes two
                // escapes, a high and a low surrogate, which land side by side in out.
                out += static_cast<char16_t>(v);
                break;
            }
            default: badText(vm_);
            }
        }
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    Value number() {
        size_t start = i_;
        // Moves past a run of digits and returns its length; 0 means there was none, which the
        // grammar forbids wherever this is called.
        auto digits = [&] {
            size_t from = i_;
            while (i_ < s_.size() && s_[i_] >= u'0' && s_[i_] <= u'9') ++i_;
            return i_ - from;
        };
        if (s_[i_] == u'-') ++i_;
        // A leading 0 stands alone. In "01" the number ends after the 0 and the 1 is left over,
        // which the caller then refuses.
        if (i_ < s_.size() && s_[i_] == u'0')
            ++i_;
        else if (!digits())
            badText(vm_);
        if (i_ < s_.size() && s_[i_] == u'.') {
            ++i_;
            if (!digits()) badText(vm_);
        }
        if (i_ < s_.size() && (s_[i_] == u'e' || s_[i_] == u'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == u'+' || s_[i_] == u'-')) ++i_;
            if (!digits()) badText(vm_);
        }
        // The loops above have only checked the syntax and found the end; the conversion gets the
        // whole span at once, sign and exponent included.
        return Value::number(stringToNumber(std::u16string_view(s_).substr(start, i_ - start)));
    }

    Vm& vm_;
    const std::u16string& s_;
    // Stays at or below s_.size(); word relies on this, since compare throws for a start past the
    // end.
    size_t i_ = 0;
};

// The enumerable names of an object in their order: dynamic properties, or indices of an array.
std::vector<Value> keysOf(Vm& vm, Object* o) {
    std::vector<Value> keys;
    // Position 0 asks for the first name and a returned 0 ends the walk. The names are collected
    // up front, so callers can change the object while they go through the list.
    for (uint32_t i = o->dynNext(vm, 0); i; i = o->dynNext(vm, i)) keys.push_back(o->dynNameAt(vm, i));
    return keys;
}

bool isFunction(const Value& v) { return v.isObject() && dynamic_cast<FunctionObject*>(v.asObject()); }

// Walk of 15.12.2: the reviver sees every value bottom-up; undefined deletes.
Value revive(Vm& vm, ArrayObject* keep, const Value& reviver, const Value& holder, String* key, int depth) {
    Name name = vm.publicName(key);
    Value v = vm.getProperty(holder, name);
    keep->push(vm, v);
    // At the depth limit the value itself still goes to the reviver, but its children are not
    // walked. This also ends the recursion when a reviver keeps hanging new objects below the
    // current one.
    if (v.isObject() && depth < kMaxDepth) {
        Object* o = v.asObject();
        if (auto* a = dynamic_cast<ArrayObject*>(o)) {
            // The length is read again on each pass, because the reviver may have changed the
            // array.
            for (uint32_t i = 0; i < a->length; ++i) {
                String* k = vm.toString(Value(i));
                Value nv = revive(vm, keep, reviver, v, k, depth + 1);
                if (nv.isUndefined())
                    vm.deleteProperty(v, vm.publicName(k));
                else
                    vm.setProperty(v, vm.publicName(k), nv);
            }
        } else {
            for (const Value& kv : keysOf(vm, o)) {
                String* k = vm.toString(kv);
                Value nv = revive(vm, keep, reviver, v, k, depth + 1);
                if (nv.isUndefined())
                    vm.deleteProperty(v, vm.publicName(k));
                else
                    vm.setProperty(v, vm.publicName(k), nv);
            }
        }
    }
    // Called after the children are done, so v already has their new values. The holder is passed
    // as this.
    Value args[2] = {Value(key), v};
    return vm.call(reviver, holder, args, 2);
}

Value parse(Vm& vm, Value, const Value* args, int argc) {
    Value text = argAt(args, argc, 0);
    // Null or a missing argument is refused here, before the conversion to a string.
    if (text.isNullish()) badText(vm);
    String* s = vm.toString(text);
    Value result = Parser(vm, s->text()).document();
    Value reviver = argAt(args, argc, 1);
    if (reviver.isNullish()) return result;
    if (!isFunction(reviver))
        vm.throwError(ErrorClass::TypeError, 1034, {toUtf8(vm.toString(reviver)->text()), "Function"});
    // The reviver may make garbage collection run; everything walked stays in `keep`.
    ArrayObject* keep = vm.newArray();
    Heap::Root guard(vm.heap(), Value(keep));
    // This object exists to be the holder of the result, so that the top value passes through the
    // reviver like any other. What the reviver returns for it is what parse returns.
    Object* root = vm.newObject();
    keep->push(vm, Value(root));
    String* empty = vm.intern(u"");
    vm.setProperty(Value(root), vm.publicName(empty), result);
    return revive(vm, keep, reviver, Value(root), empty, 0);
}

void quote(const std::u16string& s, std::u16string& out) {
    static const char16_t* hex = u"0123456789abcdef";
    out += u'"';
    for (char16_t c : s) {
        switch (c) {
        case u'"': out += u"\\\""; break;
        case u'\\': out += u"\\\\"; break;
        case u'\b': out += u"\\b"; break;
        case u'\f': out += u"\\f"; break;
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\t': out += u"\\t"; break;
        default:
            if (c < 0x20) {
                out += u"\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += c;
            }
        }
    }
    out += u'"';
}

// str writes one value and calls array or object for a container, which call str again for each
// child. indent_ and stack_ are shared by the whole recursion and put back on the way out; after
// an exception they are not, so an instance serves for one call of stringify.
class Stringifier {
  public:
    // `keep` holds, for the collector, every value made on the way (toJSON and the replacer may
    // make new ones while the ones before are only in C++ locals).
    Stringifier(Vm& vm, Value replacer, std::u16string gap, ArrayObject* keep)
        : vm_(vm), replacer_(replacer), gap_(std::move(gap)), keep_(keep) {
        if (replacer.isObject() && !isFunction(replacer)) {
            if (auto* a = dynamic_cast<ArrayObject*>(replacer.asObject())) {
                for (uint32_t i = 0; i < a->length; ++i) {
                    Value k;
                    a->getIndex(i, k);
                    // Numbers are turned into names, so [1, "a"] selects "1" and "a"; entries of
                    // other kinds are ignored.
                    if (k.isString() || k.isNumber()) names_.push_back(vm.toString(k));
                }
                // Set even when the list yields no names: an empty array then makes objects print
                // as {}, whereas no list means all their properties.
                useNames_ = true;
            }
        }
    }

    // Str of 15.12.3 for holder[key]; false when the value is left out (undefined, a function).
    bool str(const Value& holder, String* key, Value v, std::u16string& out) {
        Name toJsonName = vm_.publicName(vm_.intern(u"toJSON"));
        if (v.isObject() && vm_.hasProperty(v, toJsonName)) {
            Value toJson = vm_.getProperty(v, toJsonName);
            // A toJSON property that is not a function is ignored and the object is written as
            // usual.
            if (isFunction(toJson)) {
                Value a[1] = {Value(key)};
                v = vm_.call(toJson, v, a, 1);
            }
        }
        // Runs after toJSON and so receives its result, not the original value.
        if (isFunction(replacer_)) {
            Value a[2] = {Value(key), v};
            v = vm_.call(replacer_, holder, a, 2);
        }
        if (v.isObject()) keep_->push(vm_, v);
        switch (v.kind()) {
        // Nothing has been added to out by this point, nor at the function check below, so a
        // caller that gets false can still decide what to write.
        case Kind::Undefined: return false;
        case Kind::Null: out += u"null"; return true;
        case Kind::Boolean: out += v.asBool() ? u"true" : u"false"; return true;
        case Kind::Int:
        case Kind::Number:
            // JSON has no notation for NaN and the infinities.
            out += std::isfinite(v.asNumber()) ? numberToString(v.asNumber()) : u"null";
            return true;
        case Kind::String: quote(v.asString()->text(), out); return true;
        case Kind::Object: break;
        }
        Object* o = v.asObject();
        if (isFunction(v)) return false;
        // Boolean, Number and String objects are their values already in this machine.
        for (Object* s : stack_)
            if (s == o) vm_.throwError(ErrorClass::TypeError, 1129);
        // Guards the C++ stack against deep structures that have no cycle. The loop above compares
        // with the containers still open, so one object appearing twice side by side is allowed.
        if (stack_.size() > static_cast<size_t>(kMaxDepth)) vm_.throwError(ErrorClass::TypeError, 1129);
        stack_.push_back(o);
        // The closing bracket goes at the outer indent, the children one gap deeper. With a gap of
        // two spaces, [1] becomes a bracket, a line with two spaces and 1, and a bracket at the
        // margin.
        std::u16string stepback = indent_;
        indent_ += gap_;
        // Arrays and vectors are lists; everything else an object.
        if (dynamic_cast<ArrayObject*>(o) || (o->cls && o->cls->isSpecialisation))
            array(v, out, stepback);
        else
            object(v, o, out, stepback);
        indent_ = stepback;
        stack_.pop_back();
        return true;
    }

  private:
    // Puts the comma before an item instead of after it, so no trailing comma has to be taken
    // back.
    void open(std::u16string& out, bool first) {
        if (!first) out += u',';
        if (!gap_.empty()) {
            out += u'\n';
            out += indent_;
        }
    }
    // An empty container closes on the same line even when there is a gap.
    void close(std::u16string& out, const std::u16string& stepback, bool empty, char16_t c) {
        if (!empty && !gap_.empty()) {
            out += u'\n';
            out += stepback;
        }
        out += c;
    }

    void array(const Value& v, std::u16string& out, const std::u16string& stepback) {
        out += u'[';
        uint32_t n = vm_.toUint(vm_.get(v, "length"));
        for (uint32_t i = 0; i < n; ++i) {
            open(out, i == 0);
            Name index = vm_.publicName(nullptr);
            index.key = Value(i);
            // An element cannot be left out without moving those after it, so [1, undefined, 3] is
            // written as [1,null,3].
            if (!str(v, vm_.toString(Value(i)), vm_.getProperty(v, index), out)) out += u"null";
            vm_.checkTime();
        }
        close(out, stepback, n == 0, u']');
    }

    void object(const Value& v, Object* o, std::u16string& out, const std::u16string& stepback) {
        out += u'{';
        std::vector<String*> keys = names_;
        if (!useNames_) {
            // Public variables and getters of the class first, then the dynamic properties.
            if (o->cls && o->traits)
                for (auto& [name, entry] : o->cls->instanceTraits.all())
                    if (entry.ns == vm_.publicNs() &&
                        (entry.binding.kind == Binding::Slot || entry.binding.kind == Binding::Const ||
                         entry.binding.hasGetter()))
                        keys.push_back(name);
            for (const Value& k : keysOf(vm_, o)) keys.push_back(vm_.toString(k));
        }
        // These strings may otherwise be held by this C++ vector alone while getters, toJSON and
        // the replacer run.
        for (String* k : keys) keep_->push(vm_, Value(k));
        bool first = true;
        for (String* k : keys) {
            // Whether the property is left out is known only once str returns, so name and value
            // are built aside and added to out, with their comma, when it gives true.
            std::u16string item;
            quote(k->text(), item);
            item += gap_.empty() ? u":" : u": ";
            if (!str(v, k, vm_.getProperty(v, vm_.publicName(k)), item)) continue;
            open(out, first);
            first = false;
            out += item;
            vm_.checkTime();
        }
        // first is still true if every property was left out, which makes this an empty object:
        // {}.
        close(out, stepback, first, u'}');
    }

    Vm& vm_;
    Value replacer_;
    // indent_ is gap_ repeated once for each container now open.
    std::u16string gap_, indent_;
    std::vector<String*> names_;
    bool useNames_ = false;
    // The containers being written, outermost first.
    std::vector<Object*> stack_;
    ArrayObject* keep_;
};

// stringify(value, replacer, space): a number space is that many spaces (at most 10), a string
// its first 10 code units.
Value stringify(Vm& vm, Value, const Value* args, int argc) {
    Value space = argAt(args, argc, 2);
    std::u16string gap;
    if (space.isNumber()) {
        // 2.9 gives two spaces and 25 gives ten; zero and negative numbers leave the gap empty,
        // which means output on one line.
        double n = std::min(10.0, std::trunc(space.asNumber()));
        if (n >= 1) gap.assign(static_cast<size_t>(n), u' ');
    } else if (space.isString()) {
        gap = space.asString()->text().substr(0, 10);
    }
    ArrayObject* keep = vm.newArray();
    // Must stay in scope until str is done, as it is what keeps the contents of keep alive.
    Heap::Root guard(vm.heap(), Value(keep));
    Stringifier s(vm, argAt(args, argc, 1), gap, keep);
    Object* root = vm.newObject();
    keep->push(vm, Value(root));
    String* empty = vm.intern(u"");
    Value value = argAt(args, argc, 0);
    vm.setProperty(Value(root), vm.publicName(empty), value);
    std::u16string out;
    // A value left out entirely gives the text "null", as Flash Player has it.
    if (!s.str(Value(root), empty, value, out)) return Value(vm.intern(u"null"));
    return Value(vm.str(out));
}

const NativeMember kMembers[] = {
    {Member::Static, "parse", parse, 2},
    {Member::Static, "stringify", stringify, 3},
};

const NativeClass kJson = {"",      "JSON",  "Object", kSealed | kFinal,
                           nullptr, nullptr, nullptr,  NATIVE_MEMBERS(kMembers)};
const NativeClass* const kClasses[] = {&kJson};

}  // namespace

const NativeClassList kJsonClasses = {kClasses, 1};

}  // namespace avm2
