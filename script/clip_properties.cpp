#include "script/clip_properties.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/player.h"
#include "geometry/fixed.h"
#include "geometry/matrix.h"
#include "render/morph_shape.h"
#include "script/script_engine.h"
#include "script/script_object.h"
#include "script/target_path.h"
#include "support/text.h"

namespace brainmark {

namespace {

constexpr std::string_view kPropertyNames[ClipProperty::kCount] = {
    "x",          "y",     "xscale",      "yscale",    "currentframe", "totalframes",  "alpha",
    "visible",    "width", "height",      "rotation",  "target",       "framesloaded", "name",
    "droptarget", "url",   "highquality", "focusrect", "soundbuftime", "quality",      "xmouse",
    "ymouse"};

struct QualityName {
    std::string_view name;
    int level;
    bool automatic;
    bool best;
};

constexpr QualityName kQualityNames[] = {
    {"LOW", Player::kLowQuality, false, false},          {"MEDIUM", Player::kMediumQuality, false, false},
    {"HIGH", Player::kHighQuality, false, false},        {"AUTOLOW", Player::kLowQuality, true, false},
    {"AUTOMEDIUM", Player::kMediumQuality, true, false}, {"AUTOHIGH", Player::kHighQuality, true, false},
    {"BEST", Player::kHighQuality, false, true},
};

constexpr Fixed kHalfTurn = 180 << 16;
constexpr double kTwipsPerPixel = 20.0;

// Truncation toward zero that saturates instead of overflowing.
int32_t truncateInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int16_t truncateInt16(double v) {
    int32_t n = truncateInt32(v);
    return static_cast<int16_t>(n > INT16_MAX ? INT16_MAX : (n < INT16_MIN ? INT16_MIN : n));
}

// Degrees as 16.16, reduced first so that large angles neither overflow nor change the sine.
Fixed angleFixed(double degrees) {
    return truncateInt32(std::fmod(degrees, 360.0) * 65536.0);
}

Fixed reduceAngle(Fixed angle) {
    int64_t a = angle;
    while (a > kHalfTurn)
        a -= 2 * int64_t{kHalfTurn};
    while (a <= -kHalfTurn)
        a += 2 * int64_t{kHalfTurn};
    return static_cast<Fixed>(a);
}

// A 16.16 vector length as a percentage of the unit length.
double lengthPercent(Fixed x, Fixed y) {
    return static_cast<double>(int64_t{vectorLength({x, y})} * 100) / 65536.0;
}

// The script-visible scales and rotation of a clip.
struct ScriptTransform {
    double xScale;
    double yScale;
    double rotation;
};

ScriptTransform fromMatrix(const Matrix& m) {
    return {lengthPercent(m.a, m.b), lengthPercent(m.c, m.d), atan2Deg(m.b, m.a) / 65536.0};
}

// A clip or level root keeps its values in its own timeline; a button shares its parent's, so its values
// come from its matrix.
Timeline* ownTimeline(DisplayObject* clip) {
    Timeline* t = clip->timeline;
    return t && t->rootObject == clip ? t : nullptr;
}

ScriptTransform cachedTransform(DisplayObject* clip) {
    if (Timeline* t = ownTimeline(clip)) return {t->xScale, t->yScale, t->rotation};
    return fromMatrix(clip->matrix);
}

void storeTransform(DisplayObject* clip, const ScriptTransform& v) {
    if (Timeline* t = ownTimeline(clip)) {
        t->xScale = v.xScale;
        t->yScale = v.yScale;
        t->rotation = v.rotation;
    }
}

// The angle from the x axis to the y axis. A negative scale turns its axis by half a turn, which the cached
// sign undoes; an axis of zero length has lost its angle, so the rotation (or no skew) stands in.
Fixed skewOf(const Matrix& m, const ScriptTransform& v) {
    Fixed xAngle = m.a || m.b ? atan2Deg(m.b, m.a) + (v.xScale < 0 ? kHalfTurn : 0) : angleFixed(v.rotation);
    if (!m.c && !m.d) return 0;
    Fixed yAngle = atan2Deg(wrapNeg(m.c), m.d) + (v.yScale < 0 ? kHalfTurn : 0);
    return reduceAngle(wrapSub(yAngle, xAngle));
}

Matrix rebuiltMatrix(const Matrix& m, const ScriptTransform& v, Fixed skew) {
    Fixed sx = truncateInt32(v.xScale * 0.01 * 65536.0);
    Fixed sy = truncateInt32(v.yScale * 0.01 * 65536.0);
    Fixed r = angleFixed(v.rotation);
    Fixed ry = wrapAdd(r, skew);
    Matrix out = m;
    out.a = fixedMul(sx, cosDeg(r));
    out.b = fixedMul(sx, sinDeg(r));
    out.c = wrapNeg(fixedMul(sy, sinDeg(ry)));
    out.d = fixedMul(sy, cosDeg(ry));
    return out;
}

void addBounds(const DisplayObject* o, const Matrix& toSpace, Rect& out) {
    const Character* c = o->character;
    if (hasStageBounds(c) && !c->bounds.isEmpty()) {
        Rect local = c->kind == CharacterKind::MorphShape ? morphBounds(*c, o->ratio) : c->bounds;
        out = rectUnion(out, matrixTransformRect(toSpace, local));
    }
    for (const DisplayObject* child = o->firstChild; child; child = child->next) {
        if (child->depth >= 0) addBounds(child, matrixConcat(child->matrix, toSpace), out);
    }
}

Rect boundsUnder(const DisplayObject* clip, const Matrix& m) {
    Rect r = Rect::empty();
    addBounds(clip, m, r);
    return r;
}

double extentPixels(const Rect& r, bool width) {
    if (r.isEmpty()) return 0;
    int64_t extent = width ? int64_t{r.xmax} - r.xmin : int64_t{r.ymax} - r.ymin;
    return static_cast<double>(extent) / kTwipsPerPixel;
}

bool isInside(const DisplayObject* o, const DisplayObject* ancestor) {
    for (; o; o = o->parent) {
        if (o == ancestor) return true;
    }
    return false;
}

// The mouse (device pixels) in the clip's coordinates (twips), through every matrix up to the stage and the
// view.
Point localMouse(Player& player, const DisplayObject* clip) {
    Matrix m = clip->matrix;
    for (const DisplayObject* p = clip->parent; p && p->parent; p = p->parent)
        m = matrixConcat(m, p->matrix);
    m = matrixConcat(m, player.displayList.viewMatrix());
    int factor = player.displayList.antialiasFactor();
    Point device{wrapAdd(0, int64_t{player.pointer.position.x} * factor),
                 wrapAdd(0, int64_t{player.pointer.position.y} * factor)};
    return matrixTransformPoint(matrixInvert(m), device);
}

// The movie a clip belongs to: the nearest main timeline at or above it (a level or a loaded movie).
const Movie* owningMovie(const DisplayObject* clip) {
    for (const DisplayObject* o = clip; o; o = o->parent) {
        if (o->timeline && o->timeline->isMain() && o->timeline->rootObject == o)
            return &o->timeline->owner();
    }
    return clip->timeline ? &clip->timeline->owner() : nullptr;
}

bool stringValue(std::string_view text, ScriptValue& out) {
    return ScriptValue::makeString(text, out);
}

void markMoved(Player& player, DisplayObject* clip) {
    player.displayList.markChanged(clip);
}

void setTransformValue(const PathScope& scope, DisplayObject* clip, int index, double value) {
    Player& player = scope.player;
    Matrix& m = clip->matrix;
    clip->scriptControlled = true;
    if (scope.compat()) {
        // Version-4 movies work on the matrix itself; scale changes below 17/65536 are rounding noise.
        Matrix next = m;
        if (index == ClipProperty::kXScale || index == ClipProperty::kYScale) {
            Fixed target = truncateInt32(value * 0.01 * 65536.0);
            bool x = index == ClipProperty::kXScale;
            int32_t length = x ? vectorLength({m.a, m.b}) : vectorLength({m.c, m.d});
            if (std::llabs(int64_t{target} - length) < 17) return;
            Point axis =
                x ? polarPoint(target, atan2Deg(m.b, m.a)) : polarPoint(target, atan2Deg(m.d, wrapNeg(m.c)));
            if (x) {
                next.a = axis.x;
                next.b = axis.y;
            } else {
                next.c = wrapNeg(axis.x);
                next.d = axis.y;
            }
        } else {
            Fixed r = angleFixed(value);
            Fixed skew = wrapSub(atan2Deg(wrapNeg(m.c), m.d), atan2Deg(m.b, m.a));
            int32_t yLength = vectorLength({m.c, m.d});
            Point axis = polarPoint(vectorLength({m.a, m.b}), r);
            next.a = axis.x;
            next.b = axis.y;
            next.c = wrapNeg(fixedMul(yLength, sinDeg(wrapAdd(r, skew))));
            next.d = fixedMul(yLength, cosDeg(wrapAdd(r, skew)));
        }
        if (next == m) return;
        m = next;
        markMoved(player, clip);
        return;
    }
    ScriptTransform v = cachedTransform(clip);
    Fixed skew = skewOf(m, v);
    if (index == ClipProperty::kXScale) {
        v.xScale = value;
    } else if (index == ClipProperty::kYScale) {
        v.yScale = value;
    } else {
        v.rotation = value;
    }
    storeTransform(clip, v);
    m = rebuiltMatrix(m, v, skew);
    markMoved(player, clip);
}

// Width or height: the scales that give the extent with the rotation and skew kept; the other axis keeps
// its extent.
void setExtent(const PathScope& scope, DisplayObject* clip, bool width, double value) {
    if (value < 0) return;
    clip->scriptControlled = true;
    Matrix& m = clip->matrix;
    Rect local = boundsUnder(clip, Matrix::identity());
    if (local.isEmpty()) return;
    ScriptTransform v = scope.compat() ? fromMatrix(m) : cachedTransform(clip);
    Fixed skew = skewOf(m, v);
    Rect scaled = matrixTransformRect(m, local);
    Rect bare = matrixTransformRect(rebuiltMatrix(m, ScriptTransform{100, 100, v.rotation}, skew), local);
    double bareAlong = extentPixels(bare, width);
    double bareAcross = extentPixels(bare, !width);
    // An empty extent cannot be scaled to anything: the clip stays as it is.
    if (bareAlong <= 0) return;
    double along = value / bareAlong * 100;
    double across =
        bareAcross > 0 ? extentPixels(scaled, !width) / bareAcross * 100 : (width ? v.yScale : v.xScale);
    (width ? v.xScale : v.yScale) = along;
    (width ? v.yScale : v.xScale) = across;
    storeTransform(clip, v);
    m = rebuiltMatrix(m, v, skew);
    markMoved(scope.player, clip);
}

void renameClip(const PathScope& scope, DisplayObject* clip, std::string_view name) {
    clip->name = name;
    DisplayList::noteNamingChange();
    if (scope.engine) {
        // The stored "this" of these contexts names the old path; they store it again.
        for (ExecutionContext* c = scope.engine->topContext(); c; c = c->outer) {
            if (isInside(c->currentThisTarget, clip)) c->currentThisTarget = nullptr;
        }
    }
    struct Clear {
        const PathScope& scope;
        void below(DisplayObject* o) const {
            if (ScriptObject* table = scope.variables(o)) {
                for (PropertyNode* node = table->properties.first(); node; node = node->next)
                    node->value.setBindingPath({});
            }
            for (DisplayObject* child = o->firstChild; child; child = child->next)
                below(child);
        }
    };
    Clear{scope}.below(clip);
    if (scope.clips) scope.clips->clipRenamed(clip);
}

// A hidden clip gives up the keyboard focus and the button tracking inside it.
void releaseInputInside(DisplayList& list, DisplayObject* clip) {
    if (isInside(list.focusObject, clip)) list.focusObject = nullptr;
    if (isInside(list.trackedButton, clip)) {
        list.trackedButton = nullptr;
        list.tracked = DisplayList::TrackedIdentity{};
    }
}

void setQuality(Player& player, int level, bool automatic, bool best) {
    bool changed = player.view.quality != level || player.view.bestQuality != best;
    player.view.quality = level;
    player.view.autoQuality = automatic;
    player.view.bestQuality = best;
    if (changed) player.updateView(Player::ViewUpdate::Repaint);
}

}  // namespace

int propertyIndex(std::string_view name) {
    if (!mayNameClipProperty(name)) return -1;
    name.remove_prefix(1);
    for (int i = 0; i < ClipProperty::kCount; ++i) {
        if (equalsCaseless(name, kPropertyNames[i])) return i;
    }
    return -1;
}

bool getClipProperty(const PathScope& scope, DisplayObject* clip, int index, ScriptValue& out) {
    out.clear();
    if (index < 0 || index >= ClipProperty::kCount) return false;
    Player& player = scope.player;
    switch (index) {
        case ClipProperty::kHighQuality:
            out = ScriptValue::number(
                player.view.quality == Player::kHighQuality ? (player.view.bestQuality ? 2 : 1) : 0);
            return true;
        case ClipProperty::kFocusRect:
            out = ScriptValue::number(!scope.clips || scope.clips->focusRect ? 1 : 0);
            return true;
        case ClipProperty::kSoundBufTime:
            out = ScriptValue::number(player.soundBufferSeconds);
            return true;
        case ClipProperty::kQuality: {
            std::string_view name = player.view.quality == Player::kLowQuality      ? "LOW"
                                    : player.view.quality == Player::kMediumQuality ? "MEDIUM"
                                    : player.view.bestQuality                       ? "BEST"
                                                                                    : "HIGH";
            stringValue(name, out);
            return true;
        }
        default:
            break;
    }
    if (!clip) return true;
    const Matrix& m = clip->matrix;
    Timeline* timeline = clip->timeline;
    switch (index) {
        case ClipProperty::kX:
            out = ScriptValue::number(m.tx / kTwipsPerPixel);
            break;
        case ClipProperty::kY:
            out = ScriptValue::number(m.ty / kTwipsPerPixel);
            break;
        case ClipProperty::kXScale:
        case ClipProperty::kYScale:
        case ClipProperty::kRotation: {
            ScriptTransform v = scope.compat() ? fromMatrix(m) : cachedTransform(clip);
            double rotation = v.rotation;
            if (!scope.compat()) {
                rotation = std::fmod(rotation, 360.0);
                if (rotation > 180) {
                    rotation -= 360;
                } else if (rotation < -180) {
                    rotation += 360;
                }
            }
            out = ScriptValue::number(index == ClipProperty::kXScale   ? v.xScale
                                      : index == ClipProperty::kYScale ? v.yScale
                                                                       : rotation);
            break;
        }
        case ClipProperty::kCurrentFrame:
            out = ScriptValue::number(timeline ? timeline->currentFrame + 1 : 0);
            break;
        case ClipProperty::kTotalFrames:
            out = ScriptValue::number(timeline ? timeline->frameCount : 0);
            break;
        case ClipProperty::kAlpha:
            out = ScriptValue::number(clip->colorTransform.alphaMul * 100.0 / 256.0);
            break;
        case ClipProperty::kVisible:
            out = ScriptValue::boolean(clip->visible);
            break;
        case ClipProperty::kWidth:
        case ClipProperty::kHeight:
            out = ScriptValue::number(extentPixels(clipBoundsInParent(clip), index == ClipProperty::kWidth));
            break;
        case ClipProperty::kTarget:
            stringValue(slashPath(clip), out);
            break;
        case ClipProperty::kFramesLoaded: {
            int frames = timeline ? timeline->frameCount : 0;
            if (timeline && timeline->isMain()) frames = std::min(timeline->owner().lastLoadedFrame, frames);
            out = ScriptValue::number(frames);
            break;
        }
        case ClipProperty::kName:
            if (!clip->name.empty()) stringValue(clip->name, out);
            break;
        case ClipProperty::kDropTarget:
            if (clip == scope.player.displayList.dropTargetOwner && scope.player.displayList.dropTarget) {
                stringValue(slashPath(scope.player.displayList.dropTarget), out);
            } else if (std::string_view drop =
                           scope.clips ? scope.clips->dropTarget(clip) : std::string_view();
                       !drop.empty()) {
                stringValue(drop, out);
            }
            break;
        case ClipProperty::kUrl:
            if (const Movie* movie = owningMovie(clip)) stringValue(movie->url, out);
            break;
        case ClipProperty::kXMouse:
        case ClipProperty::kYMouse: {
            Point p = localMouse(player, clip);
            out = ScriptValue::number((index == ClipProperty::kXMouse ? p.x : p.y) / kTwipsPerPixel);
            break;
        }
        default:
            break;
    }
    return true;
}

void setClipProperty(const PathScope& scope, DisplayObject* clip, int index, const ScriptValue& value) {
    if (!scope.engine || index < 0 || index >= ClipProperty::kCount) return;
    ScriptEngine& engine = *scope.engine;
    Player& player = scope.player;
    switch (index) {
        case ClipProperty::kTarget:
        case ClipProperty::kDropTarget:
        case ClipProperty::kUrl:
            return;
        case ClipProperty::kName: {
            StringRef name = toString(engine, value);
            if (name && clip) renameClip(scope, clip, name.view());
            return;
        }
        case ClipProperty::kQuality: {
            StringRef name = toString(engine, value);
            for (const QualityName& q : kQualityNames) {
                if (name && equalsCaseless(name.view(), q.name))
                    setQuality(player, q.level, q.automatic, q.best);
            }
            return;
        }
        default:
            break;
    }
    double v = toNumber(engine, value, true);
    if (std::isnan(v)) return;
    switch (index) {
        case ClipProperty::kHighQuality:
            setQuality(player, v != 0 ? Player::kHighQuality : Player::kLowQuality, false, v > 1.5);
            return;
        case ClipProperty::kFocusRect:
            if (scope.clips && scope.clips->focusRect != (v != 0)) {
                scope.clips->focusRect = v != 0;
                scope.clips->focusRectChanged();
            }
            player.displayList.showFocusRect(v != 0);
            return;
        case ClipProperty::kSoundBufTime:
            player.soundBufferSeconds = truncateInt32(v);
            return;
        default:
            break;
    }
    if (!clip) return;
    switch (index) {
        case ClipProperty::kX:
        case ClipProperty::kY: {
            int32_t& translation = index == ClipProperty::kX ? clip->matrix.tx : clip->matrix.ty;
            int32_t twips = truncateInt32(v * kTwipsPerPixel);
            clip->scriptControlled = true;
            if (twips != translation) {
                translation = twips;
                markMoved(player, clip);
            }
            break;
        }
        case ClipProperty::kAlpha: {
            int16_t multiplier = truncateInt16(v * 2.56);
            clip->scriptControlled = true;
            if (multiplier != clip->colorTransform.alphaMul) {
                clip->colorTransform.alphaMul = multiplier;
                cxformUpdateFlags(clip->colorTransform);
                markMoved(player, clip);
            }
            break;
        }
        case ClipProperty::kVisible: {
            bool shown = v != 0;
            if (shown == clip->visible) break;
            clip->visible = shown;
            markMoved(player, clip);
            if (!shown) releaseInputInside(player.displayList, clip);
            break;
        }
        case ClipProperty::kXScale:
        case ClipProperty::kYScale:
        case ClipProperty::kRotation:
            setTransformValue(scope, clip, index, v);
            break;
        case ClipProperty::kWidth:
        case ClipProperty::kHeight:
            setExtent(scope, clip, index == ClipProperty::kWidth, v);
            break;
        default:
            break;
    }
}

Rect clipBoundsInParent(const DisplayObject* clip) {
    return clip ? boundsUnder(clip, clip->matrix) : Rect::empty();
}

bool setVersionVariable(ScriptObject* levelTable) {
    ScriptValue version;
    return levelTable && ScriptValue::makeString(kVersionText, version) &&
           levelTable->setProperty(kVersionVariable, version, false, 0);
}

}  // namespace brainmark
