// Property access by name, calls and construction, classes made from ABC, scripts and their
// definitions, and loading a block.
#include <cmath>

#include "budget/memory_budget.h"
#include "interp.h"

namespace avm2 {

// ---------------------------------------------------------------- reading bindings

static Traits* traitsOfValue(Vm& vm, const Value& v, Object*& obj) {
    // An object brings its own traits, which may be null for one made by a plain function
    // constructor. A class object brings its static traits, since newClass points traits at
    // classTraits.
    if (v.isObject()) {
        obj = v.asObject();
        return const_cast<Traits*>(obj->traits);
    }
    // A primitive has no object, so obj goes back null and callers must test it before touching
    // slots. Methods and accessors still come from the instance traits of its class.
    obj = nullptr;
    ClassObject* c = vm.classOf(v);
    return c ? &c->instanceTraits : nullptr;
}

// Gives the first link of the prototype chain. The value itself is not part of the chain, so
// callers look at an object's own dynamic properties first.
static Object* protoOfValue(Vm& vm, const Value& v) {
    if (v.isObject()) return v.asObject()->proto;
    ClassObject* c = vm.classOf(v);
    return c ? c->prototype : nullptr;
}

static std::string nameForError(Vm& vm, const Name& n) { return toUtf8(n.text(vm)->text()); }

// Reading a method as a value makes a new function object each time. Vm::call uses boundThis
// instead of the passed receiver once isClosure is set, and Vm::construct refuses such a function.
FunctionObject* makeClosure(Vm& vm, const MethodEntry& e, const Value& thisv) {
    FunctionObject* f = vm.newFunction(e.method, e.scope);
    f->boundThis = thisv;
    f->isClosure = true;
    return f;
}

// Resolves a slot's declared type at the first write, because the class may not exist when the
// traits are bound. The slot remembers just its AbcFile, so the owning unit is searched for. If
// resolveType throws, typeResolved stays false and the next write tries again.
static ClassObject* slotType(Vm& vm, SlotInfo& s) {
    if (!s.typeResolved) {
        for (auto& u : vm.impl().units)
            if (u->file.get() == s.abc) s.type = vm.impl().resolveType(u.get(), s.typeName);
        s.typeResolved = true;
    }
    return s.type;
}

// The binding must have been found in t, since b.index counts into t's method table or into the
// slots of o. A slot seen through a primitive, where o is null, reads as undefined.
static Value readBinding(Vm& vm, const Value& thisv, Object* o, const Traits* t, Binding b, const Name& n) {
    switch (b.kind) {
    case Binding::Slot:
    case Binding::Const: return o ? o->slots[b.index] : Value();
    case Binding::Method: return Value(makeClosure(vm, t->methods[b.index], thisv));
    case Binding::Accessor: {
        // A pair with a setter alone holds ~0u as its getter index, so this test has to come
        // before the method table is indexed.
        if (!b.hasGetter())
            vm.throwError(ErrorClass::ReferenceError, 1077,
                          {nameForError(vm, n), vm.qualifiedName(vm.classOf(thisv))});
        const MethodEntry& e = t->methods[b.index];
        return vm.impl().run(e.method, e.scope, thisv, nullptr, 0);
    }
    case Binding::None: break;
    }
    return Value();
}

// Whether a class's traits may be read through a primitive: only its instance traits.
Value Vm::getProperty(const Value& objv, const Name& n) {
    // Null raises 1009 and undefined raises 1010; the writing, deleting and calling paths below
    // make the same split.
    if (objv.isNullish()) throwError(ErrorClass::TypeError, objv.isNull() ? 1009 : 1010);
    Object* o;
    Traits* t = traitsOfValue(*this, objv, o);
    if (t) {
        // Declared members come first, so a trait hides a dynamic or prototype property of the
        // same name.
        Binding b = t->find(n);
        if (b.kind != Binding::None) return readBinding(*this, objv, o, t, b, n);
    }
    Value out;
    if (o && o->dynGet(*this, n, out)) return out;
    // Prototype properties are reached through public, non-attribute names. The nearest prototype
    // that has the name wins.
    if (n.isPublic() && !n.attribute) {
        for (Object* p = protoOfValue(*this, objv); p; p = p->proto)
            if (p->dynGet(*this, n, out)) return out;
    }
    // A primitive counts as sealed, so a missing name on it throws 1069. A dynamic object gives
    // undefined instead, and so do XML and XMLList objects.
    bool sealed = o ? !o->isDynamic() : true;
    if (sealed && !(o && o->cls == core.xml) && !(o && o->cls == core.xmlList))
        throwError(ErrorClass::ReferenceError, 1069, {nameForError(*this, n), qualifiedName(classOf(objv))});
    return Value();
}

void Vm::setProperty(const Value& objv, const Name& n, const Value& v) {
    if (objv.isNullish()) throwError(ErrorClass::TypeError, objv.isNull() ? 1009 : 1010);
    Object* o;
    Traits* t = traitsOfValue(*this, objv, o);
    if (t) {
        Binding b = t->find(n);
        switch (b.kind) {
        case Binding::Slot:
            if (o) {
                // The value is converted to the slot's type before it is stored, so a conversion
                // that throws leaves the old value in place.
                o->slots[b.index] = coerce(v, slotType(*this, t->slots[b.index]));
                return;
            }
            break;
        case Binding::Const:
            throwError(ErrorClass::ReferenceError, 1074,
                       {nameForError(*this, n), qualifiedName(classOf(objv))});
        case Binding::Method:
            // A built-in's AS3 method is for calls: a write goes on as if it were not there.
            if (t->methods[b.index].ns == as3Ns_) break;
            throwError(ErrorClass::ReferenceError, 1037,
                       {nameForError(*this, n), qualifiedName(classOf(objv))});
        case Binding::Accessor: {
            // A getter without a setter is read-only and raises the same 1074 as a constant. Its
            // setter index is ~0u and must not reach the table lookup below.
            if (!b.hasSetter())
                throwError(ErrorClass::ReferenceError, 1074,
                           {nameForError(*this, n), qualifiedName(classOf(objv))});
            const MethodEntry& e = t->methods[b.setter];
            impl_->run(e.method, e.scope, objv, &v, 1);
            return;
        }
        case Binding::None: break;
        }
    }
    // The object itself decides through dynSet whether it takes the name. A primitive has no
    // object, so a write that no accessor handled ends in 1056.
    if (o && o->dynSet(*this, n, v)) return;
    throwError(ErrorClass::ReferenceError, 1056, {nameForError(*this, n), qualifiedName(classOf(objv))});
}

bool Vm::deleteProperty(const Value& objv, const Name& n) {
    if (objv.isNullish()) throwError(ErrorClass::TypeError, objv.isNull() ? 1009 : 1010);
    Object* o;
    Traits* t = traitsOfValue(*this, objv, o);
    // A declared member cannot be deleted; the answer is false, with no error thrown.
    if (t && t->find(n).kind != Binding::None) return false;
    if (!o) return true;
    // On a sealed object nothing is removed: the result is true just when the name is absent.
    // Arrays and XML go on to dynDelete, as their contents can be deleted whether or not they
    // count as dynamic.
    if (!o->isDynamic() && !dynamic_cast<ArrayObject*>(o) && o->cls != core.xml && o->cls != core.xmlList) {
        Value tmp;
        return !o->dynGet(*this, n, tmp);
    }
    return o->dynDelete(*this, n);
}

// Searches in the same order as getProperty: traits, own properties, then prototypes for public
// names. Null and undefined answer false rather than throw, and no getter is run to find out.
bool Vm::hasProperty(const Value& objv, const Name& n) {
    if (objv.isNullish()) return false;
    Object* o;
    Traits* t = traitsOfValue(*this, objv, o);
    if (t && t->find(n).kind != Binding::None) return true;
    if (o && o->dynHas(*this, n)) return true;
    if (!n.isPublic()) return false;
    for (Object* p = protoOfValue(*this, objv); p; p = p->proto)
        if (p->dynHas(*this, n)) return true;
    return false;
}

Value Vm::callProperty(const Value& objv, const Name& n, const Value* args, int argc) {
    if (objv.isNullish()) throwError(ErrorClass::TypeError, objv.isNull() ? 1009 : 1010);
    Object* o;
    Traits* t = traitsOfValue(*this, objv, o);
    if (t) {
        Binding b = t->find(n);
        // A declared method runs directly on the receiver, which saves the closure that
        // readBinding would make.
        if (b.kind == Binding::Method) {
            const MethodEntry& e = t->methods[b.index];
            return impl_->run(e.method, e.scope, objv, args, argc);
        }
        // A slot, constant or getter may hold a function. It is read first and then called with
        // objv as this, though a method closure stored there keeps its own bound receiver.
        if (b.kind != Binding::None) {
            Value f = readBinding(*this, objv, o, t, b, n);
            if (!f.isObject()) throwError(ErrorClass::TypeError, 1006, {nameForError(*this, n)});
            return call(f, objv, args, argc);
        }
    }
    Value out;
    // The object gets the first chance to handle the call itself. The loop further down starts at
    // its prototype, so it does not read the object's own dynamic properties.
    if (o && o != nullptr && o->dynCall(*this, n, args, argc, out)) return out;
    Value f;
    bool found = false;
    if (n.isPublic() && !n.attribute)
        for (Object* p = protoOfValue(*this, objv); p && !found; p = p->proto) found = p->dynGet(*this, n, f);
    if (!found) {
        // A sealed object has no such property; on a primitive or a dynamic object the call is
        // of undefined.
        if (o && !o->isDynamic() && o->cls != core.xml && o->cls != core.xmlList)
            throwError(ErrorClass::ReferenceError, 1069,
                       {nameForError(*this, n), qualifiedName(classOf(objv))});
        throwError(ErrorClass::TypeError, 1006, {nameForError(*this, n)});
    }
    // The name exists but holds a primitive, such as a number put on a prototype, and that cannot
    // be called.
    if (!f.isObject()) throwError(ErrorClass::TypeError, 1006, {nameForError(*this, n)});
    return call(f, objv, args, argc);
}

// Shorthand for native code: the UTF-8 name is looked up as a public name, with the same getters,
// prototype search and errors as getProperty.
Value Vm::get(const Value& obj, const char* name) {
    return getProperty(obj, publicName(intern(fromUtf8(name))));
}

void Vm::set(const Value& obj, const char* name, const Value& v) {
    setProperty(obj, publicName(intern(fromUtf8(name))), v);
}

// ---------------------------------------------------------------- calls

Value Vm::call(const Value& fn, const Value& thisv, const Value* args, int argc) {
    if (fn.isObject()) {
        if (auto* f = dynamic_cast<FunctionObject*>(fn.asObject())) {
            Value self = f->isClosure ? f->boundThis : thisv;
            // A bytecode function called without a receiver gets the outermost scope object, which
            // is the script's global object for functions bound by loadAbc. With no scope it falls
            // back to the last loaded global, then to the built-ins. Native methods see the null
            // or undefined unchanged.
            if (self.isNullish() && !f->method->native) {
                self = f->scope && !f->scope->entries.empty()
                           ? f->scope->entries.front().value
                           : Value(impl_->lastGlobal ? impl_->lastGlobal : impl_->builtins);
            }
            return impl_->run(f->method, f->scope, self, args, argc);
        }
        if (auto* c = dynamic_cast<ClassObject*>(fn.asObject())) {
            // The class called as a function: its own conversion, or the cast Type(x).
            for (ClassObject* k = c; k; k = k->base) {
                if (k->native && k->native->call && k == c) return k->native->call(*this, fn, args, argc);
            }
            // A cast takes exactly one argument; Type() and Type(a, b) both raise 1112.
            if (argc != 1) throwError(ErrorClass::ArgumentError, 1112, {std::to_string(argc)});
            // An interface cast is checked here by isInstanceOf and hands back the same value.
            // Null and undefined both come out as null.
            if (c->isInterface) {
                if (!isInstanceOf(args[0], c) && !args[0].isNullish())
                    throwError(ErrorClass::TypeError, 1034,
                               {qualifiedName(classOf(args[0])), qualifiedName(c)});
                return args[0].isNullish() ? Value::null() : args[0];
            }
            return coerce(args[0], c);
        }
    }
    throwError(ErrorClass::TypeError, 1006, {"value"});
}

// Allocates without running any constructor. The nearest class up the base chain with a create
// hook makes the object, so a script class extending a native one gets the native storage. The
// hook receives the class being built, not the one that owns the hook.
static Object* instantiate(Vm& vm, ClassObject* c) {
    for (ClassObject* k = c; k; k = k->base)
        if (k->native && k->native->create) return k->native->create(vm, c, c->prototype);
    return vm.heap().make<Object>(c, c->prototype, &c->instanceTraits);
}

Value Vm::construct(const Value& ctor, const Value* args, int argc) {
    if (ctor.isObject()) {
        if (auto* c = dynamic_cast<ClassObject*>(ctor.asObject())) {
            if (c->isInterface) throwError(ErrorClass::TypeError, 1115, {qualifiedName(c)});
            // For a primitive class, new gives the converted value itself, so no object is
            // allocated and iinit does not run.
            if (c->native && (c->native->flags & kPrimitive) && c->native->call)
                return c->native->call(*this, ctor, args, argc);
            Object* o = instantiate(*this, c);
            Value self(o);
            // While the constructor runs, this local may be the sole reference to the new object,
            // so it is rooted against a collection.
            Heap::Root keep(heap_, self);
            impl_->run(c->iinit, c->scope, self, args, argc);
            return self;
        }
        if (auto* f = dynamic_cast<FunctionObject*>(ctor.asObject())) {
            if (f->isClosure) throwError(ErrorClass::TypeError, 1115, {"method"});
            // For a plain function, the object inherits from whatever the function's prototype
            // property holds now. If that is not an object, Object's prototype is used. The new
            // object has no traits, so its properties are all dynamic.
            Value proto = getProperty(ctor, publicName(intern(u"prototype")));
            Object* o = heap_.make<Object>(
                core.object, proto.isObject() ? proto.asObject() : core.object->prototype, nullptr);
            Value self(o);
            Heap::Root keep(heap_, self);
            Value r = impl_->run(f->method, f->scope, self, args, argc);
            // A function constructor may return another object to replace the new one; a primitive
            // result is ignored. The class branch above drops the constructor's result altogether.
            return r.isObject() ? r : self;
        }
    }
    throwError(ErrorClass::TypeError, 1007);
}

// Vector is the one generic accepted, and the specialise hook must be set. A null param is valid:
// resolveType returns null for *, as in Vector.<*>.
ClassObject* Vm::applyType(ClassObject* generic, ClassObject* param) {
    if (!generic || generic != core.vector || !specialise) throwError(ErrorClass::TypeError, 1127);
    return specialise(*this, generic, param);
}

Namespace* Vm::defaultXmlNamespace() { return publicNs_; }

// ---------------------------------------------------------------- ABC units

static Namespace* makeNamespace(Vm& vm, AbcUnit& u, uint32_t i) {
    const AbcNamespace& an = u.file->namespaces[i];
    String* uri = u.strings[an.name];
    switch (an.kind) {
    // A private namespace is made new for each pool entry, even when two share a URI. Namespaces
    // are compared by pointer, as in findDefinition, so private names from different entries do
    // not match.
    case kNsPrivate: return vm.heap().make<Namespace>(NsKind::Private, uri);
    case kNsPackageInternal: return vm.ns(NsKind::PackageInternal, uri);
    case kNsProtected: return vm.ns(NsKind::Protected, uri);
    case kNsStaticProtected: return vm.ns(NsKind::StaticProtected, uri);
    case kNsExplicit: return vm.ns(NsKind::Explicit, uri);
    default: return vm.ns(NsKind::Public, uri);
    }
}

// Fills the unit's tables in dependency order: namespaces need strings, sets need namespaces,
// names need all three. Each table keeps the file's numbering, so an index from the file can be
// used directly.
static void prepareUnit(Vm& vm, AbcUnit& u) {
    const AbcFile& f = *u.file;
    for (const std::string& s : f.strings) u.strings.push_back(vm.intern(fromUtf8(s)));
    // Entry 0 is a placeholder that keeps later indices in step with the file. A qualified name
    // with namespace 0 means any namespace and is handled below without reading this entry.
    u.namespaces.push_back(nullptr);
    for (size_t i = 1; i < f.namespaces.size(); ++i)
        u.namespaces.push_back(makeNamespace(vm, u, static_cast<uint32_t>(i)));
    for (const auto& set : f.nsSets) {
        std::vector<Namespace*> out;
        out.reserve(set.size());
        for (uint32_t k : set) out.push_back(u.namespaces[k]);
        u.nsSets.push_back(std::move(out));
    }
    for (const AbcMultiname& m : f.multinames) {
        Name n;
        n.attribute = m.attribute();
        switch (m.kind) {
        case kMnQName:
        case kMnQNameA:
            // Index 0 stands for a wildcard in both parts: namespace 0 matches any namespace and
            // name 0 matches any name. The runtime-qualified kinds share just the name part, as
            // their namespace is supplied when the code runs.
            if (m.ns == 0)
                n.anyNamespace = true;
            else
                n.nss.push_back(u.namespaces[m.ns]);
            [[fallthrough]];
        case kMnRTQName:
        case kMnRTQNameA:
            if (m.name == 0)
                n.anyName = true;
            else
                n.local = u.strings[m.name];
            break;
        case kMnMultiname:
        case kMnMultinameA:
            if (m.name == 0)
                n.anyName = true;
            else
                n.local = u.strings[m.name];
            n.nss = u.nsSets[m.nsSet];
            break;
        case kMnMultinameL:
        case kMnMultinameLA: n.nss = u.nsSets[m.nsSet]; break;
        case kMnTypeName:
            // A type such as Vector.<int> keeps just the local name of its base, "Vector", here.
            // The parameters are read from the file again by resolveType.
            n = {};
            if (m.typeBase < f.multinames.size() && f.multinames[m.typeBase].name)
                n.local = u.strings[f.multinames[m.typeBase].name];
            break;
        default: break;
        }
        // After this a null local means a wildcard or a name supplied at run time. Any other name
        // without text gets the empty string.
        if (n.local == nullptr && !n.anyName && !m.runtimeName()) n.local = vm.intern(u"");
        u.names.push_back(std::move(n));
    }
    // Methods are made for the whole file before any class, because classes and scripts refer to
    // them by index. Each is held by unique_ptr, so raw pointers kept in method entries stay valid
    // as the vector grows. The declarer is set later, by bindTraits or newClass.
    for (size_t i = 0; i < f.methods.size(); ++i) {
        auto m = std::make_unique<Method>();
        m->abc = u.file.get();
        m->index = static_cast<uint32_t>(i);
        m->name = u.strings[f.methods[i].name];
        m->owner = &u;
        u.methods.push_back(std::move(m));
    }
    // A class stays null here until newClass builds it and records it under the same index.
    u.classes.assign(f.classes.size(), nullptr);
}

// The kind picks the pool that the index counts into: index 3 is ints[3] for kCInt but doubles[3]
// for kCDouble. The remaining kinds are namespace constants, which give undefined while the
// Namespace class is not set up.
Value Vm::Impl::constValue(AbcUnit* u, const AbcConst& c) {
    const AbcFile& f = *u->file;
    switch (c.kind) {
    case kCInt: return Value(f.ints[c.index]);
    case kCUInt: return Value(f.uints[c.index]);
    case kCDouble: return Value::number(f.doubles[c.index]);
    case kCUtf8: return Value(u->strings[c.index]);
    case kCTrue: return Value(true);
    case kCFalse: return Value(false);
    case kCNull: return Value::null();
    case kCUndefined: return Value();
    default:
        if (c.index && vm.core.ns)
            return Value(vm.heap().make<NamespaceObject>(vm.core.ns, vm.core.ns->prototype,
                                                         u->namespaces[c.index], Value()));
        return Value();
    }
}

// Null means no particular type, as for index 0, * and void. A named type that cannot be found
// throws instead, so callers can tell the two apart.
ClassObject* Vm::Impl::resolveType(AbcUnit* u, uint32_t mn) {
    if (mn == 0 || mn >= u->file->multinames.size()) return nullptr;
    const AbcMultiname& m = u->file->multinames[mn];
    // Parameters may be generic too. For Vector.<Vector.<int>> the inner type is resolved first
    // and the result becomes the parameter of the outer one.
    if (m.kind == kMnTypeName) {
        ClassObject* generic = resolveType(u, m.typeBase);
        ClassObject* param = m.typeParams.empty() ? nullptr : resolveType(u, m.typeParams[0]);
        return vm.applyType(generic, param);
    }
    const Name& n = u->names[mn];
    if (n.local && (n.local->text() == u"*" || n.local->text() == u"void")) return nullptr;
    Binding b;
    // The lookup may run the script that defines the class, which fills its slot before the read
    // below. Loaded definitions take precedence over built-ins of the same name.
    Object* holder = findDefinition(n, &b);
    if (!holder && builtinTraits) {
        b = builtinTraits->find(n);
        if (b.kind != Binding::None) holder = builtins;
    }
    if (holder && (b.kind == Binding::Slot || b.kind == Binding::Const)) {
        Value v = holder->slots[b.index];
        if (v.isObject())
            if (auto* c = dynamic_cast<ClassObject*>(v.asObject())) return c;
    }
    // A type not (yet) defined: Flash Player reports it when the code runs.
    vm.throwError(ErrorClass::VerifyError, 1014, {n.local ? toUtf8(n.local->text()) : "*"});
}

// Picks the starting value from the type's name alone, as the class may not be resolvable yet. An
// int starts at 0, a Number at NaN, a Boolean at false and * at undefined; other types start at
// null. A type named int outside the public namespace also starts at null.
static Value defaultForType(Vm& vm, AbcUnit* u, uint32_t typeName) {
    if (typeName == 0) return Value();
    const Name& n = u->names[typeName];
    if (!n.local || n.nss.size() != 1 || n.nss[0] != vm.publicNs()) return Value::null();
    const std::u16string& t = n.local->text();
    if (t == u"int" || t == u"uint") return Value(0);
    if (t == u"Number") return Value(NAN);
    if (t == u"Boolean") return Value(false);
    if (t == u"*") return Value();
    return Value::null();
}

// Fills a trait table for instances, class statics or a script's global, without touching any
// object. The caller copies each slot's initial value into the object. Methods capture the scope
// given here.
void Vm::Impl::bindTraits(AbcUnit* u, const std::vector<AbcTrait>& traits, Traits& into, ScopeChain* scope,
                          ClassObject* declarer, bool) {
    for (const AbcTrait& t : traits) {
        const Name& n = u->names[t.name];
        Namespace* ns = n.nss.empty() ? vm.publicNs() : n.nss[0];
        String* local = n.local ? n.local : vm.intern(u"");
        switch (t.kind) {
        case kTraitSlot:
        case kTraitConst:
        case kTraitClass:
        case kTraitFunction: {
            SlotInfo s;
            s.name = local;
            s.ns = ns;
            // Classes and functions are bound as constants too, so assigning to them through
            // setProperty raises 1074.
            s.isConst = t.kind != kTraitSlot;
            if (t.kind == kTraitSlot || t.kind == kTraitConst) {
                s.abc = u->file.get();
                s.typeName = t.typeName;
                s.typeResolved = t.typeName == 0;
                // A value index of 0 means the file gives no value, so the declared type decides.
                s.initial = t.value.index ? constValue(u, t.value) : defaultForType(vm, u, t.typeName);
                if (t.value.index && t.value.kind == kCUndefined) s.initial = Value();
            } else if (t.kind == kTraitFunction) {
                s.initial = Value(vm.newFunction(u->methods[t.index].get(), scope));
            } else {
                // A class slot stays null until its script's code has made the class, which is why
                // findDefinition runs the script before handing out the slot.
                s.initial = Value::null();
            }
            uint32_t slot = into.addSlot(s, t.slotId);
            into.bind(ns, local, {s.isConst ? Binding::Const : Binding::Slot, slot, ~0u});
            break;
        }
        case kTraitMethod:
        case kTraitGetter:
        case kTraitSetter: {
            Method* m = u->methods[t.index].get();
            // Script-level functions come with no declarer, so theirs is left as it is.
            if (declarer) m->declarer = declarer;
            MethodEntry e{m, scope, local, ns, t.kind == kTraitGetter, t.kind == kTraitSetter};
            uint32_t idx = into.addMethod(e);
            Binding b;
            if (t.kind == kTraitMethod)
                b = {Binding::Method, idx, ~0u};
            else if (t.kind == kTraitGetter)
                b = {Binding::Accessor, idx, ~0u};
            else
                b = {Binding::Accessor, ~0u, idx};
            // An overriding accessor keeps the other half of its base's pair.
            Binding old = into.find(ns, local);
            // Suppose the base pair is getter 4, setter 5 and the subclass overrides the getter as
            // method 9: {9, none} becomes {9, 5}. The same step joins a getter and setter declared
            // one after the other in a single class.
            if (old.kind == Binding::Accessor && b.kind == Binding::Accessor) {
                if (b.index == ~0u) b.index = old.index;
                if (b.setter == ~0u) b.setter = old.setter;
                into.bind(ns, local, Binding{});
            }
            into.bind(ns, local, b);
            break;
        }
        default: break;
        }
    }
}

// Builds a class in an order that matters: inherited traits, interfaces, own members, statics,
// prototype, and last the static initialiser, which may already use the class.
ClassObject* Vm::Impl::newClass(AbcUnit* u, uint32_t index, ClassObject* base, ScopeChain* outer) {
    const AbcInstance& inst = u->file->instances[index];
    const AbcClass& cls = u->file->classes[index];
    const Name& qn = u->names[inst.name];
    if (base && base->isFinal)
        vm.throwError(ErrorClass::VerifyError, 1103, {toUtf8(qn.local->text()), vm.qualifiedName(base)});
    if (base && base->isInterface)
        vm.throwError(ErrorClass::VerifyError, 1110, {toUtf8(qn.local->text()), vm.qualifiedName(base)});
    auto* c = vm.heap().make<ClassObject>(vm.core.klass, vm.core.klass->prototype);
    // Until the class is recorded in the unit, nothing but this function refers to it, so it is
    // rooted while more objects are made.
    Heap::Root keep(vm.heap(), Value(c));
    c->name = qn.local;
    c->ns = qn.nss.empty() ? vm.publicNs() : qn.nss[0];
    c->base = base;
    c->isSealed = (inst.flags & kClassSealed) != 0;
    c->isFinal = (inst.flags & kClassFinal) != 0;
    c->isInterface = (inst.flags & kClassInterface) != 0;
    c->protectedNs = inst.protectedNs ? u->namespaces[inst.protectedNs] : nullptr;
    c->native = base ? base->native : nullptr;
    c->traits = &c->classTraits;
    c->classTraits.dynamic = true;  // class objects take new properties (Class is dynamic)
    // The class's own scope: the outer scopes, then the class itself.
    auto* scope = vm.heap().make<ScopeChain>();
    // The entries are copied, so adding the class does not change the scope chain shared with the
    // surrounding code.
    if (outer) scope->entries = outer->entries;
    scope->entries.push_back({Value(c), false});
    c->scope = scope;
    if (base) {
        // Starting from a copy keeps inherited slots and methods at the base's indices, so base
        // code still finds its slots in a subclass instance. Own members are then bound over the
        // copy.
        c->instanceTraits = base->instanceTraits;
        c->interfaces = base->interfaces;
        // What the base declared protected is protected in the subclass too.
        if (base->protectedNs && c->protectedNs)
            for (auto& [name, e] : base->instanceTraits.all())
                if (e.ns == base->protectedNs) c->instanceTraits.bind(c->protectedNs, name, e.binding);
    }
    c->instanceTraits.dynamic = !c->isSealed;
    for (uint32_t i : inst.interfaces) {
        Binding b;
        const Name& in = u->names[i];
        Object* holder = findDefinition(in, &b);
        if (!holder && builtinTraits && (b = builtinTraits->find(in)).kind != Binding::None)
            holder = builtins;
        ClassObject* iface = nullptr;
        if (holder && b.kind != Binding::Method && b.kind != Binding::None &&
            holder->slots[b.index].isObject())
            iface = dynamic_cast<ClassObject*>(holder->slots[b.index].asObject());
        if (!iface) vm.throwError(ErrorClass::VerifyError, 1014, {in.local ? toUtf8(in.local->text()) : "*"});
        if (!iface->isInterface)
            vm.throwError(ErrorClass::VerifyError, 1111, {vm.qualifiedName(iface), toUtf8(qn.local->text())});
        c->interfaces.push_back(iface);
        // The interface already lists everything it extends, flattened when it was built, so
        // copying one level is enough. The list may hold duplicates.
        for (ClassObject* sup : iface->interfaces) c->interfaces.push_back(sup);
    }
    // Must come before the interface loop, which looks up the class's own public members by name.
    bindTraits(u, inst.traits, c->instanceTraits, scope, c, false);
    // An interface's methods are found through its namespace on the classes that implement it.
    if (!c->isInterface)
        for (ClassObject* iface : c->interfaces)
            for (auto& [name, e] : iface->instanceTraits.all()) {
                Binding own = c->instanceTraits.find(vm.publicNs(), name);
                if (own.kind != Binding::None && c->instanceTraits.find(e.ns, name).kind == Binding::None)
                    c->instanceTraits.bind(e.ns, name, own);
            }
    for (auto& [name, e] : vm.core.klass->classTraits.all())
        if (e.ns == vm.publicNs() && name->text() == u"prototype") c->classTraits.bind(e.ns, name, e.binding);
    // The prototype binding just copied indexes Class's method table, so that table has to be
    // present. It must be copied before bindTraits appends the static methods; copying later would
    // overwrite them.
    c->classTraits.methods = vm.core.klass->classTraits.methods;
    bindTraits(u, cls.traits, c->classTraits, scope, c, true);
    c->slots.clear();
    for (const SlotInfo& s : c->classTraits.slots) c->slots.push_back(s.initial);
    c->iinit = u->methods[inst.iinit].get();
    c->iinit->declarer = c;
    // Prototypes are chained in parallel with the classes, so a property put on a base's prototype
    // is visible from subclass instances.
    Object* baseProto = base ? base->prototype : vm.core.object->prototype;
    c->prototype = vm.heap().make<Object>(vm.core.object, baseProto, nullptr);
    c->prototype->dyn.set(vm.intern(u"constructor"), Value(c), false);
    // Recorded before the static initialiser runs, so code started by it can already find the
    // class by index.
    u->classes[index] = c;
    Method* cinit = u->methods[cls.cinit].get();
    cinit->declarer = c;
    run(cinit, scope, Value(c), nullptr, 0);
    return c;
}

void Vm::Impl::runScript(AbcUnit* u, uint32_t index) {
    // State 0 is not run, 1 is running and 2 is finished. Marking it as running first stops two
    // scripts that need each other from recursing; the second sees the first's global as filled so
    // far. If the initialiser throws, the state stays 1 and the script is not started again.
    if (u->scriptState[index] != 0) return;
    u->scriptState[index] = 1;
    Object* g = u->scriptGlobals[index];
    run(u->methods[u->file->scripts[index].init].get(), nullptr, Value(g), nullptr, 0);
    u->scriptState[index] = 2;
}

// Returns the global object that holds the definition and writes its binding to out. When nothing
// is found out is left alone, so callers rely on their binding starting as None.
Object* Vm::Impl::findDefinition(const Name& n, Binding* out) {
    if (!n.local) return nullptr;
    auto it = definitions.find(n.local->text());
    if (it == definitions.end()) return nullptr;
    // The first namespace of the set that has a definition decides, as the set orders them.
    auto take = [&](const Definition& d) {
        Object* g = d.unit->scriptGlobals[d.script];
        // Scripts run at the first use of something they define, so the slot is filled before the
        // caller reads it.
        if (d.unit->scriptState[d.script] == 0) runScript(d.unit, d.script);
        *out = g->traits->find(d.ns, n.local);
        return g;
    };
    if (n.anyNamespace && !it->second.empty()) return take(it->second.front());
    // Definitions are kept in load order, so with equal name and namespace the one loaded first
    // wins.
    for (Namespace* ns : n.nss)
        for (const Definition& d : it->second)
            if (d.ns == ns) return take(d);
    return nullptr;
}

bool Vm::loadAbc(const uint8_t* data, size_t size, bool lazy) {
    if (halted_) return false;
    budget::MemoryBudget::Scope scope(budget_);
    std::string error;
    auto file = parseAbc(data, size, &error);
    // Corrupt data is reported through trace and a false result, not as a script exception. At
    // this point no unit has been added.
    if (!file) {
        trace("VerifyError: Error #1107: The ABC data is corrupt, attempt to read out of bounds. (" + error +
              ")");
        return false;
    }
    auto unit = std::make_unique<AbcUnit>();
    unit->file = std::move(file);
    AbcUnit* u = unit.get();
    // The unit joins the list before any of its code runs, because slotType searches the list for
    // the unit that owns a slot. The raw pointer stays valid, since the list holds unique_ptrs.
    impl_->units.push_back(std::move(unit));
    return impl_->entry([&] {
        prepareUnit(*this, *u);
        const AbcFile& f = *u->file;
        u->scriptState.assign(f.scripts.size(), 0);
        // Every script gets its global and its definitions registered before one is run, so code
        // in any script can find names defined in another, whatever their order.
        for (size_t i = 0; i < f.scripts.size(); ++i) {
            auto traits = std::make_unique<Traits>();
            Object* g = heap_.make<Object>(core.object, core.object->prototype, nullptr);
            u->scriptGlobals.push_back(g);
            auto* sc = heap_.make<ScopeChain>();
            sc->entries.push_back({Value(g), false});
            impl_->bindTraits(u, f.scripts[i].traits, *traits, sc, nullptr, false);
            // The global keeps a raw pointer to traits owned by scriptTraits. Moving the
            // unique_ptr below does not move the traits themselves.
            g->traits = traits.get();
            g->slots.clear();
            for (const SlotInfo& s : traits->slots) g->slots.push_back(s.initial);
            u->scriptTraits.push_back(std::move(traits));
            for (const AbcTrait& t : f.scripts[i].traits) {
                const Name& n = u->names[t.name];
                if (n.local && !n.nss.empty())
                    impl_->definitions[n.local->text()].push_back({n.nss[0], u, static_cast<uint32_t>(i)});
            }
        }
        if (!f.scripts.empty()) {
            // The last script is the entry point: of three scripts, index 2 runs at once and the
            // others wait for a lookup. With lazy set, it waits as well. global_ stays with the
            // first unit that had scripts, while lastGlobal follows the newest.
            impl_->lastGlobal = u->scriptGlobals.back();
            if (!global_) global_ = impl_->lastGlobal;
            if (!lazy) impl_->runScript(u, static_cast<uint32_t>(f.scripts.size() - 1));
        }
    });
}

bool Vm::constructDocumentClass(const std::string& qualifiedName) {
    if (halted_) return false;
    budget::MemoryBudget::Scope scope(budget_);
    return impl_->entry([&] {
        ClassObject* c = findClass(qualifiedName);
        // An unknown class name ends the work quietly, with nothing constructed and no error
        // raised here.
        if (!c) return;
        ClassObject* sprite = findClass("flash.display:Sprite");
        // The check applies just when Sprite is defined. The "$" added to the name in the error
        // marks the class object rather than an instance, as in "Main$".
        if (sprite && !c->isSubclassOf(sprite)) {
            std::string name = this->qualifiedName(c) + "$";
            throwError(ErrorClass::TypeError, 2023, {name});
        }
        construct(Value(c), nullptr, 0);
    });
}

void Vm::endFrame() {
    if (halted_) return;
    budget::MemoryBudget::Scope scope(budget_);
    // A collection runs here if the heap asks for one. Objects not reachable from traceRoots may
    // be freed, so native code must not keep bare pointers to them across frames.
    if (heap_.wantsCollection()) heap_.collect([this](Tracer& t) { traceRoots(t); });
}

// A heap pointer newly stored in Vm has to be marked here or in Impl::trace, or be reachable from
// what they mark.
void Vm::traceRoots(Tracer& t) {
    t.mark(global_);
    impl_->trace(t);
}

void Vm::reportUncaught(const Value& v) {
    // As the debug player prints an uncaught error: the error's toString (its getStackTrace()
    // would add the frames, which this machine does not name).
    std::string text;
    // Turning the value into text can run script code, which may throw in its turn. That second
    // error is swallowed and the plain word "Error" is printed, so reporting does not raise a new
    // script error.
    try {
        // Calling through callProperty lets a script class's own toString take part. If the Error
        // class is not set up yet, the general conversion is used.
        if (v.isObject() && core.error && isInstanceOf(v, core.error)) {
            Value st = callProperty(v, publicName(intern(u"toString")), nullptr, 0);
            text = toUtf8(toString(st)->text());
        } else {
            text = toUtf8(toString(v)->text());
        }
    } catch (const Thrown&) {
        text = "Error";
    }
    trace(text);
}

}  // namespace avm2
