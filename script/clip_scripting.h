#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/display_list.h"
#include "core/player.h"
#include "script/action_interpreter.h"
#include "script/script_engine.h"
#include "script/target_path.h"

namespace brainmark {

// The clip side of a player's scripts: paths, variables, frames and clip properties against the
// player's display list, and the player and host operations the actions reach. Each clip's variable
// table is made on first use and goes when its display object is released.
class ClipScripting : public InterpreterHooks, public ScriptClips, public ReleaseObserver {
  public:
    ClipScripting(Player& player, ScriptEngine& engine);
    ~ClipScripting() override;
    ClipScripting(const ClipScripting&) = delete;
    ClipScripting& operator=(const ClipScripting&) = delete;

    // ScriptClips
    ScriptObject* variables(DisplayObject* clip) override;

    // ReleaseObserver
    void objectReleased(DisplayObject* object) override;

    // ScriptHooks
    bool getVariable(ScriptEngine&, DisplayObject* clip, const Name* text, ScriptValue& out,
                     ScriptValue* foundIn) override;
    DisplayObject* resolveClip(ScriptEngine&, std::string_view dotPath) override;
    StringRef dotPath(ScriptEngine&, DisplayObject* clip) override;
    StringRef variablePath(ScriptEngine&, ScriptObject* clipTable, const Name* name) override;
    bool clipMember(ScriptEngine&, ScriptObject* clipTable, const Name* name, ScriptValue& out) override;
    bool setClipProperty(ScriptEngine&, ScriptObject* clipTable, const Name* name,
                         const ScriptValue& value) override;
    void setVariable(ScriptEngine&, DisplayObject* clip, const Name* text, const ScriptValue& value,
                     bool scriptSet) override;
    ScriptObject* clipTable(ScriptEngine&, DisplayObject* clip) override;
    DisplayObject* resolveTarget(ScriptEngine&, DisplayObject* from, std::string_view path) override;
    bool resolveFrame(ScriptEngine&, DisplayObject* from, std::string_view text, DisplayObject*& clip,
                      int& frame) override;
    StringRef slashPath(ScriptEngine&, DisplayObject* clip) override;
    void enumerateChildren(ScriptEngine&, DisplayObject* clip) override;
    int currentFrame(ScriptEngine&, DisplayObject* clip) override;
    void gotoFrame(ScriptEngine&, DisplayObject* clip, int frame) override;
    void play(ScriptEngine&, DisplayObject* clip) override;
    void stop(ScriptEngine&, DisplayObject* clip) override;
    int findLabel(ScriptEngine&, DisplayObject* clip, std::string_view label) override;
    int lastLoadedFrame(ScriptEngine&, DisplayObject* clip) override;
    void queueFrameActions(ScriptEngine&, DisplayObject* clip, int frame, ActionQueue& queue) override;
    bool getClipPropertyAt(ScriptEngine&, DisplayObject* clip, int index, ScriptValue& out) override;
    void setClipPropertyAt(ScriptEngine&, DisplayObject* clip, int index, const ScriptValue& value) override;
    void duplicateClip(ScriptEngine&, DisplayObject* clip, std::string_view name, int32_t depth) override;
    void removeClip(ScriptEngine&, DisplayObject* clip) override;
    void unloadLevel(ScriptEngine&, DisplayObject* levelRoot) override;
    void startDrag(ScriptEngine&, DisplayObject* clip, bool lockCentre, const Rect& constraint) override;
    void stopDrag(ScriptEngine&) override;
    void toggleQuality(ScriptEngine&) override;
    void stopSounds(ScriptEngine&) override;
    void postRequest(ScriptEngine&, const Host::Request& request) override;
    void trace(ScriptEngine&, std::string_view text) override;
    uint32_t clock(ScriptEngine&) override;
    uint32_t scriptTime(ScriptEngine&) override;
    Host::SlowScriptAnswer askSlowScript(ScriptEngine&) override;
    void runEnded(ScriptEngine&) override;

  private:
    PathScope scope() { return PathScope{player_, &engine_, this}; }
    // A null clip stands for the level-0 root.
    DisplayObject* orRoot(DisplayObject* clip) const;
    bool isLevelRoot(const DisplayObject* clip) const;
    void releaseAllTables();

    Player& player_;
    ScriptEngine& engine_;
    std::unordered_map<DisplayObject*, ScriptObject*> tables_;
    // Removals and unloads the scripts asked for, done once the outermost run has ended.
    std::vector<DisplayObject*> pendingRemovals_;
    std::vector<int> pendingUnloads_;
};

// The script side a player owns: the engine, its interpreter and the clip side, wired to each other
// and to the player.
class PlayerScriptSide : public PlayerScripts {
  public:
    explicit PlayerScriptSide(Player& player);
    ~PlayerScriptSide() override;

    ActionRunner* runner() override { return &interpreter; }
    void reset() override { interpreter.reset(); }
    bool questionOpen() const override { return interpreter.slowScriptQuestionOpen(); }

    ScriptEngine engine;
    ActionInterpreter interpreter;
    ClipScripting clips;

  private:
    ScriptValue globals_;
};

// Gives the player its script side; false when memory ran out (the player then drops its actions).
bool installScripts(Player& player);

}  // namespace brainmark
