#include "swfbuild/movie_source.h"

#include "swfbuild/shape.h"
#include "swfbuild/stroke_font.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

namespace swfbuild {

namespace {

int32_t twips(double pixels) { return static_cast<int32_t>(std::lround(pixels * 20.0)); }

bool isNumber(const std::string& t) {
    if (t.empty()) return false;
    char* end = nullptr;
    std::strtod(t.c_str(), &end);
    return *end == '\0';
}

double number(const std::string& t, int line) {
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0' || !std::isfinite(v) || std::fabs(v) > 1e6)
        throw SourceError(line, "expected a number, got '" + t + "'");
    return v;
}

int integer(const std::string& t, int line, int lo, int hi, const char* what) {
    const double v = number(t, line);
    if (v != std::floor(v) || v < lo || v > hi)
        throw SourceError(line, std::string("bad ") + what + " '" + t + "'");
    return static_cast<int>(v);
}

Rgba colour(const std::string& t, int line) {
    const bool ok = (t.size() == 7 || t.size() == 9) && t[0] == '#' &&
                    t.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (!ok) throw SourceError(line, "expected a colour #rrggbb or #rrggbbaa, got '" + t + "'");
    auto byte = [&](size_t at) {
        return static_cast<uint8_t>(std::strtoul(t.substr(at, 2).c_str(), nullptr, 16));
    };
    Rgba c{byte(1), byte(3), byte(5), 255};
    if (t.size() == 9) c.a = byte(7);
    return c;
}

// Where a character sits on a timeline; moves change only what they name.
struct Placement {
    double x = 0, y = 0, scaleX = 1, scaleY = 1, rotate = 0, alpha = 1;
};

// A fill as written: gradients are fitted to each primitive they fill.
struct FillChoice {
    bool none = true;
    FillStyle::Kind kind = FillStyle::Solid;
    double angle = 0;
    std::vector<Rgba> colours;

    FillStyle at(const Rect& box) const {
        FillStyle f;
        f.kind = kind;
        if (kind == FillStyle::Solid) {
            f.color = colours.at(0);
            return f;
        }
        for (size_t i = 0; i < colours.size(); ++i)
            f.stops.push_back({static_cast<uint8_t>(i * 255 / (colours.size() - 1)), colours[i]});
        f.matrix = gradientBox(box, angle);
        return f;
    }
};

enum class CharKind { Shape, Sprite, Button };

struct Character {
    uint16_t id;
    CharKind kind;
    Bytes probeActions;  // buttons: release actions, ended, for the probe variant
};

const std::map<std::string, uint8_t>& blendModes() {
    static const std::map<std::string, uint8_t> modes = {
        {"normal", 1}, {"layer", 2},      {"multiply", 3}, {"screen", 4},     {"lighten", 5},
        {"darken", 6}, {"difference", 7}, {"add", 8},      {"subtract", 9},   {"invert", 10},
        {"alpha", 11}, {"erase", 12},     {"overlay", 13}, {"hardlight", 14},
    };
    return modes;
}

// Button transition bits of BUTTONCONDACTION, as the little-endian 16-bit word.
const std::map<std::string, uint16_t>& buttonConditions() {
    static const std::map<std::string, uint16_t> conds = {
        {"rollOver", 0x0001}, {"rollOut", 0x0002},  {"press", 0x0004},          {"release", 0x0008},
        {"dragOut", 0x0010},  {"dragOver", 0x0020}, {"releaseOutside", 0x0040},
    };
    return conds;
}

struct Timeline {
    ByteWriter tags;
    uint16_t frames = 0;
    bool pending = false;  // tags since the last ShowFrame
    std::map<int, Placement> depths;
};

class Compiler {
  public:
    Compiler(const std::string& source, const CompileOptions& options) : options_(options) {
        std::istringstream in(source);
        std::string text;
        int n = 0;
        while (std::getline(in, text)) lines_.push_back({++n, text});
    }

    Bytes run() {
        header();
        Timeline root;
        while (next()) {
            const std::string& cmd = tok_[0];
            if (cmd == "shape")
                defineShape();
            else if (cmd == "sprite")
                defineSprite();
            else if (cmd == "button")
                defineButton();
            else if (cmd == "background")
                background(root);
            else if (cmd == "limits")
                scriptLimits(root);
            else if (cmd == "export")
                exportCharacter();
            else if (cmd == "initactions")
                initActions(root);
            else
                timelineCommand(root, "");
        }
        endTimeline(root);
        out_.bytes(root.tags.bytes());
        out_.bytes(tagBytes(tag::End, {}));
        head_.frameCount = root.frames;
        return swfFile(head_, out_.bytes(), compress_);
    }

  private:
    // Reads the next line with words into tok_; false at the end of the source.
    bool next() {
        while (pos_ < lines_.size()) {
            line_ = lines_[pos_].number;
            tok_ = tokenize(lines_[pos_++].text, line_);
            if (!tok_.empty()) return true;
        }
        return false;
    }

    void header() {
        if (!next() || tok_[0] != "movie" || tok_.size() < 3)
            throw SourceError(line_, "a movie source begins with 'movie WIDTH HEIGHT'");
        const double w = number(tok_[1], line_), h = number(tok_[2], line_);
        if (w <= 0 || h <= 0 || w > 8000 || h > 8000) throw SourceError(line_, "bad stage size");
        head_.frame = {0, twips(w), 0, twips(h)};
        compress_ = options_.compress;
        for (size_t i = 3; i < tok_.size(); ++i) {
            if (tok_[i] == "compress") {
                compress_ = true;
            } else if (tok_[i] == "rate" && i + 1 < tok_.size()) {
                head_.frameRate = number(tok_[++i], line_);
                if (head_.frameRate <= 0 || head_.frameRate >= 256)
                    throw SourceError(line_, "frame rate must be between 0 and 256");
            } else if (tok_[i] == "version" && i + 1 < tok_.size()) {
                head_.version = static_cast<uint8_t>(integer(tok_[++i], line_, 5, 32, "version"));
            } else {
                throw SourceError(line_, "unknown movie option '" + tok_[i] + "'");
            }
        }
        if (compress_ && head_.version < 6)
            throw SourceError(line_, "compressed movies need SWF version 6 or later");
        // SWF 8 and later want FileAttributes first; no network access, AVM1.
        if (head_.version >= 8) {
            ByteWriter fa;
            fa.u32(0);
            out_.bytes(tagBytes(tag::FileAttributes, fa.bytes()));
        }
    }

    void background(Timeline& t) {
        if (tok_.size() != 2) throw SourceError(line_, "background takes one colour");
        const Rgba c = colour(tok_[1], line_);
        ByteWriter b;
        b.u8(c.r);
        b.u8(c.g);
        b.u8(c.b);
        t.tags.bytes(tagBytes(tag::SetBackgroundColor, b.bytes()));
    }

    void scriptLimits(Timeline& t) {
        if (tok_.size() != 3)
            throw SourceError(line_, "limits takes a recursion depth and a timeout in seconds");
        ByteWriter b;
        b.u16(static_cast<uint32_t>(integer(tok_[1], line_, 0, 65535, "recursion depth")));
        b.u16(static_cast<uint32_t>(integer(tok_[2], line_, 0, 65535, "timeout")));
        t.tags.bytes(tagBytes(tag::ScriptLimits, b.bytes()));
    }

    uint16_t newCharacter(CharKind kind) {
        if (tok_.size() != 2) throw SourceError(line_, "'" + tok_[0] + "' takes one name");
        if (chars_.count(tok_[1])) throw SourceError(line_, "'" + tok_[1] + "' is defined twice");
        if (nextId_ == 0xFFFF) throw SourceError(line_, "too many characters");
        chars_[tok_[1]] = {nextId_, kind, {}};
        return nextId_++;
    }

    const Character& character(const std::string& name) {
        auto it = chars_.find(name);
        if (it == chars_.end()) throw SourceError(line_, "'" + name + "' is not defined before this line");
        return it->second;
    }

    // Lines up to the "end" that closes the block opened on the current line; nested
    // function bodies have their own "end".
    std::vector<SourceLine> block() {
        const int opened = line_;
        std::vector<SourceLine> body;
        int depth = 0;
        while (pos_ < lines_.size()) {
            const SourceLine& l = lines_[pos_++];
            const std::vector<std::string> t = tokenize(l.text, l.number);
            if (!t.empty() && t[0] == "end") {
                if (depth == 0) {
                    line_ = l.number;
                    return body;
                }
                --depth;
            } else if (!t.empty() && (t[0] == "defineFunction" || t[0] == "defineFunction2")) {
                ++depth;
            }
            body.push_back(l);
        }
        throw SourceError(opened, "block has no 'end'");
    }

    static Bytes withEnd(Bytes actions) {
        actions.push_back(0);
        return actions;
    }

    void defineShape() {
        const uint16_t id = newCharacter(CharKind::Shape);
        const int opened = line_;
        ShapeBuilder s;
        FillChoice fill;
        LineStyle line;
        bool hasLine = false;
        auto filled = [&](const Rect& box) {
            if (fill.none) {
                s.setFill(nullptr);
            } else {
                const FillStyle f = fill.at(box);
                s.setFill(&f);
            }
            s.setLine(hasLine ? &line : nullptr);
        };
        auto stroked = [&]() {
            s.setFill(nullptr);
            s.setLine(hasLine ? &line : nullptr);
            if (!hasLine) throw SourceError(line_, "'" + tok_[0] + "' needs a line style");
        };
        for (;;) {
            if (!next()) throw SourceError(opened, "shape has no 'end'");
            const std::string& cmd = tok_[0];
            if (cmd == "end") break;
            if (cmd == "fill") {
                fill = fillChoice();
            } else if (cmd == "line") {
                if (tok_.size() == 2 && tok_[1] == "none") {
                    hasLine = false;
                } else if (tok_.size() == 3) {
                    const double w = number(tok_[1], line_);
                    if (w < 0 || w > 255) throw SourceError(line_, "line width is 0 to 255 pixels");
                    line.width = static_cast<uint16_t>(twips(w));
                    line.color = colour(tok_[2], line_);
                    hasLine = line.width > 0;
                } else {
                    throw SourceError(line_, "line takes 'none' or WIDTH #colour");
                }
            } else if (cmd == "rect") {
                if (tok_.size() != 5 && !(tok_.size() == 7 && tok_[5] == "round"))
                    throw SourceError(line_, "rect takes X Y W H [round R]");
                const int32_t x = twips(number(tok_[1], line_)), y = twips(number(tok_[2], line_));
                const int32_t w = twips(number(tok_[3], line_)), h = twips(number(tok_[4], line_));
                filled({x, x + w, y, y + h});
                if (tok_.size() == 7)
                    s.roundRect(x, y, w, h, twips(number(tok_[6], line_)));
                else
                    s.rect(x, y, w, h);
            } else if (cmd == "ellipse") {
                if (tok_.size() != 4 && tok_.size() != 5)
                    throw SourceError(line_, "ellipse takes CX CY RX [RY]");
                const int32_t cx = twips(number(tok_[1], line_)), cy = twips(number(tok_[2], line_));
                const int32_t rx = twips(number(tok_[3], line_));
                const int32_t ry = tok_.size() == 5 ? twips(number(tok_[4], line_)) : rx;
                filled({cx - rx, cx + rx, cy - ry, cy + ry});
                s.ellipse(cx, cy, rx, ry);
            } else if (cmd == "polygon" || cmd == "polyline") {
                const bool closed = cmd == "polygon";
                if (tok_.size() % 2 != 1 || tok_.size() < (closed ? 7u : 5u))
                    throw SourceError(line_, cmd + " takes " + (closed ? "3" : "2") + " or more X Y pairs");
                std::vector<Point> pts;
                Rect box{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
                for (size_t i = 1; i < tok_.size(); i += 2) {
                    const Point p{twips(number(tok_[i], line_)), twips(number(tok_[i + 1], line_))};
                    box = {std::min(box.xmin, p.x), std::max(box.xmax, p.x), std::min(box.ymin, p.y),
                           std::max(box.ymax, p.y)};
                    pts.push_back(p);
                }
                if (closed)
                    filled(box);
                else
                    stroked();
                s.moveTo(pts[0]);
                for (size_t i = 1; i < pts.size(); ++i) s.lineTo(pts[i]);
                if (closed) s.closePath();
            } else if (cmd == "text") {
                if (tok_.size() != 5 && !(tok_.size() == 6 && tok_[5] == "center"))
                    throw SourceError(line_, "text takes X Y SIZE \"TEXT\" [center]");
                const std::string text = unquote(tok_[4], line_);
                const int32_t size = twips(number(tok_[3], line_));
                int32_t x = twips(number(tok_[1], line_));
                if (tok_.size() == 6) x -= strokeTextWidth(text, size) / 2;
                stroked();
                try {
                    strokeText(s, text, x, twips(number(tok_[2], line_)), size);
                } catch (const std::runtime_error& e) {
                    throw SourceError(line_, e.what());
                }
            } else {
                throw SourceError(line_, "unknown shape command '" + cmd + "'");
            }
        }
        if (s.empty()) throw SourceError(opened, "shape draws nothing");
        try {
            out_.bytes(tagBytes(tag::DefineShape3, s.defineShape3(id)));
        } catch (const std::runtime_error& e) {
            throw SourceError(opened, e.what());
        }
    }

    FillChoice fillChoice() {
        FillChoice f;
        if (tok_.size() == 2 && tok_[1] == "none") return f;
        f.none = false;
        if (tok_.size() == 2) {
            f.colours.push_back(colour(tok_[1], line_));
            return f;
        }
        size_t i = 2;
        if (tok_[1] == "linear") {
            f.kind = FillStyle::Linear;
            if (tok_.size() < 3) throw SourceError(line_, "fill linear takes ANGLE and colours");
            f.angle = number(tok_[i++], line_);
        } else if (tok_[1] == "radial") {
            f.kind = FillStyle::Radial;
        } else {
            throw SourceError(line_, "fill takes none, #colour, linear ANGLE #c1 #c2..., radial #c1 #c2...");
        }
        for (; i < tok_.size(); ++i) f.colours.push_back(colour(tok_[i], line_));
        if (f.colours.size() < 2 || f.colours.size() > 8)
            throw SourceError(line_, "a gradient takes 2 to 8 colours");
        return f;
    }

    void defineSprite() {
        const uint16_t id = newCharacter(CharKind::Sprite);
        const std::string name = tok_[1];
        const int opened = line_;
        Timeline t;
        for (;;) {
            if (!next()) throw SourceError(opened, "sprite has no 'end'");
            if (tok_[0] == "end") break;
            timelineCommand(t, name);
        }
        endTimeline(t);
        t.tags.bytes(tagBytes(tag::End, {}));
        ByteWriter b;
        b.u16(id);
        b.u16(t.frames);
        b.bytes(t.tags.bytes());
        out_.bytes(tagBytes(tag::DefineSprite, b.bytes()));
    }

    // export CHARACTER "NAME": the linkage name attachMovie and registerClass know it by
    void exportCharacter() {
        if (tok_.size() != 3) throw SourceError(line_, "export takes a character and a quoted name");
        const Character& c = character(tok_[1]);
        ByteWriter b;
        b.u16(1);
        b.u16(c.id);
        b.cstr(unquote(tok_[2], line_));
        out_.bytes(tagBytes(tag::ExportAssets, b.bytes()));
    }

    // initactions SPRITE ... end: a DoInitAction in the current frame of the main timeline
    void initActions(Timeline& t) {
        if (tok_.size() != 2) throw SourceError(line_, "initactions takes a sprite");
        const Character& c = character(tok_[1]);
        if (c.kind != CharKind::Sprite) throw SourceError(line_, "initactions belong to a sprite");
        ByteWriter b;
        b.u16(c.id);
        b.bytes(withEnd(assembleActions(block())));
        t.tags.bytes(tagBytes(tag::DoInitAction, b.bytes()));
        t.pending = true;
    }

    void defineButton() {
        const uint16_t id = newCharacter(CharKind::Button);
        const std::string name = tok_[1];
        const int opened = line_;
        ByteWriter records;
        std::vector<std::pair<uint16_t, Bytes>> conds;
        Bytes probe;
        int depth = 0;
        for (;;) {
            if (!next()) throw SourceError(opened, "button has no 'end'");
            const std::string& cmd = tok_[0];
            if (cmd == "end") break;
            if (cmd == "state") {
                static const std::map<std::string, uint8_t> states = {
                    {"up", 0x01}, {"over", 0x02}, {"down", 0x04}, {"hit", 0x08}};
                uint8_t mask = 0;
                size_t i = 1;
                for (; i < tok_.size() && states.count(tok_[i]); ++i) mask |= states.at(tok_[i]);
                if (!mask || i >= tok_.size())
                    throw SourceError(line_, "state takes up/over/down/hit, a character and a placement");
                const Character& c = character(tok_[i]);
                Placement p;
                std::string inst;
                int unusedDepth = -1;
                uint8_t blend = 0;
                placementOptions(i + 1, p, inst, unusedDepth, blend, false);
                if (!inst.empty() || blend || unusedDepth >= 0)
                    throw SourceError(line_, "a button state takes only at/scale/rotate/alpha");
                records.u8(mask);
                records.u16(c.id);
                records.u16(static_cast<uint32_t>(++depth));
                records.bytes(matrixBytes(matrixOf(p)));
                records.bytes(colorTransformAlphaBytes(cxformOf(p)));
            } else if (cmd == "on") {
                uint16_t mask = 0;
                for (size_t i = 1; i < tok_.size(); ++i) {
                    auto it = buttonConditions().find(tok_[i]);
                    if (it == buttonConditions().end())
                        throw SourceError(line_, "unknown button event '" + tok_[i] + "'");
                    mask |= it->second;
                }
                if (!mask) throw SourceError(line_, "on takes one or more button events");
                const Bytes actions = assembleActions(block());
                if (mask & 0x0008) probe.insert(probe.end(), actions.begin(), actions.end());
                conds.emplace_back(mask, withEnd(actions));
            } else {
                throw SourceError(line_, "unknown button command '" + cmd + "'");
            }
        }
        if (depth == 0) throw SourceError(opened, "button '" + name + "' has no states");
        ByteWriter b;
        b.u16(id);
        b.u8(0);  // push button, not a menu
        const size_t offsetAt = b.size();
        b.u16(0);
        b.bytes(records.bytes());
        b.u8(0);  // end of records
        if (!conds.empty()) b.patchU16(offsetAt, static_cast<uint32_t>(b.size() - offsetAt));
        for (size_t i = 0; i < conds.size(); ++i) {
            const size_t size = 4 + conds[i].second.size();
            if (size > 0xFFFF) throw SourceError(opened, "button actions too long");
            b.u16(i + 1 == conds.size() ? 0 : static_cast<uint32_t>(size));
            b.u16(conds[i].first);
            b.bytes(conds[i].second);
        }
        out_.bytes(tagBytes(tag::DefineButton2, b.bytes()));
        chars_[name].probeActions = probe.empty() ? Bytes{} : withEnd(probe);
    }

    // at X Y | scale S [S2] | rotate DEG | alpha A | name N | depth D | blend MODE
    void placementOptions(size_t i, Placement& p, std::string& inst, int& depth, uint8_t& blend,
                          bool moving) {
        std::map<std::string, bool> seen;
        for (; i < tok_.size(); ++i) {
            const std::string& o = tok_[i];
            if (seen[o]) throw SourceError(line_, "'" + o + "' given twice");
            seen[o] = true;
            auto arg = [&]() -> const std::string& {
                if (i + 1 >= tok_.size()) throw SourceError(line_, "'" + o + "' needs a value");
                return tok_[++i];
            };
            if (o == "at") {
                p.x = number(arg(), line_);
                p.y = number(arg(), line_);
            } else if (o == "scale") {
                p.scaleX = p.scaleY = number(arg(), line_);
                if (i + 1 < tok_.size() && isNumber(tok_[i + 1])) p.scaleY = number(tok_[++i], line_);
                // Matrix scales are 16.16 fixed point.
                if (std::fabs(p.scaleX) > 32000 || std::fabs(p.scaleY) > 32000)
                    throw SourceError(line_, "scale is -32000 to 32000");
            } else if (o == "rotate") {
                p.rotate = number(arg(), line_);
            } else if (o == "alpha") {
                p.alpha = number(arg(), line_);
                if (p.alpha < 0 || p.alpha > 1) throw SourceError(line_, "alpha is 0 to 1");
            } else if (o == "name" && !moving) {
                inst = arg();
            } else if (o == "depth") {
                depth = integer(arg(), line_, 1, 16000, "depth");
            } else if (o == "blend" && !moving) {
                auto it = blendModes().find(arg());
                if (it == blendModes().end())
                    throw SourceError(line_, "unknown blend mode '" + tok_[i] + "'");
                blend = it->second;
            } else {
                throw SourceError(line_, "unknown placement option '" + o + "'");
            }
        }
    }

    static Matrix matrixOf(const Placement& p) {
        return Matrix::make(p.scaleX, p.scaleY, p.rotate, twips(p.x), twips(p.y));
    }

    static ColorTransform cxformOf(const Placement& p) {
        ColorTransform c;
        c.mult[3] = static_cast<int16_t>(std::lround(p.alpha * 256));
        return c;
    }

    void timelineCommand(Timeline& t, const std::string& owner) {
        const std::string cmd = tok_[0];
        if (cmd == "frame") {
            if (tok_.size() == 3 && tok_[1] == "label") {
                ByteWriter l;
                l.cstr(tok_[2]);
                t.tags.bytes(tagBytes(tag::FrameLabel, l.bytes()));
            } else if (tok_.size() != 1) {
                throw SourceError(line_, "frame takes nothing or 'label NAME'");
            }
            showFrame(t);
        } else if (cmd == "actions") {
            if (tok_.size() != 1) throw SourceError(line_, "actions takes nothing");
            t.tags.bytes(tagBytes(tag::DoAction, withEnd(assembleActions(block()))));
            t.pending = true;
        } else if (cmd == "place" || cmd == "move") {
            place(t, cmd == "move", owner);
        } else if (cmd == "remove") {
            if (tok_.size() != 3 || tok_[1] != "depth") throw SourceError(line_, "remove takes 'depth D'");
            const int depth = integer(tok_[2], line_, 1, 16000, "depth");
            if (!t.depths.erase(depth)) throw SourceError(line_, "nothing is placed at that depth");
            ByteWriter b;
            b.u16(static_cast<uint32_t>(depth));
            t.tags.bytes(tagBytes(tag::RemoveObject2, b.bytes()));
            t.pending = true;
        } else if (cmd == "shape" || cmd == "sprite" || cmd == "button" || cmd == "background") {
            throw SourceError(line_, "'" + cmd + "' belongs at the top level, not inside '" + owner + "'");
        } else {
            throw SourceError(line_, "unknown command '" + cmd + "'");
        }
    }

    void place(Timeline& t, bool moving, const std::string& owner) {
        const Character* c = nullptr;
        size_t first = 1;
        if (!moving) {
            if (tok_.size() < 2) throw SourceError(line_, "place takes a character");
            c = &character(tok_[1]);
            if (c->kind == CharKind::Sprite && tok_[1] == owner)
                throw SourceError(line_, "a sprite cannot place itself");
            first = 2;
        }
        int depth = -1;
        std::string inst;
        uint8_t blend = 0;
        // A move starts from where the depth already is; a place from the identity.
        Placement p;
        for (size_t i = first; i + 1 < tok_.size(); ++i)
            if (tok_[i] == "depth") depth = integer(tok_[i + 1], line_, 1, 16000, "depth");
        if (depth < 0) throw SourceError(line_, tok_[0] + " needs 'depth D'");
        if (moving) {
            auto it = t.depths.find(depth);
            if (it == t.depths.end()) throw SourceError(line_, "nothing is placed at that depth");
            p = it->second;
        } else if (t.depths.count(depth)) {
            throw SourceError(line_, "depth " + std::to_string(depth) + " is taken; remove it first");
        }
        const double alphaBefore = p.alpha;
        depth = -1;
        placementOptions(first, p, inst, depth, blend, moving);
        t.depths[depth] = p;

        const bool withCx = p.alpha != 1 || (moving && p.alpha != alphaBefore);
        ByteWriter b;
        uint8_t flags = 0x04;  // matrix, always: moves restate the whole transform
        if (moving) flags |= 0x01;
        if (c) flags |= 0x02;
        if (withCx) flags |= 0x08;
        if (!inst.empty()) flags |= 0x20;
        b.u8(flags);
        if (blend) b.u8(0x02);
        b.u16(static_cast<uint32_t>(depth));
        if (c) b.u16(c->id);
        b.bytes(matrixBytes(matrixOf(p)));
        if (withCx) b.bytes(colorTransformAlphaBytes(cxformOf(p)));
        if (!inst.empty()) b.cstr(inst);
        if (blend) b.u8(blend);
        t.tags.bytes(tagBytes(blend ? tag::PlaceObject3 : tag::PlaceObject2, b.bytes()));
        t.pending = true;
        if (c && options_.probeButtons && !c->probeActions.empty())
            t.tags.bytes(tagBytes(tag::DoAction, c->probeActions));
    }

    void showFrame(Timeline& t) {
        if (t.frames == 0xFFFF) throw SourceError(line_, "too many frames");
        t.tags.bytes(tagBytes(tag::ShowFrame, {}));
        ++t.frames;
        t.pending = false;
    }

    void endTimeline(Timeline& t) {
        if (t.pending || t.frames == 0) showFrame(t);
    }

    CompileOptions options_;
    std::vector<SourceLine> lines_;
    size_t pos_ = 0;
    int line_ = 0;
    std::vector<std::string> tok_;
    MovieHeader head_;
    bool compress_ = false;
    std::map<std::string, Character> chars_;
    uint16_t nextId_ = 1;
    ByteWriter out_;
};

}  // namespace

Bytes compileMovie(const std::string& source, const CompileOptions& options) {
    Compiler c(source, options);
    return c.run();
}

}  // namespace swfbuild
