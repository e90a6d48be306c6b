// XMLNode and XML: a node tree with the properties and methods movies use, the parser
// (ignoreWhite, declarations, comments, CDATA) and serialisation.
#include <cctype>
#include <string>

#include "builtins.h"
#include "interpreter.h"

namespace avm1 {

// Serves both text and attribute values, which is why the quotes are escaped too. Nothing is
// recognised as already escaped: the & of an existing entity is escaped again, and decodeEntities
// undoes exactly one such layer.
std::string escapeXml(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// The DOM numbers for element and text. XmlNode::type is a plain int because a script can pass
// another number to the constructor; serialize treats such a node as an element, while its
// nodeName and nodeValue read as null.
enum NodeType { kElement = 1, kText = 3 };

// The links run both ways and must agree: a node is in its parent's children exactly when parent
// points there. Code that changes children sets parent as well and then calls refreshChildren, or
// childNodes shows the old list.
class XmlNode : public Object {
  public:
    explicit XmlNode(Object* proto) : Object(proto, ObjectKind::XmlNode) {}
    int type = kElement;
    Value name = Value::null();   // elements
    Value value = Value::null();  // text
    Object* attributes = nullptr;
    XmlNode* parent = nullptr;
    std::vector<XmlNode*> children;
    Object* childArray = nullptr;  // childNodes, refreshed when the children change

    // Reports what the node refers to, so that the heap keeps it. As both parent and children are
    // marked, holding one node keeps its whole tree. A new field that refers to a heap object has
    // to be marked here too.
    void trace(Heap& heap) override {
        Object::trace(heap);
        heap.mark(name);
        heap.mark(value);
        heap.mark(attributes);
        heap.mark(parent);
        for (XmlNode* c : children) heap.mark(c);
        heap.mark(childArray);
    }
    bool getSpecial(Vm& vm, const Str& n, Value& out) override;
    bool setSpecial(Vm& vm, const Str& n, const Value& v) override;
};

// The kind set by XmlNode's constructor is what makes the static_cast valid. Anything else gives
// null, which the script methods below test before they touch the tree.
XmlNode* asNode(const Value& v) {
    Object* o = v.asObject();
    return o && o->kind() == ObjectKind::XmlNode ? static_cast<XmlNode*>(o) : nullptr;
}

// Gives the node its own attributes object and an empty childNodes array, so later code can use
// both without a null test. Without a proto the node is a plain XMLNode, as the parser's nodes
// are.
XmlNode* makeNode(Vm& vm, int type, Object* proto = nullptr) {
    auto* n = vm.heap().make<XmlNode>(proto ? proto : vm.builtins().xmlNodeProto);
    n->type = type;
    n->attributes = vm.newObject();
    n->childArray = vm.newArray();
    return n;
}

// Builds a new array instead of changing the old one: a script that kept childNodes from before
// still has the former list, and what it writes into an array does not reach children.
void refreshChildren(Vm& vm, XmlNode* n) {
    std::vector<Value> items(n->children.begin(), n->children.end());
    n->childArray = vm.newArray(items);
}

// Takes the node out of its parent with its own subtree intact; a node without a parent is left as
// it is.
void detach(Vm& vm, XmlNode* c) {
    if (XmlNode* p = c->parent) {
        auto& k = p->children;
        k.erase(std::remove(k.begin(), k.end(), c), k.end());
        refreshChildren(vm, p);
        c->parent = nullptr;
    }
}

// The walk starts at n itself, so a node counts as its own ancestor. That lets appendChild and
// insertBefore refuse both a node put into itself and one put below its own descendant, either of
// which would make a cycle. The guard bounds the walk.
bool isAncestor(XmlNode* a, XmlNode* n) {
    for (int guard = 0; n && guard < 10000; n = n->parent, ++guard)
        if (n == a) return true;
    return false;
}

// Finds the neighbour by searching the parent's list, so no sibling links need upkeep. A negative
// dir is the previous one; the ends of the list and a node without a parent give null.
XmlNode* sibling(XmlNode* n, int dir) {
    if (!n->parent) return nullptr;
    auto& k = n->parent->children;
    auto it = std::find(k.begin(), k.end(), n);
    if (it == k.end()) return nullptr;
    if (dir < 0) return it == k.begin() ? nullptr : *(it - 1);
    return it + 1 == k.end() ? nullptr : *(it + 1);
}

// A missing node reaches the script as null, not undefined.
Value nodeValue(XmlNode* n) { return n ? Value(static_cast<Object*>(n)) : Value::null(); }

// Answers the names that come from the tree, worked out at each read. True means that the name was
// handled, even when the answer is null; false is given for other names, such as status or
// ignoreWhite.
bool XmlNode::getSpecial(Vm& vm, const Str& n, Value& out) {
    std::string_view s = n.view();
    if (s == "nodeName")
        out = type == kElement ? name : Value::null();
    else if (s == "nodeValue")
        out = type == kText ? value : Value::null();
    else if (s == "nodeType")
        out = Value(type);
    else if (s == "parentNode")
        out = nodeValue(parent);
    else if (s == "firstChild")
        out = nodeValue(children.empty() ? nullptr : children.front());
    else if (s == "lastChild")
        out = nodeValue(children.empty() ? nullptr : children.back());
    else if (s == "previousSibling")
        out = nodeValue(sibling(this, -1));
    else if (s == "nextSibling")
        out = nodeValue(sibling(this, 1));
    else if (s == "childNodes")
        out = Value(childArray);
    else if (s == "attributes")
        out = Value(attributes);
    else if (s == "localName" || s == "prefix") {
        if (type != kElement || name.isNull()) {
            out = Value::null();
            return true;
        }
        std::string full = vm.toString(name).str();
        // Split at the first colon: "a:b:c" has prefix "a" and localName "b:c", while "item" has
        // an empty prefix and localName "item".
        size_t c = full.find(':');
        if (s == "localName")
            out = Value(c == std::string::npos ? full : full.substr(c + 1));
        else
            out = Value(c == std::string::npos ? std::string() : full.substr(0, c));
    } else {
        return false;
    }
    return true;
}

// True means that the write was dealt with, which includes dropping it: nodeName on a text node
// and nodeValue on an element change nothing.
bool XmlNode::setSpecial(Vm& vm, const Str& n, const Value& v) {
    std::string_view s = n.view();
    if (s == "nodeName") {
        if (type == kElement) name = v.isNullish() ? Value::null() : Value(vm.toString(v));
        return true;
    }
    if (s == "nodeValue") {
        if (type == kText) value = v.isNullish() ? Value::null() : Value(vm.toString(v));
        return true;
    }
    if (s == "attributes") {
        // The object itself is kept, not a copy, so later changes to it show in the node. A value
        // that is not an object is ignored.
        if (Object* o = v.asObject()) attributes = o;
        return true;
    }
    // These follow from the tree's structure, so a write is accepted and dropped; scripts move
    // nodes with the methods instead.
    return s == "nodeType" || s == "parentNode" || s == "firstChild" || s == "lastChild" ||
           s == "previousSibling" || s == "nextSibling" || s == "childNodes";
}

// Writes the node and its subtree onto out, depth first. The depth limit bounds the recursion:
// nodes more than 256 levels below the starting one are left out.
void serialize(Vm& vm, XmlNode* n, std::string& out, int depth) {
    if (depth > 256) return;
    if (n->type == kText) {
        if (!n->value.isNull()) out += escapeXml(vm.toString(n->value).view());
        return;
    }
    // A node with no name or an empty one, such as an XML document, writes its children without a
    // tag of its own.
    bool named = !n->name.isNull() && !vm.toString(n->name).empty();
    if (named) {
        out += '<';
        out += vm.toString(n->name).view();
        std::vector<Str> keys = vm.enumerableKeys(n->attributes);
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            out += ' ';
            out += it->view();
            out += "=\"";
            out += escapeXml(vm.toString(vm.get(n->attributes, *it)).view());
            out += '"';
        }
        // A named element without children takes the short form, with a space before the slash,
        // and has no closing tag.
        if (n->children.empty()) {
            out += " />";
            return;
        }
        out += '>';
    }
    for (XmlNode* c : n->children) serialize(vm, c, out, depth + 1);
    if (named) {
        out += "</";
        out += vm.toString(n->name).view();
        out += '>';
    }
}

// One pass from left to right; decoded text is not scanned again, so "&amp;lt;" becomes "&lt;" and
// no further. What is not recognised stays as written, its & included.
std::string decodeEntities(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '&') {
            size_t semi = s.find(';', i);
            // At most seven characters may stand between & and ;, so a loose & is not paired with
            // a semicolon far behind it.
            if (semi != std::string_view::npos && semi - i <= 8) {
                std::string_view e = s.substr(i + 1, semi - i - 1);
                const char* r = e == "amp"    ? "&"
                                : e == "lt"   ? "<"
                                : e == "gt"   ? ">"
                                : e == "quot" ? "\""
                                : e == "apos" ? "'"
                                              : nullptr;
                if (r) {
                    out += r;
                    // Left on the semicolon, which the loop's ++i then steps over.
                    i = semi;
                    continue;
                }
                if (e.size() > 1 && e[0] == '#') {
                    // "#x41" leaves the digits "41" in base 16 and "#65" leaves "65" in base 10;
                    // both give 65, the letter A.
                    bool hex = e[1] == 'x' || e[1] == 'X';
                    std::string digits(e.substr(hex ? 2 : 1));
                    char* end = nullptr;
                    unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
                    // strtoul stops at the first character that is no digit, so end must be at the
                    // terminator: "#12z" is refused. Zero and values above 0x10FFFF are refused
                    // too.
                    if (!digits.empty() && end && *end == '\0' && cp > 0 && cp < 0x110000) {
                        out += toUtf8(static_cast<char32_t>(cp));
                        i = semi;
                        continue;
                    }
                }
            }
        }
        out += s[i];
    }
    return out;
}

// XML.status after a parse (language reference): what went wrong first.
enum ParseStatus {
    kParsed = 0,
    kCdataOpen = -2,
    kDeclOpen = -3,
    kDoctypeOpen = -4,
    kCommentOpen = -5,
    // Also the status for elements nested more than 256 deep.
    kMalformed = -6,
    kAttributeOpen = -8,
    // The text ended with an element still open; kEndUnmatched is a closing tag that does not fit
    // the innermost open element.
    kStartUnmatched = -9,
    kEndUnmatched = -10,
};

// Parses `text` into children of `doc`; returns its status (what was read before an error
// stays).
int parseInto(Vm& vm, XmlNode* doc, std::string_view s, bool ignoreWhite) {
    // cur is the innermost open element, p the next character to read and depth the number of open
    // elements. doc stands for "none open" and is not closed by a tag.
    XmlNode* cur = doc;
    size_t p = 0;
    int depth = 0;
    // Adds a text node to cur. White space is judged before entities are decoded, so a space
    // written as "&#32;" survives ignoreWhite. Empty stretches between two tags make no node.
    auto addText = [&](std::string_view raw) {
        if (raw.empty()) return;
        bool white = std::all_of(raw.begin(), raw.end(),
                                 [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
        if (ignoreWhite && white) return;
        XmlNode* t = makeNode(vm, kText);
        t->value = Value(decodeEntities(raw));
        t->parent = cur;
        cur->children.push_back(t);
        refreshChildren(vm, cur);
    };
    while (p < s.size()) {
        size_t lt = s.find('<', p);
        if (lt == std::string_view::npos) {
            addText(s.substr(p));
            break;
        }
        addText(s.substr(p, lt - p));
        p = lt;
        // Comments and CDATA are tested before the general "<!" case below, which would match them
        // as well and end them at the first >.
        if (s.substr(p, 4) == "<!--") {
            size_t e = s.find("-->", p);
            if (e == std::string_view::npos) return kCommentOpen;
            p = e + 3;
            continue;
        }
        if (s.substr(p, 9) == "<![CDATA[") {
            size_t e = s.find("]]>", p);
            if (e == std::string_view::npos) return kCdataOpen;
            XmlNode* t = makeNode(vm, kText);
            // Kept as written: entities are not decoded, and ignoreWhite does not apply. The 9 is
            // the length of the opening mark.
            t->value = Value(std::string(s.substr(p + 9, e - p - 9)));
            t->parent = cur;
            cur->children.push_back(t);
            refreshChildren(vm, cur);
            p = e + 3;
            continue;
        }
        if (s.substr(p, 2) == "<?" || s.substr(p, 2) == "<!") {
            size_t e = s.find('>', p);
            if (e == std::string_view::npos) return s.substr(p, 2) == "<?" ? kDeclOpen : kDoctypeOpen;
            // The XML declaration and the doctype are kept whole as properties of doc, not as
            // nodes, and nToString writes them back in front. Other declarations are skipped.
            if (s.substr(p, 5) == "<?xml")
                vm.set(doc, "xmlDecl", Value(std::string(s.substr(p, e + 1 - p))));
            else if (s.substr(p, 9) == "<!DOCTYPE")
                vm.set(doc, "docTypeDecl", Value(std::string(s.substr(p, e + 1 - p))));
            p = e + 1;
            continue;
        }
        if (s.substr(p, 2) == "</") {
            size_t e = s.find('>', p);
            if (e == std::string_view::npos) return kMalformed;
            std::string_view name = s.substr(p + 2, e - p - 2);
            while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
                name.remove_suffix(1);
            // Names must match exactly, case included; white space before the > was dropped above.
            // The test for doc comes first and keeps cur from climbing above the node being
            // filled.
            if (cur == doc || !cur->name.isString() || cur->name.asString().view() != name)
                return kEndUnmatched;
            p = e + 1;
            cur = cur->parent;
            --depth;
            continue;
        }
        ++p;
        size_t ns = p;
        while (p < s.size() && !std::isspace(static_cast<unsigned char>(s[p])) && s[p] != '>' && s[p] != '/')
            ++p;
        XmlNode* el = makeNode(vm, kElement);
        el->name = Value(std::string(s.substr(ns, p - ns)));
        // Collected first and stored after the loop. Storing runs from the last to the first and
        // skips a name already there, so of a repeated attribute the last value stays: a="1" a="2"
        // leaves "2".
        std::vector<std::pair<Str, Value>> attrs;
        while (true) {
            while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
            if (p >= s.size()) return kMalformed;
            if (s[p] == '>' || s[p] == '/') break;
            size_t as = p;
            while (p < s.size() && s[p] != '=' && !std::isspace(static_cast<unsigned char>(s[p])) &&
                   s[p] != '>')
                ++p;
            std::string an(s.substr(as, p - as));
            while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
            // An attribute without a value is an error, and so is a value without quotes.
            if (p >= s.size() || s[p] != '=') return kMalformed;
            ++p;
            while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
            if (p >= s.size() || (s[p] != '"' && s[p] != '\'')) return kMalformed;
            char q = s[p++];
            // Only the same kind of quote ends the value, so the other kind may stand inside it.
            size_t ve = s.find(q, p);
            if (ve == std::string_view::npos) return kAttributeOpen;
            attrs.emplace_back(Str(an), Value(decodeEntities(s.substr(p, ve - p))));
            p = ve + 1;
        }
        // stored last first, so that for..in and toString give them in source order
        for (auto it = attrs.rbegin(); it != attrs.rend(); ++it)
            if (!el->attributes->props().find(it->first, true)) vm.set(el->attributes, it->first, it->second);
        // Linked only once the whole attribute list has been read, so an error in it leaves this
        // element out of the tree.
        el->parent = cur;
        cur->children.push_back(el);
        refreshChildren(vm, cur);
        // A self-closing element does not become cur, and depth stays the same.
        if (s[p] == '/') {
            p = s.find('>', p);
            if (p == std::string_view::npos) return kMalformed;
            ++p;
        } else {
            ++p;
            if (++depth > 256) return kMalformed;
            cur = el;
        }
    }
    // Back at doc means that each opened element was closed.
    return cur == doc ? kParsed : kStartUnmatched;
}

Value nodeCtor(Vm& vm, const Value& self, const Args& a) {
    XmlNode* n = asNode(self);
    if (!n) return Value();
    // Without a type the node is an element; the second argument is then its name, or its value
    // when the type is text.
    n->type = a[0].isUndefined() ? kElement : clampToInt(vm.toNumber(a[0]));
    if (n->type == kText)
        n->value = a[1].isUndefined() ? Value::null() : Value(vm.toString(a[1]));
    else
        n->name = a[1].isUndefined() ? Value::null() : Value(vm.toString(a[1]));
    return Value();
}

Value xmlCtor(Vm& vm, const Value& self, const Args& a) {
    XmlNode* n = asNode(self);
    if (!n) return Value();
    n->type = kElement;
    // Without text nothing is parsed, and status is still read from the prototype, where it is 0.
    // ignoreWhite is read with vm.get, so a value set on the prototype counts here.
    if (a.size() && !a[0].isNullish()) {
        vm.set(n, "status",
               Value(parseInto(vm, n, vm.toString(a[0]).view(), vm.toBoolean(vm.get(n, "ignoreWhite")))));
    }
    return Value();
}

Value nAppendChild(Vm& vm, const Value& self, const Args& a) {
    XmlNode* n = asNode(self);
    XmlNode* c = asNode(a[0]);
    // Tested before detach, so a refused call leaves the child where it was.
    if (!n || !c || isAncestor(c, n)) return Value();
    // Has to come before the new link, as it clears c->parent. A node already in n is taken out
    // and moves to the end.
    detach(vm, c);
    c->parent = n;
    n->children.push_back(c);
    refreshChildren(vm, n);
    return Value();
}

Value nInsertBefore(Vm& vm, const Value& self, const Args& a) {
    XmlNode* n = asNode(self);
    XmlNode* c = asNode(a[0]);
    XmlNode* before = asNode(a[1]);
    if (!n || !c || !before || before->parent != n || isAncestor(c, n)) return Value();
    if (c->parent == n) return Value();  // one of its own children stays where it is
    detach(vm, c);
    // before->parent is n, so the search finds it. It runs after detach, so the iterator is fresh
    // when insert uses it.
    auto it = std::find(n->children.begin(), n->children.end(), before);
    c->parent = n;
    n->children.insert(it, c);
    refreshChildren(vm, n);
    return Value();
}

Value nRemoveNode(Vm& vm, const Value& self, const Args&) {
    if (XmlNode* n = asNode(self)) detach(vm, n);
    return Value();
}

// Copies type, prototype, name, value and attributes, and the children when deep; other properties
// are not copied. The copy has no parent. Children are linked directly, and childNodes is rebuilt
// once after the loop.
XmlNode* cloneNode(Vm& vm, XmlNode* n, bool deep, int depth) {
    XmlNode* c = makeNode(vm, n->type, n->proto());
    c->name = n->name;
    c->value = n->value;
    for (const Str& k : vm.enumerableKeys(n->attributes)) vm.set(c->attributes, k, vm.get(n->attributes, k));
    if (deep && depth < 256) {
        for (XmlNode* k : n->children) {
            XmlNode* kc = cloneNode(vm, k, true, depth + 1);
            kc->parent = c;
            c->children.push_back(kc);
        }
        refreshChildren(vm, c);
    }
    return c;
}

Value nCloneNode(Vm& vm, const Value& self, const Args& a) {
    XmlNode* n = asNode(self);
    return n ? Value(static_cast<Object*>(cloneNode(vm, n, vm.toBoolean(a[0]), 0))) : Value();
}

Value nHasChildNodes(Vm&, const Value& self, const Args&) {
    XmlNode* n = asNode(self);
    return Value(n && !n->children.empty());
}

Value nToString(Vm& vm, const Value& self, const Args&) {
    XmlNode* n = asNode(self);
    if (!n) return Value();
    std::string out;
    // Documents get their declarations in front. The prototype test matches XML objects
    // themselves, and the missing name also catches a document whose prototype is another object.
    if (n->proto() == vm.builtins().xmlProto || (n->type == kElement && n->name.isNull())) {
        Value decl = vm.get(n, "xmlDecl");
        if (decl.isString()) out += decl.asString().view();
        Value doctype = vm.get(n, "docTypeDecl");
        if (doctype.isString()) out += doctype.asString().view();
    }
    serialize(vm, n, out, 0);
    return Value(out);
}

Value xParseXml(Vm& vm, const Value& self, const Args& a) {
    XmlNode* n = asNode(self);
    if (!n) return Value();
    // The old children are cut loose before the list is cleared: a script may still hold one, and
    // it must not name a parent that no longer lists it. parseInto only adds, so the list has to
    // start empty.
    for (XmlNode* c : n->children) c->parent = nullptr;
    n->children.clear();
    refreshChildren(vm, n);
    vm.set(n, "status",
           Value(parseInto(vm, n, vm.toString(a[0]).view(), vm.toBoolean(vm.get(n, "ignoreWhite")))));
    return Value();
}

Value xCreateElement(Vm& vm, const Value&, const Args& a) {
    XmlNode* n = makeNode(vm, kElement);
    n->name = Value(vm.toString(a[0]));
    return Value(static_cast<Object*>(n));
}

Value xCreateTextNode(Vm& vm, const Value&, const Args& a) {
    XmlNode* n = makeNode(vm, kText);
    // Stored unescaped; escaping happens in serialize. The new node has no parent until it is
    // inserted.
    n->value = Value(vm.toString(a[0]));
    return Value(static_cast<Object*>(n));
}

Value xOnData(Vm& vm, const Value& self, const Args& a) {
    XmlNode* n = asNode(self);
    if (!n) return Value();
    // ok says that data came, not that it parsed: after a parse error onLoad still gets true, and
    // the error is in status.
    bool ok = a.size() > 0 && !a[0].isUndefined();
    if (ok) xParseXml(vm, self, a);
    return dataArrived(vm, n, ok);
}

Value xNothing(Vm&, const Value&, const Args&) { return Value(); }

// Gives new objects the XmlNode layout that asNode looks for; the constructor then fills in type
// and name or value.
Object* newXmlNodeFor(Vm& vm, Object* proto) { return makeNode(vm, kElement, proto); }

}  // namespace

void Builtins::installXml() {
    xmlNodeProto = vm.newObject();
    ctor("XMLNode", nodeCtor, xmlNodeProto, false);
    allocators.emplace_back(xmlNodeProto, newXmlNodeFor);
    struct {
        const char* name;
        NativeFn fn;
    } methods[] = {
        {"appendChild", nAppendChild}, {"insertBefore", nInsertBefore},   {"removeNode", nRemoveNode},
        {"cloneNode", nCloneNode},     {"hasChildNodes", nHasChildNodes}, {"toString", nToString},
    };
    for (auto& m : methods) vm.method(xmlNodeProto, m.name, m.fn);
    xmlProto = vm.newObject();
    // XML inherits the node methods, so a document is itself a node. xmlNodeProto must therefore
    // be made first.
    xmlProto->setProto(xmlNodeProto);
    ctor("XML", xmlCtor, xmlProto, false);
    vm.method(xmlProto, "parseXML", xParseXml);
    vm.method(xmlProto, "createElement", xCreateElement);
    vm.method(xmlProto, "createTextNode", xCreateTextNode);
    struct {
        const char* name;
        NativeFn fn;
    } loading[] = {
        {"send", xNothing},
        {"onData", xOnData},
        {"addRequestHeader", xNothing},
    };
    for (auto& m : loading) vm.method(xmlProto, m.name, m.fn);
    installLoading(xmlProto);
    // Defaults on the prototype, read by a document until it has its own value; parsing sets
    // status on the document itself.
    vm.define(xmlProto, "contentType", Value("application/x-www-form-urlencoded"), DontEnum);
    vm.define(xmlProto, "ignoreWhite", Value(false), DontEnum);
    vm.define(xmlProto, "status", Value(0), DontEnum);
}

}  // namespace avm1
