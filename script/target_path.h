#pragma once

#include <string>
#include <string_view>

#include "script/script_value.h"

namespace brainmark {

class Player;
class ScriptEngine;
class ScriptObject;
struct DisplayObject;
struct Name;

// What paths and clip properties need from the clip side that display objects do not carry: each clip's
// variable table, the drop target a drag left, and the Player-wide focus-rectangle switch. The defaults
// describe a stage whose clips have no variables.
class ScriptClips {
  public:
    virtual ~ScriptClips() = default;

    // The variable table of a clip or level root; nullptr when it has none.
    virtual ScriptObject* variables(DisplayObject* /*clip*/) { return nullptr; }
    // The slash path of the clip a drag of this clip was dropped on; empty when none.
    virtual std::string_view dropTarget(const DisplayObject* /*clip*/) { return {}; }
    // A clip was renamed: the text fields inside it bind to their new paths.
    virtual void clipRenamed(DisplayObject* /*clip*/) {}
    // The focus rectangle was switched on or off: the focus is drawn again.
    virtual void focusRectChanged() {}

    bool focusRect = true;
};

// The world a path is walked in. Without an engine only clips are walked, as outside compatMode; without
// clips no variable is reached.
struct PathScope {
    Player& player;
    ScriptEngine* engine = nullptr;
    ScriptClips* clips = nullptr;

    bool compat() const;
    ScriptObject* variables(DisplayObject* clip) const;
};

// Where a walk ended: a clip (with its variable table when it has one) or an ordinary object. The value
// keeps a wrapper object alive that only the walk made.
struct PathEnd {
    DisplayObject* clip = nullptr;
    ScriptObject* table = nullptr;
    ScriptValue held;

    bool found() const { return clip != nullptr || table != nullptr; }
};

// The level number of "_levelN" or "_vexelN" (without case), or -1. Lenient (paths): anything may follow
// the digits. Strict (URL targets): only a "-", digits with at most one ".", and one trailing "/".
int levelNumber(std::string_view text, bool strict);
// The root clip of a level, or nullptr when the level does not exist or has not been placed yet.
DisplayObject* levelRoot(Player& player, int level);
// The root clip of the level a clip belongs to (the clip itself for a level root).
DisplayObject* levelRootOf(DisplayObject* clip);

// Walks a path from a clip (nullptr starts at the stage, whose children are the level roots) or from an
// object (a clip's table starts at its clip). With clipsOnly the walk never enters variables.
PathEnd walkPath(const PathScope& scope, DisplayObject* from, std::string_view path, bool clipsOnly);
PathEnd walkPath(const PathScope& scope, ScriptObject* from, std::string_view path, bool clipsOnly);
// The clip a path reaches from a clip; nullptr when the path is empty, names nothing or ends at an
// ordinary object.
DisplayObject* resolveTarget(const PathScope& scope, DisplayObject* from, std::string_view path);
DisplayObject* resolveTarget(Player& player, DisplayObject* from, std::string_view path);
// The clip a movie clip reference's dot path names, walked from the level-0 root through clips only.
DisplayObject* resolveClipReference(const PathScope& scope, std::string_view dotPath);

// Splits "a/b:c", "a.b.c" or "/:v" into target part and name at the last separator; false (target empty,
// name the whole text) when there is none. In compatMode only ":" separates, and "." before "scroll" or
// "maxscroll".
bool splitVariable(std::string_view text, bool compat, std::string_view& target, std::string_view& name);

// The variable lookup from a clip (nullptr: the level-0 root) along the scope chain: with-scopes and
// locals of the running context, the clip's table, the globals. `foundIn` is the scope object the name
// was found in, a clip table as a clip reference.
bool getVariable(const PathScope& scope, DisplayObject* clip, std::string_view text, ScriptValue& out,
                 ScriptValue& foundIn);
// The same for an interned text; `foundIn` may be null when the caller does not need it.
bool getVariable(const PathScope& scope, DisplayObject* clip, const Name* text, ScriptValue& out,
                 ScriptValue* foundIn);
// The variable store: an existing local or with-object property is updated in place; a new variable goes
// to the target clip's table, never to the globals. False when nothing was stored.
bool setVariable(const PathScope& scope, DisplayObject* clip, std::string_view text, const ScriptValue& value,
                 bool scriptSet);
bool setVariable(const PathScope& scope, DisplayObject* clip, const Name* text, const ScriptValue& value,
                 bool scriptSet);

// A frame named by "3", "label", "/a:3" or "a.b.label": the clip and its 0-based frame index.
struct FrameTarget {
    DisplayObject* clip = nullptr;  // nullptr: the text names no frame
    int frame = -1;
};
FrameTarget resolveFrame(const PathScope& scope, DisplayObject* clip, std::string_view text);

// "/", "/a/b", "_level2", "_level2/a"; a clip without an instance name shows as "?".
std::string slashPath(const DisplayObject* clip);
// "_level0", "_level0.a.b": what movie clip references hold.
std::string dotPath(const DisplayObject* clip);
// The dot path of a clip as a string, kept by the engine (when there is one) for reuse while no clip
// is placed, taken out or renamed; empty without a clip or memory.
StringRef clipReferenceText(ScriptEngine* engine, const DisplayObject* clip);
// A movie clip reference to the clip; false (out undefined) when memory runs out.
bool makeClipReference(ScriptEngine* engine, const DisplayObject* clip, ScriptValue& out);
bool makeClipReference(const DisplayObject* clip, ScriptValue& out);
// The binding path of a variable of a clip's table: "_level0/:score", "_level0/a/b:score", "_level2:score".
std::string variablePath(const DisplayObject* clip, std::string_view name);
// The full variable path that binds a variable text to text fields: "_level0/:score", "_level0/a/b:score",
// "_level2:score". A target that names nothing is built from its text as seen from the level-0 root.
std::string variableKey(const PathScope& scope, DisplayObject* clip, std::string_view text);

// The members a clip's table answers for itself outside compatMode: "_parent", "_root", level names,
// child instance names and "_" followed by a clip property.
bool clipMember(const PathScope& scope, DisplayObject* clip, std::string_view name, ScriptValue& out);

}  // namespace brainmark
