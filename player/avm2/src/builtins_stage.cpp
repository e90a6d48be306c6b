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

const NativeClass kEventDispatcher = {
    "flash.events", "EventDispatcher", "Object", kSealed,
    nullptr,        nullptr,           nullptr,  NATIVE_MEMBERS(kDispatcherMembers)};
const NativeClass kDisplayObject = {"flash.display", "DisplayObject", "flash.events:EventDispatcher",
                                    kSealed,         nullptr,         nullptr,
                                    nullptr,         nullptr,         0};
const NativeClass kInteractiveObject = {"flash.display",
                                        "InteractiveObject",
                                        "flash.display:DisplayObject",
                                        kSealed,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        0};
const NativeClass kContainer = {"flash.display",
                                "DisplayObjectContainer",
                                "flash.display:InteractiveObject",
                                kSealed,
                                nullptr,
                                nullptr,
                                nullptr,
                                nullptr,
                                0};
const NativeClass kSprite = {"flash.display", "Sprite", "flash.display:DisplayObjectContainer",
                             kSealed,         nullptr,  nullptr,
                             nullptr,         nullptr,  0};
const NativeClass kMovieClip = {
    "flash.display", "MovieClip", "flash.display:Sprite", kDynamic, nullptr, nullptr, nullptr, nullptr, 0};

const NativeClass* const kList[] = {&kEventDispatcher, &kDisplayObject, &kInteractiveObject,
                                    &kContainer,       &kSprite,        &kMovieClip};

}  // namespace

const NativeClassList kStageClasses = {kList, sizeof(kList) / sizeof(kList[0])};

}  // namespace avm2
