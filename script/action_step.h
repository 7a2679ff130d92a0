#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "script/action_interpreter.h"

// The interpreter's per-run and per-action state, shared by the run loop and the files of handlers.
// Private to script/.

namespace brainmark {

// State that lives for one invocation of the run loop: a called body shares it with its caller.
struct ActionInterpreter::Run {
    ScriptValue registers[kRegisterCount];
    uint32_t skip = 0;      // actions still to pass over for a wait-for-frame
    bool overflow = false;  // the call chain or the stack grew too large: the run ends
};

// How the list goes on after an action.
enum class ActionInterpreter::Flow : uint8_t {
    Next,     // with the record at Record::next
    End,      // the list ends: a record runs past it or a branch leads out of it
    Call,     // a script function's context (or a called frame's) is on top and runs next
    Return,   // the list returned
    General,  // from a quick path only: not taken, the general handler runs the action
};

// One action record of a list.
struct ActionInterpreter::Record {
    uint8_t code = 0;
    const uint8_t* operands = nullptr;  // the operand bytes, up to the record's end
    const uint8_t* next = nullptr;      // where the list goes on; branches and fused pairs move it
    // The actions the record stands for: 2 for a push run together with the get-variable after it.
    uint8_t actions = 1;

    // Reads the record at `at`; false at an End action or when the record runs past `end`.
    bool fetch(const uint8_t* at, const uint8_t* end) {
        if (at >= end || *at == 0) return false;
        code = *at;
        operands = next = at + 1;
        actions = 1;
        if (code < 0x80) return true;
        // From 0x80 on a u16 length of the operand bytes follows the code.
        if (end - at < 3) return false;
        const size_t length = at[1] | (at[2] << 8);
        operands = at + 3;
        if (static_cast<size_t>(end - operands) < length) return false;
        next = operands + length;
        return true;
    }
};

// One action being executed by its general handler: its record, its converted operands and what it
// pushes.
struct ActionInterpreter::Step {
    Step(Run& state, ExecutionContext* running, DisplayObject* effective, const Record& record)
        : run(state),
          context(running),
          target(effective),
          entryClip(running->entryClip),
          listBegin(running->entry.actions.begin),
          listEnd(running->entry.actions.end),
          operands(record.operands),
          operandsEnd(record.next),
          next(record.next) {}

    Run& run;
    ExecutionContext* context;
    DisplayObject* target;     // the effective target, or none
    DisplayObject* entryClip;  // the clip of the timeline that queued the list
    const uint8_t* listBegin;
    const uint8_t* listEnd;
    const uint8_t* operands;
    const uint8_t* operandsEnd;
    const uint8_t* next;  // where the list goes on; branches move it
    ScriptValue operand[3];
    ScriptValue::Kind rawKind[3] = {ScriptValue::Undefined, ScriptValue::Undefined, ScriptValue::Undefined};
    ScriptValue result;
    bool pushResult = true;
    Flow flow = Flow::Next;

    double number(int i) const { return operand[i].asNumber(); }
    int32_t integer(int i) const { return wrapToInt32(operand[i].asNumber()); }
    std::string_view text(int i) const { return operand[i].text(); }
    bool flag(int i) const { return operand[i].asBoolean(); }
    size_t operandSize() const { return static_cast<size_t>(operandsEnd - operands); }
    uint8_t u8(size_t at) const { return operands[at]; }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(operands[at] | (operands[at + 1] << 8)); }
    // The record is malformed or leads outside the list: the list ends.
    void endList() { flow = Flow::End; }
    // False, and the list ends, when the record holds fewer than `count` operand bytes.
    bool need(size_t count) {
        if (operandSize() >= count) return true;
        endList();
        return false;
    }
    // A NUL-terminated string of the record from `at`; false (the list ends) when it has no NUL there.
    bool string(const uint8_t*& at, std::string_view& out) {
        const void* nul =
            at < operandsEnd ? std::memchr(at, 0, static_cast<size_t>(operandsEnd - at)) : nullptr;
        if (!nul) {
            endList();
            return false;
        }
        const auto* stop = static_cast<const uint8_t*>(nul);
        out = std::string_view(reinterpret_cast<const char*>(at), static_cast<size_t>(stop - at));
        at = stop + 1;
        return true;
    }
};

// As the scope chain is built: without with-scopes and outside compatMode the running context's locals
// come first, then the clip's table.
inline bool ActionInterpreter::plainScopes(ExecutionContext* context, const Name* name) const {
    return name->plain && !context->withDepth && !engine_.compatMode && context == engine_.topContext();
}

}  // namespace brainmark
