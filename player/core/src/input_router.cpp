#include "core/input_router.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/button.h"
#include "core/player.h"
#include "core/text_object.h"
#include "text/utf8.h"

namespace core {

void InputRouter::reset() {
    hovered_.reset();
    pressed_.reset();
    focus_.reset();
    drag_ = Drag{};
}

void InputRouter::Tracked::set(DisplayObject* o) {
    object = o ? o->weak_from_this() : std::weak_ptr<DisplayObject>();
    DisplayObject* p = o ? o->parentObject() : nullptr;
    parent = p ? p->weak_from_this() : std::weak_ptr<DisplayObject>();
    depth = o ? o->timelineDepth() : 0;
    characterId = o ? o->characterId() : 0;
}

std::shared_ptr<DisplayObject> InputRouter::Tracked::lock() const {
    std::shared_ptr<DisplayObject> o = object.lock();
    if (o && !o->removed()) return o;
    std::shared_ptr<DisplayObject> p = parent.lock();
    if (!p || p->removed() || p->type() != DisplayObject::Type::MovieClip || !characterId) return o;
    DisplayObject* again = static_cast<MovieClip&>(*p).childAt(depth);
    if (again && again->characterId() == characterId) return again->shared_from_this();
    return o;
}

DisplayObject* InputRouter::buttonUnderMouse() const {
    if (!player_.root() || !player_.machine()) return nullptr;
    std::vector<std::shared_ptr<DisplayObject>> all;
    player_.root()->collect(all);
    const double tx = mouseX_ * swf::kTwipsPerPixel, ty = mouseY_ * swf::kTwipsPerPixel;
    static const char* const handlers[] = {"onPress",   "onRelease",  "onReleaseOutside", "onRollOver",
                                           "onRollOut", "onDragOver", "onDragOut"};
    const uint32_t buttonEvents = kEventPress | kEventRelease | kEventReleaseOutside | kEventRollOver |
                                  kEventRollOut | kEventDragOver | kEventDragOut;
    // The topmost object that acts as a button: later in the list is drawn later.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        DisplayObject& o = **it;
        bool button = false;
        if (o.type() == DisplayObject::Type::Button) {
            button = player_.machine()->enabled(o);
        } else if (o.type() == DisplayObject::Type::MovieClip && &o != player_.root() &&
                   player_.machine()->enabled(o)) {
            // (a level's root never acts as a button, whatever handlers it has)
            button = o.handlesClipEvent(buttonEvents);
            for (const char* h : handlers) button = button || player_.machine()->hasMethod(o, h);
        }
        if (!button) continue;
        swf::Matrix inverse;
        if (!o.worldMatrix().invert(inverse)) continue;
        double lx = inverse.a * tx + inverse.c * ty + inverse.tx;
        double ly = inverse.b * tx + inverse.d * ty + inverse.ty;
        bool shown = true;
        for (const DisplayObject* p = &o; p && shown; p = p->parentObject()) shown = p->visible();
        if (shown && o.hitTestLocal(lx, ly)) return &o;
    }
    return nullptr;
}

void InputRouter::buttonEvent(DisplayObject& target, uint16_t condition, uint32_t clipFlag,
                              const char* method, int look) {
    if (target.type() == DisplayObject::Type::Button) {
        auto& button = static_cast<Button&>(target);
        if (look >= 0) button.setState(static_cast<Button::State>(look));
        if (MovieClip* timeline = button.parentClip())
            for (const swf::ButtonAction& a : button.definition().actions)
                if (a.conditions & condition) player_.actions().queueCode(*timeline, button.code(a));
        player_.actions().queueEvent(button, 0, method);
    } else {
        player_.actions().queueEvent(target, clipFlag, method);
    }
}

bool InputRouter::tracksAsMenu(DisplayObject& target) const {
    if (target.type() == DisplayObject::Type::Button) return static_cast<Button&>(target).trackAsMenu();
    return target.type() == DisplayObject::Type::MovieClip && static_cast<MovieClip&>(target).trackAsMenu();
}

void InputRouter::sendMouseEvent(uint32_t flag, const char* method) {
    if (!player_.root() || !player_.machine()) return;
    std::vector<std::shared_ptr<DisplayObject>> all;
    player_.root()->collect(all);
    for (const auto& o : all)
        if (o->type() == DisplayObject::Type::MovieClip) player_.actions().queueEvent(*o, flag, method);
    player_.actions().run();
    player_.machine()->broadcast("Mouse", method);
}

namespace {
constexpr int kUp = static_cast<int>(Button::State::Up), kOver = static_cast<int>(Button::State::Over),
              kDown = static_cast<int>(Button::State::Down);
}  // namespace

void InputRouter::mouseMove(int x, int y) {
    swf::Matrix inverse;
    if (!player_.stage().toViewport().invert(inverse)) return;
    double sx = inverse.a * x + inverse.c * y + inverse.tx, sy = inverse.b * x + inverse.d * y + inverse.ty;
    mouseX_ = sx / swf::kTwipsPerPixel;
    mouseY_ = sy / swf::kTwipsPerPixel;
    if (!player_.root() || !player_.machine()) return;
    followDrag();
    sendMouseEvent(kEventMouseMove, "onMouseMove");
    std::shared_ptr<DisplayObject> before = hovered_.lock();
    DisplayObject* now = buttonUnderMouse();
    if (now == before.get()) return;
    std::shared_ptr<DisplayObject> pressed = pressed_.lock();
    if (before && !before->removed()) {
        if (pressed == before)
            buttonEvent(*before, swf::ButtonAction::OverDownToOutDown, kEventDragOut, "onDragOut", kOver);
        else if (!pressed)
            buttonEvent(*before, swf::ButtonAction::OverUpToIdle, kEventRollOut, "onRollOut", kUp);
    }
    if (now) {
        if (pressed.get() == now) {
            buttonEvent(*now, swf::ButtonAction::OutDownToOverDown, kEventDragOver, "onDragOver", kDown);
        } else if (!mouseDown_) {
            buttonEvent(*now, swf::ButtonAction::IdleToOverUp, kEventRollOver, "onRollOver", kOver);
        } else if (tracksAsMenu(*now)) {
            // A menu item takes over a press that began elsewhere.
            buttonEvent(*now, swf::ButtonAction::IdleToOverDown, kEventDragOver, "onDragOver", kDown);
            pressed_.set(now);
        }
    }
    hovered_.set(now);
    player_.actions().run();
}

void InputRouter::mouseButton(bool down) {
    if (down == mouseDown_) return;
    mouseDown_ = down;
    // The left button is key code 1 to Key.isDown and Key.isToggled.
    if (down) {
        keysDown_.insert(1);
        if (!keysToggled_.erase(1)) keysToggled_.insert(1);
    } else {
        keysDown_.erase(1);
    }
    if (!player_.root() || !player_.machine()) return;
    sendMouseEvent(down ? kEventMouseDown : kEventMouseUp, down ? "onMouseDown" : "onMouseUp");
    if (down) {
        focusTextFieldUnderMouse();
        DisplayObject* target = buttonUnderMouse();
        hovered_.set(target);
        pressed_ = hovered_;
        if (target) buttonEvent(*target, swf::ButtonAction::OverUpToOverDown, kEventPress, "onPress", kDown);
    } else if (std::shared_ptr<DisplayObject> pressed = pressed_.lock()) {
        pressed_.reset();
        if (!pressed->removed()) {
            DisplayObject* over = buttonUnderMouse();
            if (over == pressed.get()) {
                buttonEvent(*pressed, swf::ButtonAction::OverDownToOverUp, kEventRelease, "onRelease", kOver);
            } else {
                buttonEvent(*pressed, swf::ButtonAction::OutDownToIdle, kEventReleaseOutside,
                            "onReleaseOutside", kUp);
                if (over)
                    buttonEvent(*over, swf::ButtonAction::IdleToOverUp, kEventRollOver, "onRollOver", kOver);
                hovered_.set(over);
            }
        }
    }
    player_.actions().run();
}

namespace {

// The character a key gives without modifiers other than shift (what Key.getAscii reports).
int asciiOf(int vk, bool shift) {
    if (vk >= 'A' && vk <= 'Z') return shift ? vk : vk + 32;
    if (vk >= '0' && vk <= '9') {
        static const char shifted[] = ")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : vk;
    }
    if (vk >= 0x60 && vk <= 0x69) return '0' + (vk - 0x60);
    switch (vk) {
    case 0x20: return ' ';
    case 0x0D: return 13;
    case 0x08: return 8;
    case 0x09: return 9;
    case 0x1B: return 27;
    case 0x2E: return 127;
    case 0xBA: return shift ? ':' : ';';
    case 0xBB: return shift ? '+' : '=';
    case 0xBC: return shift ? '<' : ',';
    case 0xBD: return shift ? '_' : '-';
    case 0xBE: return shift ? '>' : '.';
    case 0xBF: return shift ? '?' : '/';
    case 0xC0: return shift ? '~' : '`';
    case 0xDB: return shift ? '{' : '[';
    case 0xDC: return shift ? '|' : '\\';
    case 0xDD: return shift ? '}' : ']';
    case 0xDE: return shift ? '"' : '\'';
    default: return 0;
    }
}

// The code of on(keyPress "...") for a key: special keys have small numbers, others their character.
int keyPressCode(int vk, int ascii) {
    switch (vk) {
    case 0x25: return 1;   // left
    case 0x27: return 2;   // right
    case 0x24: return 3;   // home
    case 0x23: return 4;   // end
    case 0x2D: return 5;   // insert
    case 0x2E: return 6;   // delete
    case 0x08: return 8;   // backspace
    case 0x0D: return 13;  // enter
    case 0x26: return 14;  // up
    case 0x28: return 15;  // down
    case 0x21: return 16;  // page up
    case 0x22: return 17;  // page down
    case 0x09: return 18;  // tab
    case 0x1B: return 19;  // escape
    default: return ascii;
    }
}

}  // namespace

void InputRouter::sendKeyEvent(uint32_t flag, const char* method, int pressCode) {
    if (!player_.root() || !player_.machine()) return;
    std::vector<std::shared_ptr<DisplayObject>> all;
    player_.root()->collect(all);
    // The focused button hears its own key events first.
    if (DisplayObject* focused = focus(); focused && focused->type() == DisplayObject::Type::Button)
        player_.actions().queueEvent(*focused, 0, method);
    // Only the first button with an on(keyPress) for the key takes it.
    bool pressTaken = false;
    for (const auto& o : all) {
        if (o->type() == DisplayObject::Type::Button && pressCode && !pressTaken) {
            auto& button = static_cast<Button&>(*o);
            if (MovieClip* timeline = button.parentClip())
                for (const swf::ButtonAction& a : button.definition().actions)
                    if (a.keyCode == pressCode) {
                        player_.actions().queueCode(*timeline, button.code(a));
                        pressTaken = true;
                    }
        }
        if (o->type() != DisplayObject::Type::MovieClip) continue;
        player_.actions().queueEvent(*o, flag, method);
        if (pressCode && o->handlesClipEvent(kEventKeyPress))
            player_.actions().queueEvent(*o, kEventKeyPress, nullptr, pressCode);
    }
    player_.actions().run();
    player_.machine()->broadcast("Key", method);
    player_.actions().run();
}

void InputRouter::focusTextFieldUnderMouse() {
    std::shared_ptr<DisplayObject> before = focus_.lock();
    std::shared_ptr<DisplayObject> now;
    std::vector<std::shared_ptr<DisplayObject>> all;
    player_.root()->collect(all);
    const double tx = mouseX_ * swf::kTwipsPerPixel, ty = mouseY_ * swf::kTwipsPerPixel;
    for (auto it = all.rbegin(); it != all.rend() && !now; ++it) {
        if ((*it)->type() != DisplayObject::Type::TextField) continue;
        auto& field = static_cast<TextFieldObject&>(**it);
        if (!field.field().editable() && !field.field().selectable()) continue;
        swf::Matrix inverse;
        if (field.worldMatrix().invert(inverse) &&
            field.hitTestLocal(inverse.a * tx + inverse.c * ty + inverse.tx,
                               inverse.b * tx + inverse.d * ty + inverse.ty))
            now = *it;
    }
    changeFocus(now.get());
}

void InputRouter::changeFocus(DisplayObject* now) {
    std::shared_ptr<DisplayObject> before = focus_.lock();
    if (before.get() == now) return;
    if (before && before->type() == DisplayObject::Type::TextField)
        static_cast<TextFieldObject&>(*before).setFocused(false);
    if (now && now->type() == DisplayObject::Type::TextField)
        static_cast<TextFieldObject&>(*now).setFocused(true);
    focus_ = now ? now->weak_from_this() : std::weak_ptr<DisplayObject>();
}

DisplayObject* InputRouter::focus() const {
    std::shared_ptr<DisplayObject> f = focus_.lock();
    return f && !f->removed() ? f.get() : nullptr;
}

bool InputRouter::setFocus(DisplayObject* object) {
    if (object && (object->removed() || object->type() == DisplayObject::Type::Graphic)) return false;
    changeFocus(object);
    return true;
}

void InputRouter::tabFocus(bool backwards) {
    std::vector<std::shared_ptr<DisplayObject>> all;
    player_.root()->collect(all);
    struct Stop {
        int32_t top, left;  // twips
        DisplayObject* object;
    };
    std::vector<Stop> stops;
    for (const auto& o : all) {
        bool takes = false;
        if (o->type() == DisplayObject::Type::Button)
            takes = player_.machine()->enabled(*o);
        else if (o->type() == DisplayObject::Type::TextField)
            takes = static_cast<TextFieldObject&>(*o).field().editable();
        for (const DisplayObject* p = o.get(); p && takes; p = p->parentObject()) takes = p->visible();
        std::optional<swf::Rect> box = takes ? o->boundsThrough(o->worldMatrix()) : std::nullopt;
        if (box) stops.push_back({box->yMin, box->xMin, o.get()});
    }
    if (stops.empty()) return;
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    DisplayObject* current = focus();
    size_t at = stops.size();
    for (size_t i = 0; i < stops.size(); ++i)
        if (stops[i].object == current) at = i;
    size_t next;
    if (at == stops.size())
        next = backwards ? stops.size() - 1 : 0;
    else
        next = backwards ? (at + stops.size() - 1) % stops.size() : (at + 1) % stops.size();
    changeFocus(stops[next].object);
}

TextFieldObject* InputRouter::focusedTextField() const {
    DisplayObject* f = focus();
    return f && f->type() == DisplayObject::Type::TextField ? static_cast<TextFieldObject*>(f) : nullptr;
}

void InputRouter::keyDown(int vk) {
    if (TextFieldObject* field = focusedTextField()) {
        static const std::pair<int, text::TextField::Key> editing[] = {
            {0x08, text::TextField::Key::Backspace}, {0x2E, text::TextField::Key::Delete},
            {0x25, text::TextField::Key::Left},      {0x27, text::TextField::Key::Right},
            {0x24, text::TextField::Key::Home},      {0x23, text::TextField::Key::End},
            {0x0D, text::TextField::Key::Enter}};
        for (const auto& [key, edit] : editing)
            if (key == vk) field->pressKey(edit);
    }
    if (!keysToggled_.erase(vk)) keysToggled_.insert(vk);  // every press toggles
    keysDown_.insert(vk);
    lastKey_ = vk;
    lastAscii_ = asciiOf(vk, keysDown_.count(0x10) != 0);
    sendKeyEvent(kEventKeyDown, "onKeyDown", keyPressCode(vk, lastAscii_));
    if (vk == 0x09 && player_.root() && player_.machine()) tabFocus(keysDown_.count(0x10) != 0);
}

void InputRouter::keyUp(int vk) {
    keysDown_.erase(vk);
    lastKey_ = vk;
    lastAscii_ = asciiOf(vk, keysDown_.count(0x10) != 0);
    sendKeyEvent(kEventKeyUp, "onKeyUp", 0);
}

void InputRouter::character(uint32_t codePoint) {
    TextFieldObject* field = focusedTextField();
    // Control characters arrive as keys (keyDown); only printable ones are typed.
    if (!field || codePoint < 0x20 || codePoint == 0x7F || codePoint > 0x10FFFF) return;
    std::string utf8;
    text::appendUtf8(utf8, codePoint);
    field->typeText(utf8);
    player_.actions().run();
}

void InputRouter::startDrag(DisplayObject& clip, bool lockCenter, const double* constraint) {
    drag_ = Drag{};
    drag_.clip = clip.weak_from_this();
    MovieClip* parent = clip.parentClip();
    avm1::Point mouse{mouseX_, mouseY_};
    if (parent) mouse = parent->globalToLocal(mouse);
    if (!lockCenter) {
        drag_.offsetX = clip.matrix().tx / swf::kTwipsPerPixel - mouse.x;
        drag_.offsetY = clip.matrix().ty / swf::kTwipsPerPixel - mouse.y;
    }
    if (constraint) {
        drag_.constrained = true;
        drag_.left = std::min(constraint[0], constraint[2]);
        drag_.right = std::max(constraint[0], constraint[2]);
        drag_.top = std::min(constraint[1], constraint[3]);
        drag_.bottom = std::max(constraint[1], constraint[3]);
    }
    followDrag();
}

void InputRouter::followDrag() {
    std::shared_ptr<DisplayObject> clip = drag_.clip.lock();
    if (!clip || clip->removed()) return;
    avm1::Point mouse{mouseX_, mouseY_};
    if (MovieClip* parent = clip->parentClip()) mouse = parent->globalToLocal(mouse);
    double x = mouse.x + drag_.offsetX, y = mouse.y + drag_.offsetY;
    if (drag_.constrained) {
        x = std::clamp(x, drag_.left, drag_.right);
        y = std::clamp(y, drag_.top, drag_.bottom);
    }
    clip->setProp(avm1::DisplayProp::X, x);
    clip->setProp(avm1::DisplayProp::Y, y);
}

DisplayObject* InputRouter::dropTarget(const DisplayObject* dragged) const {
    if (!player_.root()) return nullptr;
    std::vector<std::shared_ptr<DisplayObject>> all;
    player_.root()->collect(all);
    const double tx = mouseX_ * swf::kTwipsPerPixel, ty = mouseY_ * swf::kTwipsPerPixel;
    // The topmost thing drawn under the mouse decides: the clip it belongs to is the target.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        DisplayObject& o = **it;
        if (o.type() != DisplayObject::Type::Graphic && o.type() != DisplayObject::Type::TextField) continue;
        bool inside = false, shown = true;
        for (const DisplayObject* p = &o; p && !inside; p = p->parentObject()) {
            inside = p == dragged;
            shown = shown && p->visible();
        }
        if (inside || !shown || o.clipDepth() > 0) continue;
        swf::Matrix inverse;
        if (!o.worldMatrix().invert(inverse)) continue;
        if (!o.hitTestLocal(inverse.a * tx + inverse.c * ty + inverse.tx,
                            inverse.b * tx + inverse.d * ty + inverse.ty))
            continue;
        MovieClip* owner = o.parentClip();
        return owner == player_.root() ? nullptr : owner;
    }
    return nullptr;
}

}  // namespace core
