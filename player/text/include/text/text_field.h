// The model of one text field (DefineEditText or createTextField): its text with formats, its
// settings, its box, scrolling and editing, and its layout, which is computed on demand and kept
// until something changes. The player core owns one per text field display object and forwards
// the TextField script properties to it; it draws with text::drawTextField (draw.h).
//
// Units are pixels of the field's own space; texts are UTF-8 at this boundary; character indices
// count code points. `revision()` changes with every change that can alter the picture, so the
// core can tell whether to redraw.
//
// The text and its layout are charged to the memory budget current when the text changes (at
// most kBytesPerChar a character, and the formats). A text that does not fit is cut to the
// characters that do, with a line to the field's warning sink; setting the same text again
// changes nothing until something else changes the field. The layout is made once per change;
// drawing visits only the lines and glyphs inside the box.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "budget/memory_budget.h"
#include "swf/text.h"
#include "text/face.h"
#include "text/format.h"
#include "text/layout.h"

namespace text {

enum class AutoSize : uint8_t { None, Left, Center, Right };

// Receives the field's warnings (a text cut to fit the memory budget), one line each.
using WarningSink = std::function<void(const std::string&)>;

class TextField {
  public:
    // What a character may cost at most: its code point and its UTF-8 form, its placed glyph,
    // what the layout keeps of it while making lines, and a line of its own.
    static constexpr size_t kBytesPerChar =
        sizeof(char32_t) + 4 + sizeof(PlacedGlyph) + sizeof(void*) + sizeof(double) + sizeof(Line);

    // The field a DefineEditText describes, with its initial text. `fonts` finds embedded fonts
    // for <font face> and formats that name another font (may be empty).
    TextField(const swf::EditText& def, EmbeddedFontLookup fonts, WarningSink warn = {});
    // An empty dynamic field (createTextField): Times New Roman 12, black, no border.
    TextField(double x, double y, double width, double height, EmbeddedFontLookup fonts,
              WarningSink warn = {});

    uint64_t revision() const { return revision_; }

    // --- box (autoSize moves and resizes it when the text changes) ------------------------------
    double x() const;
    double y() const { return y_; }
    double width() const;
    double height() const;
    void setWidth(double w);
    void setHeight(double h);

    // --- content --------------------------------------------------------------------------------
    const std::string& text() const;        // kept until the text changes
    void setText(const std::string& utf8);  // takes the new text format
    // With html off, htmlText is the plain text and setting it sets the text.
    std::string htmlText() const;
    void setHtmlText(const std::string& html);
    size_t length() const { return text_.size(); }
    const std::u32string& codePoints() const { return text_; }
    // Replaces [begin, end) (clamped) with `utf8` in the format of the first replaced character.
    void replaceText(size_t begin, size_t end, const std::string& utf8);

    // --- settings -------------------------------------------------------------------------------
    bool html() const { return html_; }
    void setHtml(bool v) { set(html_, v); }
    bool multiline() const { return multiline_; }
    void setMultiline(bool v) { set(multiline_, v); }
    bool wordWrap() const { return wordWrap_; }
    void setWordWrap(bool v) { set(wordWrap_, v); }
    bool password() const { return password_; }
    void setPassword(bool v) { set(password_, v); }
    bool selectable() const { return selectable_; }
    void setSelectable(bool v) { set(selectable_, v); }
    // type "input" (true) or "dynamic" (false).
    bool editable() const { return editable_; }
    void setEditable(bool v) { set(editable_, v); }
    bool border() const { return border_; }
    void setBorder(bool v) { set(border_, v); }
    bool background() const { return background_; }
    void setBackground(bool v) { set(background_, v); }
    uint32_t borderColor() const { return borderColor_; }  // 0xRRGGBB
    void setBorderColor(uint32_t c) { set(borderColor_, c & 0xFFFFFF); }
    uint32_t backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(uint32_t c) { set(backgroundColor_, c & 0xFFFFFF); }
    bool embedFonts() const { return embedFonts_; }
    void setEmbedFonts(bool v) { set(embedFonts_, v); }
    // 0: no limit. Applies to typing and insertText, not to text set by script.
    int maxChars() const { return maxChars_; }
    void setMaxChars(int n) { set(maxChars_, n < 0 ? 0 : n); }
    AutoSize autoSize() const { return autoSize_; }
    void setAutoSize(AutoSize a) { set(autoSize_, a); }
    // The variable the field shows ("" when none); the core keeps the two in step.
    const std::string& variable() const { return variable_; }
    void setVariable(const std::string& v) { variable_ = v; }

    // --- formats --------------------------------------------------------------------------------
    const Format& newTextFormat() const { return newFormat_; }
    void setNewTextFormat(const FormatPatch& p) { newFormat_ = p.applyTo(newFormat_); }
    // The fields that are the same over [begin, end) (clamped); a whole-text query on an empty
    // field answers the format the empty text has.
    FormatPatch textFormat(size_t begin, size_t end) const;
    // Character fields apply to [begin, end); paragraph fields to the whole paragraphs it touches.
    void setTextFormat(size_t begin, size_t end, const FormatPatch& p);
    // textColor: the new text format's colour; setting it recolours all text too.
    uint32_t textColor() const { return newFormat_.color; }
    void setTextColor(uint32_t c);

    // --- layout and scrolling ------------------------------------------------------------------
    const Layout& layout() const;
    double textWidth() const { return layout().textWidth; }
    double textHeight() const { return layout().textHeight; }
    int numLines() const { return static_cast<int>(layout().lines.size()); }
    int scroll() const;        // 1-based first line shown
    void setScroll(int line);  // clamped to 1..maxScroll
    int maxScroll() const;
    int bottomScroll() const;    // 1-based last line wholly shown
    double hscroll() const;      // pixels
    void setHScroll(double px);  // clamped to 0..maxHScroll
    double maxHScroll() const;
    // Faces the layout uses for a format (embedded or device), cached per field.
    std::shared_ptr<const Face> faceFor(const Format& f) const;

    // --- editing ---------------------------------------------------------------------------------
    size_t caret() const { return caret_; }
    size_t selectionBegin() const { return selBegin_; }
    size_t selectionEnd() const { return selEnd_; }
    void setSelection(size_t begin, size_t end);  // clamped; caret at `end`
    // Typing: replaces the selection, keeps to maxChars, drops line breaks unless multiline.
    // Returns whether the text changed.
    bool insertText(const std::string& utf8);
    enum class Key { Backspace, Delete, Left, Right, Home, End, Enter };
    // Returns whether the text changed (moves of the caret do not count).
    bool key(Key k);
    // Caret rectangle in field pixels (x, top, height) for drawing.
    struct CaretBox {
        double x = 0, top = 0, height = 0;
    };
    CaretBox caretBox() const;

  private:
    template <class T>
    void set(T& field, const T& value) {
        if (field == value) return;
        field = value;
        touch();
    }
    void touch();
    void init(EmbeddedFontLookup fonts, WarningSink warn);
    // False when `source` is the text that was last cut and nothing changed since.
    bool isNewSource(const std::string& source, bool html);
    // The characters of a wanted text the budget allows; cuts are told to the sink.
    size_t admit(size_t wanted);
    size_t roomInChars() const;  // in the current budget, none without one
    // Charges text_ and spans_ as they are now, cutting text_ when they do not fit.
    void chargeText();
    void cutTo(size_t chars);
    // Remembers whether `source` was cut, so that setting it again is not read again.
    void noteCut(const std::string& source, bool html, bool cut);
    size_t splitAt(size_t pos);
    void normalize();
    const Format& formatAt(size_t pos) const;
    void replaceRange(size_t begin, size_t end, const std::u32string& s,
                      Format f);  // f by value: it may live in a span being replaced
    void relayout() const;
    int visibleLinesFrom(int first) const;

    EmbeddedFontLookup fonts_;
    WarningSink warn_;
    budget::Charge charge_;  // text_, spans_ and the layout they make
    size_t cutSource_ = 0;   // hash of the text last cut (with the revision after it), 0 for none
    uint64_t cutRevision_ = 0;
    std::shared_ptr<const swf::Font> ownFont_;  // the DefineEditText's font, preferred by name
    mutable std::map<const swf::Font*, std::shared_ptr<const Face>> embeddedFaces_;

    double x_ = 0, y_ = 0, width_ = 100, height_ = 100;
    std::u32string text_;
    std::vector<Span> spans_;
    Format newFormat_;
    bool html_ = false, multiline_ = false, wordWrap_ = false, password_ = false;
    bool selectable_ = true, editable_ = false, border_ = false, background_ = false;
    uint32_t borderColor_ = 0x000000, backgroundColor_ = 0xFFFFFF;
    bool embedFonts_ = false;
    int maxChars_ = 0;
    AutoSize autoSize_ = AutoSize::None;
    std::string variable_;
    int scroll_ = 1;
    double hscroll_ = 0;
    size_t caret_ = 0, selBegin_ = 0, selEnd_ = 0;

    uint64_t revision_ = 1;
    mutable bool layoutValid_ = false;
    mutable Layout layout_;
    mutable int maxScroll_ = 0;  // of layout_, 0 until asked
    mutable bool utf8Valid_ = false;
    mutable std::string utf8_;  // text() of text_
    mutable bool htmlValid_ = false;
    mutable std::string htmlCache_;  // htmlText(), when it fits the budget
    mutable budget::Charge htmlCharge_;
    mutable double autoX_ = 0, autoWidth_ = 0, autoHeight_ = 0;  // the box after autoSize
};

}  // namespace text
