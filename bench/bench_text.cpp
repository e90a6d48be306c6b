// bench_text: the text room and the decoders on hostile sizes. Prints one line per row:
//   html_unclosed tags=N ms=T         parse of N unclosed tags, each closed by a tag never opened
//   font_lookup glyphs=N chars=C ms=T  layout of C characters in a font of N glyphs
//   big_text chars=N kept=K set_ms=T layout_ms=T frame_ms=T next_frame_ms=T
//   jpeg_declared_huge ms=T peak_rss_mb=M   a progressive JPEG header declaring 65,500 x 65,500
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../player/swf/tests/image_bytes.h"
#include "budget/memory_budget.h"
#include "render/canvas.h"
#include "swf/font.h"
#include "swf/movie.h"
#include "text/draw.h"
#include "text/html.h"
#include "text/layout.h"
#include "text/text_field.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void htmlRow(size_t n) {
    std::string html;
    // All n bold tags are still open when the closing tags arrive, and none of those matches. A
    // parser that scanned the open tags for each would take 50,000 x 50,000 = 2.5 billion steps in
    // the smaller row.
    for (size_t k = 0; k < n; ++k) html += "<b>x";
    for (size_t k = 0; k < n; ++k) html += "</i>";
    auto t = Clock::now();
    text::StyledText st = text::parseHtml(html, text::Format());
    std::printf("html_unclosed tags=%zu chars=%zu ms=%.1f\n", n, st.text.size(), msSince(t));
}

void fontRow(size_t glyphs, size_t chars) {
    auto font = std::make_shared<swf::Font>();
    font->version = 3;
    font->name = "Wide";
    font->hasLayout = true;
    font->ascent = 16000;
    font->descent = 4000;
    auto blank = std::make_shared<swf::Shape>();
    for (size_t i = 0; i < glyphs; ++i) {
        swf::Glyph g;
        g.shape = blank;
        // Codes are 16 bits wide, so glyphs may be at most 65,535; the codes then run from 65,535
        // down to 1.
        g.code = static_cast<uint16_t>(glyphs - i);  // the last codes found last by a scan
        g.advance = 10000;
        font->glyphs.push_back(g);
    }
    // Called once the glyph list is complete, so that the index covers all of it.
    font->index();
    std::shared_ptr<const text::Face> face = text::embeddedFace(font);
    std::u32string s;
    // Only codes 1 to 64 occur. With 65,535 glyphs they sit at positions 65,534 down to 65,471,
    // the far end of the list.
    for (size_t k = 0; k < chars; ++k) s += static_cast<char32_t>(1 + k % 64);
    text::Format f;
    f.kerning = true;
    std::vector<text::Span> spans{{s.size(), f}};
    text::LayoutBox box{550, 400, true, false};
    auto t = Clock::now();
    text::Layout l = text::layoutText(s, spans, box, [&](const text::Format&) { return face; });
    std::printf("font_lookup glyphs=%zu chars=%zu lines=%zu ms=%.1f\n", glyphs, chars, l.lines.size(),
                msSince(t));
}

void bigTextRow(size_t chars) {
    budget::MemoryBudget budget;
    budget::MemoryBudget::Scope scope(&budget);
    std::string big;
    // Every 80th character is a carriage return, giving paragraphs of 79 letters.
    for (size_t k = 0; k < chars; ++k) big += k % 80 == 79 ? '\r' : static_cast<char>('a' + k % 26);
    text::TextField field(0, 0, 550, 400, nullptr, [](const std::string&) {});
    field.setMultiline(true);
    field.setWordWrap(true);
    auto t = Clock::now();
    field.setText(big);
    double setMs = msSince(t);
    t = Clock::now();
    int lines = field.numLines();
    double layoutMs = msSince(t);
    std::vector<uint32_t> px(550 * 400);
    double frame[2];
    // Both passes do the same work, so a gap between the two figures is what the first frame had
    // to prepare.
    for (double& ms : frame) {
        render::Canvas canvas(reinterpret_cast<uint8_t*>(px.data()), 550, 400, 550 * 4);
        t = Clock::now();
        // The middle of the text is shown, so a draw that walked down from the first line would
        // pay for half of the lines.
        field.setScroll(field.maxScroll() / 2);
        text::drawTextField(canvas, field, swf::Matrix::scale(1, 1), swf::ColorTransform(), false);
        canvas.finish();
        ms = msSince(t);
    }
    std::printf(
        "big_text chars=%zu kept=%zu lines=%d set_ms=%.1f layout_ms=%.1f frame_ms=%.1f next_frame_ms=%.1f "
        "charged_mb=%.1f\n",
        chars, field.length(), lines, setMs, layoutMs, frame[0], frame[1], budget.used() / 1048576.0);
}

// A progressive 8x8 JPEG whose frame header says 65,500 x 65,500, in a DefineBitsJPEG2.
void jpegRow() {
    std::vector<uint8_t> jpeg =
        moviebuild::withDeclaredSize(moviebuild::encodeJpeg(0, 0, 0, true), 65500, 65500);
    // The character id 1, low byte first, ahead of the image data.
    std::vector<uint8_t> body = {1, 0};
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    std::vector<uint8_t> file = {'F', 'W',  'S',  8,    0,    0,   0,
                                 0,   0x00, 0x00, 0x0c, 0x01, 0x00};  // empty stage, 12 fps, 1 frame
    // A tag header packs the code into the upper ten bits and the length into the lower six, where
    // 0x3f means that a 32-bit length follows. Here 21 << 6 | 0x3f is 0x057f, written as 7f 05.
    file.push_back((21 << 6 | 0x3f) & 0xff);
    file.push_back((21 << 6 | 0x3f) >> 8);
    for (int s = 0; s < 32; s += 8) file.push_back(static_cast<uint8_t>(body.size() >> s));
    file.insert(file.end(), body.begin(), body.end());
    file.push_back(0);
    file.push_back(0);
    // The file length in bytes 4 to 7 can be filled in only now, after the last byte has been
    // appended.
    for (int s = 0; s < 32; s += 8) file[4 + s / 8] = static_cast<uint8_t>(file.size() >> s);
    budget::MemoryBudget budget;
    budget::MemoryBudget::Scope scope(&budget);
    auto t = Clock::now();
    std::string error;
    auto m = swf::loadMovie(file.data(), file.size(), &error);
    double ms = msSince(t);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("jpeg_declared_huge bytes=%zu loaded=%d warning=\"%s\" ms=%.2f peak_rss_mb=%.0f\n",
                jpeg.size(), m != nullptr, m && !m->warnings.empty() ? m->warnings[0].c_str() : error.c_str(),
                ms, u.ru_maxrss / 1024.0);
}

}  // namespace

int main() {  // NOLINT(bugprone-exception-escape): a bench that fails may end there
    // Goes first because ru_maxrss is the peak of the whole process so far; after the larger rows
    // it would report their memory instead.
    jpegRow();
    htmlRow(50000);
    htmlRow(131000);
    fontRow(65535, 100000);
    bigTextRow(1000000);
    // 40 << 20 is 41,943,040 characters, with 524,288 carriage returns among them.
    bigTextRow(40u << 20);
    return 0;
}
