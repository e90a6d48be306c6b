// Line breaking and glyph placement of formatted text.
#include "text/layout.h"

#include <algorithm>
#include <map>

namespace text {

namespace {

bool isBreak(char32_t c) { return c == '\r' || c == '\n'; }
bool isSpace(char32_t c) { return c == ' ' || c == '\t'; }

class Layouter {
  public:
    Layouter(const std::u32string& text, const std::vector<Span>& spans, const LayoutBox& box,
             const FaceChooser& faces)
        : text_(text), box_(box), faces_(faces) {
        static const Format kDefault;
        formats_.reserve(text.size() + 1);
        for (const Span& s : spans)
            for (size_t k = 0; k < s.length && formats_.size() < text.size(); ++k)
                formats_.push_back(&s.format);
        const Format* last = spans.empty() ? &kDefault : &spans.back().format;
        while (formats_.size() < text.size()) formats_.push_back(last);
        formats_.push_back(last);  // the format after the end (an empty last paragraph)
    }

    Layout run() {
        size_t i = 0;
        for (;;) {
            size_t end = i;
            while (end < text_.size() && !isBreak(text_[end])) ++end;
            paragraph(i, end);
            if (end == text_.size()) break;
            i = end + 1;
            if (text_[end] == '\r' && i < text_.size() && text_[i] == '\n') ++i;
            if (i == text_.size()) {  // a final line break opens an empty line
                paragraph(i, i);
                break;
            }
        }
        if (!out_.lines.empty()) {
            out_.textHeight = top_ - kGutter - out_.lines.back().leading;
            if (text_.empty()) out_.textHeight = 0;
        }
        return std::move(out_);
    }

  private:
    struct Metrics {
        std::shared_ptr<const Face> face;
        double ascent = 0, descent = 0;
    };

    const Metrics& metrics(const Format* f) {
        auto it = metrics_.find(f);
        if (it != metrics_.end()) return it->second;
        Metrics m;
        m.face = faces_(*f);
        if (m.face) {
            double px = f->size / m.face->emSquare();
            m.ascent = m.face->ascent() * px;
            m.descent = m.face->descent() * px;
        }
        return metrics_.emplace(f, std::move(m)).first->second;
    }

    uint32_t shown(size_t i) const { return box_.password ? U'*' : static_cast<uint32_t>(text_[i]); }

    double advance(size_t i, size_t lineBegin) {
        const Format* f = formats_[i];
        const Metrics& m = metrics(f);
        if (!m.face) return 0;
        double px = f->size / m.face->emSquare();
        double a = m.face->glyph(shown(i)).advance * px + f->letterSpacing;
        if (f->kerning && i > lineBegin && formats_[i - 1] == f)
            a += m.face->kerning(shown(i - 1), shown(i)) * px;
        return a;
    }

    void paragraph(size_t begin, size_t end) {
        const Format& pf = *formats_[begin];
        size_t lineBegin = begin;
        bool first = true;
        do {
            double indent = pf.leftMargin + pf.blockIndent + (first ? pf.indent : 0);
            double avail = box_.width - 2 * kGutter - indent - pf.rightMargin;
            double x = 0;
            size_t lastBreak = 0;  // 0: no break opportunity yet (a break is never at lineBegin)
            size_t j = lineBegin;
            std::vector<double> advances;
            while (j < end) {
                double a = advance(j, lineBegin);
                if (box_.wordWrap && j > lineBegin && x + a > avail && !isSpace(text_[j])) break;
                advances.push_back(a);
                x += a;
                if (isSpace(text_[j])) lastBreak = j + 1;
                ++j;
            }
            size_t lineEnd = j;
            if (j < end && lastBreak > lineBegin) lineEnd = lastBreak;
            advances.resize(lineEnd - lineBegin);
            emit(lineBegin, lineEnd, advances, pf, indent, avail, lineEnd >= end);
            lineBegin = lineEnd;
            first = false;
        } while (lineBegin < end);
    }

    void emit(size_t begin, size_t end, std::vector<double> advances, const Format& pf, double indent,
              double avail, bool lastOfParagraph) {
        Line line;
        line.begin = begin;
        line.end = end;
        // Trailing spaces hang past the edge: they do not count towards the width.
        size_t visibleEnd = end;
        while (visibleEnd > begin && isSpace(text_[visibleEnd - 1])) --visibleEnd;
        double width = 0;
        for (size_t k = begin; k < visibleEnd; ++k) width += advances[k - begin];
        line.width = width;
        double slack = std::max(0.0, avail - width);
        double offset = pf.align == Align::Right ? slack : pf.align == Align::Center ? slack / 2 : 0;
        // Justified lines but the last of a paragraph share the slack out over their spaces.
        if (pf.align == Align::Justify && !lastOfParagraph) {
            size_t spaces = 0;
            for (size_t k = begin; k < visibleEnd; ++k) spaces += isSpace(text_[k]);
            for (size_t k = begin; k < visibleEnd && spaces > 0; ++k)
                if (isSpace(text_[k])) advances[k - begin] += slack / static_cast<double>(spaces);
            if (spaces > 0) line.width = width = avail;
        }
        line.x = kGutter + indent + offset;

        const Metrics& pm = metrics(&pf);
        line.ascent = pm.ascent;
        line.descent = pm.descent;
        if (end > begin) line.ascent = line.descent = 0;
        double x = line.x;
        for (size_t k = begin; k < end; ++k) {
            const Format* f = formats_[k];
            const Metrics& m = metrics(f);
            line.ascent = std::max(line.ascent, m.ascent);
            line.descent = std::max(line.descent, m.descent);
            if (line.runs.empty() || line.runs.back().face != m.face || line.runs.back().size != f->size ||
                line.runs.back().color != f->color || line.runs.back().underline != f->underline) {
                GlyphRun r;
                r.face = m.face;
                r.size = f->size;
                r.color = f->color;
                r.underline = f->underline;
                line.runs.push_back(std::move(r));
            }
            PlacedGlyph g;
            g.code = shown(k);
            g.x = x;
            g.advance = advances[k - begin];
            g.index = k;
            line.runs.back().glyphs.push_back(g);
            x += g.advance;
        }
        line.leading = pf.leading;
        line.top = top_;
        top_ += line.height();
        out_.textWidth = std::max(out_.textWidth, width);
        out_.lines.push_back(std::move(line));
    }

    const std::u32string& text_;
    const LayoutBox& box_;
    const FaceChooser& faces_;
    std::vector<const Format*> formats_;
    std::map<const Format*, Metrics> metrics_;
    Layout out_;
    double top_ = kGutter;
};

}  // namespace

Layout layoutText(const std::u32string& text, const std::vector<Span>& spans, const LayoutBox& box,
                  const FaceChooser& faces) {
    return Layouter(text, spans, box, faces).run();
}

}  // namespace text
