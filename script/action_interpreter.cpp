#include "script/action_interpreter.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/display_list.h"
#include "core/movie.h"
#include "core/timeline.h"
#include "script/constant_pool.h"
#include "script/script_function.h"
#include "script/script_object.h"
#include "script/target_path.h"
#include "support/text.h"
#include "support/url.h"

namespace brainmark {

// State that lives for one invocation of the run loop: a called body shares it with its caller.
struct ActionInterpreter::Run {
    ScriptValue registers[kRegisterCount];
    uint32_t skip = 0;  // actions still to pass over for a wait-for-frame
    bool returned = false;
    bool overflow = false;  // the call chain or the stack grew too large: the run ends
};

// One action being executed: its record, its converted operands and what it pushes.
struct ActionInterpreter::Step {
    Step(Run& state, ExecutionContext* running, DisplayObject* effective, DisplayObject* queuedBy,
         const uint8_t* begin, const uint8_t* end, const uint8_t* recordOperands, const uint8_t* following)
        : run(state),
          context(running),
          target(effective),
          entryClip(queuedBy),
          listBegin(begin),
          listEnd(end),
          operands(recordOperands),
          operandsEnd(following),
          next(following) {}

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
    bool endList = false;  // the record runs past its end, or points outside the list
    bool called = false;   // a call or a called frame put a context on top

    double number(int i) const { return operand[i].asNumber(); }
    int32_t integer(int i) const { return wrapToInt32(operand[i].asNumber()); }
    std::string_view text(int i) const { return operand[i].text(); }
    bool flag(int i) const { return operand[i].asBoolean(); }
    size_t operandSize() const { return static_cast<size_t>(operandsEnd - operands); }
    uint8_t u8(size_t at) const { return operands[at]; }
    uint16_t u16(size_t at) const { return static_cast<uint16_t>(operands[at] | (operands[at + 1] << 8)); }
    // False, and the list ends, when the record holds fewer than `count` operand bytes.
    bool need(size_t count) {
        if (operandSize() >= count) return true;
        endList = true;
        return false;
    }
    // A NUL-terminated string of the record from `at`; false (the list ends) when it has no NUL there.
    bool string(const uint8_t*& at, std::string_view& out) {
        const void* nul =
            at < operandsEnd ? std::memchr(at, 0, static_cast<size_t>(operandsEnd - at)) : nullptr;
        if (!nul) {
            endList = true;
            return false;
        }
        const auto* stop = static_cast<const uint8_t*>(nul);
        out = std::string_view(reinterpret_cast<const char*>(at), static_cast<size_t>(stop - at));
        at = stop + 1;
        return true;
    }
};

namespace {

ScriptValue stringValue(std::string_view text) {
    ScriptValue value;
    ScriptValue::makeString(text, value);
    return value;
}

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsCaseless(text.substr(0, prefix.size()), prefix);
}

// A level name as URL targets accept it: "_level" or "_vexel", then only an optional "-", digits with
// at most one ".", and at most one trailing "/". The level number, or -1.
int strictLevelNumber(std::string_view text) {
    if (!startsWithCaseless(text, "_level") && !startsWithCaseless(text, "_vexel")) return -1;
    std::string_view rest = text.substr(6);
    if (rest.ends_with('/')) rest.remove_suffix(1);
    bool negative = !rest.empty() && rest.front() == '-';
    if (negative) rest.remove_prefix(1);
    int number = 0;
    bool inNumber = true;
    bool point = false;
    for (char c : rest) {
        if (c == '.' && !point) {
            point = true;
            inNumber = false;
        } else if (c >= '0' && c <= '9') {
            if (inNumber && number < 100000000) number = number * 10 + (c - '0');
        } else {
            return -1;
        }
    }
    return negative ? -number : number;
}

bool isLevelRoot(const DisplayObject* clip) {
    return clip->character && clip->character->kind == CharacterKind::LevelRoot;
}

// The bytes of `chars` characters from the start of a code-page string (a lead byte and its follower
// are one character; a lead byte at the end stands alone).
size_t characterOffset(const ScriptEngine& engine, std::string_view text, int64_t chars) {
    size_t i = 0;
    for (int64_t n = 0; n < chars && i < text.size(); ++n)
        i += engine.isLeadByte(static_cast<uint8_t>(text[i])) ? 2 : 1;
    return i < text.size() ? i : text.size();
}

int64_t characterCount(const ScriptEngine& engine, std::string_view text) {
    int64_t n = 0;
    for (size_t i = 0; i < text.size(); ++n)
        i += engine.isLeadByte(static_cast<uint8_t>(text[i])) ? 2 : 1;
    return n;
}

// The variables a load sends: the table's properties in order, without names that start with "$",
// properties hidden from enumeration and values that cannot become text.
std::string encodeClipVariables(ScriptEngine& engine, ScriptObject* table) {
    if (!table) return {};
    // The values are taken first: converting an object to text runs scripts that may change the table.
    std::vector<std::pair<std::string, ScriptValue>> values;
    for (PropertyNode* node = table->properties.first(); node; node = node->next) {
        std::string_view name = node->name->view();
        if (name.starts_with('$') || (node->flags & PropertyNode::kDontEnum)) continue;
        values.emplace_back(std::string(name), node->value);
    }
    Variables variables;
    for (auto& [name, value] : values) {
        if (StringRef text = toString(engine, value))
            variables.emplace_back(std::move(name), std::string(text.view()));
    }
    return encodeVariables(variables);
}

// A GET request's URL with its variables: "?" and the pairs, after a "/" when the URL is only a
// scheme and a host.
std::string appendVariables(std::string_view url, std::string_view variables) {
    std::string out(url);
    if (variables.empty()) return out;
    const size_t scheme = url.find("://");
    if (scheme != std::string_view::npos && url.find('/', scheme + 3) == std::string_view::npos) out += '/';
    out += '?';
    out += variables;
    return out;
}

uint32_t readU32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

// ---- the run loop

std::array<ActionInterpreter::Handler, 256> ActionInterpreter::makeHandlers() {
    std::array<Handler, 256> handlers{};
#define BRAINMARK_ACTION_DISPATCH(code, name, mnemonic, form, result, first, second, third) \
    handlers[code] = &ActionInterpreter::do##name;
    BRAINMARK_ACTIONS(BRAINMARK_ACTION_DISPATCH)
#undef BRAINMARK_ACTION_DISPATCH
    return handlers;
}

const std::array<ActionInterpreter::Handler, 256> ActionInterpreter::kHandlers = makeHandlers();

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
                run.returned = false;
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

bool ActionInterpreter::plainScopes(ExecutionContext* context, const Name* name) const {
    return name->plain && !context->withDepth && !engine_.compatMode && context == engine_.topContext();
}

bool ActionInterpreter::quickLookup(ExecutionContext* context, DisplayObject* target, const Name* name,
                                    ScriptValue& out) {
    return plainScopes(context, name) && plainLookup(context, target, name, out);
}

bool ActionInterpreter::plainLookup(ExecutionContext* context, DisplayObject* target, const Name* name,
                                    ScriptValue& out) {
    const bool caseSensitive = engine_.caseSensitive();
    ScriptObject* locals = context->localsObject();
    if (locals) {
        if (PropertyNode* node = locals->properties.find(name, caseSensitive)) {
            locals->readOwn(node, out);
            return true;
        }
        // Past locals with a prototype the lookup depends on more than their own names.
        if (!locals->missesByOwnPropertiesOnly()) return false;
    }
    ScriptObject* table = engine_.hooks->clipTableQuick(engine_, target);
    PropertyNode* node = table ? table->properties.find(name, caseSensitive) : nullptr;
    if (!node) return false;
    table->readOwn(node, out);
    return true;
}

bool ActionInterpreter::quickStore(ExecutionContext* context, DisplayObject* target, const Name* name,
                                   const ScriptValue& value) {
    if (!plainScopes(context, name)) return false;
    ScriptObject* locals = context->localsObject();
    if (locals && locals->properties.find(name, engine_.caseSensitive())) {
        locals->setProperty(name, value, true, 0);
        return true;
    }
    // Otherwise the store goes to the clip's table, unless the name may be a clip property or the
    // table is a text field's.
    ScriptObject* table = engine_.hooks->clipTableQuick(engine_, target);
    if (!table || table->textPath || name->view().starts_with('_')) return false;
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

// Part of the run loop: inlined there so that the common actions cost no call.
[[gnu::always_inline]] inline ActionInterpreter::Quick ActionInterpreter::quickAction(
    Run& run, ExecutionContext* context, uint8_t code, const uint8_t* operands, const uint8_t*& next,
    const uint8_t* end, DisplayObject* target) {
    ValueStack& stack = engine_.stack;
    const size_t size = stack.size();
    auto numbers = [&] { return size >= 2 && stack.fromTop(0).isNumber() && stack.fromTop(1).isNumber(); };
    // b is the top, a the value below it; the result takes a's place.
    auto binary = [&](auto op) {
        const double b = stack.fromTop(0).asNumber();
        stack.drop();
        ScriptValue& a = stack.fromTop(0);
        op(a, a.asNumber(), b);
        return Quick::Done;
    };
    auto jump = [&] {
        const ActionEntry& entry = context->entry;
        if (next - operands < 2) return Quick::EndList;
        const auto offset = static_cast<int16_t>(operands[0] | (operands[1] << 8));
        const ptrdiff_t at = (next - entry.actions.begin) + offset;
        if (at < 0 || at > entry.actions.end - entry.actions.begin) return Quick::EndList;
        next = entry.actions.begin + at;
        return Quick::Done;
    };
    switch (static_cast<ActionCode>(code)) {
        case ActionCode::Push:
            // Most pushes are of one item: a literal already interned, or a number.
            if (next - operands >= 2) {
                const uint8_t type = operands[0];
                if (type == 0) {
                    if (const Name* name = engine_.literals.cachedWhole(operands + 1, next)) {
                        // A name pushed only for the get-variable that follows is looked up at once;
                        // the pair counts as the two actions it is.
                        if (next < end && *next == static_cast<uint8_t>(ActionCode::GetVariable) &&
                            plainScopes(context, name)) {
                            ScriptValue result;
                            if (plainLookup(context, target, name, result)) {
                                stack.push(static_cast<ScriptValue&&>(result));
                                ++next;
                                if (++actionCounter_ == 0) slowScriptCheck();
                                return Quick::Done;
                            }
                        }
                        stack.push(ScriptValue::string(StringRef::share(name->text)));
                        return Quick::Done;
                    }
                } else if (type == 7 && next - operands == 5) {
                    stack.push(ScriptValue::number(static_cast<int32_t>(readU32(operands + 1))));
                    return Quick::Done;
                } else if (type == 6 && next - operands == 9) {
                    const uint64_t bits = (uint64_t{readU32(operands + 1)} << 32) | readU32(operands + 5);
                    stack.push(ScriptValue::number(std::bit_cast<double>(bits)));
                    return Quick::Done;
                }
            }
            return pushItems(run, context, operands, next) ? Quick::Done : Quick::EndList;
        case ActionCode::Jump:
            return jump();
        case ActionCode::If: {
            if (!size) return Quick::NotTaken;
            const ScriptValue& top = stack.fromTop(0);
            bool condition;
            if (top.kind() == ScriptValue::Boolean) {
                condition = top.asBoolean();
            } else if (top.isNumber()) {
                condition = top.asNumber() != 0 && !std::isnan(top.asNumber());
            } else {
                return Quick::NotTaken;
            }
            stack.drop();
            if (condition) return jump();
            return next - operands < 2 ? Quick::EndList : Quick::Done;
        }
        case ActionCode::Add:
            if (!numbers()) return Quick::NotTaken;
            return binary([](ScriptValue& r, double a, double b) { r.setNumber(a + b); });
        case ActionCode::Subtract:
            if (!numbers()) return Quick::NotTaken;
            return binary([](ScriptValue& r, double a, double b) { r.setNumber(a - b); });
        case ActionCode::Multiply:
            if (!numbers()) return Quick::NotTaken;
            return binary([](ScriptValue& r, double a, double b) { r.setNumber(a * b); });
        case ActionCode::NumericEquals:
            if (!numbers()) return Quick::NotTaken;
            return binary([](ScriptValue& r, double a, double b) { r.setBoolean(a == b); });
        case ActionCode::NumericLess:
            if (!numbers()) return Quick::NotTaken;
            return binary([](ScriptValue& r, double a, double b) {
                r.setBoolean(a < b || std::isnan(a) || std::isnan(b));
            });
        case ActionCode::Increment:
        case ActionCode::Decrement: {
            if (!size || !stack.fromTop(0).isNumber()) return Quick::NotTaken;
            ScriptValue& a = stack.fromTop(0);
            a.setNumber(a.asNumber() + (code == static_cast<uint8_t>(ActionCode::Increment) ? 1 : -1));
            return Quick::Done;
        }
        case ActionCode::Not: {
            if (!size) return Quick::NotTaken;
            ScriptValue& a = stack.fromTop(0);
            if (a.kind() == ScriptValue::Boolean) {
                a.setBoolean(!a.asBoolean());
            } else if (a.isNumber()) {
                a.setBoolean(a.asNumber() == 0 || std::isnan(a.asNumber()));
            } else {
                return Quick::NotTaken;
            }
            return Quick::Done;
        }
        case ActionCode::GetVariable: {
            if (!size || stack.fromTop(0).kind() != ScriptValue::String) return Quick::NotTaken;
            NameRef holder;
            const Name* name = quickName(stack.fromTop(0), holder);
            if (!name) return Quick::NotTaken;
            // The name's text is kept by the popped value while the lookup runs.
            ScriptValue text = stack.pop();
            ScriptValue result;
            // Most names live in the nearest scopes, which are read without building the chain.
            if (!quickLookup(context, target, name, result) &&
                !engine_.hooks->getVariable(engine_, target, name, result, nullptr)) {
                result.clear();
            }
            stack.push(static_cast<ScriptValue&&>(result));
            return Quick::Done;
        }
        case ActionCode::SetVariable: {
            if (size < 2 || stack.fromTop(1).kind() != ScriptValue::String) return Quick::NotTaken;
            NameRef holder;
            const Name* name = quickName(stack.fromTop(1), holder);
            if (!name) return Quick::NotTaken;
            ScriptValue value = stack.pop();
            ScriptValue text = stack.pop();
            if (!quickStore(context, target, name, value))
                engine_.hooks->setVariable(engine_, target, name, value, true);
            return Quick::Done;
        }
        case ActionCode::Return:
            run.returned = true;
            return Quick::Returned;
        case ActionCode::CallFunction:
        case ActionCode::NewObject: {
            if (size < 2 || stack.fromTop(0).kind() != ScriptValue::String || !stack.fromTop(1).isNumber())
                return Quick::NotTaken;
            NameRef holder;
            const Name* name = quickName(stack.fromTop(0), holder);
            if (!name) return Quick::NotTaken;
            ScriptValue text = stack.pop();
            const double count = stack.pop().asNumber();
            const bool construct = code == static_cast<uint8_t>(ActionCode::NewObject);
            return callByName(run, context, target, name, count, construct) == 1 ? Quick::Called
                                                                                 : Quick::Done;
        }
        case ActionCode::GetMember: {
            if (size < 2 || !stack.fromTop(1).isObject()) return Quick::NotTaken;
            NameRef holder;
            const Name* name = quickName(stack.fromTop(0), holder);
            if (!name) return Quick::NotTaken;
            ScriptValue text = stack.pop();
            ScriptValue object = stack.pop();
            ScriptValue result;
            if (!object.asObject()->getMember(name, result)) result.clear();
            stack.push(static_cast<ScriptValue&&>(result));
            return Quick::Done;
        }
        case ActionCode::SetMember: {
            if (size < 3 || !stack.fromTop(2).isObject()) return Quick::NotTaken;
            NameRef holder;
            const Name* name = quickName(stack.fromTop(1), holder);
            if (!name) return Quick::NotTaken;
            ScriptValue value = stack.pop();
            ScriptValue text = stack.pop();
            ScriptValue object = stack.pop();
            object.asObject()->setMember(name, value);
            return Quick::Done;
        }
        default:
            return Quick::NotTaken;
    }
}

ActionInterpreter::Outcome ActionInterpreter::runEntry(Run& run, ExecutionContext* context) {
    const uint8_t* const begin = context->entry.actions.begin;
    const uint8_t* const end = context->entry.actions.end;
    DisplayObject* const entryClip = context->entryClip;
    ValueStack& stack = engine_.stack;
    const uint8_t* p = context->position;
    for (;;) {
        if (context->withDepth) {
            // Leaving a with-block's bytes (by running off its end or by a branch) closes it.
            int kept = 0;
            for (int i = 0; i < context->withDepth; ++i) {
                ExecutionContext::WithScope& scope = context->with[i];
                if (p < scope.start || p >= scope.end) continue;
                if (kept != i) {
                    context->with[kept].start = scope.start;
                    context->with[kept].end = scope.end;
                    context->with[kept].object = static_cast<ScriptValue&&>(scope.object);
                }
                ++kept;
            }
            for (int i = kept; i < context->withDepth; ++i)
                context->with[i].object.clear();
            context->withDepth = kept;
        }
        if (p >= end || *p == 0) return Outcome::Ended;
        const uint8_t code = *p;
        if (context->kind == ExecutionContext::Frame && entryClip != context->currentThisTarget) {
            storeThis(context, entryClip);
        }
        const uint8_t* operands = p + 1;
        const uint8_t* next = operands;
        if (code >= 0x80) {
            if (end - p < 3) return Outcome::Ended;
            const size_t length = p[1] | (p[2] << 8);
            operands = p + 3;
            if (static_cast<size_t>(end - operands) < length) return Outcome::Ended;
            next = operands + length;
        }
        bool called = false;
        Quick quick = Quick::NotTaken;
        if (run.skip) {
            --run.skip;
        } else if ((quick = quickAction(run, context, code, operands, next, end,
                                        context->overrideActive ? context->targetOverride : entryClip)) !=
                   Quick::NotTaken) {
            if (quick == Quick::EndList) return Outcome::Ended;
            if (++actionCounter_ == 0) slowScriptCheck();
            if (quick == Quick::Called) {
                context->position = next;
                return Outcome::Called;
            }
            if (quick == Quick::Returned) return aborted_ ? Outcome::Stopped : Outcome::Returned;
            // Other quick actions neither call nor return; a nested run one caused may still have
            // stopped all.
            if (aborted_) return Outcome::Stopped;
            if (stack.size() > maxStackValues) {
                run.overflow = true;
                return Outcome::Stopped;
            }
            p = next;
            continue;
        } else if (Handler handler = kHandlers[code]) {
            Step step(run, context, context->overrideActive ? context->targetOverride : entryClip, entryClip,
                      begin, end, operands, next);
            const uint16_t descriptor = actionInfo(code).descriptor;
            if (convertOperands(step, descriptor)) {
                (this->*handler)(step);
                if (step.endList) return Outcome::Ended;
                if (descriptorResult(descriptor) != ResultKind::Nothing && step.pushResult) {
                    stack.push(static_cast<ScriptValue&&>(step.result));
                }
            }
            next = step.next;
            called = step.called;
        }
        if (++actionCounter_ == 0) slowScriptCheck();
        if (called) {
            context->position = next;
            return Outcome::Called;
        }
        if (aborted_) return Outcome::Stopped;
        if (run.returned) return Outcome::Returned;
        if (stack.size() > maxStackValues) {
            run.overflow = true;
            return Outcome::Stopped;
        }
        p = next;
    }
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
                step.operand[i] = ScriptValue::string(static_cast<StringRef&&>(text));
                break;
            }
            case OperandKind::Primitive: {
                ScriptValue primitive;
                step.operand[i] = toPrimitive(engine_, value, primitive)
                                      ? static_cast<ScriptValue&&>(primitive)
                                      : static_cast<ScriptValue&&>(value);
                break;
            }
            case OperandKind::Any:
            case OperandKind::None:
                step.operand[i] = static_cast<ScriptValue&&>(value);
                break;
        }
    }
    return converted;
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

// ---- helpers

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

DisplayObject* ActionInterpreter::targetOrSelf(Step& step, std::string_view path) {
    return path.empty() ? step.target : engine_.hooks->resolveTarget(engine_, step.target, path);
}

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

void ActionInterpreter::setTarget(Step& step, std::string_view path) {
    ExecutionContext* context = step.context;
    context->overrideActive = !path.empty();
    context->targetOverride =
        path.empty() ? nullptr : engine_.hooks->resolveTarget(engine_, step.entryClip, path);
}

void ActionInterpreter::call(Step& step, ScriptObject* object, DisplayObject* clip, const Name* name,
                             double count, bool construct) {
    const int32_t wanted = wrapToInt32(count);
    const uint32_t arguments = wanted > 0 ? static_cast<uint32_t>(wanted) : 0;
    if (callFunction(engine_, object, clip, name, arguments, construct) != 1) return;
    step.called = true;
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
        name = engine_.names.intern(step.operand[0].asString());
    }
    DisplayObject* clip = table->isClipTable() ? table->clip : step.target;
    call(step, table, clip, name.get(), step.number(2), construct);
}

bool ActionInterpreter::branch(Step& step) {
    if (!step.need(2)) return false;
    const auto offset = static_cast<int16_t>(step.u16(0));
    const ptrdiff_t target = (step.next - step.listBegin) + offset;
    if (target < 0 || target > step.listEnd - step.listBegin) {
        step.endList = true;
        return false;
    }
    step.next = step.listBegin + target;
    return true;
}

void ActionInterpreter::substring(Step& step, bool characters) {
    std::string_view text = step.text(2);
    const int64_t length = characters ? characterCount(engine_, text) : static_cast<int64_t>(text.size());
    int64_t start = int64_t{step.integer(1)} - 1;
    start = start < 0 ? 0 : start > length ? length : start;
    int64_t count = step.integer(0);
    if (count < 0 || count > length - start) count = length - start;
    if (characters) {
        const size_t from = characterOffset(engine_, text, start);
        const size_t to = from + characterOffset(engine_, text.substr(from), count);
        step.result = stringValue(text.substr(from, to - from));
    } else {
        step.result = stringValue(text.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
    }
}

void ActionInterpreter::postUrl(Step& step, std::string_view url, std::string_view targetText, uint8_t flags,
                                bool popped) {
    ScriptHooks& hooks = *engine_.hooks;
    std::string target(targetText);
    if (startsWithCaseless(url, "print:") || startsWithCaseless(url, "printasbitmap:")) {
        if (DisplayObject* clip = hooks.resolveTarget(engine_, step.target, targetText)) {
            target = std::string(hooks.slashPath(engine_, clip).view());
        }
    }
    if (popped && (flags & 0x40)) {
        DisplayObject* x = target.empty() ? step.target : hooks.resolveTarget(engine_, step.target, target);
        if (strictLevelNumber(target) >= 0) {
            flags &= ~0x40;
        } else if (target == "/") {
            std::string path = x ? std::string(hooks.slashPath(engine_, x).view()) : std::string();
            target = !path.empty() && path.front() != '/' ? path : "_level0";
            flags &= ~0x40;
        } else {
            if (!x) return;
            target = std::string(hooks.slashPath(engine_, x).view());
            if (target == "/") {
                target = "_level0";
                flags &= ~0x40;
            } else if (strictLevelNumber(target) >= 0) {
                flags &= ~0x40;
            }
        }
    }
    Host::Request request;
    request.url = url;
    request.target = target;
    const int method = popped ? flags & 0x3F : 0;
    if (method == 1 || method == 2) {
        std::string variables = encodeClipVariables(engine_, hooks.clipTable(engine_, step.target));
        std::string_view scheme = url;
        while (!scheme.empty() && (scheme.front() == ' ' || scheme.front() == '\t'))
            scheme.remove_prefix(1);
        if (method == 1) {
            request.url = appendVariables(url, variables);
        } else if (!startsWithCaseless(scheme, "mailto:")) {
            request.postData = std::move(variables);
            request.post = true;
        }
    }
    if (startsWithCaseless(url, "qkcommand:")) {
        request.kind = Host::Request::Kind::HostCommand;
    } else if (flags & 0x80) {
        request.kind = Host::Request::Kind::Variables;
    } else if ((flags & 0x40) || strictLevelNumber(target) >= 0) {
        request.kind = Host::Request::Kind::Movie;
    } else {
        request.kind = Host::Request::Kind::Browser;
    }
    hooks.postRequest(engine_, request);
}

// ---- frame control

void ActionInterpreter::doNextFrame(Step& step) {
    if (!step.target) return;
    ScriptHooks& hooks = *engine_.hooks;
    hooks.gotoFrame(engine_, step.target, hooks.currentFrame(engine_, step.target) + 1);
}

void ActionInterpreter::doPreviousFrame(Step& step) {
    if (!step.target) return;
    ScriptHooks& hooks = *engine_.hooks;
    const int frame = hooks.currentFrame(engine_, step.target) - 1;
    hooks.gotoFrame(engine_, step.target, frame < 0 ? 0 : frame);
}

void ActionInterpreter::doPlay(Step& step) {
    if (step.target) engine_.hooks->play(engine_, step.target);
}

void ActionInterpreter::doStop(Step& step) {
    if (step.target) engine_.hooks->stop(engine_, step.target);
}

void ActionInterpreter::doGotoFrame(Step& step) {
    if (step.need(2) && step.target) engine_.hooks->gotoFrame(engine_, step.target, step.u16(0));
}

void ActionInterpreter::doGotoLabel(Step& step) {
    const uint8_t* at = step.operands;
    std::string_view label;
    if (!step.string(at, label) || !step.target) return;
    ScriptHooks& hooks = *engine_.hooks;
    const int frame = hooks.findLabel(engine_, step.target, label);
    if (frame >= 0) hooks.gotoFrame(engine_, step.target, frame);
}

void ActionInterpreter::doWaitForFrame(Step& step) {
    if (!step.need(3) || !step.target) return;
    if (engine_.hooks->lastLoadedFrame(engine_, step.target) < step.u16(0)) step.run.skip = step.u8(2);
}

void ActionInterpreter::doWaitForFramePopped(Step& step) {
    if (!step.need(1) || !step.target) return;
    ScriptHooks& hooks = *engine_.hooks;
    DisplayObject* clip = nullptr;
    int frame = 0;
    if (hooks.resolveFrame(engine_, step.target, step.text(0), clip, frame) &&
        hooks.lastLoadedFrame(engine_, step.target) < frame) {
        step.run.skip = step.u8(0);
    }
}

void ActionInterpreter::doGotoFramePopped(Step& step) {
    if (!step.need(1)) return;
    const uint8_t flags = step.u8(0);
    if ((flags & 0x02) && !step.need(3)) return;
    if (!step.target) return;
    ScriptHooks& hooks = *engine_.hooks;
    DisplayObject* clip = nullptr;
    int frame = 0;
    if (!hooks.resolveFrame(engine_, step.target, step.text(0), clip, frame) || !clip) return;
    if (flags & 0x02) {
        if (frame > INT32_MAX - step.u16(1)) return;
        frame += step.u16(1);
    }
    hooks.gotoFrame(engine_, clip, frame);
    if (flags & 0x01) hooks.play(engine_, clip);
}

void ActionInterpreter::doCallFrame(Step& step) {
    ScriptHooks& hooks = *engine_.hooks;
    DisplayObject* clip = nullptr;
    int frame = 0;
    if (!hooks.resolveFrame(engine_, step.target, step.text(0), clip, frame) || !clip) return;
    ExecutionContext* context = engine_.pushContext(ExecutionContext::Frame);
    if (!context) return;
    hooks.queueFrameActions(engine_, clip, frame, context->privateQueue);
    if (!context->privateQueue.pending()) {
        engine_.popContext();
        return;
    }
    step.called = true;
    if (context->depth > maxContextDepth) step.run.overflow = true;
}

void ActionInterpreter::doSetTarget(Step& step) {
    const uint8_t* at = step.operands;
    std::string_view path;
    if (step.string(at, path)) setTarget(step, path);
}

void ActionInterpreter::doSetTargetPopped(Step& step) {
    setTarget(step, step.text(0));
}

void ActionInterpreter::doToggleQuality(Step&) {
    engine_.hooks->toggleQuality(engine_);
}

void ActionInterpreter::doStopSounds(Step&) {
    engine_.hooks->stopSounds(engine_);
}

// ---- arithmetic, comparison and logic (b is the top of the stack, a the value below it)

void ActionInterpreter::doAdd(Step& step) {
    step.result = ScriptValue::number(step.number(1) + step.number(0));
}

void ActionInterpreter::doSubtract(Step& step) {
    step.result = ScriptValue::number(step.number(1) - step.number(0));
}

void ActionInterpreter::doMultiply(Step& step) {
    step.result = ScriptValue::number(step.number(1) * step.number(0));
}

void ActionInterpreter::doDivide(Step& step) {
    const double a = step.number(1);
    const double b = step.number(0);
    if (b != 0 && !std::isnan(b)) {
        step.result = ScriptValue::number(a / b);
    } else if (step.context->compat) {
        step.result = stringValue("#ERROR#");
    } else if (a == 0 || std::isnan(a)) {
        step.result = ScriptValue::number(NAN);
    } else {
        step.result = ScriptValue::number(a > 0 ? INFINITY : -INFINITY);
    }
}

void ActionInterpreter::doModulo(Step& step) {
    step.result = ScriptValue::number(std::fmod(step.number(1), step.number(0)));
}

void ActionInterpreter::doIncrement(Step& step) {
    step.result = ScriptValue::number(step.number(0) + 1);
}

void ActionInterpreter::doDecrement(Step& step) {
    step.result = ScriptValue::number(step.number(0) - 1);
}

void ActionInterpreter::doToInteger(Step& step) {
    step.result = ScriptValue::number(step.integer(0));
}

void ActionInterpreter::doToNumber(Step& step) {
    step.result = step.operand[0];
}

void ActionInterpreter::doNumericEquals(Step& step) {
    step.result = ScriptValue::boolean(step.number(1) == step.number(0));
}

void ActionInterpreter::doNumericLess(Step& step) {
    const double a = step.number(1);
    const double b = step.number(0);
    step.result = ScriptValue::boolean(a < b || std::isnan(a) || std::isnan(b));
}

void ActionInterpreter::doAnd(Step& step) {
    step.result = ScriptValue::boolean(step.flag(1) && step.flag(0));
}

void ActionInterpreter::doOr(Step& step) {
    step.result = ScriptValue::boolean(step.flag(1) || step.flag(0));
}

void ActionInterpreter::doNot(Step& step) {
    step.result = ScriptValue::boolean(!step.flag(0));
}

void ActionInterpreter::doBitAnd(Step& step) {
    step.result = ScriptValue::number(step.integer(1) & step.integer(0));
}

void ActionInterpreter::doBitOr(Step& step) {
    step.result = ScriptValue::number(step.integer(1) | step.integer(0));
}

void ActionInterpreter::doBitXor(Step& step) {
    step.result = ScriptValue::number(step.integer(1) ^ step.integer(0));
}

void ActionInterpreter::doShiftLeft(Step& step) {
    const uint32_t shifted = static_cast<uint32_t>(step.integer(1)) << (step.integer(0) & 31);
    step.result = ScriptValue::number(static_cast<int32_t>(shifted));
}

void ActionInterpreter::doShiftRight(Step& step) {
    step.result = ScriptValue::number(step.integer(1) >> (step.integer(0) & 31));
}

void ActionInterpreter::doUnsignedShiftRight(Step& step) {
    step.result = ScriptValue::number(static_cast<uint32_t>(step.integer(1)) >> (step.integer(0) & 31));
}

void ActionInterpreter::doTypedAdd(Step& step) {
    const ScriptValue& a = step.operand[1];
    const ScriptValue& b = step.operand[0];
    if (!a.isString() && !b.isString()) {
        step.result = ScriptValue::number(toNumber(engine_, a) + toNumber(engine_, b));
        return;
    }
    StringRef left = toString(engine_, a);
    StringRef right = toString(engine_, b);
    if (!left || !right) {
        step.pushResult = false;
        return;
    }
    if (left.view().size() + right.view().size() > maxStringLength) {
        step.pushResult = false;
        return;
    }
    std::string joined(left.view());
    joined += right.view();
    step.result = stringValue(joined);
}

void ActionInterpreter::doTypedLess(Step& step) {
    const Comparison less = lessThan(engine_, step.operand[1], step.operand[0]);
    if (less != Comparison::Undefined) step.result = ScriptValue::boolean(less == Comparison::True);
}

void ActionInterpreter::doTypedEquals(Step& step) {
    step.result = ScriptValue::boolean(looseEquals(engine_, step.operand[1], step.operand[0]));
}

void ActionInterpreter::doRandom(Step& step) {
    const int32_t maximum = step.integer(0);
    const uint32_t draw = maximum > 0 ? engine_.random.draw(engine_.hooks->clock(engine_)) : 0;
    step.result = ScriptValue::number(maximum > 0 ? draw % static_cast<uint32_t>(maximum) : 0);
}

void ActionInterpreter::doGetTime(Step& step) {
    step.result = ScriptValue::number(engine_.hooks->scriptTime(engine_));
}

void ActionInterpreter::doNoOperation(Step& step) {
    step.result = ScriptValue::number(0);
}

// ---- strings

void ActionInterpreter::doStringEquals(Step& step) {
    step.result = ScriptValue::boolean(step.text(1) == step.text(0));
}

void ActionInterpreter::doStringLess(Step& step) {
    step.result = ScriptValue::boolean(step.text(1) < step.text(0));
}

void ActionInterpreter::doStringLength(Step& step) {
    step.result = ScriptValue::number(static_cast<double>(step.text(0).size()));
}

void ActionInterpreter::doCharacterLength(Step& step) {
    step.result = ScriptValue::number(static_cast<double>(characterCount(engine_, step.text(0))));
}

void ActionInterpreter::doSubstring(Step& step) {
    substring(step, false);
}

void ActionInterpreter::doCharacterSubstring(Step& step) {
    substring(step, true);
}

void ActionInterpreter::doStringConcatenate(Step& step) {
    if (step.text(1).size() + step.text(0).size() > maxStringLength) {
        step.pushResult = false;
        return;
    }
    // Strings are made to end at their first NUL and so hold none: the two join by copying.
    const std::string_view a = step.text(1);
    const std::string_view b = step.text(0);
    ScriptString* joined = ScriptString::makeUninitialized(a.size() + b.size());
    if (!joined) return;
    if (!a.empty()) std::memcpy(joined->data(), a.data(), a.size());
    if (!b.empty()) std::memcpy(joined->data() + a.size(), b.data(), b.size());
    step.result = ScriptValue::string(StringRef::adopt(joined));
}

void ActionInterpreter::doByteCode(Step& step) {
    std::string_view text = step.text(0);
    step.result = ScriptValue::number(text.empty() ? 0 : static_cast<uint8_t>(text[0]));
}

void ActionInterpreter::doCharacterCode(Step& step) {
    std::string_view text = step.text(0);
    uint32_t code = text.empty() ? 0 : static_cast<uint8_t>(text[0]);
    if (code && engine_.isLeadByte(static_cast<uint8_t>(code))) {
        code = code * 256 + (text.size() > 1 ? static_cast<uint8_t>(text[1]) : 0);
    }
    step.result = ScriptValue::number(code);
}

void ActionInterpreter::doByteCharacter(Step& step) {
    const char byte = static_cast<char>(step.integer(0) & 0xFF);
    step.result = stringValue(std::string_view(&byte, 1));
}

void ActionInterpreter::doCodeCharacter(Step& step) {
    const int32_t code = step.integer(0);
    const char bytes[2] = {static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
    // A zero byte ends a string, so code 0 gives the empty string and a zero trail byte is dropped.
    step.result =
        code > 255 ? stringValue(std::string_view(bytes, 2)) : stringValue(std::string_view(bytes + 1, 1));
}

void ActionInterpreter::doToString(Step& step) {
    step.result = step.operand[0];
}

void ActionInterpreter::doTrace(Step& step) {
    engine_.hooks->trace(engine_, step.text(0));
}

// ---- variables

void ActionInterpreter::doGetVariable(Step& step) {
    NameRef name = engine_.names.intern(step.operand[0].asString());
    if (!engine_.hooks->getVariable(engine_, step.target, name.get(), step.result, nullptr))
        step.result.clear();
}

void ActionInterpreter::doSetVariable(Step& step) {
    NameRef name = engine_.names.intern(step.operand[1].asString());
    engine_.hooks->setVariable(engine_, step.target, name.get(), step.operand[0], true);
}

void ActionInterpreter::doDefineLocal(Step& step) {
    NameRef name = engine_.names.intern(step.operand[1].asString());
    if (!step.context->outer) {
        engine_.hooks->setVariable(engine_, step.target, name.get(), step.operand[0], true);
    } else if (ScriptObject* locals = localsOf(step.context)) {
        locals->setProperty(name.get(), step.operand[0], false, PropertyNode::kDontDelete);
    }
}

void ActionInterpreter::doDeclareLocal(Step& step) {
    NameRef name = engine_.names.intern(step.operand[0].asString());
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
    NameRef name = engine_.names.intern(step.operand[0].asString());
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
        step.endList = true;
        return;
    }
    step.context->setConstantPool(pool);
    pool->release();
}

void ActionInterpreter::doStrictMode(Step& step) {
    if (step.need(1)) engine_.strictMode = step.u8(0) != 0;
}

void ActionInterpreter::doPush(Step& step) {
    if (!pushItems(step.run, step.context, step.operands, step.operandsEnd)) step.endList = true;
}

bool ActionInterpreter::pushItems(Run& run, ExecutionContext* context, const uint8_t* at,
                                  const uint8_t* end) {
    ValueStack& stack = engine_.stack;
    ConstantPool* pool = context->constantPool;
    ScriptValue previous;
    while (at < end) {
        const uint8_t type = *at++;
        const size_t left = static_cast<size_t>(end - at);
        ScriptValue value;
        bool repeat = false;  // the item pushes the previous item's value again
        size_t payload = 0;
        switch (type) {
            case 0: {
                const uint8_t* after = nullptr;
                const Name* name = engine_.literals.find(engine_.names, at, end, after);
                if (!after) return false;
                if (name) {
                    value = ScriptValue::string(StringRef::share(name->text));
                } else {
                    value = stringValue(std::string_view(reinterpret_cast<const char*>(at),
                                                         static_cast<size_t>(after - 1 - at)));
                }
                at = after;
                break;
            }
            case 1:
                payload = 4;
                if (left >= payload) value = ScriptValue::number(std::bit_cast<float>(readU32(at)));
                break;
            case 2:
                value = ScriptValue::null();
                break;
            case 3:
                break;
            case 4:
                payload = 1;
                if (left >= payload && *at < kRegisterCount) {
                    value = run.registers[*at];
                } else {
                    repeat = true;
                }
                break;
            case 5:
                payload = 1;
                if (left >= payload) value = ScriptValue::boolean(*at != 0);
                break;
            case 6:
                payload = 8;
                if (left >= payload) {
                    const uint64_t bits = (uint64_t{readU32(at)} << 32) | readU32(at + 4);
                    value = ScriptValue::number(std::bit_cast<double>(bits));
                }
                break;
            case 7:
                payload = 4;
                if (left >= payload) value = ScriptValue::number(static_cast<int32_t>(readU32(at)));
                break;
            case 8:
            case 9: {
                payload = type == 8 ? 1 : 2;
                if (left < payload) break;
                const uint32_t index = type == 8 ? at[0] : at[0] | (at[1] << 8);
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
        if (left < payload) return false;
        at += payload;
        if (repeat) value = previous;
        // The last item's value is not needed again.
        if (at < end) previous = value;
        stack.push(static_cast<ScriptValue&&>(value));
    }
    return true;
}

void ActionInterpreter::doPop(Step&) {}

void ActionInterpreter::doDuplicate(Step& step) {
    step.result = engine_.stack.peek();
}

void ActionInterpreter::doSwap(Step& step) {
    engine_.stack.push(static_cast<ScriptValue&&>(step.operand[0]));
    engine_.stack.push(static_cast<ScriptValue&&>(step.operand[1]));
}

// ---- properties and clips

void ActionInterpreter::doGetProperty(Step& step) {
    DisplayObject* clip = targetOrSelf(step, step.text(1));
    if (!clip || !engine_.hooks->getClipPropertyAt(engine_, clip, step.integer(0), step.result))
        step.result.clear();
}

void ActionInterpreter::doSetProperty(Step& step) {
    if (DisplayObject* clip = targetOrSelf(step, step.text(2))) {
        engine_.hooks->setClipPropertyAt(engine_, clip, step.integer(1), step.operand[0]);
    }
}

void ActionInterpreter::doDuplicateClip(Step& step) {
    const int32_t depth = step.integer(0);
    if (depth < 0) return;
    DisplayObject* clip = targetOrSelf(step, step.text(2));
    if (clip && !isLevelRoot(clip)) engine_.hooks->duplicateClip(engine_, clip, step.text(1), depth);
}

void ActionInterpreter::doRemoveClip(Step& step) {
    DisplayObject* clip = engine_.hooks->resolveTarget(engine_, step.target, step.text(0));
    if (!clip) return;
    // Clips the timeline placed stay: only script depths can be removed.
    constexpr int32_t kLastScriptDepth = 0x104000;
    if (isLevelRoot(clip)) {
        engine_.hooks->unloadLevel(engine_, clip);
    } else if (clip->depth >= DisplayObject::kFirstScriptDepth && clip->depth < kLastScriptDepth) {
        engine_.hooks->removeClip(engine_, clip);
    }
}

void ActionInterpreter::doStartDrag(Step& step) {
    Rect constraint = Rect::empty();
    if (step.integer(2) == 1) {
        double edges[4];  // bottom, right, top, left, as popped
        for (double& edge : edges)
            edge = toNumber(engine_, engine_.stack.pop());
        constraint = Rect{wrapToInt32(edges[3] * 20), wrapToInt32(edges[1] * 20), wrapToInt32(edges[2] * 20),
                          wrapToInt32(edges[0] * 20)};
    }
    if (DisplayObject* clip = targetOrSelf(step, step.text(0))) {
        engine_.hooks->startDrag(engine_, clip, step.integer(1) == 1, constraint);
    }
}

void ActionInterpreter::doStopDrag(Step&) {
    engine_.hooks->stopDrag(engine_);
}

void ActionInterpreter::doGetUrl(Step& step) {
    const uint8_t* at = step.operands;
    std::string_view url;
    std::string_view target;
    if (step.string(at, url) && step.string(at, target)) postUrl(step, url, target, 0, false);
}

void ActionInterpreter::doGetUrlPopped(Step& step) {
    if (step.need(1)) postUrl(step, step.text(1), step.text(0), step.u8(0), true);
}

// ---- objects and calls

void ActionInterpreter::doGetMember(Step& step) {
    ScriptValue holder;
    ScriptObject* table = tableOf(step.operand[1], holder);
    NameRef name = engine_.names.intern(step.operand[0].asString());
    if (!table || !table->getMember(name.get(), step.result)) step.result.clear();
}

void ActionInterpreter::doSetMember(Step& step) {
    ScriptValue holder;
    ScriptObject* table = tableOf(step.operand[2], holder);
    NameRef name = engine_.names.intern(step.operand[1].asString());
    if (table) table->setMember(name.get(), step.operand[0]);
}

void ActionInterpreter::doDeleteMember(Step& step) {
    ScriptValue holder;
    ScriptObject* table = tableOf(step.operand[1], holder);
    NameRef name = engine_.names.intern(step.operand[0].asString());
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
    NameRef name = engine_.names.intern(step.operand[0].asString());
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
    NameRef name = engine_.names.intern(step.operand[0].asString());
    if (callByName(step.run, step.context, step.target, name.get(), step.number(1), false) == 1)
        step.called = true;
}

void ActionInterpreter::doNewObject(Step& step) {
    NameRef name = engine_.names.intern(step.operand[0].asString());
    if (callByName(step.run, step.context, step.target, name.get(), step.number(1), true) == 1)
        step.called = true;
}

int ActionInterpreter::callByName(Run& run, ExecutionContext* context, DisplayObject* target,
                                  const Name* name, double count, bool construct) {
    const int32_t wanted = wrapToInt32(count);
    const uint32_t arguments = wanted > 0 ? static_cast<uint32_t>(wanted) : 0;
    int outcome = -1;
    if (name && !name->view().empty() && plainScopes(context, name)) {
        // "this" is the scope the function was found in, a clip table as a reference to its clip.
        const bool caseSensitive = engine_.caseSensitive();
        ScriptValue thisValue;
        ScriptObject* owner = context->localsObject();
        PropertyNode* node = owner ? owner->properties.find(name, caseSensitive) : nullptr;
        if (node) {
            thisValue = ScriptValue::object(owner);
        } else if (!owner || owner->missesByOwnPropertiesOnly()) {
            owner = engine_.hooks->clipTableQuick(engine_, target);
            node = owner && owner->clip ? owner->properties.find(name, caseSensitive) : nullptr;
            if (node && !makeClipReference(&engine_, owner->clip, thisValue)) node = nullptr;
        }
        if (node) {
            ScriptValue function;
            owner->readOwn(node, function);
            outcome = callValue(engine_, function, static_cast<ScriptValue&&>(thisValue), target, arguments,
                                construct);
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

void ActionInterpreter::doReturn(Step& step) {
    step.run.returned = true;
}

void ActionInterpreter::doDefineFunction(Step& step) {
    const uint8_t* at = step.operands;
    std::string_view name;
    if (!step.string(at, name)) return;
    const uint8_t* const definition = at;
    if (step.operandsEnd - at < 2) {
        step.endList = true;
        return;
    }
    const uint32_t parameters = at[0] | (at[1] << 8);
    at += 2;
    for (uint32_t i = 0; i < parameters; ++i) {
        std::string_view parameter;
        if (!step.string(at, parameter)) return;
    }
    if (step.operandsEnd - at < 2) {
        step.endList = true;
        return;
    }
    const size_t bodyLength = at[0] | (at[1] << 8);
    at += 2;
    const uint8_t* const body = step.next;
    if (static_cast<size_t>(step.listEnd - body) < bodyLength) {
        step.endList = true;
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
        engine_.stack.push(static_cast<ScriptValue&&>(function));
        return;
    }
    NameRef interned = engine_.names.intern(name);
    engine_.hooks->setVariable(engine_, step.target, interned.get(), function, true);
}

void ActionInterpreter::doWith(Step& step) {
    if (!step.need(2)) return;
    const size_t length = step.u16(0);
    if (static_cast<size_t>(step.listEnd - step.next) < length) {
        step.endList = true;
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

void ActionInterpreter::doJump(Step& step) {
    branch(step);
}

void ActionInterpreter::doIf(Step& step) {
    if (step.flag(0)) {
        branch(step);
    } else {
        step.need(2);
    }
}

}  // namespace brainmark
