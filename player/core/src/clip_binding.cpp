// What scripts see of display objects (avm1::Clip): properties, geometry, colour, and the display
// list edits that scripts make.
#include <algorithm>
#include <cmath>

#include "core/button.h"
#include "core/display.h"
#include "core/geometry.h"
#include "core/player.h"
#include "core/text_object.h"
#include "drawing.h"
#include "script_engine.h"

namespace core {

namespace {

constexpr double kPi = 3.14159265358979323846;
// What the desktop player reports for the bounds of something that draws nothing: the largest
// coordinate it keeps, 2^27 - 1 twips.
constexpr double kNoBounds = 134217727 / swf::kTwipsPerPixel;
// Scripts may place objects at depths -16384 .. 2130690044; removeMovieClip only works on
// depths 0 .. 2130690031.
constexpr int kMinScriptDepth = -16384, kMaxScriptDepth = 2130690044, kMaxRemovableDepth = 2130690031;

struct TwipPoint {
    double x, y;
};

// A whole number out of the 32-bit range (also an infinity) becomes the lowest 32-bit integer,
// as the desktop player converts coordinates and times.
double wrapInt32(double whole) {
    return whole >= -2147483648.0 && whole <= 2147483647.0 ? whole : -2147483648.0;
}

// A percentage as the 8.8 fixed-point multiplier the desktop player keeps.
double percentToFixed8(double percent) { return static_cast<int16_t>(avm1::toInt32(percent * 2.56)) / 256.0; }

TwipPoint toTwips(avm1::Point p) { return {p.x * swf::kTwipsPerPixel, p.y * swf::kTwipsPerPixel}; }

// Positions come out in whole twips, as the desktop player keeps them.
double wholeTwips(double twips) { return std::round(twips) / swf::kTwipsPerPixel; }

avm1::Point apply(const swf::Matrix& m, double x, double y) {
    return {wholeTwips(m.a * x + m.c * y + m.tx), wholeTwips(m.b * x + m.d * y + m.ty)};
}

// The bounds of `r` after `m`, in pixels (whole twips, as the desktop player keeps bounds).
avm1::Rect transformed(const swf::Matrix& m, const swf::Rect& r) {
    swf::Rect t = transformRect(m, r);
    return {t.xMin / swf::kTwipsPerPixel, t.yMin / swf::kTwipsPerPixel, t.xMax / swf::kTwipsPerPixel,
            t.yMax / swf::kTwipsPerPixel};
}

}  // namespace

avm1::ClipKind DisplayObject::kind() const {
    switch (type_) {
    case Type::MovieClip: return avm1::ClipKind::MovieClip;
    case Type::Button: return avm1::ClipKind::Button;
    default: return avm1::ClipKind::Other;
    }
}

uint8_t DisplayObject::swfVersion() const {
    const swf::Movie* movie = player_->movie();
    return movie ? movie->header.version : 0;
}

avm1::Clip* DisplayObject::parent() const { return parent_; }

avm1::Str DisplayObject::symbolName() const { return avm1::Str(player_->objects().exportName(characterId_)); }

void DisplayObject::children(std::vector<avm1::Clip*>& out) const {
    out.clear();
    if (type_ != Type::MovieClip) return;
    for (const auto& [depth, child] : static_cast<const MovieClip*>(this)->displayList())
        out.push_back(child.get());
}

DisplayObject::Decomposed DisplayObject::decomposed() const {
    if (decomposed_) return *decomposed_;
    const swf::Matrix& m = matrix_;
    Decomposed d;
    d.xScale = std::hypot(m.a, m.b);
    d.yScale = std::hypot(m.c, m.d);
    // Both scales read positive, as in the desktop player; a mirror is kept in the skew.
    d.rotation = std::atan2(m.b, m.a);
    d.skew = std::atan2(-m.c, m.d) - d.rotation;
    return d;
}

void DisplayObject::compose(const Decomposed& d) {
    swf::Matrix m = matrix_;
    m.a = d.xScale * std::cos(d.rotation);
    m.b = d.xScale * std::sin(d.rotation);
    m.c = -d.yScale * std::sin(d.rotation + d.skew);
    m.d = d.yScale * std::cos(d.rotation + d.skew);
    // A scale or angle that is not finite reads back as set but draws nothing.
    if (!std::isfinite(m.a) || !std::isfinite(m.b) || !std::isfinite(m.c) || !std::isfinite(m.d))
        m.a = m.b = m.c = m.d = 0;
    setMatrix(m);
    decomposed_ = d;
    scriptTransformed_ = true;
}

double DisplayObject::getProp(avm1::DisplayProp p) const {
    using P = avm1::DisplayProp;
    switch (p) {
    case P::X: return matrix_.tx / swf::kTwipsPerPixel;
    case P::Y: return matrix_.ty / swf::kTwipsPerPixel;
    case P::XScale: return decomposed().xScale * 100;
    case P::YScale: return decomposed().yScale * 100;
    case P::Rotation: {
        double deg = decomposed().rotation * 180 / kPi;
        if (deg > 180) deg -= 360;
        if (deg < -180) deg += 360;
        return deg;
    }
    case P::Alpha: return colorTransform_.aMul * 100;
    case P::Visible: return visible_ ? 1 : 0;
    case P::Width:
    case P::Height: {
        std::optional<swf::Rect> b = localBounds();
        if (!b) return 0;
        avm1::Rect r = transformed(matrix_, *b);
        return p == P::Width ? r.xMax - r.xMin : r.yMax - r.yMin;
    }
    case P::XMouse:
    case P::YMouse: {
        avm1::Point local = globalToLocal({player_->input().mouseStageX(), player_->input().mouseStageY()});
        return p == P::XMouse ? local.x : local.y;
    }
    case P::HighQuality: {
        int q = player_->stage().quality();
        return q == 3 ? 2 : q == 2 ? 1 : 0;
    }
    case P::Quality: return player_->stage().quality();
    case P::SoundBufTime: return player_->stage().soundBufferTime();
    default: return 0;
    }
}

void DisplayObject::setProp(avm1::DisplayProp p, double v) {
    using P = avm1::DisplayProp;
    if (std::isnan(v)) return;
    switch (p) {
    case P::X:
    case P::Y: {
        swf::Matrix m = matrix_;
        (p == P::X ? m.tx : m.ty) =
            wrapInt32(std::trunc(v * swf::kTwipsPerPixel));  // whole twips, toward zero
        std::optional<Decomposed> keep = decomposed_;
        setMatrix(m);
        decomposed_ = keep;
        scriptTransformed_ = true;
        break;
    }
    case P::XScale:
    case P::YScale: {
        Decomposed d = decomposed();
        (p == P::XScale ? d.xScale : d.yScale) = v / 100;
        compose(d);
        break;
    }
    case P::Rotation: {
        Decomposed d = decomposed();
        d.rotation = std::fmod(v, 360.0) * kPi / 180;
        compose(d);
        break;
    }
    case P::Alpha: {
        swf::ColorTransform cx = colorTransform_;
        cx.aMul = percentToFixed8(v);
        setCxform(cx);
        scriptTransformed_ = true;
        break;
    }
    case P::Visible: setVisible(v != 0); break;
    case P::HighQuality: player_->stage().setQuality(v < 0 || (v >= 1 && v < 2) ? 2 : v >= 2 ? 3 : 0); break;
    case P::Quality: player_->stage().setQuality(std::clamp(static_cast<int>(v), 0, 3)); break;
    case P::SoundBufTime:
        player_->stage().setSoundBufferTime(static_cast<int>(wrapInt32(std::trunc(v))));
        break;
    case P::Width:
    case P::Height: {
        // The desktop player's rule: the scales that give the rotated object this extent,
        // keeping the other extent as it reads now (in whole twips).
        if (!std::isfinite(v)) break;
        std::optional<swf::Rect> b = localBounds();
        double w = b ? b->width() / swf::kTwipsPerPixel : 0, h = b ? b->height() / swf::kTwipsPerPixel : 0;
        if (w <= 0 || h <= 0) {
            // nothing to scale to a size: both scales become 0 (content drawn later stays unseen)
            Decomposed d = decomposed();
            d.xScale = d.yScale = 0;
            compose(d);
            break;
        }
        avm1::Rect now = transformed(matrix_, *b);
        Decomposed d = decomposed();
        double c = std::abs(std::cos(d.rotation)), s = std::abs(std::sin(d.rotation));
        double targetX = v / w, targetY = v / h;
        if (p == P::Width) {
            double aspect = h / w;
            d.xScale = aspect * (c * targetX + s * targetY) / ((c + aspect * s) * (aspect * c + s));
            d.yScale = std::copysign((now.yMax - now.yMin) / w / (aspect * c + s), d.yScale);
        } else {
            double aspect = w / h;
            d.xScale = std::copysign((now.xMax - now.xMin) / h / (aspect * c + s), d.xScale);
            d.yScale = aspect * (s * targetX + c * targetY) / ((c + aspect * s) * (aspect * c + s));
        }
        compose(d);
        break;
    }
    default: break;
    }
}

bool DisplayObject::removeByScript() {
    int d = depth();
    MovieClip* timeline = parentClip();
    if (!timeline || d < 0 || d > kMaxRemovableDepth) return false;
    // This object may be gone when removeChild returns: nothing of it is touched after.
    timeline->removeChild(depth_);
    return true;
}

void DisplayObject::swapDepths(int depth) {
    MovieClip* timeline = parentClip();
    if (!timeline || depth < kMinScriptDepth || depth > kMaxScriptDepth) return;
    dynamic_ = true;  // the timeline lets go of an object a script has moved in depth
    timeline->swapChildDepths(depth_, depth + kDepthOffset);
}

avm1::Rect DisplayObject::bounds(const avm1::Clip* space) const {
    std::optional<swf::Rect> b = localBounds();
    if (!b) {
        // Seen from another clip, the empty box passes through single-precision arithmetic,
        // which rounds 2^27 - 1 twips up to 2^27.
        double none = space && space != this ? kNoBounds + 1 / swf::kTwipsPerPixel : kNoBounds;
        return {none, none, none, none};
    }
    swf::Matrix toSpace;  // own space -> target space
    if (space && space != this) {
        swf::Matrix inverse;
        if (!static_cast<const DisplayObject*>(space)->worldMatrix().invert(inverse)) return {};
        toSpace = concatTwips(inverse, worldMatrix());
    }
    return transformed(toSpace, *b);
}

avm1::Point DisplayObject::localToGlobal(avm1::Point p) const {
    TwipPoint t = toTwips(p);
    return apply(worldMatrix(), t.x, t.y);
}

avm1::Point DisplayObject::globalToLocal(avm1::Point p) const {
    swf::Matrix inverse;
    if (!worldMatrix().invert(inverse)) return p;
    inverse.tx = std::round(inverse.tx);
    inverse.ty = std::round(inverse.ty);
    TwipPoint t = toTwips(p);
    return apply(inverse, t.x, t.y);
}

bool DisplayObject::hitTestPoint(double x, double y, bool shapeFlag) const {
    // The point is in the coordinates of the root, which may itself be moved or turned.
    const DisplayObject* root = this;
    while (root->parent_) root = root->parent_;
    TwipPoint p = toTwips({x, y});
    const swf::Matrix& rm = root->matrix_;
    TwipPoint t{rm.a * p.x + rm.c * p.y + rm.tx, rm.b * p.x + rm.d * p.y + rm.ty};
    if (shapeFlag) {
        // Over the object's shapes, and over its script mask if it has one.
        auto over = [&t](const DisplayObject& o) {
            swf::Matrix inverse;
            return o.worldMatrix().invert(inverse) &&
                   o.hitTestLocal(inverse.a * t.x + inverse.c * t.y + inverse.tx,
                                  inverse.b * t.x + inverse.d * t.y + inverse.ty);
        };
        const DisplayObject* m = mask();
        return over(*this) && (!m || m->removed() || over(*m));
    }
    std::optional<swf::Rect> b = localBounds();
    if (!b) return false;
    swf::Rect r = transformRect(worldMatrix(), *b);
    return t.x >= r.xMin && t.x <= r.xMax && t.y >= r.yMin && t.y <= r.yMax;
}

bool DisplayObject::hitTestClip(const avm1::Clip* other) const {
    if (!other) return false;
    const auto* o = static_cast<const DisplayObject*>(other);
    std::optional<swf::Rect> a = localBounds(), b = o->localBounds();
    if (!a || !b) return false;
    swf::Rect ra = transformRect(worldMatrix(), *a), rb = transformRect(o->worldMatrix(), *b);
    return ra.xMin <= rb.xMax && rb.xMin <= ra.xMax && ra.yMin <= rb.yMax && rb.yMin <= ra.yMax;
}

avm1::ColorXform DisplayObject::colorTransform() const {
    const swf::ColorTransform& c = colorTransform_;
    return {c.rMul, c.gMul, c.bMul, c.aMul, c.rAdd, c.gAdd, c.bAdd, c.aAdd};
}

void DisplayObject::setColorTransform(const avm1::ColorXform& x) {
    setCxform(swf::ColorTransform{x.rm, x.gm, x.bm, x.am, x.ra, x.ga, x.ba, x.aa});
    scriptTransformed_ = true;
}

void DisplayObject::setMask(avm1::Clip* mask) {
    if (std::shared_ptr<DisplayObject> old = mask_.lock()) old->maskOf_.reset();
    mask_.reset();
    auto* m = static_cast<DisplayObject*>(mask);
    if (m && m != this) {
        if (std::shared_ptr<DisplayObject> previous = m->maskOf_.lock()) previous->mask_.reset();
        mask_ = m->weak_from_this();
        m->maskOf_ = weak_from_this();
    }
    player_->markPictureChanged();
}

// ---- MovieClip: clips made by scripts ------------------------------------------------------

std::shared_ptr<DisplayObject> MovieClip::attachCharacter(uint16_t characterId, int depth,
                                                          const std::string& name) {
    std::shared_ptr<DisplayObject> obj =
        player().objects().instantiate(characterId, *this, ObjectFactory::Origin::Script);
    if (!obj) return nullptr;
    obj->dynamic_ = true;
    obj->setInstanceName(name);
    insertChild(depth, obj);
    if (obj->type() == Type::Button) static_cast<Button&>(*obj).buildLooks();
    return obj;
}

avm1::Clip* MovieClip::attachMovie(const avm1::Str& exportName, const avm1::Str& name, int depth) {
    if (depth < kMinScriptDepth || depth > kMaxScriptDepth) return nullptr;
    std::optional<uint16_t> id = player().objects().exportedCharacter(exportName.str());
    if (!id) return nullptr;
    std::shared_ptr<DisplayObject> obj = attachCharacter(*id, depth + kDepthOffset, name.str());
    if (!obj) return nullptr;
    // Its first frame runs now; its actions run after the script that attached it.
    if (obj->type() == Type::MovieClip) static_cast<MovieClip&>(*obj).advanceFrame();
    return obj.get();
}

avm1::Clip* MovieClip::createEmptyMovieClip(const avm1::Str& name, int depth) {
    if (depth < kMinScriptDepth || depth > kMaxScriptDepth) return nullptr;
    std::shared_ptr<MovieClip> clip = player().objects().newEmptyClip(*this);
    if (!clip) return nullptr;
    clip->dynamic_ = true;
    clip->setInstanceName(name.str());
    insertChild(depth + kDepthOffset, clip);
    clip->advanceFrame();
    return clip.get();
}

avm1::Clip* MovieClip::createTextField(const avm1::Str& name, int depth, const avm1::Rect& box) {
    if (depth < kMinScriptDepth || depth > kMaxScriptDepth) return nullptr;
    std::shared_ptr<DisplayObject> field = player().objects().newTextField(*this, box);
    if (!field) return nullptr;
    field->dynamic_ = true;
    field->setInstanceName(name.str());
    insertChild(depth + kDepthOffset, field);
    return field.get();
}

avm1::Clip* MovieClip::duplicate(const avm1::Str& name, int depth) {
    MovieClip* into = parentClip();
    if (!into || depth < kMinScriptDepth || depth > kMaxScriptDepth) return nullptr;
    std::shared_ptr<DisplayObject> copy;
    if (characterId() == 0)
        copy = player().objects().newEmptyClip(*into);
    else
        copy = player().objects().instantiate(characterId(), *into, ObjectFactory::Origin::Script);
    if (!copy) return nullptr;
    copy->dynamic_ = true;
    copy->setInstanceName(name.str());
    copy->setMatrix(matrix());
    copy->setCxform(cxform());
    copy->setRatio(ratio());
    copy->setVisible(visible());
    copy->setClipActions(clipActions());
    auto& clip = static_cast<MovieClip&>(*copy);
    if (drawing_) clip.drawing_ = drawing_->clone();
    into->insertChild(depth + kDepthOffset, copy);
    clip.advanceFrame();
    return copy.get();
}

namespace {

// blendMode's names, in the order of the modes' numbers (1 = normal).
constexpr const char* kBlendModeNames[] = {"normal", "layer",      "multiply", "screen",   "lighten",
                                           "darken", "difference", "add",      "subtract", "invert",
                                           "alpha",  "erase",      "overlay",  "hardlight"};

// A blend mode as scripts give it: its name, or its number taken whole, where 0 is normal as in
// PlaceObject3; undefined and null reset it to normal. Anything else is no mode.
std::optional<swf::BlendMode> blendModeOf(avm1::Vm& vm, const avm1::Value& v) {
    if (v.isNullish()) return swf::BlendMode::Normal;
    if (v.isString()) {
        for (size_t i = 0; i < std::size(kBlendModeNames); ++i)
            if (vm.toString(v) == std::string_view(kBlendModeNames[i]))
                return static_cast<swf::BlendMode>(i + 1);
        return std::nullopt;
    }
    if (!v.isNumber()) return std::nullopt;
    double n = vm.toNumber(v);
    n = std::isnan(n) ? 0 : std::trunc(n);
    if (!(n >= 0 && n <= static_cast<double>(std::size(kBlendModeNames)))) return std::nullopt;
    return n == 0 ? swf::BlendMode::Normal : static_cast<swf::BlendMode>(static_cast<int>(n));
}

}  // namespace

// blendMode, cacheAsBitmap and scrollRect came with SWF 8; before it a clip has none of them.
bool MovieClip::getDrawingNative(const avm1::Str& name, avm1::Value& out) const {
    ScriptEngine* scripts = player().scripts();
    if (!scripts || swfVersion() < 8) return false;
    if (name == std::string_view("blendMode")) {
        out = avm1::Value(kBlendModeNames[static_cast<int>(blendMode()) - 1]);
        return true;
    }
    if (name == std::string_view("cacheAsBitmap")) {
        out = avm1::Value(cacheAsBitmap());
        return true;
    }
    if (name == std::string_view("scrollRect")) {
        out = avm1::Value();
        const std::optional<swf::Rect>& r = scrollRect();
        avm1::Vm& vm = scripts->vm();
        avm1::Value ctor = vm.getVariable("flash.geom.Rectangle");
        avm1::Object* rect = r ? vm.newObject() : nullptr;
        if (!rect || !vm.toObject(ctor)) return true;
        vm.set(rect, "__proto__", vm.getMember(ctor, "prototype"));
        const double k = 1 / swf::kTwipsPerPixel;
        vm.call(ctor, avm1::Value(rect),
                {avm1::Value(r->xMin * k), avm1::Value(r->yMin * k), avm1::Value(r->width() * k),
                 avm1::Value(r->height() * k)});
        out = avm1::Value(rect);
        return true;
    }
    return false;
}

bool MovieClip::setDrawingNative(const avm1::Str& name, const avm1::Value& value) {
    ScriptEngine* scripts = player().scripts();
    if (!scripts || swfVersion() < 8) return false;
    avm1::Vm& vm = scripts->vm();
    if (name == std::string_view("blendMode")) {
        if (std::optional<swf::BlendMode> mode = blendModeOf(vm, value)) setBlendMode(*mode);
        return true;
    }
    if (name == std::string_view("cacheAsBitmap")) {
        setCacheAsBitmap(vm.toBoolean(value));
        return true;
    }
    if (name == std::string_view("scrollRect")) {
        // Any object with x, y, width and height will do; anything else removes it. The player
        // keeps whole pixels (toward zero), so a scrolled clip moves by whole pixels.
        avm1::Object* o = value.isObject() ? vm.toObject(value) : nullptr;
        if (!o) {
            setScrollRect(std::nullopt);
            return true;
        }
        auto twips = [&](const char* field) {
            double v = std::trunc(vm.toNumber(vm.get(o, field))) * swf::kTwipsPerPixel;
            return std::isfinite(v) ? static_cast<int32_t>(std::clamp(v, -1e9, 1e9)) : 0;
        };
        int32_t x = twips("x"), y = twips("y"), w = twips("width"), h = twips("height");
        setScrollRect(swf::Rect{x, x + std::max(w, 0), y, y + std::max(h, 0)});
        return true;
    }
    return false;
}

bool MovieClip::getNative(const avm1::Str& name, avm1::Value& out) const {
    if (getDrawingNative(name, out)) return true;
    if (name == std::string_view("_url")) {  // where the clip's movie came from
        out = avm1::Value(avm1::Str(Loader::asUrl(player().url())));
        return true;
    }
    if (name == std::string_view("trackAsMenu") && trackAsMenu_) {  // unset, it reads as undefined
        out = avm1::Value(*trackAsMenu_);
        return true;
    }
    if (name == std::string_view("useHandCursor")) {
        out = avm1::Value(useHandCursor_);
        return true;
    }
    if (name == std::string_view("opaqueBackground")) {
        const std::optional<swf::Rgba>& c = opaqueBackground();
        out = c ? avm1::Value(static_cast<double>((c->r << 16) | (c->g << 8) | c->b)) : avm1::Value();
        return true;
    }
    return false;
}

bool MovieClip::setNative(const avm1::Str& name, const avm1::Value& value) {
    if (setDrawingNative(name, value)) return true;
    if (name == std::string_view("trackAsMenu") || name == std::string_view("useHandCursor")) {
        bool truth = player().scripts() && player().scripts()->vm().toBoolean(value);
        if (name == std::string_view("trackAsMenu"))
            trackAsMenu_ = truth;
        else
            useHandCursor_ = truth;
        return true;
    }
    if (name == std::string_view("opaqueBackground")) {
        if (value.isNullish() || !player().scripts()) {
            setOpaqueBackground(std::nullopt);
        } else {
            auto rgb = static_cast<uint32_t>(avm1::toUint32(player().scripts()->vm().toNumber(value)));
            setOpaqueBackground(swf::Rgba{static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                          static_cast<uint8_t>(rgb), 255});
        }
        return true;
    }
    return false;
}

}  // namespace core
