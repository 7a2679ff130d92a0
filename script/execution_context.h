#pragma once

#include <cstdint>

#include "core/action_queue.h"
#include "script/script_value.h"

namespace brainmark {

class ConstantPool;
class ScriptObject;
struct DisplayObject;

// One running action list, kept on the engine's context stack (newest on top). The interpreter runs
// the top context's queue; a call pushes a new context with a private queue holding the body.
struct ExecutionContext {
    enum Kind : uint8_t { Frame = 0, FunctionCall = 1, ConstructorCall = 2 };
    static constexpr int kMaxWithDepth = 8;

    struct WithScope {
        const uint8_t* start = nullptr;
        const uint8_t* end = nullptr;
        ScriptValue object;
    };

    ExecutionContext* outer = nullptr;
    ActionQueue* queue = nullptr;  // privateQueue when the context owns its queue
    bool ownsQueue = false;
    DisplayObject* targetOverride = nullptr;
    bool overrideActive = false;
    DisplayObject* currentThisTarget = nullptr;
    Kind kind = Frame;
    // The locals object ("this", "arguments", parameters), held as a value so that it counts.
    ScriptValue locals;
    ConstantPool* constantPool = nullptr;  // holds a reference
    // The active with-scopes, oldest first: with[withDepth - 1] is the newest.
    WithScope with[kMaxWithDepth];
    int withDepth = 0;
    bool compat = false;
    // The function being run: its body lives in the function's own copy, so the context keeps it.
    ScriptValue function;
    ActionQueue privateQueue;
    // The entry under way: where it resumes after a call it made (null between entries), and the clip
    // of its timeline.
    ActionEntry entry;
    // `entry` was put there to be started next, without passing through the queue (a call's body).
    bool entryWaiting = false;
    const uint8_t* position = nullptr;
    DisplayObject* entryClip = nullptr;
    // The number of contexts below this one.
    uint32_t depth = 0;
    // A call's arguments object and the table versions of both objects when the call began: a call
    // that finishes with them unchanged and unshared hands them on to the next call of its function.
    ScriptObject* arguments = nullptr;
    uint64_t localsVersion = 0;
    uint64_t argumentsVersion = 0;
    uint32_t argumentCount = 0;
    bool spareable = false;
    // The case mode the call stored its names in (a body may switch it).
    bool callCaseSensitive = false;

    ExecutionContext() = default;
    ~ExecutionContext();
    ExecutionContext(const ExecutionContext&) = delete;
    ExecutionContext& operator=(const ExecutionContext&) = delete;

    ScriptObject* localsObject() const { return locals.asObject(); }
    // Back to the state of a new context, keeping the queue's storage, for the engine's spare contexts.
    void reset();
    void setConstantPool(ConstantPool* pool);
};

}  // namespace brainmark
