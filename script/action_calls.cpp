// The object, member and call actions, and function definitions.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/movie.h"
#include "core/timeline.h"
#include "script/action_interpreter.h"
#include "script/action_operations.h"
#include "script/action_step.h"
#include "script/scope_rules.h"
#include "script/script_function.h"
#include "script/script_object.h"

namespace brainmark {

// What member access works on: objects as they are, clip references as their clip's variables,
// numbers, booleans and strings as wrapper objects (kept alive by `holder`).
ScriptObject* ActionInterpreter::tableOf(const ScriptValue& value, ScriptValue& holder) {
    switch (value.kind()) {
        case ScriptValue::Object:
            return value.asObject();
        case ScriptValue::MovieClip: {
            DisplayObject* clip = engine_.hooks->resolveClip(engine_, value.text());
            return clip ? engine_.hooks->clipTable(engine_, clip) : nullptr;
        }
        case ScriptValue::Number:
        case ScriptValue::Boolean:
        case ScriptValue::String:
            return toObject(engine_, value, holder) ? holder.asObject() : nullptr;
        case ScriptValue::Null:
        case ScriptValue::Undefined:
            break;
    }
    return nullptr;
}

void ActionInterpreter::call(Step& step, ScriptObject* object, DisplayObject* clip, const Name* name,
                             double count, bool construct) {
    const int32_t wanted = wrapToInt32(count);
    const uint32_t arguments = wanted > 0 ? static_cast<uint32_t>(wanted) : 0;
    if (callFunction(engine_, object, clip, name, arguments, construct) != 1) return;
    step.flow = Flow::Call;
    if (engine_.topContext()->depth > maxContextDepth) step.run.overflow = true;
}

void ActionInterpreter::callMethod(Step& step, bool construct) {
    ScriptValue holder;
    ScriptObject* table = tableOf(step.operand[1], holder);
    if (!table) {
        const int32_t wanted = step.integer(2);
        size_t count = wanted > 0 ? static_cast<size_t>(wanted) : 0;
        ValueStack& stack = engine_.stack;
        stack.truncate(count < stack.size() ? stack.size() - count : 0);
        stack.push(ScriptValue());
        return;
    }
    NameRef name;
    if (!step.text(0).empty() && step.rawKind[0] != ScriptValue::Undefined) {
        name = nameOf(step.operand[0]);
    }
    DisplayObject* clip = table->isClipTable() ? table->clip : step.target;
    call(step, table, clip, name.get(), step.number(2), construct);
}

// ---- objects and calls

void ActionInterpreter::doGetMember(Step& step) {
    ScriptValue holder;
    ScriptObject* table = tableOf(step.operand[1], holder);
    NameRef name = nameOf(step.operand[0]);
    readMember(table, name.get(), step.result);
}

void ActionInterpreter::doSetMember(Step& step) {
    ScriptValue holder;
    ScriptObject* table = tableOf(step.operand[2], holder);
    NameRef name = nameOf(step.operand[1]);
    if (table) table->setMember(name.get(), step.operand[0]);
}

void ActionInterpreter::doDeleteMember(Step& step) {
    ScriptValue holder;
    ScriptObject* table = tableOf(step.operand[1], holder);
    NameRef name = nameOf(step.operand[0]);
    step.result = ScriptValue::boolean(table && table->deleteProperty(name.get()));
}

void ActionInterpreter::doInitArray(Step& step) {
    const int32_t wanted = step.integer(0);
    if (wanted < 0) return;
    ValueStack& stack = engine_.stack;
    const auto count =
        static_cast<int32_t>(static_cast<size_t>(wanted) < stack.size() ? wanted : stack.size());
    step.result = ScriptValue::object(engine_.newObject(count));
    ScriptObject* array = step.result.asObject();
    if (!array) {
        stack.truncate(stack.size() - static_cast<size_t>(count));
        return;
    }
    array->setPrototypeFrom(engine_.common.array.get());
    for (int32_t i = 0; i < count; ++i) {
        NameRef index = engine_.names.internIndex(i);
        array->setProperty(index.get(), stack.pop());
    }
}

void ActionInterpreter::doInitObject(Step& step) {
    const int32_t wanted = step.integer(0);
    if (wanted < 0) return;
    ValueStack& stack = engine_.stack;
    const size_t pairs =
        static_cast<size_t>(wanted) < stack.size() / 2 ? static_cast<size_t>(wanted) : stack.size() / 2;
    step.result = ScriptValue::object(engine_.newObject());
    ScriptObject* object = step.result.asObject();
    if (!object) {
        stack.truncate(stack.size() - 2 * pairs);
        return;
    }
    object->setPrototypeFrom(engine_.common.object.get());
    for (size_t i = 0; i < pairs; ++i) {
        ScriptValue value = stack.pop();
        StringRef text = toString(engine_, stack.pop());
        NameRef name = engine_.names.intern(text.get());
        if (name) object->setProperty(name.get(), value);
    }
}

void ActionInterpreter::doTypeOf(Step& step) {
    step.result = stringValue(typeofName(step.operand[0]));
}

void ActionInterpreter::doTargetPath(Step& step) {
    if (step.operand[0].kind() == ScriptValue::MovieClip) {
        step.result = ScriptValue::string(StringRef::share(step.operand[0].asString()));
    }
}

void ActionInterpreter::doEnumerate(Step& step) {
    ScriptHooks& hooks = *engine_.hooks;
    ValueStack& stack = engine_.stack;
    stack.push(ScriptValue::null());
    NameRef name = nameOf(step.operand[0]);
    ScriptValue value;
    if (!hooks.getVariable(engine_, step.target, name.get(), value, nullptr)) return;
    if (ScriptObject* object = value.asObject()) {
        object->enumerateNames();
    } else if (value.kind() == ScriptValue::MovieClip) {
        DisplayObject* clip = hooks.resolveClip(engine_, value.text());
        if (!clip) return;
        hooks.enumerateChildren(engine_, clip);
        if (ScriptObject* table = hooks.clipTable(engine_, clip)) table->enumerateNames();
    }
}

void ActionInterpreter::doCallFunction(Step& step) {
    NameRef name = nameOf(step.operand[0]);
    if (callByName(step.run, step.context, step.target, name.get(), step.number(1), false) == 1)
        step.flow = Flow::Call;
}

void ActionInterpreter::doNewObject(Step& step) {
    NameRef name = nameOf(step.operand[0]);
    if (callByName(step.run, step.context, step.target, name.get(), step.number(1), true) == 1)
        step.flow = Flow::Call;
}

int ActionInterpreter::callByName(Run& run, ExecutionContext* context, DisplayObject* target,
                                  const Name* name, double count, bool construct) {
    const int32_t wanted = wrapToInt32(count);
    const uint32_t arguments = wanted > 0 ? static_cast<uint32_t>(wanted) : 0;
    int outcome = -1;
    // A function in the nearest scopes is called without building the chain, with the scope it was
    // found in as "this".
    if (quickPaths_ && name && !name->view().empty() && plainScopes(context, name)) {
        ScriptObject* owner = nullptr;
        ScriptValue thisValue;
        if (PropertyNode* node = ownInLocalsOrClip(engine_, context, target, name, owner);
            node && scopeValue(&engine_, owner, thisValue)) {
            ScriptValue function;
            owner->readOwn(node, function);
            outcome = callValue(engine_, function, std::move(thisValue), target, arguments, construct);
        }
    }
    if (outcome < 0) outcome = callFunction(engine_, nullptr, target, name, arguments, construct);
    if (outcome == 1 && engine_.topContext()->depth > maxContextDepth) run.overflow = true;
    return outcome;
}

void ActionInterpreter::doCallMethod(Step& step) {
    callMethod(step, false);
}

void ActionInterpreter::doNewMethod(Step& step) {
    callMethod(step, true);
}

void ActionInterpreter::doDefineFunction(Step& step) {
    const uint8_t* at = step.operands;
    std::string_view name;
    if (!step.string(at, name)) return;
    const uint8_t* const definition = at;
    if (step.operandsEnd - at < 2) {
        step.endList();
        return;
    }
    const uint32_t parameters = at[0] | (at[1] << 8);
    at += 2;
    for (uint32_t i = 0; i < parameters; ++i) {
        std::string_view parameter;
        if (!step.string(at, parameter)) return;
    }
    if (step.operandsEnd - at < 2) {
        step.endList();
        return;
    }
    const size_t bodyLength = at[0] | (at[1] << 8);
    at += 2;
    const uint8_t* const body = step.next;
    if (static_cast<size_t>(step.listEnd - body) < bodyLength) {
        step.endList();
        return;
    }
    step.next = body + bodyLength;

    ExecutionContext* context = step.context;
    Timeline* timeline = context->entry.timeline;
    Movie* movie = timeline ? &timeline->owner() : nullptr;
    if (!movie && context->function.asObject() && context->function.asObject()->code) {
        movie = context->function.asObject()->code->movie();
    }
    ScriptValue function;
    if (at == step.operandsEnd) {
        function = defineFunction(engine_, ByteRange{definition, body + bodyLength}, context->constantPool,
                                  movie, timeline);
    } else {
        // Bytes after the header inside the record: the definition is made contiguous first.
        std::vector<uint8_t> joined(definition, at);
        joined.insert(joined.end(), body, body + bodyLength);
        function = defineFunction(engine_, ByteRange{joined.data(), joined.data() + joined.size()},
                                  context->constantPool, movie, timeline);
    }
    if (name.empty()) {
        engine_.stack.push(std::move(function));
        return;
    }
    NameRef interned = engine_.names.intern(name);
    engine_.hooks->setVariable(engine_, step.target, interned.get(), function, true);
}

}  // namespace brainmark
