#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/code_page.h"
#include "script/execution_context.h"
#include "script/name_table.h"
#include "script/property_table.h"
#include "script/script_object.h"
#include "script/value_stack.h"
#include "support/block_pool.h"

namespace brainmark {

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

    // The variable lookup of paths from a clip, for calls by name without an object: the value, and in
    // foundIn the scope object it was found in (a clip table as a clip reference).
    virtual bool getVariable(ScriptEngine&, DisplayObject*, const Name*, ScriptValue& /*out*/,
                             ScriptValue& /*foundIn*/) {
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

    // Clip variables stored since the text fields last took them, oldest first.
    PropertyNode* firstChanged() const { return changedFirst_; }
    void markChanged(PropertyNode* node);
    void unmarkChanged(PropertyNode* node);

    // Modes: compatMode while a version-4 movie's actions run, strictMode set by the strict-mode action.
    bool compatMode = false;
    bool strictMode = false;
    CodePage codePage = CodePage::Western;

    NameTable names;
    CommonNames common;
    ValueStack stack;
    ScriptHooks* hooks;  // never null
    // Installs the interpreter's and the clips' hooks; nullptr goes back to the neutral ones.
    void setHooks(ScriptHooks* installed) { hooks = installed ? installed : &defaultHooks_; }
    // The variable table of the hidden root clip of level 15999; the player sets it.
    ScriptObject* globals = nullptr;
    uint32_t collectThreshold = 0;
    uint32_t lastCollectTime = 0;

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
};

}  // namespace brainmark
