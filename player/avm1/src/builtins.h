// The built-in classes and global functions, and the state they keep (prototypes, timers,
// registered classes, ExternalInterface callbacks). Each install* function lives in the file
// named after what it installs.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "interp.h"

namespace avm1 {

class Builtins {
  public:
    explicit Builtins(Vm& vm) : vm(vm) {}
    Vm& vm;

    Scope* globalScope = nullptr;
    Object* objectProto = nullptr;
    Object* functionProto = nullptr;
    Object* arrayProto = nullptr;
    Object* stringProto = nullptr;
    Object* numberProto = nullptr;
    Object* booleanProto = nullptr;
    Object* dateProto = nullptr;
    Object* errorProto = nullptr;
    Object* movieClipProto = nullptr;
    Object* buttonProto = nullptr;
    Object* textFieldProto = nullptr;
    Object* textFormatProto = nullptr;
    Object* xmlNodeProto = nullptr;
    Object* xmlProto = nullptr;
    Object* broadcasterInit = nullptr;  // AsBroadcaster.initialize
    // flash.geom classes, pinned: natives make their instances.
    Object* pointProto = nullptr;
    Object* rectangleProto = nullptr;
    Object* matrixProto = nullptr;
    Object* colorTransformProto = nullptr;
    Object* transformProto = nullptr;

    // Set by Interpreter::construct for natives that make their own object; read with take.
    Object* constructProto = nullptr;
    Object* takeConstruct() {
        Object* p = constructProto;
        constructProto = nullptr;
        return p;
    }

    // Object.registerClass: export name (lower-cased) -> constructor.
    std::map<std::string, Object*> registeredClasses;

    struct Timer {
        int id;
        Value fn;    // function, or the object for the method form
        Str method;  // empty: call fn
        double interval;
        double due;
        std::vector<Value> args;
        bool once;
    };
    std::vector<Timer> timers;
    bool showMenu = true;  // Stage.showMenu as the movie set it
    // Sound settings by the target path of their clip ("" for the whole movie).
    struct SoundSettings {
        int volume = 100;
        int pan = 0;
        int transform[4] = {100, 0, 0, 100};  // ll, lr, rl, rr
    };
    std::map<std::string, SoundSettings> sounds;
    // The getters then the setters of TextFormat's fields, made once.
    std::vector<Object*> textFormatAccessors;
    // SharedObject.getLocal's objects by name, for the run.
    Object* sharedObjectProto = nullptr;
    std::map<std::string, Object*> sharedObjects;
    int nextTimerId = 1;
    void runTimers(double now);

    struct Callback {
        Value fn;
        Value self;
    };
    std::map<std::string, Callback> externalCallbacks;
    // Runs an invoke request against the callbacks; false if there is no such callback.
    bool callExternal(const std::string& request, std::string& reply);

    // Objects of built-in classes that are more than property tables (XML nodes): `new` on a
    // class whose prototype chain reaches `proto` makes its object with `make`.
    using Allocator = Object* (*)(Vm& vm, Object* proto);
    std::vector<std::pair<Object*, Allocator>> allocators;
    Object* allocate(Object* proto);

    // Natives by number (ASnative): category << 16 | index.
    std::map<uint32_t, NativeFn> numberedNatives;
    // Categories whose dispatcher answers every index (Math's: an unknown one still converts its
    // arguments and gives NaN).
    std::map<uint16_t, NativeFn> numberedDefaults;
    void numbered(uint16_t category, std::initializer_list<NativeFn> fns);  // indexes from 0
    Function* nativeByNumber(double category, double index);

    void trace(Heap& heap);
    void install();

    // Helpers for natives.
    void makeBroadcaster(Object* o);  // AsBroadcaster.initialize
    Function* ctor(const Str& name, NativeFn fn, Object* proto, bool nativeConstructs);
    std::string registryKey(const Str& name) const;

  private:
    void installObject();
    void installFunction();
    void installArray();
    void installString();
    void installNumberBoolean();
    void installMath();
    void installDate();
    void installGlobals();
    void installError();
    void installMovieClip();
    void installText();
    void installInput();
    void installExternal();
    void installXml();
    void installGeom();
    void installSystem();
    void installSound();
    void installHost();
    void installNative();
    // load, sendAndLoad, getBytesLoaded, getBytesTotal of LoadVars and XML (builtins_load.cpp).
    void installLoading(Object* proto);
};

// Shared by the files of the built-ins.
Object* thisObject(Vm& vm, const Value& self);
Value nothing(Vm&, const Value&, const Args&);  // a member that does nothing: undefined
std::string escapeXml(std::string_view s);      // & < > " ' as entities
std::string escapeText(std::string_view s);     // escape(): %XX for all but letters and digits
std::string unescapeText(std::string_view s);   // unescape()
// "a=1&b=2" (URL-encoded) as properties of `o` holding texts.
void decodeVariables(Vm& vm, Object* o, const std::string& s);
// A loaded file's bytes as a text: by its byte order mark, else UTF-8 or the code page.
std::string loadedText(Vm& vm, const std::string& bytes);
// loadVariables: the file's variables onto the target clip, then its data event.
void loadVariables(Vm& vm, Clip* target, const Str& url);
// The end of a LoadVars or XML load: loaded set when it succeeded, then onLoad(ok).
Value dataArrived(Vm& vm, Object* o, bool ok);
std::string encodeExternal(Vm& vm, const Value& v, int depth = 0);  // ExternalInterface XML
Value decodeExternal(Vm& vm, const std::string& xml);               // XML to a value

}  // namespace avm1
