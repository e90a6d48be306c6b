// Text field display objects over the text room's model.
#include "core/text_object.h"

#include <cmath>

#include "core/player.h"
#include "render/canvas.h"
#include "script_engine.h"
#include "text/draw.h"
#include "text/face.h"
#include "text/properties.h"

namespace core {

namespace {

// The text model's null and its lack of a value stay apart here: Null becomes script null, while a
// variant holding none of the four tested types falls through to a default Value.
avm1::Value toValue(const text::PropertyValue& v) {
    if (std::holds_alternative<text::Null>(v)) return avm1::Value::null();
    if (const bool* b = std::get_if<bool>(&v)) return avm1::Value(*b);
    if (const double* d = std::get_if<double>(&v)) return avm1::Value(*d);
    if (const std::string* s = std::get_if<std::string>(&v)) return avm1::Value(*s);
    return avm1::Value();
}

// An unset optional is left out of the list instead of being sent as null, so the receiver can
// tell "not given" from a real value such as 0 or false. patchOf() is the way back and uses the
// same names.
avm1::TextFormatFields fieldsOf(const text::FormatPatch& p) {
    avm1::TextFormatFields out;
    auto put = [&](const char* name, const auto& field) {
        if (field) out.emplace_back(avm1::Str(name), avm1::Value(*field));
    };
    put("font", p.font);
    put("size", p.size);
    // Colour and alignment bypass put() because they need converting first: the colour to a
    // double, the alignment to its name.
    if (p.color) out.emplace_back(avm1::Str("color"), avm1::Value(static_cast<double>(*p.color)));
    put("bold", p.bold);
    put("italic", p.italic);
    put("underline", p.underline);
    put("url", p.url);
    put("target", p.target);
    if (p.align) out.emplace_back(avm1::Str("align"), avm1::Value(text::alignName(*p.align)));
    put("leftMargin", p.leftMargin);
    put("rightMargin", p.rightMargin);
    put("indent", p.indent);
    put("blockIndent", p.blockIndent);
    put("leading", p.leading);
    put("letterSpacing", p.letterSpacing);
    put("kerning", p.kerning);
    put("bullet", p.bullet);
    return out;
}

// Turns script values into a patch that touches just the fields it was given; names it does not
// know are skipped. A colour is cut to 24 bits, so 0x1FF0000 becomes 0xFF0000.
text::FormatPatch patchOf(avm1::Vm& vm, const avm1::TextFormatFields& fields) {
    text::FormatPatch p;
    for (const auto& [name, v] : fields) {
        // Null and undefined leave the optional unset. Converting them would instead write values
        // such as NaN or false over formatting the caller did not mention.
        if (v.isNullish()) continue;
        std::string_view n = name.view();
        if (n == "font")
            p.font = vm.toString(v).str();
        else if (n == "size")
            p.size = vm.toNumber(v);
        else if (n == "color")
            p.color = avm1::toUint32(vm.toNumber(v)) & 0xFFFFFF;
        else if (n == "bold")
            p.bold = vm.toBoolean(v);
        else if (n == "italic")
            p.italic = vm.toBoolean(v);
        else if (n == "underline")
            p.underline = vm.toBoolean(v);
        else if (n == "url")
            p.url = vm.toString(v).str();
        else if (n == "target")
            p.target = vm.toString(v).str();
        else if (n == "align")
            p.align = text::alignFromName(vm.toString(v).str());
        else if (n == "leftMargin")
            p.leftMargin = vm.toNumber(v);
        else if (n == "rightMargin")
            p.rightMargin = vm.toNumber(v);
        else if (n == "indent")
            p.indent = vm.toNumber(v);
        else if (n == "blockIndent")
            p.blockIndent = vm.toNumber(v);
        else if (n == "leading")
            p.leading = vm.toNumber(v);
        else if (n == "letterSpacing")
            p.letterSpacing = vm.toNumber(v);
        else if (n == "kerning")
            p.kerning = vm.toBoolean(v);
        else if (n == "bullet")
            p.bullet = vm.toBoolean(v);
    }
    return p;
}

}  // namespace

// The definition must not be null, since its id is read for the base class. The trace callback
// holds the player by reference, so the player has to outlive the field.
TextFieldObject::TextFieldObject(Player& player, const std::shared_ptr<const swf::EditText>& definition)
    : DisplayObject(Type::TextField, player, definition->id),
      definition_(definition),
      field_(*definition, text::movieFontLookup(player.movieShared()),
             [&player](const std::string& line) { player.trace(line); }) {}

// A field made without a definition gets character id 0. The box is in pixels and the matrix in
// twips: an xMin of 20 becomes a translation of 400.
TextFieldObject::TextFieldObject(Player& player, const avm1::Rect& box)
    : DisplayObject(Type::TextField, player, 0),
      field_(0, 0, box.xMax - box.xMin, box.yMax - box.yMin, text::movieFontLookup(player.movieShared()),
             [&player](const std::string& line) { player.trace(line); }) {
    // The position is the object's (_x, _y); the box starts at its origin.
    setMatrix(swf::Matrix::translate(box.xMin * swf::kTwipsPerPixel, box.yMin * swf::kTwipsPerPixel));
}

// Callers read the revision before they edit and pass it in afterwards. An edit that leaves the
// revision as it was does not mark the picture as changed.
void TextFieldObject::noteChange(uint64_t revisionBefore) {
    if (field_.revision() != revisionBefore) changed();
}

// False means the name is not a text property, and out is then left untouched.
bool TextFieldObject::getNative(const avm1::Str& name, avm1::Value& out) const {
    text::PropertyValue v;
    if (!text::getProperty(field_, name.view(), v)) return false;
    out = toValue(v);
    return true;
}

// The property's declared type picks the conversion, so setProperty() receives a value of the kind
// it expects. False means the name is unknown or there is no script engine to convert with.
bool TextFieldObject::setNative(const avm1::Str& name, const avm1::Value& value) {
    std::optional<text::PropertyType> type = text::propertyType(name.view());
    if (!type) return false;
    ScriptEngine* scripts = player().scripts();
    if (!scripts) return false;
    avm1::Vm& vm = scripts->vm();
    text::PropertyValue v;
    switch (*type) {
    case text::PropertyType::Bool: v = vm.toBoolean(value); break;
    case text::PropertyType::Number: v = vm.toNumber(value); break;
    case text::PropertyType::String: v = vm.toString(value).str(); break;
    // Null and undefined both arrive as Null here, where the plain Number case would convert them
    // to a number.
    case text::PropertyType::NumberOrNull:
        if (value.isNullish())
            v = text::Null{};
        else
            v = vm.toNumber(value);
        break;
    // A real boolean keeps its type and everything else becomes a string, so the number 1 arrives
    // as "1", not as true.
    case text::PropertyType::BoolOrString:
        if (value.isBool())
            v = value.asBool();
        else
            v = vm.toString(value).str();
        break;
    // A write to a read-only property counts as handled, though nothing changes.
    case text::PropertyType::ReadOnly: return true;
    }
    uint64_t before = field_.revision();
    text::setProperty(field_, name.view(), v);
    noteChange(before);
    std::string_view n = name.view();
    // The two syncs run in opposite directions: new text is pushed out to the bound variable,
    // while a new binding first pulls in the value its variable already has.
    if (n == "text" || n == "htmlText") textEdited();
    if (n == "variable") syncVariable();
    return true;
}

avm1::TextFormatFields TextFieldObject::textFormat(size_t begin, size_t end) const {
    return fieldsOf(field_.textFormat(begin, end));
}

// The format for new text is wrapped in a patch so that it takes the same route through fieldsOf()
// as a range's format.
avm1::TextFormatFields TextFieldObject::newTextFormat() const {
    return fieldsOf(text::FormatPatch::from(field_.newTextFormat()));
}

void TextFieldObject::setTextFormat(size_t begin, size_t end, const avm1::TextFormatFields& format) {
    if (ScriptEngine* scripts = player().scripts()) {
        uint64_t before = field_.revision();
        field_.setTextFormat(begin, end, patchOf(scripts->vm(), format));
        noteChange(before);
    }
}

// No change is noted here, unlike in setTextFormat(): this format is for text still to come, not
// for text on show.
void TextFieldObject::setNewTextFormat(const avm1::TextFormatFields& format) {
    if (ScriptEngine* scripts = player().scripts()) field_.setNewTextFormat(patchOf(scripts->vm(), format));
}

void TextFieldObject::replaceText(size_t begin, size_t end, const avm1::Str& text) {
    uint64_t before = field_.revision();
    field_.replaceText(begin, end, text.str());
    noteChange(before);
    textEdited();
}

void TextFieldObject::replaceSel(const avm1::Str& text) {
    replaceText(field_.selectionBegin(), field_.selectionEnd(), text);  // the caret follows the text
}

// The box size is multiplied by the length of the matrix axis, so turning the field does not alter
// it: a width of 100 under a = 0, b = 2 reads as 200.
double TextFieldObject::getProp(avm1::DisplayProp p) const {
    const swf::Matrix& m = matrix();
    if (p == avm1::DisplayProp::Width) return field_.width() * std::hypot(m.a, m.b);
    if (p == avm1::DisplayProp::Height) return field_.height() * std::hypot(m.c, m.d);
    return DisplayObject::getProp(p);
}

// Resizes the text box and leaves the matrix alone: at a horizontal scale of 2, setting a width of
// 100 makes the box 50 wide. Non-finite sizes and a zero scale on either axis go to the base
// class, which also avoids dividing by zero.
void TextFieldObject::setProp(avm1::DisplayProp p, double v) {
    const swf::Matrix& m = matrix();
    double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    if ((p == avm1::DisplayProp::Width || p == avm1::DisplayProp::Height) && std::isfinite(v) && sx > 0 &&
        sy > 0) {
        uint64_t before = field_.revision();
        if (p == avm1::DisplayProp::Width)
            field_.setWidth(v / sx);
        else
            field_.setHeight(v / sy);
        noteChange(before);
        return;
    }
    DisplayObject::setProp(p, v);
}

// Each edge is rounded to the nearest twip on its own, the far ones after adding position and
// size. The result is present in every case, which hitTestLocal() relies on when it dereferences
// it.
std::optional<swf::Rect> TextFieldObject::localBounds() const {
    auto tw = [](double px) { return static_cast<int32_t>(std::lround(px * swf::kTwipsPerPixel)); };
    return swf::Rect{tw(field_.x()), tw(field_.x() + field_.width()), tw(field_.y()),
                     tw(field_.y() + field_.height())};
}

// Left and top edges count as inside, right and bottom edges do not, so two fields that share an
// edge are not both hit there.
bool TextFieldObject::hitTestLocal(double x, double y) const {
    swf::Rect r = *localBounds();
    return x >= r.xMin && x < r.xMax && y >= r.yMin && y < r.yMax;
}

void TextFieldObject::draw(render::Canvas& canvas, const swf::Matrix& toDevice,
                           const swf::ColorTransform& cx) const {
    text::drawTextField(canvas, field_, toDevice, cx, focused_ && field_.editable());
}

// Splits the bound path into an owner object and a member name: "_root.c" gives the object for
// "_root" and "c". Without a separator the owner is the parent clip. Both outputs may be half
// filled on failure, so use them only after true.
bool TextFieldObject::resolveVariable(avm1::Object*& owner, avm1::Str& name) {
    const std::string& path = field_.variable();
    ScriptEngine* scripts = player().scripts();
    if (path.empty() || !scripts || !parentClip()) return false;
    avm1::Vm& vm = scripts->vm();
    // "a.b.c", "/a/b:c" and "_root.c": the target is everything before the last '.' or ':'.
    size_t cut = path.find_last_of(".:");
    avm1::Clip* target = parentClip();
    if (cut != std::string::npos) target = vm.resolveTarget(parentClip(), avm1::Str(path.substr(0, cut)));
    if (!target) return false;
    owner = vm.objectFor(target);
    name = avm1::Str(cut == std::string::npos ? path : path.substr(cut + 1));
    // A path that ends in a separator, such as "a.", leaves an empty name and is refused.
    return owner != nullptr && !name.empty();
}

// Pulls the variable into the field. A defined variable wins over the field's text; an undefined
// one is given that text, unless the field is empty.
void TextFieldObject::syncVariable() {
    avm1::Object* owner = nullptr;
    avm1::Str name;
    if (!resolveVariable(owner, name)) return;
    avm1::Vm& vm = player().scripts()->vm();
    avm1::Value v = vm.get(owner, name);
    if (v.isUndefined()) {
        // The field's text starts the variable off.
        if (field_.length() > 0)
            vm.set(owner, name, avm1::Value(field_.html() ? field_.htmlText() : field_.text()));
        return;
    }
    std::string shown = vm.toString(v).str();
    uint64_t before = field_.revision();
    // The comparison uses the same form that gets written, markup or plain text. An equal value is
    // skipped, so syncing an unchanged variable again leaves the field alone.
    if (field_.html()) {
        if (field_.htmlText() != shown) field_.setHtmlText(shown);
    } else if (field_.text() != shown) {
        field_.setText(shown);
    }
    noteChange(before);
}

// Pushes the field's content to the variable, whatever it held. The engine needs no null check
// here because resolveVariable() succeeds only when there is one.
void TextFieldObject::textEdited() {
    avm1::Object* owner = nullptr;
    avm1::Str name;
    if (!resolveVariable(owner, name)) return;
    player().scripts()->vm().set(owner, name, avm1::Value(field_.html() ? field_.htmlText() : field_.text()));
}

bool TextFieldObject::typeText(const std::string& utf8) {
    if (!field_.editable()) return false;
    uint64_t before = field_.revision();
    bool edited = field_.insertText(utf8);
    // The revision and the edited result are judged separately: the picture can be marked as
    // changed without the variable being written.
    noteChange(before);
    if (edited) textEdited();
    return edited;
}

bool TextFieldObject::pressKey(text::TextField::Key key) {
    if (!field_.editable()) return false;
    uint64_t before = field_.revision();
    bool edited = field_.key(key);
    noteChange(before);
    if (edited) textEdited();
    return edited;
}

// The redraw condition matches draw(), which passes focus on only for an editable field.
void TextFieldObject::setFocused(bool focused) {
    if (focused_ == focused) return;
    focused_ = focused;
    if (field_.editable()) changed();
}

// The objects are gathered first and held by shared pointers, so each one lives until the loop
// ends. The type check is what makes the static cast valid.
void syncTextFieldVariables(MovieClip& root) {
    std::vector<std::shared_ptr<DisplayObject>> all;
    root.collect(all);
    for (const auto& o : all)
        if (o->type() == DisplayObject::Type::TextField && !o->removed())
            static_cast<TextFieldObject&>(*o).syncVariable();
}

}  // namespace core
