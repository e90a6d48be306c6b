// Stand-ins for the display classes a document class extends (EventDispatcher, DisplayObject,
// Sprite, MovieClip): enough to construct and subclass them; the display list is not behind them.
#include "builtins.h"

namespace avm2 {

namespace {

Value nothing(Vm&, Value, const Value*, int) { return Value(); }
Value no(Vm&, Value, const Value*, int) { return Value(false); }

const NativeMember kDispatcherMembers[] = {
    {Member::Method, "addEventListener", nothing, 2}, {Member::Method, "removeEventListener", nothing, 2},
    {Member::Method, "dispatchEvent", no, 1},         {Member::Method, "hasEventListener", no, 1},
    {Member::Method, "willTrigger", no, 1},
};

// One stage for the movie, made on first use: a plain dynamic object of class Stage with the
// stage size the harness plays at, until the display list stands behind it.
Value stage(Vm& vm, Value, const Value*, int) {
    ClassObject* c = vm.findClass("flash.display:Stage");
    String* key = vm.intern(u"stage");
    if (Value* v = c->dyn.find(key->text())) return *v;
    Object* s = vm.heap().make<Object>(c, c->prototype, nullptr);
    s->dyn.set(vm.intern(u"stageWidth"), Value(550));
    s->dyn.set(vm.intern(u"stageHeight"), Value(400));
    s->dyn.set(vm.intern(u"align"), Value(vm.intern(u"")));
    s->dyn.set(vm.intern(u"scaleMode"), Value(vm.intern(u"showAll")));
    c->dyn.set(key, Value(s), false);
    return Value(s);
}

const NativeMember kDisplayMembers[] = {
    {Member::Getter, "stage", stage},
};

// Event types as the constants of Event name them.
void eventSetup(Vm& vm, ClassObject* c) {
    static const char* const kTypes[][2] = {{"ADDED_TO_STAGE", "addedToStage"},
                                            {"ENTER_FRAME", "enterFrame"},
                                            {"COMPLETE", "complete"},
                                            {"ADDED", "added"},
                                            {"REMOVED", "removed"}};
    for (const auto& t : kTypes) c->dyn.set(vm.intern(fromUtf8(t[0])), Value(vm.str(t[1])), false);
}

// name, base, flags, members
#define STAND_IN(var, pkg, name, base, flags, ...) \
    const NativeClass var = {pkg, name, base, flags, nullptr, nullptr, nullptr, __VA_ARGS__};

STAND_IN(kEventDispatcher, "flash.events", "EventDispatcher", "Object", kSealed,
         NATIVE_MEMBERS(kDispatcherMembers))
STAND_IN(kEvent, "flash.events", "Event", "Object", kSealed, nullptr, 0, eventSetup)
STAND_IN(kDisplayObject, "flash.display", "DisplayObject", "flash.events:EventDispatcher", kSealed,
         NATIVE_MEMBERS(kDisplayMembers))
STAND_IN(kInteractiveObject, "flash.display", "InteractiveObject", "flash.display:DisplayObject", kSealed,
         nullptr, 0)
STAND_IN(kContainer, "flash.display", "DisplayObjectContainer", "flash.display:InteractiveObject", kSealed,
         nullptr, 0)
STAND_IN(kSprite, "flash.display", "Sprite", "flash.display:DisplayObjectContainer", kSealed, nullptr, 0)
STAND_IN(kStage, "flash.display", "Stage", "flash.display:DisplayObjectContainer", kDynamic, nullptr, 0)
STAND_IN(kMovieClip, "flash.display", "MovieClip", "flash.display:Sprite", kDynamic, nullptr, 0)

const NativeClass* const kList[] = {&kEventDispatcher, &kEvent,  &kDisplayObject, &kInteractiveObject,
                                    &kContainer,       &kSprite, &kStage,         &kMovieClip};

}  // namespace

const NativeClassList kStageClasses = {kList, sizeof(kList) / sizeof(kList[0])};

}  // namespace avm2
