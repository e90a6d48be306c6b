// Text fields on the display list (DefineEditText, createTextField): a text::TextField model
// drawn by the text room. Scripts read and write the TextField properties through
// getNative/setNative (text/properties.h); _width and _height resize the box, as the desktop
// player does, instead of scaling it. Static text (DefineText) is a Graphic.
//
// A field with a variable shows that variable: syncVariable() (once per tick, after the
// actions) copies the variable into the field, or the field's text into a variable that does
// not exist yet; typing copies the text back at once.
#pragma once

#include <memory>
#include <string>

#include "core/display.h"
#include "swf/text.h"
#include "text/text_field.h"

namespace core {

class TextFieldObject : public DisplayObject {
  public:
    // A field of the movie's dictionary; its embedded fonts are looked up in `movie`.
    TextFieldObject(Player& player, const std::shared_ptr<const swf::EditText>& definition);
    // createTextField: an empty dynamic field; `box` in the parent's pixels gives the object's
    // position and the field's size.
    TextFieldObject(Player& player, const avm1::Rect& box);

    text::TextField& field() { return field_; }
    const text::TextField& field() const { return field_; }

    void syncVariable();
    // Keyboard input for the focused field; false when the field is not editable.
    bool typeText(const std::string& utf8);
    bool pressKey(text::TextField::Key key);
    void setFocused(bool focused);

    avm1::ClipKind kind() const override { return avm1::ClipKind::TextField; }
    bool getNative(const avm1::Str& name, avm1::Value& out) const override;
    bool setNative(const avm1::Str& name, const avm1::Value& value) override;
    double getProp(avm1::DisplayProp p) const override;
    void setProp(avm1::DisplayProp p, double v) override;
    avm1::TextFormatFields textFormat(size_t begin, size_t end) const override;
    avm1::TextFormatFields newTextFormat() const override;
    void setTextFormat(size_t begin, size_t end, const avm1::TextFormatFields& format) override;
    void setNewTextFormat(const avm1::TextFormatFields& format) override;
    void replaceText(size_t begin, size_t end, const avm1::Str& text) override;
    void replaceSel(const avm1::Str& text) override;

    std::optional<swf::Rect> localBounds() const override;
    bool hitTestLocal(double x, double y) const override;
    void draw(render::Canvas& canvas, const swf::Matrix& toDevice,
              const swf::ColorTransform& cx) const override;

  private:
    // The variable's owner and name, resolved from the parent clip.
    bool resolveVariable(avm1::Object*& owner, avm1::Str& name);
    void textEdited();
    void noteChange(uint64_t revisionBefore);

    std::shared_ptr<const swf::EditText> definition_;  // null for createTextField
    text::TextField field_;
    bool focused_ = false;
};

// Every bound text field under `root` takes its variable's value (Player::tick calls it).
void syncTextFieldVariables(MovieClip& root);

}  // namespace core
