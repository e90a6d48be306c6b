// The text field model: spans of formats over the text, settings, autoSize, scrolling, editing.
#include "text/text_field.h"

#include <algorithm>
#include <cmath>

#include "text/html.h"
#include "text/utf8.h"

namespace text {

namespace {

bool isLineBreak(char32_t c) { return c == '\r' || c == '\n'; }

}  // namespace

TextField::TextField(const swf::EditText& def, EmbeddedFontLookup fonts, WarningSink warn) {
    x_ = def.bounds.xMin / 20.0;
    y_ = def.bounds.yMin / 20.0;
    width_ = def.bounds.width() / 20.0;
    height_ = def.bounds.height() / 20.0;
    ownFont_ = def.font;
    if (def.font) {
        newFormat_.font = def.font->name;
        newFormat_.bold = def.font->bold;
        newFormat_.italic = def.font->italic;
    }
    if (!def.fontClass.empty()) newFormat_.font = def.fontClass;
    newFormat_.size = def.fontHeight / 20.0;
    if (def.textColor)
        newFormat_.color = (def.textColor->r << 16) | (def.textColor->g << 8) | def.textColor->b;
    if (def.hasLayout) {
        newFormat_.align = static_cast<Align>(def.align);
        newFormat_.leftMargin = def.leftMargin / 20.0;
        newFormat_.rightMargin = def.rightMargin / 20.0;
        newFormat_.indent = def.indent / 20.0;
        newFormat_.leading = def.leading / 20.0;
    }
    html_ = def.html;
    multiline_ = def.multiline;
    wordWrap_ = def.wordWrap;
    password_ = def.password;
    selectable_ = !def.noSelect;
    editable_ = !def.readOnly;
    border_ = background_ = def.border;
    embedFonts_ = def.useOutlines;
    maxChars_ = def.maxLength ? *def.maxLength : 0;
    autoSize_ = def.autoSize ? AutoSize::Left : AutoSize::None;
    variable_ = def.variableName;
    init(std::move(fonts), std::move(warn));
    if (def.html)
        setHtmlText(def.initialText);
    else
        setText(def.initialText);
}

TextField::TextField(double x, double y, double width, double height, EmbeddedFontLookup fonts,
                     WarningSink warn)
    : x_(x), y_(y), width_(std::max(0.0, width)), height_(std::max(0.0, height)) {
    init(std::move(fonts), std::move(warn));
}

void TextField::init(EmbeddedFontLookup fonts, WarningSink warn) {
    fonts_ = std::move(fonts);
    warn_ = std::move(warn);
    spans_ = {Span{0, newFormat_}};
    chargeText();
}

void TextField::touch() {
    ++revision_;
    layoutValid_ = false;
    utf8Valid_ = false;
    htmlValid_ = false;
    maxScroll_ = 0;
    chargeText();
}

// ---- memory -------------------------------------------------------------------------------------

bool TextField::isNewSource(const std::string& source, bool html) {
    if (cutSource_ == 0 || revision_ != cutRevision_) return true;
    return (std::hash<std::string>()(source) ^ html) != cutSource_;
}

size_t TextField::admit(size_t wanted) {
    // Charging the whole first tells the budget the movie asked for more than it may have.
    if (charge_.tryResize(wanted * kBytesPerChar + spans_.size() * sizeof(Span))) return wanted;
    size_t keep = roomInChars();
    if (warn_)
        warn_("Warning: a text of " + std::to_string(wanted) +
              " characters does not fit the movie's memory budget;"
              " the field keeps the first " +
              std::to_string(keep));
    return keep;
}

size_t TextField::roomInChars() const {
    budget::MemoryBudget* b = budget::MemoryBudget::current();
    if (!b) return 0;
    // What the field holds now is given back when its text is replaced; each character may
    // come with a format of its own.
    return (b->limit() - std::min(b->limit(), b->used()) + charge_.bytes()) / (kBytesPerChar + sizeof(Span));
}

void TextField::chargeText() {
    size_t chars = text_.size();
    if (charge_.tryResize(chars * kBytesPerChar + spans_.size() * sizeof(Span))) return;
    cutTo(admit(chars));
    charge_.tryResize(text_.size() * kBytesPerChar + spans_.size() * sizeof(Span));
}

void TextField::cutTo(size_t chars) {
    if (chars >= text_.size()) return;
    text_.resize(chars);
    text_.shrink_to_fit();
    size_t acc = 0;
    for (Span& sp : spans_) {
        sp.length = std::min(sp.length, chars - std::min(chars, acc));
        acc += sp.length;
    }
    normalize();
    caret_ = std::min(caret_, chars);
    selBegin_ = std::min(selBegin_, chars);
    selEnd_ = std::min(selEnd_, chars);
}

double TextField::x() const { return autoSize_ == AutoSize::None ? x_ : (layout(), autoX_); }
double TextField::width() const { return autoSize_ == AutoSize::None ? width_ : (layout(), autoWidth_); }
double TextField::height() const { return autoSize_ == AutoSize::None ? height_ : (layout(), autoHeight_); }

void TextField::setWidth(double w) {
    if (autoSize_ != AutoSize::None) x_ = x();
    set(width_, std::max(0.0, w));
}

void TextField::setHeight(double h) { set(height_, std::max(0.0, h)); }

// ---- content ------------------------------------------------------------------------------------

const std::string& TextField::text() const {
    if (!utf8Valid_) {
        utf8_ = toUtf8(text_);
        utf8Valid_ = true;
    }
    return utf8_;
}

void TextField::setText(const std::string& utf8) {
    if (!isNewSource(utf8, false)) return;
    size_t wanted = utf8Length(utf8);
    size_t chars = admit(wanted);
    text_ = fromUtf8(utf8, chars);
    spans_ = {Span{text_.size(), newFormat_}};
    caret_ = selBegin_ = selEnd_ = std::min(caret_, text_.size());
    touch();
    noteCut(utf8, false, chars < wanted);
}

std::string TextField::htmlText() const {
    if (!html_) return text();
    if (!htmlValid_) {
        std::string html = toHtml(text_, spans_);
        // Kept only when it fits: a field bound to a variable compares it every frame.
        if (!htmlCharge_.tryResizeIfRoom(html.size())) return html;
        htmlCache_ = std::move(html);
        htmlValid_ = true;
    }
    return htmlCache_;
}

void TextField::setHtmlText(const std::string& html) {
    if (!html_) {
        setText(html);
        return;
    }
    if (!isNewSource(html, true)) return;
    // No more characters than the budget has room for are read.
    StyledText st =
        parseHtml(html, newFormat_, multiline_, budget::MemoryBudget::current() ? roomInChars() : SIZE_MAX);
    if (st.cut) admit(std::max(html.size(), st.text.size() + 1));
    text_ = std::move(st.text);
    spans_ = std::move(st.spans);
    normalize();
    caret_ = selBegin_ = selEnd_ = std::min(caret_, text_.size());
    touch();
    noteCut(html, true, st.cut);
}

void TextField::noteCut(const std::string& source, bool html, bool cut) {
    cutSource_ = cut ? std::hash<std::string>()(source) ^ html : 0;
    if (cutSource_ == 0 && cut) cutSource_ = 1;
    cutRevision_ = revision_;
}

void TextField::replaceText(size_t begin, size_t end, const std::string& utf8) {
    begin = std::min(begin, text_.size());
    end = std::clamp(end, begin, text_.size());
    Format f = begin < text_.size() ? formatAt(begin) : begin > 0 ? formatAt(begin - 1) : newFormat_;
    replaceRange(begin, end, fromUtf8(utf8), f);
}

const Format& TextField::formatAt(size_t pos) const {
    size_t acc = 0;
    for (const Span& s : spans_) {
        if (pos < acc + s.length) return s.format;
        acc += s.length;
    }
    return spans_.back().format;
}

// Index of the span that starts at `pos` (spans_.size() at the end of the text).
size_t TextField::splitAt(size_t pos) {
    size_t acc = 0;
    for (size_t k = 0; k < spans_.size(); ++k) {
        if (acc == pos) return k;
        if (pos < acc + spans_[k].length) {
            Span tail{acc + spans_[k].length - pos, spans_[k].format};
            spans_[k].length = pos - acc;
            spans_.insert(spans_.begin() + static_cast<long>(k) + 1, tail);
            return k + 1;
        }
        acc += spans_[k].length;
    }
    return spans_.size();
}

void TextField::normalize() {
    std::vector<Span> out;
    for (Span& s : spans_) {
        if (s.length == 0) continue;
        if (!out.empty() && out.back().format == s.format)
            out.back().length += s.length;
        else
            out.push_back(std::move(s));
    }
    if (out.empty()) out.push_back(Span{0, spans_.empty() ? newFormat_ : spans_.front().format});
    spans_ = std::move(out);
}

void TextField::replaceRange(size_t begin, size_t end, const std::u32string& s, Format f) {
    size_t a = splitAt(begin);
    size_t b = splitAt(end);
    spans_.erase(spans_.begin() + static_cast<long>(a), spans_.begin() + static_cast<long>(b));
    spans_.insert(spans_.begin() + static_cast<long>(a), Span{s.size(), std::move(f)});
    text_.replace(begin, end - begin, s);
    normalize();
    caret_ = selBegin_ = selEnd_ = begin + s.size();
    touch();
}

// ---- formats ------------------------------------------------------------------------------------

FormatPatch TextField::textFormat(size_t begin, size_t end) const {
    if (text_.empty()) return FormatPatch::from(spans_.front().format);
    begin = std::min(begin, text_.size() - 1);
    end = std::clamp(end, begin + 1, text_.size());
    FormatPatch p = FormatPatch::from(formatAt(begin));
    size_t acc = 0;
    for (const Span& s : spans_) {
        if (acc < end && acc + s.length > begin) p.intersect(s.format);
        acc += s.length;
    }
    return p;
}

void TextField::setTextFormat(size_t begin, size_t end, const FormatPatch& p) {
    if (text_.empty()) {
        spans_.front().format = p.applyTo(spans_.front().format);
        touch();
        return;
    }
    begin = std::min(begin, text_.size());
    end = std::clamp(end, begin, text_.size());
    FormatPatch chars = p, para;
    para.align = p.align;
    para.leftMargin = p.leftMargin;
    para.rightMargin = p.rightMargin;
    para.indent = p.indent;
    para.blockIndent = p.blockIndent;
    para.leading = p.leading;
    para.bullet = p.bullet;
    chars.align.reset();
    chars.leftMargin.reset();
    chars.rightMargin.reset();
    chars.indent.reset();
    chars.blockIndent.reset();
    chars.leading.reset();
    chars.bullet.reset();
    auto apply = [&](size_t from, size_t to, const FormatPatch& patch) {
        if (from >= to) return;
        size_t a = splitAt(from);
        size_t b = splitAt(to);
        for (size_t k = a; k < b; ++k) spans_[k].format = patch.applyTo(spans_[k].format);
    };
    apply(begin, end, chars);
    if (p.hasParagraphFields()) {
        size_t pb = begin, pe = end;
        while (pb > 0 && !isLineBreak(text_[pb - 1])) --pb;
        while (pe < text_.size() && !isLineBreak(text_[pe])) ++pe;
        apply(pb, std::min(pe + 1, text_.size()), para);
    }
    normalize();
    touch();
}

void TextField::setTextColor(uint32_t c) {
    newFormat_.color = c & 0xFFFFFF;
    for (Span& s : spans_) s.format.color = newFormat_.color;
    normalize();
    touch();
}

// ---- layout -------------------------------------------------------------------------------------

std::shared_ptr<const Face> TextField::faceFor(const Format& f) const {
    if (!embedFonts_) return deviceFace(f.font, f.bold, f.italic);
    std::shared_ptr<const swf::Font> font;
    if (ownFont_ && !ownFont_->glyphs.empty() && ownFont_->name == f.font && ownFont_->bold == f.bold &&
        ownFont_->italic == f.italic)
        font = ownFont_;
    if (!font && fonts_) font = fonts_(f.font, f.bold, f.italic);
    if (!font && ownFont_ && !ownFont_->glyphs.empty() && ownFont_->name == f.font) font = ownFont_;
    if (!font) return nullptr;  // embedded text without its font shows nothing
    auto it = embeddedFaces_.find(font.get());
    if (it == embeddedFaces_.end()) it = embeddedFaces_.emplace(font.get(), embeddedFace(font)).first;
    return it->second;
}

void TextField::relayout() const {
    FaceChooser chooser = [this](const Format& f) { return faceFor(f); };
    LayoutBox box{width_, height_, wordWrap_, password_};
    layout_ = layoutText(text_, spans_, box, chooser);
    autoX_ = x_;
    autoWidth_ = width_;
    autoHeight_ = height_;
    if (autoSize_ != AutoSize::None) {
        autoHeight_ = layout_.textHeight + 2 * kGutter;
        if (!wordWrap_) {
            autoWidth_ = layout_.textWidth + 2 * kGutter;
            if (autoSize_ == AutoSize::Right)
                autoX_ = x_ + width_ - autoWidth_;
            else if (autoSize_ == AutoSize::Center)
                autoX_ = x_ + (width_ - autoWidth_) / 2;
            // Lines are placed in the new width (alignment within it).
            box.width = autoWidth_;
            layout_ = layoutText(text_, spans_, box, chooser);
        }
    }
    layoutValid_ = true;
}

const Layout& TextField::layout() const {
    if (!layoutValid_) relayout();
    return layout_;
}

int TextField::visibleLinesFrom(int first) const {
    const Layout& l = layout();
    double limit = height() - kGutter;
    int n = 0;
    double origin = l.lines[static_cast<size_t>(first - 1)].top;
    for (size_t k = static_cast<size_t>(first - 1); k < l.lines.size(); ++k) {
        const Line& line = l.lines[k];
        if (line.top - origin + kGutter + line.ascent + line.descent > limit && n > 0) break;
        ++n;
    }
    return n;
}

int TextField::maxScroll() const {
    if (maxScroll_ > 0 && layoutValid_) return maxScroll_;
    // The first line from which the rest all show; past it they still do, so halve the range.
    int lines = numLines();
    int lo = 1, hi = lines;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (mid + visibleLinesFrom(mid) - 1 >= lines)
            hi = mid;
        else
            lo = mid + 1;
    }
    maxScroll_ = lo;
    return lo;
}

int TextField::scroll() const { return std::clamp(scroll_, 1, maxScroll()); }

void TextField::setScroll(int line) { set(scroll_, std::clamp(line, 1, maxScroll())); }

int TextField::bottomScroll() const {
    int s = scroll();
    return s + visibleLinesFrom(s) - 1;
}

double TextField::maxHScroll() const {
    double inner = width() - 2 * kGutter;
    return std::max(0.0, std::floor(textWidth() - inner));
}

double TextField::hscroll() const { return std::clamp(hscroll_, 0.0, maxHScroll()); }

void TextField::setHScroll(double px) { set(hscroll_, std::clamp(px, 0.0, maxHScroll())); }

// ---- editing -------------------------------------------------------------------------------------

void TextField::setSelection(size_t begin, size_t end) {
    selBegin_ = std::min({begin, end, text_.size()});
    selEnd_ = std::min(std::max(begin, end), text_.size());
    caret_ = std::min(end, text_.size());
    ++revision_;
}

bool TextField::insertText(const std::string& utf8) {
    std::u32string s = fromUtf8(utf8);
    if (!multiline_) s.erase(std::remove_if(s.begin(), s.end(), isLineBreak), s.end());
    size_t selected = selEnd_ - selBegin_;
    if (maxChars_ > 0) {
        size_t room = static_cast<size_t>(maxChars_) > text_.size() - selected
                          ? static_cast<size_t>(maxChars_) - (text_.size() - selected)
                          : 0;
        if (s.size() > room) s.resize(room);
    }
    if (s.empty() && selected == 0) return false;
    const Format& f = selBegin_ > 0 ? formatAt(selBegin_ - 1) : text_.empty() ? newFormat_ : formatAt(0);
    replaceRange(selBegin_, selEnd_, s, f);
    return true;
}

bool TextField::key(Key k) {
    bool hasSelection = selEnd_ > selBegin_;
    switch (k) {
    case Key::Backspace:
        if (hasSelection) return insertText(""), true;
        if (caret_ == 0) return false;
        replaceRange(caret_ - 1, caret_, U"", formatAt(caret_ - 1));
        return true;
    case Key::Delete:
        if (hasSelection) return insertText(""), true;
        if (caret_ >= text_.size()) return false;
        replaceRange(caret_, caret_ + 1, U"", formatAt(caret_));
        return true;
    case Key::Left: setSelection(caret_ > 0 ? caret_ - 1 : 0, caret_ > 0 ? caret_ - 1 : 0); return false;
    case Key::Right: setSelection(caret_ + 1, caret_ + 1); return false;
    case Key::Home: setSelection(0, 0); return false;
    case Key::End: setSelection(text_.size(), text_.size()); return false;
    case Key::Enter: return multiline_ && insertText("\r");
    }
    return false;
}

TextField::CaretBox TextField::caretBox() const {
    const Layout& l = layout();
    CaretBox box;
    // The last line that starts at or before the caret, and its last glyph before it.
    auto after = std::upper_bound(l.lines.begin(), l.lines.end(), caret_,
                                  [](size_t c, const Line& ln) { return c < ln.begin; });
    const Line* line = after == l.lines.begin() ? &l.lines.front() : &*(after - 1);
    box.top = line->top;
    box.height = line->ascent + line->descent;
    box.x = line->x;
    for (const GlyphRun& r : line->runs) {
        auto g = std::lower_bound(r.glyphs.begin(), r.glyphs.end(), caret_,
                                  [](const PlacedGlyph& pg, size_t c) { return pg.index < c; });
        if (g != r.glyphs.begin()) box.x = (g - 1)->x + (g - 1)->advance;
    }
    return box;
}

}  // namespace text
