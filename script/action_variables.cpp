// The variable, register and stack actions, and with-blocks.

#include <cstdint>
#include <string_view>
#include <utility>

#include "script/action_interpreter.h"
#include "script/action_operations.h"
#include "script/action_step.h"
#include "script/constant_pool.h"
#include "script/script_object.h"

namespace brainmark {

// ---- variables

void ActionInterpreter::doGetVariable(Step& step) {
    NameRef name = nameOf(step.operand[0]);
    if (!engine_.hooks->getVariable(engine_, step.target, name.get(), step.result, nullptr))
        step.result.clear();
}

void ActionInterpreter::doSetVariable(Step& step) {
    NameRef name = nameOf(step.operand[1]);
    engine_.hooks->setVariable(engine_, step.target, name.get(), step.operand[0], true);
}

void ActionInterpreter::doDefineLocal(Step& step) {
    NameRef name = nameOf(step.operand[1]);
    if (!step.context->outer) {
        engine_.hooks->setVariable(engine_, step.target, name.get(), step.operand[0], true);
    } else if (ScriptObject* locals = localsOf(step.context)) {
        locals->setProperty(name.get(), step.operand[0], false, PropertyNode::kDontDelete);
    }
}

void ActionInterpreter::doDeclareLocal(Step& step) {
    NameRef name = nameOf(step.operand[0]);
    if (step.context->outer) {
        ScriptObject* locals = localsOf(step.context);
        if (locals && !locals->getOwn(name.get())) {
            locals->setProperty(name.get(), ScriptValue(), false, PropertyNode::kDontDelete);
        }
        return;
    }
    ScriptHooks& hooks = *engine_.hooks;
    ScriptValue value;
    if (!hooks.getVariable(engine_, step.target, name.get(), value, nullptr)) {
        hooks.setVariable(engine_, step.target, name.get(), ScriptValue(), true);
    }
}

void ActionInterpreter::doDeleteVariable(Step& step) {
    NameRef name = nameOf(step.operand[0]);
    ScriptObject* table = engine_.hooks->clipTable(engine_, step.target);
    step.result = ScriptValue::boolean(table && table->deleteProperty(name.get()));
}

void ActionInterpreter::doStoreRegister(Step& step) {
    if (!step.need(1)) return;
    const uint8_t index = step.u8(0);
    if (index < kRegisterCount) step.run.registers[index] = engine_.stack.peek();
}

void ActionInterpreter::doConstantPool(Step& step) {
    if (!step.need(2)) return;
    ConstantPool* pool = ConstantPool::parse(step.operands, step.operandSize(), &engine_.names);
    if (!pool) return;
    // A pool whose strings run past the record ends the list, as any string would.
    if (pool->size() != step.u16(0)) {
        pool->release();
        step.endList();
        return;
    }
    step.context->setConstantPool(pool);
    pool->release();
}

void ActionInterpreter::doStrictMode(Step& step) {
    if (step.need(1)) engine_.strictMode = step.u8(0) != 0;
}

void ActionInterpreter::doPush(Step& step) {
    if (!pushItems(step.run, step.context, step.operands, step.operandsEnd)) step.endList();
}

bool ActionInterpreter::pushItems(Run& run, ExecutionContext* context, const uint8_t* at,
                                  const uint8_t* end) {
    ValueStack& stack = engine_.stack;
    ConstantPool* pool = context->constantPool;
    ScriptValue previous;
    while (at < end) {
        const uint8_t type = *at++;
        ScriptValue value;
        if (type == kPushString) {
            const uint8_t* after = nullptr;
            const Name* name = engine_.literals.find(engine_.names, at, end, after);
            if (!after) return false;
            value = name ? nameValue(name)
                         : stringValue(std::string_view(reinterpret_cast<const char*>(at),
                                                        static_cast<size_t>(after - 1 - at)));
            at = after;
        } else {
            const size_t payload = pushPayload(type);
            if (static_cast<size_t>(end - at) < payload) return false;
            bool repeat = false;  // the item pushes the previous item's value again
            switch (type) {
                case kPushFloat:
                    value = ScriptValue::number(pushedFloat(at));
                    break;
                case kPushNull:
                    value = ScriptValue::null();
                    break;
                case kPushUndefined:
                    break;
                case kPushRegister:
                    if (*at < kRegisterCount) {
                        value = run.registers[*at];
                    } else {
                        repeat = true;
                    }
                    break;
                case kPushBoolean:
                    value = ScriptValue::boolean(*at != 0);
                    break;
                case kPushDouble:
                    value = ScriptValue::number(pushedDouble(at));
                    break;
                case kPushInteger:
                    value = ScriptValue::number(pushedInteger(at));
                    break;
                case kPushConstant8:
                case kPushConstant16: {
                    const uint32_t index = type == kPushConstant8 ? at[0] : at[0] | (at[1] << 8);
                    if (pool && index < pool->size()) {
                        value = ScriptValue::string(pool->at(index));
                    } else {
                        repeat = true;
                    }
                    break;
                }
                default:
                    repeat = true;
                    break;
            }
            at += payload;
            if (repeat) value = previous;
        }
        // The last item's value is not needed again.
        if (at < end) previous = value;
        stack.push(std::move(value));
    }
    return true;
}

void ActionInterpreter::doPop(Step&) {}

void ActionInterpreter::doDuplicate(Step& step) {
    step.result = engine_.stack.peek();
}

void ActionInterpreter::doSwap(Step& step) {
    engine_.stack.push(std::move(step.operand[0]));
    engine_.stack.push(std::move(step.operand[1]));
}

void ActionInterpreter::doWith(Step& step) {
    if (!step.need(2)) return;
    const size_t length = step.u16(0);
    if (static_cast<size_t>(step.listEnd - step.next) < length) {
        step.endList();
        return;
    }
    ExecutionContext* context = step.context;
    ScriptValue holder;
    ScriptObject* table =
        context->withDepth < ExecutionContext::kMaxWithDepth ? tableOf(step.operand[0], holder) : nullptr;
    if (!table) {
        step.next += length;
        return;
    }
    // Objects and clip references are kept as they are (a clip is found again at every lookup);
    // numbers, booleans and strings by their wrapper.
    ExecutionContext::WithScope& scope = context->with[context->withDepth++];
    scope.start = step.next;
    scope.end = step.next + length;
    scope.object = holder.isObject() ? holder : step.operand[0];
}

}  // namespace brainmark
