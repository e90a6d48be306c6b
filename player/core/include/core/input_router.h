// Input of a player: the mouse, the keys, the keyboard focus and dragging. Events are routed to
// the display objects they reach (buttons and clips acting as buttons under the mouse, the
// focused text field or button, every clip's mouse and key events) through the player's action
// queue, and to the script machine's Mouse and Key listeners. It belongs to its Player, whose
// entry points (Player::mouseMove ...) call it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

namespace core {

class Player;
class DisplayObject;
class TextFieldObject;

class InputRouter {
  public:
    explicit InputRouter(Player& player) : player_(player) {}
    InputRouter(const InputRouter&) = delete;
    InputRouter& operator=(const InputRouter&) = delete;

    // Mouse in viewport pixels, keys as Windows virtual keys (the player's key codes). Each runs
    // the script handlers it triggers before it returns.
    void mouseMove(int x, int y);
    void mouseButton(bool down);
    void keyDown(int vk);
    void keyUp(int vk);
    void character(uint32_t codePoint);
    // The movie went: nothing is hovered, pressed, focused or dragged.
    void reset();

    // Input as scripts see it.
    double mouseStageX() const { return mouseX_; }  // stage pixels
    double mouseStageY() const { return mouseY_; }
    bool isKeyDown(int code) const { return keysDown_.count(code) != 0; }
    bool isKeyToggled(int code) const { return keysToggled_.count(code) != 0; }
    int lastKeyCode() const { return lastKey_; }
    int lastKeyAscii() const { return lastAscii_; }
    // startDrag / stopDrag: the clip follows the mouse (by its centre with lockCenter).
    void startDrag(DisplayObject& clip, bool lockCenter, const double* constraint /* l t r b */);
    void stopDrag() { drag_.clip.reset(); }
    DisplayObject* draggedClip() const { return drag_.clip.lock().get(); }
    // The topmost clip under the mouse other than `dragged` and its children (_droptarget).
    DisplayObject* dropTarget(const DisplayObject* dragged) const;
    // Keyboard focus: a button, clip or text field; null for none. Graphics cannot take it.
    DisplayObject* focus() const;
    bool setFocus(DisplayObject* object);

  private:
    DisplayObject* buttonUnderMouse() const;
    // A mouse transition of a button or a clip acting as one: the button's look and condition
    // actions, the clip's on(...) handlers, and the script method.
    void buttonEvent(DisplayObject& target, uint16_t condition, uint32_t clipFlag, const char* method,
                     int look);
    void sendMouseEvent(uint32_t flag, const char* method);
    bool tracksAsMenu(DisplayObject& target) const;
    void sendKeyEvent(uint32_t flag, const char* method, int keyPressCode);
    void followDrag();
    void changeFocus(DisplayObject* now);
    // Tab: the next (Shift: previous) of the buttons and input fields, in reading order.
    void tabFocus(bool backwards);
    void focusTextFieldUnderMouse();
    TextFieldObject* focusedTextField() const;

    Player& player_;
    double mouseX_ = 0, mouseY_ = 0;
    bool mouseDown_ = false;
    // The object under the mouse, or pressed. When the timeline replaces it with a new instance
    // of the same character at the same depth (a goto that re-places it), the new one takes over.
    struct Tracked {
        std::weak_ptr<DisplayObject> object;
        std::weak_ptr<DisplayObject> parent;
        int depth = 0;
        uint16_t characterId = 0;
        void set(DisplayObject* o);
        std::shared_ptr<DisplayObject> lock() const;
        void reset() { set(nullptr); }
    };
    Tracked hovered_, pressed_;
    std::set<int> keysDown_;
    int lastKey_ = 0, lastAscii_ = 0;
    std::set<int> keysToggled_;
    struct Drag {
        std::weak_ptr<DisplayObject> clip;
        double offsetX = 0, offsetY = 0;  // clip position minus mouse, parent pixels
        bool constrained = false;
        double left = 0, top = 0, right = 0, bottom = 0;
    } drag_;
    std::weak_ptr<DisplayObject> focus_;  // a text field takes typing, a button hears keys
};

}  // namespace core
