// flash.external.ExternalInterface and the XML wire format of host calls: the invoke request,
// the reply element and the answer element.
#include <cctype>
#include <cmath>
#include <cstring>

#include <pugixml.hpp>

#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

namespace {

// Decodes in one pass from left to right and never looks at its own output again, so "&amp;lt;"
// becomes "&lt;" and not "<". An ampersand that starts none of the five entities, such as the one
// in "&#65;", is copied as it stands.
std::string unescapeXml(std::string_view s) {
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
    };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        bool done = false;
        if (s[i] == '&') {
            for (auto& e : kEntities) {
                size_t n = std::strlen(e.entity);
                if (s.substr(i, n) == e.entity) {
                    out += e.c;
                    // The loop's own ++i steps over the last character of the entity, hence n - 1:
                    // for "&lt;" at index 0, i goes to 3 here and to 4 for the next round.
                    i += n - 1;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += s[i];
    }
    return out;
}

// Reads a request or reply of the wire format; texts keep their white space and line ends.
bool parseWire(pugi::xml_document& doc, const std::string& xml) {
    // Without parse_ws_pcdata pugixml would drop text made of white space alone, and <string>
    // </string> would decode to an empty string. Leaving out parse_eol is what keeps a carriage
    // return from being turned into a line feed.
    const unsigned options = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_ws_pcdata;
    // A buffer can parse and still have no root element, so that is tested too. Callers may then
    // use document_element() without a check.
    return doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8) && doc.document_element();
}

// The parse options keep white space between tags as text nodes, so the first child of an indented
// <property> may be text. The value is the first child that is an element.
pugi::xml_node firstElement(const pugi::xml_node& n) {
    return n.find_child([](const pugi::xml_node& k) { return k.type() == pugi::node_element; });
}

// Turns one value element into a script value, calling itself for the items of arrays and objects.
// An element name it does not know gives undefined, and that is also how <undefined/> comes back.
Value decodeNode(Vm& vm, const pugi::xml_node& n, int depth) {
    // Bounds the native recursion on deeply nested input. What lies deeper reads as undefined
    // while the levels above it are kept.
    if (depth > 64) return Value();
    const std::string_view name = n.name();
    if (name == "string") return Value(std::string(n.child_value()));
    if (name == "number") return Value(vm.toNumberStrict(Str(std::string(n.child_value()))));
    if (name == "true") return Value(true);
    if (name == "false") return Value(false);
    if (name == "null") return Value::null();
    if (name == "array" || name == "object") {
        Object* o = name == "array" ? vm.newArray() : vm.newObject();
        for (const pugi::xml_node& p : n.children("property")) {
            const pugi::xml_attribute id = p.attribute("id");
            // A property without an id has no key to be stored under and is skipped. One with an
            // id but no element inside still creates the key, with the value undefined.
            if (!id) continue;
            const pugi::xml_node item = firstElement(p);
            vm.set(o, Str(std::string(id.value())), item ? decodeNode(vm, item, depth + 1) : Value());
        }
        return Value(o);
    }
    return Value();
}

// Encodes the arguments from index `from` on, so eiCall can leave out the function name at index
// 0. With `from` at or past the end, the result is an <arguments> element with nothing in it.
std::string argumentsXml(Vm& vm, const Args& a, size_t from) {
    std::string out = "<arguments>";
    for (size_t i = from; i < a.size(); ++i) out += encodeExternal(vm, a[i]);
    out += "</arguments>";
    return out;
}

Value eiAvailable(Vm& vm, const Value&, const Args&) { return Value(vm.host().externalAvailable()); }

// ExternalInterface is a class of static methods; new ExternalInterface() is a plain object.
Value eiConstruct(Vm&, const Value&, const Args&) { return Value(); }

// The arguments are the name, the object to use as `this`, and the function. It gives false when
// one is missing, when the third is not a function, or when the host offers no external interface.
Value eiAddCallback(Vm& vm, const Value&, const Args& a) {
    if (a.size() < 3 || !vm.host().externalAvailable()) return Value(false);
    Object* fn = a[2].asObject();
    if (!fn || fn->kind() != ObjectKind::Function) return Value(false);
    const std::string name = vm.toString(a[0]).str();
    // The entry is in the map before the host hears of the name, so a request made during that
    // notification already finds it. Adding a name again replaces its function and its `this`.
    vm.builtins().externalCallbacks[name] = {a[2], a[1]};
    vm.host().externalCallbackAdded(name);
    return Value(true);
}

Value eiCall(Vm& vm, const Value&, const Args& a) {
    // No host, no arguments, a null or undefined name and a call the host refuses all give the
    // script null and not an error.
    if (!vm.host().externalAvailable() || a.size() == 0 || a[0].isNullish()) return Value::null();
    std::string request = "<invoke name=\"" + escapeXml(vm.toString(a[0]).view()) + "\" returntype=\"xml\">" +
                          argumentsXml(vm, a, 1) + "</invoke>";
    std::string answer;
    if (!vm.host().externalCall(request, answer)) return Value::null();
    return decodeExternal(vm, answer);
}

Value eiToXml(Vm& vm, const Value&, const Args& a) { return Value(encodeExternal(vm, a[0])); }
// Encodes an arguments-like object, which is first copied by index into a vector so that
// argumentsXml can walk it as it does real arguments. The second parameter is the index to start
// from.
Value eiArgumentsToXml(Vm& vm, const Value&, const Args& a) {
    Object* o = a[0].asObject();
    std::vector<Value> items;
    if (o) {
        double n = vm.toNumber(vm.get(o, "length"));
        // The length comes from a script property and may be anything: NaN fails the test at once
        // and gives no items, and a huge value stops at 65536.
        for (int i = 0; i < n && i < 65536; ++i) items.push_back(vm.get(o, Str(std::to_string(i))));
    }
    // std::max returns its first argument when the comparison fails, so a start that is negative
    // or NaN becomes 0.
    size_t from = a.size() > 1 ? static_cast<size_t>(std::max(0.0, vm.toNumber(a[1]))) : 0;
    return Value(argumentsXml(vm, Args{items.data(), items.size()}, from));
}
Value eiEscapeXml(Vm& vm, const Value&, const Args& a) {
    Str s = a.size() ? vm.toString(a[0]) : Str();
    if (s.empty()) return Value::null();
    return Value(escapeXml(s.view()));
}
Value eiUnescapeXml(Vm& vm, const Value&, const Args& a) {
    Str s = a.size() ? vm.toString(a[0]) : Str();
    if (s.empty()) return Value::null();
    return Value(unescapeXml(s.view()));
}
Value eiJsQuote(Vm& vm, const Value&, const Args& a) {
    Str s = a.size() ? vm.toString(a[0]) : Str();
    if (s.empty()) return Value::null();
    std::string out;
    for (char c : s.view()) {
        if (c == '"') out += '\\';
        out += c;
    }
    return Value(out);
}

// _toAS and its helpers read the wire format from XMLNode objects (or anything that looks
// like one) the way the player's own class does: by nodeName, firstChild, childNodes and the
// id attribute, each read as a script property.
Value nodeToAS(Vm& vm, const Value& node, int depth);

// Tells childrenToAS how the children are laid out. For Array and Object each child is a property
// node with an id attribute around its value; for Arguments the children are the values
// themselves, keyed by position.
enum class Collect { Array, Object, Arguments };

// Builds the container for nodeToAS, which calls back here for nested arrays and objects. Without
// childNodes, or deeper than 64 levels, the container is returned empty.
Value childrenToAS(Vm& vm, const Value& node, Collect how, int depth) {
    Object* result = how == Collect::Object ? vm.newObject() : vm.newArray();
    Object* children = vm.getMember(node, "childNodes").asObject();
    if (!children || depth > 64) return Value(result);
    double n = vm.toNumber(vm.get(children, "length"));
    for (int i = 0; i < n && i < 65536; ++i) {
        // The nodes are script objects, so they can refer back to themselves and branch again at
        // each level. The depth limit alone would still allow a vast number of visits, so each
        // child is charged to the script's budget.
        vm.interpreter().checkBudget();
        Value child = vm.get(children, Str(std::to_string(i)));
        if (how == Collect::Arguments) {
            vm.set(result, Str(std::to_string(i)), nodeToAS(vm, child, depth + 1));
            continue;
        }
        Value id = vm.getMember(vm.getMember(child, "attributes"), "id");
        vm.set(result, vm.toString(id), nodeToAS(vm, vm.getMember(child, "firstChild"), depth + 1));
    }
    return Value(result);
}

// The counterpart of decodeNode for script-side nodes. A nodeName that matches none of the known
// names, or a node without one, gives undefined.
Value nodeToAS(Vm& vm, const Value& node, int depth) {
    Value name = vm.getMember(node, "nodeName");
    auto is = [&](const char* n) { return vm.looseEquals(name, Value(n)); };
    if (is("number")) return Value(vm.toNumber(Value(vm.toString(vm.getMember(node, "firstChild")))));
    // a text node prints escaped
    if (is("string")) return Value(unescapeXml(vm.toString(vm.getMember(node, "firstChild")).view()));
    if (is("true")) return Value(true);
    if (is("false")) return Value(false);
    if (is("null")) return Value::null();
    if (is("array")) return childrenToAS(vm, node, Collect::Array, depth);
    if (is("object")) return childrenToAS(vm, node, Collect::Object, depth);
    return Value();
}

Value eiToAS(Vm& vm, const Value&, const Args& a) { return nodeToAS(vm, a[0], 0); }
Value eiArrayToAS(Vm& vm, const Value&, const Args& a) { return childrenToAS(vm, a[0], Collect::Array, 0); }
Value eiObjectToAS(Vm& vm, const Value&, const Args& a) { return childrenToAS(vm, a[0], Collect::Object, 0); }
Value eiArgumentsToAS(Vm& vm, const Value&, const Args& a) {
    return childrenToAS(vm, a[0], Collect::Arguments, 0);
}

}  // namespace

// Picks the element by the value's type and recurses through members with depth + 1. The array
// ["a", true] becomes <array><property id="0"><string>a</string></property><property
// id="1"><true/></property></array>.
std::string encodeExternal(Vm& vm, const Value& v, int depth) {
    switch (v.type()) {
    case Type::Undefined: return "<undefined/>";
    case Type::Null: return "<null/>";
    case Type::Boolean: return v.asBool() ? "<true/>" : "<false/>";
    case Type::Number: return "<number>" + numberToString(v.asNumber()) + "</number>";
    case Type::String: return "<string>" + escapeXml(v.asString().view()) + "</string>";
    case Type::Object: break;
    }
    Object* o = v.asObject();
    // An object that contains itself would recurse without end, so anything nested deeper than 32
    // levels is written as <null/>. Functions have no form in the format and become null as well.
    if (depth > 32 || o->kind() == ObjectKind::Function) return "<null/>";
    std::string out;
    if (o->kind() == ObjectKind::Array) {
        out = "<array>";
        // Arrays are written by index up to their length, not by the keys they hold, so an index
        // without a value still gets its property element.
        double n = vm.toNumber(vm.get(o, "length"));
        for (int i = 0; i < n && i < 65536; ++i)
            out += "<property id=\"" + std::to_string(i) + "\">" +
                   encodeExternal(vm, vm.get(o, Str(std::to_string(i))), depth + 1) + "</property>";
        return out + "</array>";
    }
    out = "<object>";
    for (const Str& k : vm.enumerableKeys(o))
        out += "<property id=\"" + escapeXml(k.view()) + "\">" + encodeExternal(vm, vm.get(o, k), depth + 1) +
               "</property>";
    return out + "</object>";
}

// Gives null for an answer that does not parse or has no root element. An element that parses but
// is not known gives undefined instead, through decodeNode.
Value decodeExternal(Vm& vm, const std::string& xml) {
    pugi::xml_document doc;
    if (!parseWire(doc, xml)) return Value::null();
    return decodeNode(vm, doc.document_element(), 0);
}

bool Builtins::callExternal(const std::string& request, std::string& reply) {
    pugi::xml_document doc;
    if (!parseWire(doc, request)) return false;
    const pugi::xml_node invoke = doc.document_element();
    const pugi::xml_attribute name = invoke.attribute("name");
    if (std::string_view(invoke.name()) != "invoke" || !name) return false;
    auto it = externalCallbacks.find(name.value());
    if (it == externalCallbacks.end()) return false;
    std::vector<Value> args;
    // White space between the argument elements arrives as text nodes. Counting those as arguments
    // would shift the real ones to wrong positions.
    for (const pugi::xml_node& a : invoke.child("arguments").children())
        if (a.type() == pugi::node_element) args.push_back(decodeNode(vm, a, 0));
    // A copy, since the called function may itself use addCallback and replace this very entry
    // while it runs.
    Callback cb = it->second;
    Value result;
    if (Object* f = cb.fn.asObject()) result = vm.interpreter().call(f, cb.self, args);
    reply = encodeExternal(vm, result);
    return true;
}

// The flash package came with Flash Player 8: older movies do not see it.
void Builtins::installExternal() {
    // Must run before installGeom, which looks up the `flash` object made here and adds its own
    // package to it.
    Object* flash = vm.newObject();
    Object* external = vm.newObject();
    Object* ei = ctor("", eiConstruct, vm.newObject(), false);
    vm.define(vm.global(), "flash", Value(flash), DontEnum | OnlySwf8);
    vm.define(flash, "external", Value(external), DontEnum);
    vm.define(external, "ExternalInterface", Value(ei), DontEnum);
    // `available` is a getter, so each read asks the host again and the value is not fixed at
    // start-up.
    Property& avail = ei->props().insert("available");
    avail.getter = vm.newNative(eiAvailable);
    avail.flags = DontEnum | DontDelete;
    struct {
        const char* name;
        NativeFn fn;
    } methods[] = {
        {"addCallback", eiAddCallback},
        {"call", eiCall},
        {"_toXML", eiToXml},
        {"_objectToXML", eiToXml},
        {"_arrayToXML", eiToXml},
        {"_argumentsToXML", eiArgumentsToXml},
        {"_escapeXML", eiEscapeXml},
        {"_unescapeXML", eiUnescapeXml},
        {"_jsQuoteString", eiJsQuote},
        {"_toAS", eiToAS},
        {"_arrayToAS", eiArrayToAS},
        {"_objectToAS", eiObjectToAS},
        {"_argumentsToAS", eiArgumentsToAS},
    };
    // _toXML, _objectToXML and _arrayToXML share one native, because encodeExternal chooses the
    // element from the value and not from the name it was called by.
    for (auto& m : methods) vm.method(ei, m.name, m.fn);
}

}  // namespace avm1
