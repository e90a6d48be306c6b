// Device fonts: fontconfig picks the file for a family and style, FreeType reads its outlines,
// which become swf::Shape glyphs in a 20480-unit em (the precision of DefineFont3).
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "text/face.h"

namespace text {

namespace {

constexpr double kEm = 20480;

FT_Library freetype() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return lib;
}

// Outline points -> shape records, y flipped (FreeType's y grows upwards).
struct OutlineBuilder {
    std::vector<swf::ShapeRecord>* out;
    double scale;
    int32_t x = 0, y = 0;

    int32_t px(const FT_Vector* v) const { return static_cast<int32_t>(std::lround(v->x * scale)); }
    int32_t py(const FT_Vector* v) const { return static_cast<int32_t>(std::lround(-v->y * scale)); }

    void moveTo(int32_t nx, int32_t ny) {
        swf::StyleChange s;
        s.hasMove = true;
        s.moveX = x = nx;
        s.moveY = y = ny;
        s.hasFill1 = true;
        s.fill1 = 1;
        out->push_back(s);
    }
    void lineTo(int32_t nx, int32_t ny) {
        if (nx == x && ny == y) return;
        swf::Edge e;
        e.toX = nx;
        e.toY = ny;
        e.controlX = (x + nx) / 2;
        e.controlY = (y + ny) / 2;
        out->push_back(e);
        x = nx;
        y = ny;
    }
    void curveTo(int32_t cx, int32_t cy, int32_t nx, int32_t ny) {
        if (nx == x && ny == y && cx == x && cy == y) return;
        swf::Edge e;
        e.curve = true;
        e.controlX = cx;
        e.controlY = cy;
        e.toX = nx;
        e.toY = ny;
        out->push_back(e);
        x = nx;
        y = ny;
    }
};

int moveToCb(const FT_Vector* to, void* user) {
    auto* b = static_cast<OutlineBuilder*>(user);
    b->moveTo(b->px(to), b->py(to));
    return 0;
}
int lineToCb(const FT_Vector* to, void* user) {
    auto* b = static_cast<OutlineBuilder*>(user);
    b->lineTo(b->px(to), b->py(to));
    return 0;
}
int conicToCb(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* b = static_cast<OutlineBuilder*>(user);
    b->curveTo(b->px(c), b->py(c), b->px(to), b->py(to));
    return 0;
}
// A cubic (CFF fonts) as two quadratics, one per half.
int cubicToCb(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* b = static_cast<OutlineBuilder*>(user);
    double p0x = b->x, p0y = b->y;
    double p1x = c1->x * b->scale, p1y = -c1->y * b->scale;
    double p2x = c2->x * b->scale, p2y = -c2->y * b->scale;
    double p3x = to->x * b->scale, p3y = -to->y * b->scale;
    double m01x = (p0x + p1x) / 2, m01y = (p0y + p1y) / 2;
    double m12x = (p1x + p2x) / 2, m12y = (p1y + p2y) / 2;
    double m23x = (p2x + p3x) / 2, m23y = (p2y + p3y) / 2;
    double ax = (m01x + m12x) / 2, ay = (m01y + m12y) / 2;
    double bx = (m12x + m23x) / 2, by = (m12y + m23y) / 2;
    double midx = (ax + bx) / 2, midy = (ay + by) / 2;
    auto r = [](double v) { return static_cast<int32_t>(std::lround(v)); };
    // Control point of the quadratic nearest to each half cubic.
    b->curveTo(r((3 * (m01x + ax) - p0x - midx) / 4), r((3 * (m01y + ay) - p0y - midy) / 4), r(midx),
               r(midy));
    b->curveTo(r((3 * (bx + m23x) - midx - p3x) / 4), r((3 * (by + m23y) - midy - p3y) / 4), r(p3x), r(p3y));
    return 0;
}

class DeviceFace : public Face {
  public:
    DeviceFace(FT_Face face, std::string family) : face_(face), family_(std::move(family)) {
        if (face_ && face_->units_per_EM > 0 && FT_IS_SCALABLE(face_)) {
            scale_ = kEm / face_->units_per_EM;
            ascent_ = std::max<double>(0, face_->ascender * scale_);
            descent_ = std::max<double>(0, -face_->descender * scale_);
            leading_ = std::max<double>(0, (face_->height - face_->ascender + face_->descender) * scale_);
        } else {
            ascent_ = 0.9 * kEm;
            descent_ = 0.22 * kEm;
        }
    }
    ~DeviceFace() override {
        if (face_) FT_Done_Face(face_);
    }

    double emSquare() const override { return kEm; }
    double ascent() const override { return ascent_; }
    double descent() const override { return descent_; }
    double leading() const override { return leading_; }
    const std::string& family() const override { return family_; }
    bool embedded() const override { return false; }

    GlyphInfo glyph(uint32_t codePoint) const override {
        GlyphInfo info;
        if (!face_ || scale_ == 0) return info;
        // Outlines are kept per glyph of the font, not per code point: every code point the font
        // lacks shares glyph 0, so what is kept is bounded by the font.
        FT_UInt index = FT_Get_Char_Index(face_, codePoint);
        if (index >= glyphs_.size())
            glyphs_.resize(std::max<size_t>(index + 1, static_cast<size_t>(face_->num_glyphs)));
        std::optional<Entry>& entry = glyphs_[index];
        if (!entry) entry = load(index);
        info.found = index != 0;
        info.advance = entry->advance;
        info.shape = entry->shape && !entry->shape->records.empty() ? entry->shape.get() : nullptr;
        return info;
    }

  private:
    struct Entry {
        std::shared_ptr<swf::Shape> shape;
        double advance = 0;
    };

    Entry load(FT_UInt index) const {
        Entry e;
        if (FT_Load_Glyph(face_, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
            return e;
        FT_GlyphSlot slot = face_->glyph;
        e.advance = slot->advance.x * scale_;
        auto shape = std::make_shared<swf::Shape>();
        swf::FillStyle fill;
        fill.color = swf::Rgba{255, 255, 255, 255};
        shape->fills.push_back(fill);
        shape->usesFillWindingRule = true;  // TrueType contours may overlap: nonzero winding
        if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
            FT_Outline_Funcs funcs{};
            funcs.move_to = moveToCb;
            funcs.line_to = lineToCb;
            funcs.conic_to = conicToCb;
            funcs.cubic_to = cubicToCb;
            OutlineBuilder b{&shape->records, scale_};
            FT_Outline_Decompose(&slot->outline, &funcs, &b);
        }
        shape->bounds = shape->edgeBounds = swf::outlineBounds(shape->records);
        e.shape = std::move(shape);
        return e;
    }

    FT_Face face_;
    std::string family_;
    double scale_ = 0;
    double ascent_ = 0, descent_ = 0, leading_ = 0;
    mutable std::vector<std::optional<Entry>> glyphs_;  // by glyph index, loaded on first use
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The fontconfig family for the player's generic names.
std::string fontconfigFamily(const std::string& family) {
    std::string l = lower(family);
    if (l == "_sans" || l.empty()) return "sans-serif";
    if (l == "_serif") return "serif";
    if (l == "_typewriter") return "monospace";
    return family;
}

// fontconfig's configuration, loaded once and released at exit (its caches would otherwise
// show as leaks).
bool fontconfigReady() {
    static bool ready = [] {
        if (!FcInit()) return false;
        std::atexit(FcFini);
        return true;
    }();
    return ready;
}

std::shared_ptr<const Face> openFace(const std::string& family, bool bold, bool italic) {
    FT_Library lib = freetype();
    std::string fcFamily = fontconfigFamily(family);
    FT_Face face = nullptr;
    std::string resolved = fcFamily;
    if (lib && fontconfigReady()) {
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fcFamily.c_str()));
        FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pat, &result);
        if (match) {
            FcChar8* file = nullptr;
            FcChar8* name = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                if (FT_New_Face(lib, reinterpret_cast<const char*>(file), index, &face) != 0) face = nullptr;
            }
            if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
                resolved = reinterpret_cast<const char*>(name);
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
    }
    if (face) FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    return std::make_shared<DeviceFace>(face, resolved);
}

}  // namespace

std::shared_ptr<const Face> deviceFace(const std::string& family, bool bold, bool italic) {
    static std::map<std::tuple<std::string, bool, bool>, std::shared_ptr<const Face>> faces;
    auto key = std::make_tuple(lower(family), bold, italic);
    auto it = faces.find(key);
    if (it != faces.end()) return it->second;
    auto face = openFace(family, bold, italic);
    faces.emplace(key, face);
    return face;
}

}  // namespace text
