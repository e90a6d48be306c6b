// Embedded fonts of the movie as layout faces, and finding them by name.
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "text/face.h"

namespace text {

namespace {

class EmbeddedFace : public Face {
  public:
    explicit EmbeddedFace(std::shared_ptr<const swf::Font> font) : font_(std::move(font)) {
        double em = font_->emSquare();
        if (font_->hasLayout) {
            ascent_ = std::max(0, font_->ascent);
            descent_ = std::max(0, font_->descent);
            leading_ = std::max(0, font_->leading);
        } else {
            // Without layout the tag gives no metrics; these are the usual proportions of a
            // Latin font.
            ascent_ = 0.9 * em;
            descent_ = 0.22 * em;
        }
    }

    double emSquare() const override { return font_->emSquare(); }
    double ascent() const override { return ascent_; }
    double descent() const override { return descent_; }
    double leading() const override { return leading_; }
    const std::string& family() const override { return font_->name; }
    bool embedded() const override { return true; }

    GlyphInfo glyph(uint32_t codePoint) const override {
        GlyphInfo info;
        int index = font_->glyphIndex(codePoint);
        if (index < 0) return info;
        const swf::Glyph& g = font_->glyphs[static_cast<size_t>(index)];
        info.found = true;
        info.shape = g.shape.get();
        // Without layout the outline's extent (plus a little) is the best advance there is.
        info.advance = font_->hasLayout ? g.advance : std::max(0, g.bounds.xMax) + font_->emSquare() / 20;
        return info;
    }

    double kerning(uint32_t left, uint32_t right) const override {
        if (left > 0xFFFF || right > 0xFFFF) return 0;
        return font_->kerningAdjustment(static_cast<uint16_t>(left), static_cast<uint16_t>(right));
    }

  private:
    std::shared_ptr<const swf::Font> font_;
    double ascent_ = 0, descent_ = 0, leading_ = 0;
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::shared_ptr<const Face> embeddedFace(std::shared_ptr<const swf::Font> font) {
    if (!font) return nullptr;
    return std::make_shared<EmbeddedFace>(std::move(font));
}

EmbeddedFontLookup movieFontLookup(const std::shared_ptr<const swf::Movie>& movie) {
    // The fonts with glyphs by lower-case name, in dictionary order, made at the first lookup: a
    // field asks once per format, and a movie may define thousands of characters.
    using ByName = std::multimap<std::string, std::shared_ptr<const swf::Font>>;
    auto byName = std::make_shared<std::optional<ByName>>();
    return
        [movie, byName](const std::string& name, bool bold, bool italic) -> std::shared_ptr<const swf::Font> {
            if (!movie) return nullptr;
            if (!*byName) {
                byName->emplace();
                for (const auto& [id, c] : movie->dictionary) {
                    if (c->kind != swf::Character::Kind::Font) continue;
                    auto font = std::static_pointer_cast<const swf::Font>(c);
                    if (!font->glyphs.empty()) (*byName)->emplace(lower(font->name), font);
                }
            }
            std::shared_ptr<const swf::Font> best;
            auto [from, to] = (*byName)->equal_range(lower(name));
            for (auto it = from; it != to; ++it) {
                if (it->second->bold == bold && it->second->italic == italic) return it->second;
                if (!best) best = it->second;
            }
            return best;
        };
}

}  // namespace text
