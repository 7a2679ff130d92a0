#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/host.h"
#include "geometry/rect.h"
#include "script/code_page.h"
#include "script/execution_context.h"
#include "script/literal_cache.h"
#include "script/name_table.h"
#include "script/property_table.h"
#include "script/random_generator.h"
#include "script/script_object.h"
#include "script/value_stack.h"
#include "script/variable_cache.h"
#include "support/block_pool.h"

namespace brainmark {

class ActionQueue;
class ScriptEngine;
struct DisplayObject;

// What the engine needs from the parts around it: the interpreter (nested runs), clips and paths, and
// text fields. Each operation has a neutral default, so objects and values work on their own.
class ScriptHooks {
  public:
    virtual ~ScriptHooks() = default;

    // Runs the contexts above `below` to completion (a nested interpreter run); false when nothing
    // could run (nesting limit, scripts aborted), in which case the engine discards those contexts.
    virtual bool runNested(ScriptEngine&, ExecutionContext* /*below*/) { return false; }

    // The variable lookup of paths from a clip (the get-variable action, calls by name without an
    // object): the value, and in foundIn, unless it is null, the scope object it was found in (a clip
    // table as a clip reference).
    virtual bool getVariable(ScriptEngine&, DisplayObject*, const Name*, ScriptValue& /*out*/,
                             ScriptValue* /*foundIn*/) {
        return false;
    }
    // The clip a dot path names, or nullptr.
    virtual DisplayObject* resolveClip(ScriptEngine&, std::string_view /*dotPath*/) { return nullptr; }
    // The dot path of a clip (a clip table handed out as a value becomes a clip reference).
    virtual StringRef dotPath(ScriptEngine&, DisplayObject*) { return {}; }

    // The full variable path of a clip variable, given to its value as the binding path.
    virtual StringRef variablePath(ScriptEngine&, ScriptObject* /*clipTable*/, const Name*) { return {}; }
    // The members a clip table answers for itself outside compatMode: "_parent", "_root", level names,
    // child instance names and the clip properties.
    virtual bool clipMember(ScriptEngine&, ScriptObject* /*clipTable*/, const Name*, ScriptValue& /*out*/) {
        return false;
    }
    // Stores a clip property ("_x" and the like); false when the name is not one.
    virtual bool setClipProperty(ScriptEngine&, ScriptObject* /*clipTable*/, const Name*,
                                 const ScriptValue&) {
        return false;
    }
    // "scroll" and "maxscroll" of the text field bound to a path.
    virtual bool textScroll(ScriptEngine&, std::string_view /*path*/, const Name*, ScriptValue& /*out*/) {
        return false;
    }
    virtual bool setTextScroll(ScriptEngine&, std::string_view /*path*/, const ScriptValue&) { return false; }
    // A clip variable was deleted: the text fields bound to its path go blank.
    virtual void variableDeleted(ScriptEngine&, ScriptObject* /*clipTable*/, const Name*) {}

    // What the actions reach through: paths, clips, the player and the host. A null clip stands for
    // the level-0 root wherever a clip is the starting point of a lookup.

    // The variable store of paths from a clip: the text may carry a target part.
    virtual void setVariable(ScriptEngine&, DisplayObject*, const Name* /*text*/, const ScriptValue&,
                             bool /*scriptSet*/) {}
    // The variable table of a clip (nullptr: the level-0 root's), or nullptr when there is none.
    virtual ScriptObject* clipTable(ScriptEngine&, DisplayObject*) { return nullptr; }
    // clipTable, answered without a call for the clip asked for last when the implementation
    // remembers that clip's table (lookups ask for one clip's table again and again).
    ScriptObject* clipTableQuick(ScriptEngine& engine, DisplayObject* clip) {
        return clip && clip == lastTableClip_ ? lastTable_ : clipTable(engine, clip);
    }
    // The clip a target path names from a clip, or nullptr (an empty path names nothing).
    virtual DisplayObject* resolveTarget(ScriptEngine&, DisplayObject* /*from*/, std::string_view /*path*/) {
        return nullptr;
    }
    // A frame expression ("3", "label", "/a:3", "_root.b:intro") from a clip: the clip and its 0-based frame.
    virtual bool resolveFrame(ScriptEngine&, DisplayObject* /*from*/, std::string_view /*text*/,
                              DisplayObject*& /*clip*/, int& /*frame*/) {
        return false;
    }
    // The slash path of a clip ("/", "/a/b", "_level2/a").
    virtual StringRef slashPath(ScriptEngine&, DisplayObject*) { return {}; }
    // Pushes the instance names of a clip's named child clips on the value stack.
    virtual void enumerateChildren(ScriptEngine&, DisplayObject*) {}

    // Frame control of a clip's timeline; frames are 0-based and going to a frame stops there.
    virtual int currentFrame(ScriptEngine&, DisplayObject*) { return 0; }
    virtual void gotoFrame(ScriptEngine&, DisplayObject*, int /*frame*/) {}
    // Plays with the restart flag set.
    virtual void play(ScriptEngine&, DisplayObject*) {}
    virtual void stop(ScriptEngine&, DisplayObject*) {}
    // The first frame with that label (without case) from frame 0, or -1.
    virtual int findLabel(ScriptEngine&, DisplayObject*, std::string_view /*label*/) { return -1; }
    // The index of the last completely loaded frame of the clip's movie.
    virtual int lastLoadedFrame(ScriptEngine&, DisplayObject*) { return INT32_MAX; }
    // Queues every frame-action tag of a frame of the clip on `queue`, in file order, with the clip's
    // timeline; a frame beyond the clip's last queues nothing.
    virtual void queueFrameActions(ScriptEngine&, DisplayObject*, int /*frame*/, ActionQueue& /*queue*/) {}

    // Clip properties by index; the get is false for an index outside the table.
    virtual bool getClipPropertyAt(ScriptEngine&, DisplayObject*, int /*index*/, ScriptValue& /*out*/) {
        return false;
    }
    virtual void setClipPropertyAt(ScriptEngine&, DisplayObject*, int /*index*/, const ScriptValue&) {}
    // Places a copy of a clip (not a level root) in its parent at a depth under a new name.
    virtual void duplicateClip(ScriptEngine&, DisplayObject*, std::string_view /*name*/, int32_t /*depth*/) {}
    // Takes a clip at a script depth out of its parent. The running lists still point at its timeline
    // and its movie's bytes, so the clip side keeps them until runEnded.
    virtual void removeClip(ScriptEngine&, DisplayObject*) {}
    // Unloads the level whose root clip this is (kept until runEnded, as for removeClip).
    virtual void unloadLevel(ScriptEngine&, DisplayObject* /*levelRoot*/) {}
    // The clip follows the mouse from now on, centred or not, within a rectangle in twips (empty: free).
    virtual void startDrag(ScriptEngine&, DisplayObject*, bool /*lockCentre*/, const Rect& /*constraint*/) {}
    virtual void stopDrag(ScriptEngine&) {}
    // High quality becomes low and anything else high; automatic quality goes off.
    virtual void toggleQuality(ScriptEngine&) {}
    virtual void stopSounds(ScriptEngine&) {}
    // A request for the player's queue, handled after the run (Player::postRequest).
    virtual void postRequest(ScriptEngine&, const Host::Request&) {}
    // The text of a trace action.
    virtual void trace(ScriptEngine&, std::string_view /*text*/) {}
    // The player's millisecond clock (31 bits, compared as a wrapping difference).
    virtual uint32_t clock(ScriptEngine&) { return 0; }
    // Milliseconds since the player's script start time.
    virtual uint32_t scriptTime(ScriptEngine&) { return 0; }
    // Asked when scripts have run too long (Host::askSlowScript).
    virtual Host::SlowScriptAnswer askSlowScript(ScriptEngine&) {
        return Host::SlowScriptAnswer::StopScripts;
    }
    // The outermost run has ended: bound text fields take the changed variables, and clips and levels
    // removed by the scripts may go now.
    virtual void runEnded(ScriptEngine&) {}

  protected:
    // The table clipTable gave last and its clip; cleared whenever that table goes.
    DisplayObject* lastTableClip_ = nullptr;
    ScriptObject* lastTable_ = nullptr;
};

// The names the engine itself looks for, interned once.
struct CommonNames {
    NameRef length, proto, prototype, constructor, thisName, arguments, callee, valueOf, toString, movieClip,
        object, array, number, boolean, string, scroll, maxscroll;
};

// The script engine's state of one player: the modes, the interned names, the value and context
// stacks, the globals table, every object with the collector, and the changed clip variables.
class ScriptEngine {
  public:
    static constexpr uint32_t kCollectInterval = 60000;  // ms
    static constexpr int kMaxRootSources = 16;

    ScriptEngine();
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Property names compare with case only when a version-5 movie switched strict mode on.
    bool caseSensitive() const { return strictMode && !compatMode; }
    bool strictOutsideCompat() const { return strictMode && !compatMode; }
    bool isLeadByte(uint8_t byte) const { return brainmark::isLeadByte(codePage, byte); }

    // Objects. An ordinary object (length -1) or an array of that length; nullptr without memory.
    ScriptObject* newObject(int32_t length = -1);
    // The variable table of a clip or level root; it lives until the clip releases it.
    ScriptObject* newClipTable(DisplayObject* clip);
    void releaseClipTable(ScriptObject* table);
    size_t objectCount() const { return objectCount_; }

    // Collection: everything not reachable from a root goes. Roots are the objects with root
    // references, the globals table, clip tables, the value stack, the context stack and the registered
    // root sources.
    void collect();
    // The collector check after the outermost run: when the interval has passed or the object count
    // exceeds the threshold. `now` is the player's millisecond clock.
    bool collectIfDue(uint32_t now);
    using RootVisitor = void (*)(ScriptEngine& engine, void* data);
    // A visitor that calls markValue for every value it keeps; -1 when all slots are taken.
    int addRootSource(RootVisitor visitor, void* data);
    void removeRootSource(int id);
    void markValue(const ScriptValue& value);
    void markObject(ScriptObject* object);

    // Contexts. A new context on top of the stack (kind, with a private queue); nullptr without memory.
    ExecutionContext* pushContext(ExecutionContext::Kind kind);
    void popContext();
    // Pops contexts until `below` is on top.
    void unwindContexts(ExecutionContext* below);
    ExecutionContext* topContext() const { return contexts_; }

    // The locals and arguments objects of finished calls, kept with their nodes (values cleared; the
    // locals held by a root reference, the arguments object by its local) for the next call of the same
    // function with as many arguments, which stores the same names in the same order.
    struct SpareCall {
        const ScriptFunction* code = nullptr;
        uint32_t argumentCount = 0;
        bool caseSensitive = false;
        ScriptObject* locals = nullptr;
        ScriptObject* arguments = nullptr;
    };
    static constexpr int kSpareCalls = 4;
    // Takes the spare objects for such a call; false when there are none.
    bool takeSpareCall(const ScriptFunction* code, uint32_t argumentCount, ScriptObject*& locals,
                       ScriptObject*& arguments);
    // Keeps a finished call's objects, which the caller has emptied and given the root reference.
    void keepSpareCall(const SpareCall& spare);
    // Lets go of the spares of a function whose code goes.
    void forgetSpareCalls(const ScriptFunction* code);
    // Destroys a function's code, and with it its spares.
    void destroyCode(ScriptObject* function);

    // Clip variables stored since the text fields last took them, oldest first.
    PropertyNode* firstChanged() const { return changedFirst_; }
    void markChanged(PropertyNode* node);
    void unmarkChanged(PropertyNode* node);

    // Modes: compatMode while a version-4 movie's actions run, strictMode set by the strict-mode action.
    bool compatMode = false;
    bool strictMode = false;
    CodePage codePage = CodePage::Western;

    NameTable names;
    // The interned strings of push literals; it holds names, so it goes before the table.
    LiteralCache literals;
    // The outcomes of recent variable lookups; it holds names too.
    VariableCache variableCache;
    CommonNames common;
    ValueStack stack;
    ScriptHooks* hooks;  // never null
    // Installs the interpreter's and the clips' hooks; nullptr goes back to the neutral ones.
    void setHooks(ScriptHooks* installed) { hooks = installed ? installed : &defaultHooks_; }
    // The variable table of the hidden root clip of level 15999; the player sets it.
    ScriptObject* globals = nullptr;
    // The generator of the random action and Math.random.
    RandomGenerator random;
    uint32_t collectThreshold = 0;
    // A property-table version no table of this engine had before.
    uint64_t nextTableVersion() { return ++tableVersions_; }
    uint32_t lastCollectTime = 0;

    // The reference texts ("_level0.a") of recently referenced clips, each valid for the naming
    // generation it was built in: calls and lookups hand out the same few references again and again.
    struct ReferenceText {
        const DisplayObject* clip = nullptr;
        uint64_t generation = 0;
        StringRef text;
        // What the text resolves to, once asked (another clip when an earlier sibling has the name).
        DisplayObject* resolved = nullptr;
        bool resolvedKnown = false;
    };
    static constexpr size_t kReferenceTexts = 8;
    ReferenceText referenceTexts[kReferenceTexts];
    ReferenceText& referenceSlot(const DisplayObject* clip) {
        return referenceTexts[(reinterpret_cast<uintptr_t>(clip) >> 4) % kReferenceTexts];
    }
    // The slot whose reference text is these very bytes (not merely equal ones) and valid in
    // `generation`, or nullptr.
    ReferenceText* slotOfReference(std::string_view text, uint64_t generation) {
        for (ReferenceText& slot : referenceTexts) {
            if (slot.text && slot.text.view().data() == text.data() &&
                slot.text.view().size() == text.size() && slot.generation == generation) {
                return &slot;
            }
        }
        return nullptr;
    }

  private:
    friend class ScriptObject;
    void registerObject(ScriptObject* object);
    void unregisterObject(ScriptObject* object);
    // Destroys objects whose counts reached zero, one at a time, so long chains do not recurse.
    void scheduleDestroy(ScriptObject* object);
    void destroyObject(ScriptObject* object);
    void scanObject(ScriptObject* object);
    void drainGray();

    ScriptHooks defaultHooks_;
    uint64_t tableVersions_ = 0;
    TypedPool<ScriptObject> objectPool_;
    TypedPool<PropertyNode> nodePool_;
    TypedPool<ExecutionContext> contextPool_;
    ScriptObject* firstObject_ = nullptr;
    size_t objectCount_ = 0;
    ScriptObject* pendingDestroy_ = nullptr;
    bool destroying_ = false;
    ScriptObject* gray_ = nullptr;
    ExecutionContext* contexts_ = nullptr;
    PropertyNode* changedFirst_ = nullptr;
    PropertyNode* changedLast_ = nullptr;
    struct RootSource {
        RootVisitor visitor;
        void* data;
    };
    RootSource rootSources_[kMaxRootSources] = {};
    SpareCall spareCalls_[kSpareCalls];
    static constexpr int kMaxFreeContexts = 16;
    ExecutionContext* freeContexts_ = nullptr;  // linked through `outer`
    int freeContextCount_ = 0;
    int nextSpare_ = 0;
};

}  // namespace brainmark
