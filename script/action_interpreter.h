#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/action_queue.h"
#include "script/action_table.h"
#include "script/script_engine.h"

namespace brainmark {

// Runs action lists: the player's queued frame, button and clip-event actions, and the bodies of the
// script functions they call. Calls push execution contexts on the engine's stack and the one loop
// runs whatever is on top, so script calls never recurse on the host stack; only conversions that run
// a method at once (toString, valueOf) nest a run.
class ActionInterpreter : public ActionRunner {
  public:
    // Runs nested deeper than this stop every script for good.
    static constexpr int kMaxNesting = 255;
    // Scripts that keep running this long (ms) raise the slow-script question.
    static constexpr uint32_t kSlowScriptPeriod = 15001;
    static constexpr int kRegisterCount = 4;

    explicit ActionInterpreter(ScriptEngine& engine) : engine_(engine) {}
    ActionInterpreter(const ActionInterpreter&) = delete;
    ActionInterpreter& operator=(const ActionInterpreter&) = delete;

    // Runs a queued list and everything it calls. While a run is under way the list waits behind it.
    void run(const ActionEntry& entry) override;
    void beginDrain() override;
    void endDrain() override;
    // Runs the contexts above `below` to completion; the engine's hooks forward runNested here. False
    // when nothing could run (scripts stopped, nesting too deep).
    bool runNested(ExecutionContext* below);
    // Lets scripts run again and switches strict mode off: a new movie replaces level 0.
    void reset();

    bool aborted() const { return aborted_; }
    // While the slow-script question is asked; the per-tick driver waits meanwhile.
    bool slowScriptQuestionOpen() const { return questionOpen_; }
    int nesting() const { return depth_; }
    // Set while the built-in movie's actions run: they are never slow.
    bool builtInRunning = false;
    // A run whose call chain or value stack grows beyond these ends (the scripts may run again later).
    uint32_t maxContextDepth = 16384;
    size_t maxStackValues = size_t{1} << 20;
    // Joining strings beyond this many bytes fails as if memory had run out.
    size_t maxStringLength = size_t{1} << 24;

    // The quick paths run the common actions on operands that need no conversion without the general
    // handlers; off, every action goes through its handler. Both ways give the same results (the
    // differential tests and the action fuzzer compare them), so this is for those comparisons.
    void setQuickPaths(bool on) { quickPaths_ = on; }

  private:
    // These live in the private header action_step.h.
    struct Run;
    struct Record;
    struct Step;
    enum class Flow : uint8_t;
    using Handler = void (ActionInterpreter::*)(Step&);
    enum class Outcome : uint8_t { Ended, Returned, Called, Stopped };

    static std::array<Handler, 256> makeHandlers();
    static const std::array<Handler, 256> kHandlers;

    // The run loop.
    void runContexts(Run& run, ExecutionContext* below);
    void startEntry(ExecutionContext* context);
    Outcome runEntry(Run& run, ExecutionContext* context);
    // runEntry with the quick paths on or off, decided once for the whole list.
    template <bool kQuick>
    Outcome runList(Run& run, ExecutionContext* context);
    void finishContext(ExecutionContext* context, bool returned);
    Flow quickAction(Run& run, ExecutionContext* context, Record& record);
    Flow generalAction(Run& run, ExecutionContext* context, Record& record);
    bool convertOperands(Step& step, uint16_t descriptor);
    void countActions(uint8_t actions);
    void slowScriptCheck();
    void endOutermostRun();

    // Helpers of the actions.
    // The effective target: the set-target override, or the clip of the list's timeline.
    static DisplayObject* targetOf(const ExecutionContext* context) {
        return context->overrideActive ? context->targetOverride : context->entryClip;
    }
    ScriptObject* localsOf(ExecutionContext* context);
    void storeThis(ExecutionContext* context, DisplayObject* clip);
    DisplayObject* targetOrSelf(Step& step, std::string_view path);
    ScriptObject* tableOf(const ScriptValue& value, ScriptValue& holder);
    // The interned name of a converted (string) operand.
    NameRef nameOf(const ScriptValue& operand);
    void setTarget(Step& step, std::string_view path);
    void call(Step& step, ScriptObject* object, DisplayObject* clip, const Name* name, double count,
              bool construct);
    void callMethod(Step& step, bool construct);
    void postUrl(Step& step, std::string_view url, std::string_view target, uint8_t flags, bool popped);
    void substring(Step& step, bool characters);
    void branch(Step& step);
    // The push items of a record onto the stack; false when an item runs past the record.
    bool pushItems(Run& run, ExecutionContext* context, const uint8_t* at, const uint8_t* end);

    // The interned name a name operand stands for when it needs no conversion: a string that is an
    // interned name's own text, or a whole number.
    const Name* quickName(const ScriptValue& value, NameRef& holder);
    // Lookups and stores of a plain name found in the first two scopes, the running context's locals
    // and the clip's table, done without building the scope chain; false when the general path has to
    // decide (with-scopes, compatMode, a name in neither, a store the clip may take as a property).
    inline bool plainScopes(ExecutionContext* context, const Name* name) const;
    bool quickLookup(ExecutionContext* context, DisplayObject* target, const Name* name, ScriptValue& out);
    // quickLookup for a name that plainScopes admitted.
    bool plainLookup(ExecutionContext* context, DisplayObject* target, const Name* name, ScriptValue& out);
    bool quickStore(ExecutionContext* context, DisplayObject* target, const Name* name,
                    const ScriptValue& value);
    // A call by name. With the quick paths on a plain name is looked up in the nearest scopes as
    // quickLookup does; any other name, and every name with them off, through the hooks. 1 when a
    // script function's context was pushed.
    int callByName(Run& run, ExecutionContext* context, DisplayObject* target, const Name* name, double count,
                   bool construct);

#define BRAINMARK_ACTION_HANDLER(code, name, mnemonic, form, result, first, second, third) \
    void do##name(Step& step);
    BRAINMARK_ACTIONS(BRAINMARK_ACTION_HANDLER)
#undef BRAINMARK_ACTION_HANDLER

    ScriptEngine& engine_;
    int depth_ = 0;
    uint32_t runStart_ = 0;
    bool draining_ = false;  // the player is draining the queue: its runs share one start time
    uint16_t actionCounter_ = 0;
    bool quickPaths_ = true;
    bool aborted_ = false;
    bool questionOpen_ = false;
    // The bottom context of the outermost run, which takes lists handed over while it runs.
    ExecutionContext* bottom_ = nullptr;
};

// The base of the hooks a player installs: nested runs go to the interpreter, everything else is the
// clip side's.
class InterpreterHooks : public ScriptHooks {
  public:
    bool runNested(ScriptEngine&, ExecutionContext* below) override {
        return interpreter && interpreter->runNested(below);
    }
    ActionInterpreter* interpreter = nullptr;
};

}  // namespace brainmark
