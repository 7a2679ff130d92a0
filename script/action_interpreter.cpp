// The run loop: contexts, the fetch-and-dispatch step, the quick paths and the general path that
// converts operands for the handlers. The handlers live by concern in action_arithmetic.cpp,
// action_variables.cpp, action_calls.cpp and action_clips.cpp.

#include "script/action_interpreter.h"

#include <cstdint>
#include <utility>

#include "core/movie.h"
#include "core/timeline.h"
#include "script/action_operations.h"
#include "script/action_step.h"
#include "script/scope_rules.h"
#include "script/script_function.h"
#include "script/script_object.h"

namespace brainmark {

std::array<ActionInterpreter::Handler, 256> ActionInterpreter::makeHandlers() {
    std::array<Handler, 256> handlers{};
#define BRAINMARK_ACTION_DISPATCH(code, name, mnemonic, form, result, first, second, third) \
    handlers[code] = &ActionInterpreter::do##name;
    BRAINMARK_ACTIONS(BRAINMARK_ACTION_DISPATCH)
#undef BRAINMARK_ACTION_DISPATCH
    return handlers;
}

const std::array<ActionInterpreter::Handler, 256> ActionInterpreter::kHandlers = makeHandlers();

// ---- runs and contexts

void ActionInterpreter::run(const ActionEntry& entry) {
    if (!entry.actions || aborted_) return;
    if (depth_ > 0) {
        if (bottom_) bottom_->privateQueue.queue(entry.actions, entry.timeline, entry.eventBits);
        return;
    }
    ScriptHooks& hooks = *engine_.hooks;
    if (!draining_) runStart_ = hooks.clock(engine_);
    const bool compat = engine_.compatMode;
    ++depth_;
    ExecutionContext* below = engine_.topContext();
    if (ExecutionContext* bottom = engine_.pushContext(ExecutionContext::Frame)) {
        bottom_ = bottom;
        bottom->queue->queue(entry.actions, entry.timeline, entry.eventBits);
        Run state;
        runContexts(state, below);
        bottom_ = nullptr;
    }
    --depth_;
    engine_.compatMode = compat;
    endOutermostRun();
}

void ActionInterpreter::beginDrain() {
    if (depth_ > 0 || !engine_.hooks) return;
    draining_ = true;
    runStart_ = engine_.hooks->clock(engine_);
}

void ActionInterpreter::endDrain() {
    draining_ = false;
}

bool ActionInterpreter::runNested(ExecutionContext* below) {
    if (aborted_) return false;
    if (depth_ >= kMaxNesting) {
        aborted_ = true;
        return false;
    }
    if (depth_ == 0 && !draining_) runStart_ = engine_.hooks->clock(engine_);
    const bool compat = engine_.compatMode;
    ++depth_;
    {
        Run state;
        runContexts(state, below);
    }
    --depth_;
    engine_.compatMode = compat;
    if (depth_ == 0) endOutermostRun();
    return !aborted_;
}

void ActionInterpreter::endOutermostRun() {
    ScriptHooks& hooks = *engine_.hooks;
    engine_.collectIfDue(hooks.clock(engine_));
    hooks.runEnded(engine_);
}

void ActionInterpreter::reset() {
    aborted_ = false;
    engine_.strictMode = false;
}

void ActionInterpreter::runContexts(Run& run, ExecutionContext* below) {
    while (!aborted_ && !run.overflow) {
        ExecutionContext* context = engine_.topContext();
        if (!context || context == below) return;
        if (!context->position) {
            if (context->entryWaiting) {
                context->entryWaiting = false;
            } else if (!context->queue->take(context->entry)) {
                finishContext(context, false);
                continue;
            }
            if (!context->entry.actions) continue;
            startEntry(context);
        }
        engine_.compatMode = context->compat;
        switch (runEntry(run, context)) {
            case Outcome::Called:
                break;
            case Outcome::Returned:
                context->position = nullptr;
                if (context->kind == ExecutionContext::Frame) {
                    engine_.stack.pop();
                } else {
                    finishContext(context, true);
                }
                break;
            case Outcome::Ended:
            case Outcome::Stopped:
                context->position = nullptr;
                break;
        }
    }
    // Stopped scripts and runaway calls leave nothing behind for a later run.
    engine_.unwindContexts(below);
}

void ActionInterpreter::startEntry(ExecutionContext* context) {
    const ActionEntry& entry = context->entry;
    context->position = entry.actions.begin;
    context->entryClip = entry.timeline ? entry.timeline->rootObject : nullptr;
    if (context->kind == ExecutionContext::Frame) {
        context->compat = entry.timeline && entry.timeline->owner().version < 5;
    } else {
        ScriptObject* function = context->function.asObject();
        Movie* movie = function && function->code ? function->code->movie() : nullptr;
        context->compat = movie && movie->version < 5;
    }
    context->overrideActive = false;
    context->targetOverride = nullptr;
    for (int i = 0; i < context->withDepth; ++i)
        context->with[i].object.clear();
    context->withDepth = 0;
}

void ActionInterpreter::finishContext(ExecutionContext* context, bool returned) {
    if (context->kind == ExecutionContext::FunctionCall && !returned) engine_.stack.push(ScriptValue());
    if (context->kind == ExecutionContext::ConstructorCall && returned) engine_.stack.pop();
    if (context->kind != ExecutionContext::Frame) keepCallObjects(engine_, context);
    engine_.popContext();
}

ScriptObject* ActionInterpreter::localsOf(ExecutionContext* context) {
    if (!context->locals.isObject()) context->locals = ScriptValue::object(engine_.newObject());
    return context->locals.asObject();
}

void ActionInterpreter::storeThis(ExecutionContext* context, DisplayObject* clip) {
    context->currentThisTarget = clip;
    ScriptObject* locals = localsOf(context);
    if (!locals) return;
    ScriptValue reference =
        clip ? ScriptValue::movieClip(engine_.hooks->dotPath(engine_, clip)) : ScriptValue();
    locals->setProperty(engine_.common.thisName.get(), reference, false, PropertyNode::kDontEnum);
}

namespace {

// Leaving a with-block's bytes (by running off its end or by a branch) closes it.
void closeLeftScopes(ExecutionContext* context, const uint8_t* at) {
    int kept = 0;
    for (int i = 0; i < context->withDepth; ++i) {
        ExecutionContext::WithScope& scope = context->with[i];
        if (at < scope.start || at >= scope.end) continue;
        if (kept != i) {
            context->with[kept].start = scope.start;
            context->with[kept].end = scope.end;
            context->with[kept].object = std::move(scope.object);
        }
        ++kept;
    }
    for (int i = kept; i < context->withDepth; ++i)
        context->with[i].object.clear();
    context->withDepth = kept;
}

}  // namespace

// ---- fetch and dispatch

// One step per record: fetch it, run it (through a quick path or its general handler), count it, and
// see whether the list goes on. Nothing else ends a list, counts actions or moves on to the next one.
template <bool kQuick>
ActionInterpreter::Outcome ActionInterpreter::runList(Run& run, ExecutionContext* context) {
    const uint8_t* const end = context->entry.actions.end;
    DisplayObject* const entryClip = context->entryClip;
    const uint8_t* at = context->position;
    for (;;) {
        if (context->withDepth) closeLeftScopes(context, at);
        Record record;
        if (!record.fetch(at, end)) return Outcome::Ended;
        // A frame list's actions see its clip as "this".
        if (context->kind == ExecutionContext::Frame && entryClip != context->currentThisTarget)
            storeThis(context, entryClip);

        Flow flow = Flow::Next;
        if (run.skip) {
            --run.skip;
        } else {
            flow = kQuick ? quickAction(run, context, record) : Flow::General;
            if (flow == Flow::General) flow = generalAction(run, context, record);
        }

        if (flow == Flow::End) return Outcome::Ended;
        countActions(record.actions);
        if (flow != Flow::Next) {
            if (flow == Flow::Call) {
                context->position = record.next;
                return Outcome::Called;
            }
            return aborted_ ? Outcome::Stopped : Outcome::Returned;
        }
        // The action, or a nested run it caused, may have stopped all scripts.
        if (aborted_) return Outcome::Stopped;
        if (engine_.stack.size() > maxStackValues) {
            run.overflow = true;
            return Outcome::Stopped;
        }
        at = record.next;
    }
}

ActionInterpreter::Outcome ActionInterpreter::runEntry(Run& run, ExecutionContext* context) {
    return quickPaths_ ? runList<true>(run, context) : runList<false>(run, context);
}

// The slow-script check comes once every 65536 actions. A pair of actions run as one never passes over
// the check (see the push), so the count meets zero exactly there.
[[gnu::always_inline]] inline void ActionInterpreter::countActions(uint8_t actions) {
    actionCounter_ = static_cast<uint16_t>(actionCounter_ + actions);
    if (actionCounter_ == 0) slowScriptCheck();
}

void ActionInterpreter::slowScriptCheck() {
    if (builtInRunning || aborted_) return;
    ScriptHooks& hooks = *engine_.hooks;
    if (clockElapsed(runStart_, hooks.clock(engine_)) < kSlowScriptPeriod) return;
    questionOpen_ = true;
    const Host::SlowScriptAnswer answer = hooks.askSlowScript(engine_);
    questionOpen_ = false;
    if (answer == Host::SlowScriptAnswer::StopScripts) {
        aborted_ = true;
    } else {
        runStart_ = hooks.clock(engine_);
    }
}

// ---- the general path: operands popped and converted as the action table says, the handler, the result

[[gnu::always_inline]] inline ActionInterpreter::Flow ActionInterpreter::generalAction(
    Run& run, ExecutionContext* context, Record& record) {
    const Handler handler = kHandlers[record.code];
    // Codes without a case are passed over.
    if (!handler) return Flow::Next;
    Step step(run, context, targetOf(context), record);
    const uint16_t descriptor = actionInfo(record.code).descriptor;
    if (convertOperands(step, descriptor)) {
        (this->*handler)(step);
        if (step.flow == Flow::End) return Flow::End;
        if (descriptorResult(descriptor) != ResultKind::Nothing && step.pushResult) {
            engine_.stack.push(std::move(step.result));
        }
    }
    record.next = step.next;
    return step.flow;
}

bool ActionInterpreter::convertOperands(Step& step, uint16_t descriptor) {
    bool converted = true;
    for (int i = 0; i < 3; ++i) {
        const OperandKind kind = descriptorOperand(descriptor, i);
        if (kind == OperandKind::None) break;
        ScriptValue value = engine_.stack.pop();
        step.rawKind[i] = value.kind();
        switch (kind) {
            case OperandKind::Boolean:
                step.operand[i] = ScriptValue::boolean(toBoolean(engine_, value));
                break;
            case OperandKind::Number:
                step.operand[i] = ScriptValue::number(toNumber(engine_, value));
                break;
            case OperandKind::String: {
                StringRef text = toString(engine_, value);
                if (!text) converted = false;
                step.operand[i] = ScriptValue::string(std::move(text));
                break;
            }
            case OperandKind::Primitive: {
                ScriptValue primitive;
                step.operand[i] =
                    toPrimitive(engine_, value, primitive) ? std::move(primitive) : std::move(value);
                break;
            }
            case OperandKind::Any:
            case OperandKind::None:
                step.operand[i] = std::move(value);
                break;
        }
    }
    return converted;
}

NameRef ActionInterpreter::nameOf(const ScriptValue& operand) {
    return engine_.names.intern(operand.asString());
}

// ---- the quick paths: the common actions on operands that need no conversion (numbers for arithmetic,
// interned strings for names), done on the stack. Anything else is left to the general path, and both
// call the same operations, so the two always agree.

bool ActionInterpreter::quickLookup(ExecutionContext* context, DisplayObject* target, const Name* name,
                                    ScriptValue& out) {
    return plainScopes(context, name) && plainLookup(context, target, name, out);
}

bool ActionInterpreter::plainLookup(ExecutionContext* context, DisplayObject* target, const Name* name,
                                    ScriptValue& out) {
    ScriptObject* table = nullptr;
    PropertyNode* node = ownInLocalsOrClip(engine_, context, target, name, table);
    if (!node) return false;
    table->readOwn(node, out);
    return true;
}

bool ActionInterpreter::quickStore(ExecutionContext* context, DisplayObject* target, const Name* name,
                                   const ScriptValue& value) {
    if (!plainScopes(context, name)) return false;
    // A name the locals own is stored there; any other goes to the clip's table.
    ScriptObject* locals = context->localsObject();
    if (locals && locals->properties.find(name, engine_.caseSensitive())) {
        locals->setProperty(name, value, true, 0);
        return true;
    }
    ScriptObject* table = engine_.hooks->clipTableQuick(engine_, target);
    if (!table || !takesPlainStore(table, name->view(), false)) return false;
    table->setProperty(name, value, true, 0);
    return true;
}

[[gnu::always_inline]] inline const Name* ActionInterpreter::quickName(const ScriptValue& value,
                                                                       NameRef& holder) {
    if (value.kind() == ScriptValue::String) {
        const Name* name = value.asString()->name();
        return name && name->owner == &engine_.names ? name : nullptr;
    }
    if (value.kind() == ScriptValue::Number) {
        // A whole number in the 32-bit range reads as its decimal digits, as toString writes them.
        const double number = value.asNumber();
        if (!(number >= INT32_MIN && number <= INT32_MAX)) return nullptr;
        const auto integer = static_cast<int32_t>(number);
        if (integer != number) return nullptr;
        holder = engine_.names.internIndex(integer);
        return holder.get();
    }
    return nullptr;
}

// Inlined into the run loop so that the common actions cost no call.
[[gnu::always_inline]] inline ActionInterpreter::Flow ActionInterpreter::quickAction(
    Run& run, ExecutionContext* context, Record& record) {
    ValueStack& stack = engine_.stack;
    const size_t size = stack.size();
    auto numbers = [&] { return size >= 2 && stack.fromTop(0).isNumber() && stack.fromTop(1).isNumber(); };
    // b is the top, a the value below it; the result takes a's place.
    auto binary = [&](auto operation) {
        if (!numbers()) return Flow::General;
        const double b = stack.fromTop(0).asNumber();
        stack.drop();
        ScriptValue& a = stack.fromTop(0);
        storeResult(a, operation(a.asNumber(), b));
        return Flow::Next;
    };
    auto unary = [&](auto operation) {
        if (!size || !stack.fromTop(0).isNumber()) return Flow::General;
        ScriptValue& a = stack.fromTop(0);
        storeResult(a, operation(a.asNumber()));
        return Flow::Next;
    };
    auto jump = [&] {
        const ByteRange& list = context->entry.actions;
        const uint8_t* to = branchDestination(record.operands, record.next, list.begin, list.end);
        if (!to) return Flow::End;
        record.next = to;
        return Flow::Next;
    };
    const uint8_t* const operands = record.operands;
    switch (static_cast<ActionCode>(record.code)) {
        case ActionCode::Push: {
            // Most pushes are of one item: a literal already interned, or a number.
            const auto length = static_cast<size_t>(record.next - operands);
            const uint8_t type = length >= 2 ? operands[0] : uint8_t{kPushUndefined};
            if (type == kPushString) {
                if (const Name* name = engine_.literals.cachedWhole(operands + 1, record.next)) {
                    // A name pushed only for the get-variable that follows is looked up at once, the pair
                    // counting as the two actions it is. Not when the push alone would meet the
                    // slow-script check or the stack limit, which come between the two.
                    const uint8_t* const after = record.next;
                    if (after < context->entry.actions.end &&
                        *after == static_cast<uint8_t>(ActionCode::GetVariable) && actionCounter_ != 0xFFFF &&
                        size < maxStackValues && plainScopes(context, name)) {
                        ScriptValue value;
                        if (plainLookup(context, targetOf(context), name, value)) {
                            stack.push(std::move(value));
                            record.next = after + 1;
                            record.actions = 2;
                            return Flow::Next;
                        }
                    }
                    stack.push(nameValue(name));
                    return Flow::Next;
                }
            } else if (type == kPushInteger && length == 1 + pushPayload(kPushInteger)) {
                stack.push(ScriptValue::number(pushedInteger(operands + 1)));
                return Flow::Next;
            } else if (type == kPushDouble && length == 1 + pushPayload(kPushDouble)) {
                stack.push(ScriptValue::number(pushedDouble(operands + 1)));
                return Flow::Next;
            }
            return pushItems(run, context, operands, record.next) ? Flow::Next : Flow::End;
        }
        case ActionCode::Jump:
            return jump();
        case ActionCode::If: {
            bool truth = false;
            if (!size || !knownTruth(stack.fromTop(0), truth)) return Flow::General;
            stack.drop();
            if (truth) return jump();
            return hasBranchOffset(operands, record.next) ? Flow::Next : Flow::End;
        }
        case ActionCode::Add:
            return binary(addNumbers);
        case ActionCode::Subtract:
            return binary(subtractNumbers);
        case ActionCode::Multiply:
            return binary(multiplyNumbers);
        case ActionCode::NumericEquals:
            return binary(numbersEqual);
        case ActionCode::NumericLess:
            return binary(numberLess);
        case ActionCode::Increment:
            return unary(incremented);
        case ActionCode::Decrement:
            return unary(decremented);
        case ActionCode::Not: {
            bool truth = false;
            if (!size || !knownTruth(stack.fromTop(0), truth)) return Flow::General;
            stack.fromTop(0).setBoolean(!truth);
            return Flow::Next;
        }
        case ActionCode::GetVariable: {
            if (!size || stack.fromTop(0).kind() != ScriptValue::String) return Flow::General;
            NameRef holder;
            const Name* name = quickName(stack.fromTop(0), holder);
            if (!name) return Flow::General;
            // The name's text is kept by the popped value while the lookup runs.
            ScriptValue text = stack.pop();
            DisplayObject* const target = targetOf(context);
            ScriptValue result;
            // Most names live in the nearest scopes, which are read without building the chain.
            if (!quickLookup(context, target, name, result) &&
                !engine_.hooks->getVariable(engine_, target, name, result, nullptr)) {
                result.clear();
            }
            stack.push(std::move(result));
            return Flow::Next;
        }
        case ActionCode::SetVariable: {
            if (size < 2 || stack.fromTop(1).kind() != ScriptValue::String) return Flow::General;
            NameRef holder;
            const Name* name = quickName(stack.fromTop(1), holder);
            if (!name) return Flow::General;
            ScriptValue value = stack.pop();
            ScriptValue text = stack.pop();
            DisplayObject* const target = targetOf(context);
            if (!quickStore(context, target, name, value))
                engine_.hooks->setVariable(engine_, target, name, value, true);
            return Flow::Next;
        }
        case ActionCode::Return:
            return Flow::Return;
        case ActionCode::CallFunction:
        case ActionCode::NewObject: {
            if (size < 2 || stack.fromTop(0).kind() != ScriptValue::String || !stack.fromTop(1).isNumber())
                return Flow::General;
            NameRef holder;
            const Name* name = quickName(stack.fromTop(0), holder);
            if (!name) return Flow::General;
            ScriptValue text = stack.pop();
            const double count = stack.pop().asNumber();
            const bool construct = record.code == static_cast<uint8_t>(ActionCode::NewObject);
            return callByName(run, context, targetOf(context), name, count, construct) == 1 ? Flow::Call
                                                                                            : Flow::Next;
        }
        case ActionCode::GetMember: {
            if (size < 2 || !stack.fromTop(1).isObject()) return Flow::General;
            NameRef holder;
            const Name* name = quickName(stack.fromTop(0), holder);
            if (!name) return Flow::General;
            ScriptValue text = stack.pop();
            ScriptValue object = stack.pop();
            ScriptValue result;
            readMember(object.asObject(), name, result);
            stack.push(std::move(result));
            return Flow::Next;
        }
        case ActionCode::SetMember: {
            if (size < 3 || !stack.fromTop(2).isObject()) return Flow::General;
            NameRef holder;
            const Name* name = quickName(stack.fromTop(1), holder);
            if (!name) return Flow::General;
            ScriptValue value = stack.pop();
            ScriptValue text = stack.pop();
            ScriptValue object = stack.pop();
            object.asObject()->setMember(name, value);
            return Flow::Next;
        }
        default:
            return Flow::General;
    }
}

// ---- branches

void ActionInterpreter::branch(Step& step) {
    const uint8_t* to = branchDestination(step.operands, step.operandsEnd, step.listBegin, step.listEnd);
    if (to) {
        step.next = to;
    } else {
        step.endList();
    }
}

void ActionInterpreter::doJump(Step& step) {
    branch(step);
}

void ActionInterpreter::doIf(Step& step) {
    if (step.flag(0)) {
        branch(step);
    } else if (!hasBranchOffset(step.operands, step.operandsEnd)) {
        step.endList();
    }
}

void ActionInterpreter::doReturn(Step& step) {
    step.flow = Flow::Return;
}

}  // namespace brainmark
