#pragma once

#include <string_view>

#include "geometry/rect.h"
#include "script/script_value.h"

namespace brainmark {

class ScriptObject;
struct DisplayObject;
struct PathScope;

// The numbered clip properties of the get-property and set-property actions; member access names them
// with a leading "_" ("_x", "_alpha").
struct ClipProperty {
    static constexpr int kX = 0;
    static constexpr int kY = 1;
    static constexpr int kXScale = 2;
    static constexpr int kYScale = 3;
    static constexpr int kCurrentFrame = 4;
    static constexpr int kTotalFrames = 5;
    static constexpr int kAlpha = 6;
    static constexpr int kVisible = 7;
    static constexpr int kWidth = 8;
    static constexpr int kHeight = 9;
    static constexpr int kRotation = 10;
    static constexpr int kTarget = 11;
    static constexpr int kFramesLoaded = 12;
    static constexpr int kName = 13;
    static constexpr int kDropTarget = 14;
    static constexpr int kUrl = 15;
    // Player-wide: the same state whatever clip is named.
    static constexpr int kHighQuality = 16;
    static constexpr int kFocusRect = 17;
    static constexpr int kSoundBufTime = 18;
    static constexpr int kQuality = 19;
    static constexpr int kXMouse = 20;
    static constexpr int kYMouse = 21;
    static constexpr int kCount = 22;
};

// The variable every level root's table holds.
inline constexpr std::string_view kVersionVariable = "$version";
inline constexpr std::string_view kVersionText = "WIN 5,0,30,0";

// Whether a name may be a clip property: every one starts with "_".
inline bool mayNameClipProperty(std::string_view name) {
    return name.starts_with('_');
}
// The index of "_x", "_XSCALE" and the like (without case), or -1.
int propertyIndex(std::string_view name);
// False for an index outside the table. A null clip reads the Player-wide properties only.
bool getClipProperty(const PathScope& scope, DisplayObject* clip, int index, ScriptValue& out);
// Converts the value as the property wants it; unusable values (NaN, other indices) change nothing.
void setClipProperty(const PathScope& scope, DisplayObject* clip, int index, const ScriptValue& value);

// The clip's bounds in its parent (twips) as its matrix places it; empty when it shows nothing.
Rect clipBoundsInParent(const DisplayObject* clip);
// Gives a new level root's table its "$version" (not as a script store); false without memory.
bool setVersionVariable(ScriptObject* levelTable);

}  // namespace brainmark
