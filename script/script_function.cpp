#include "script/script_function.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "core/display_list.h"
#include "script/constant_pool.h"
#include "script/script_engine.h"
#include "script/script_object.h"
#include "support/memory.h"

namespace brainmark {

const ScriptValue& NativeCall::argument(uint32_t index) const {
    static const ScriptValue undefined;
    return index < argumentCount ? arguments[index] : undefined;
}

ScriptFunction* ScriptFunction::make(ScriptEngine& engine, ByteRange definition, ConstantPool* pool,
                                     Movie* movie, Timeline* timeline) {
    const uint8_t* p = definition.begin;
    const uint8_t* end = definition.end;
    if (!p || end - p < 2) return nullptr;
    uint32_t count = p[0] | (p[1] << 8);
    p += 2;
    for (uint32_t i = 0; i < count; ++i) {
        const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
        if (!nul) return nullptr;
        p = static_cast<const uint8_t*>(nul) + 1;
    }
    if (end - p < 2) return nullptr;
    uint32_t bodyLength = p[0] | (p[1] << 8);
    p += 2;
    if (static_cast<size_t>(end - p) < bodyLength) return nullptr;
    const size_t headerLength = static_cast<size_t>(p - definition.begin);
    const size_t copyLength = headerLength + bodyLength;

    static_assert(sizeof(ScriptFunction) % alignof(NameRef) == 0);
    void* memory = systemAllocate(sizeof(ScriptFunction) + count * sizeof(NameRef) + copyLength);
    if (!memory) return nullptr;
    auto* function = new (memory) ScriptFunction();
    function->parameterCount_ = count;
    for (uint32_t i = 0; i < count; ++i)
        new (&function->parameters()[i]) NameRef();
    uint8_t* bytes = function->bytes();
    std::memcpy(bytes, definition.begin, copyLength);
    function->body_ = ByteRange{bytes + headerLength, bytes + copyLength};
    const char* name = reinterpret_cast<const char*>(bytes + 2);
    for (uint32_t i = 0; i < count; ++i) {
        size_t size = std::strlen(name);
        function->parameters()[i] = engine.names.intern(std::string_view(name, size));
        if (!function->parameters()[i]) {
            function->destroy();
            return nullptr;
        }
        name += size + 1;
    }
    if (pool) pool->retain();
    function->pool_ = pool;
    function->movie_ = movie;
    function->timeline_ = timeline;
    return function;
}

void ScriptFunction::destroy() {
    for (uint32_t i = 0; i < parameterCount_; ++i)
        parameters()[i].~NameRef();
    if (pool_) pool_->release();
    this->~ScriptFunction();
    systemFree(this);
}

ScriptValue defineFunction(ScriptEngine& engine, ByteRange definition, ConstantPool* pool, Movie* movie,
                           Timeline* timeline) {
    ScriptFunction* code = ScriptFunction::make(engine, definition, pool, movie, timeline);
    if (!code) return ScriptValue();
    ScriptValue function = ScriptValue::object(engine.newObject());
    if (!function.isObject()) {
        code->destroy();
        return function;
    }
    function.asObject()->code = code;
    ScriptValue prototype = ScriptValue::object(engine.newObject());
    if (ScriptObject* object = prototype.asObject()) {
        constexpr uint8_t kHidden = PropertyNode::kDontEnum | PropertyNode::kDontDelete;
        object->setPrototypeFrom(engine.common.object.get());
        object->setProperty(engine.common.constructor.get(), function, false, kHidden);
        function.asObject()->setProperty(engine.common.prototype.get(), prototype, false, kHidden);
    }
    return function;
}

ScriptValue makeNativeFunction(ScriptEngine& engine, NativeRoutine routine, int32_t selector) {
    ScriptValue function = ScriptValue::object(engine.newObject());
    if (ScriptObject* object = function.asObject()) {
        object->nativeRoutine = routine;
        object->selector = selector;
    }
    return function;
}

namespace {

// The arguments of a native call: a few live on the host stack, more in one allocation.
class ArgumentList {
  public:
    static constexpr uint32_t kInline = 8;

    explicit ArgumentList(uint32_t count) : count_(count) {
        if (count > kInline) {
            heap_ = static_cast<ScriptValue*>(systemAllocate(size_t{count} * sizeof(ScriptValue)));
            if (!heap_) return;
            for (uint32_t i = 0; i < count; ++i)
                new (&heap_[i]) ScriptValue();
        }
    }
    ~ArgumentList() {
        if (!heap_) return;
        for (uint32_t i = 0; i < count_; ++i)
            heap_[i].~ScriptValue();
        systemFree(heap_);
    }
    ArgumentList(const ArgumentList&) = delete;
    ArgumentList& operator=(const ArgumentList&) = delete;

    bool valid() const { return count_ <= kInline || heap_; }
    ScriptValue* data() { return heap_ ? heap_ : inline_; }

  private:
    uint32_t count_;
    ScriptValue inline_[kInline];
    ScriptValue* heap_ = nullptr;
};

// A clip table handed out as `this` becomes a reference to its clip.
ScriptValue valueForTable(ScriptEngine& engine, ScriptObject* table) {
    if (!table->isClipTable()) return ScriptValue::object(table);
    return ScriptValue::movieClip(engine.hooks->dotPath(engine, table->clip));
}

int giveUp(ScriptEngine& engine, uint32_t argumentCount) {
    engine.stack.truncate(engine.stack.size() - argumentCount);
    engine.stack.push(ScriptValue());
    return 0;
}

}  // namespace

int callFunction(ScriptEngine& engine, ScriptObject* thisObject, DisplayObject* targetClip, const Name* name,
                 uint32_t argumentCount, bool construct) {
    ValueStack& stack = engine.stack;
    // Popping beyond the stack would only give undefined values; the count stays within what is there.
    if (argumentCount > stack.size()) argumentCount = static_cast<uint32_t>(stack.size());

    ScriptValue function;
    ScriptValue thisValue;
    if (!name || name->view().empty()) {
        if (thisObject) function = ScriptValue::object(thisObject);
    } else if (thisObject) {
        thisObject->getMember(name, function);
        thisValue = valueForTable(engine, thisObject);
    } else {
        engine.hooks->getVariable(engine, targetClip, name, function, &thisValue);
    }
    return callValue(engine, function, std::move(thisValue), targetClip, argumentCount, construct);
}

namespace {

// Calls with more arguments or parameters than this make their objects anew each time.
constexpr uint32_t kMaxSpareSlots = 16;

// Fills the objects a finished call of the same function left: locals "this", "arguments" and the
// parameters, arguments "length", "callee" and the indices, in the order a fresh call adds them.
void refillSpareCall(ScriptObject* localsObject, ScriptObject* argumentsObject, const ScriptFunction* code,
                     const ScriptValue& function, const ScriptValue& thisValue, uint32_t argumentCount,
                     ValueStack& stack) {
    PropertyNode* local = localsObject->properties.first();
    local->value.assignKeepPath(thisValue);
    local->flags = 0;
    local = local->next;
    // "arguments" still holds the arguments object.
    local->flags = 0;
    local = local->next;
    PropertyNode* argument = argumentsObject->properties.first();
    argumentsObject->length = static_cast<int32_t>(argumentCount);
    argument->value = ScriptValue::number(argumentCount);
    argument->flags = PropertyNode::kDontEnum | PropertyNode::kDontDelete;
    argument = argument->next;
    argument->value.assignKeepPath(function);
    argument->flags = 0;
    argument = argument->next;
    for (uint32_t i = 0; i < code->parameterCount() || i < argumentCount; ++i) {
        if (i < argumentCount) {
            ScriptValue value = stack.pop();
            argument->value.assignKeepPath(value);
            argument->flags = 0;
            argument = argument->next;
            if (i < code->parameterCount()) local->value.assignKeepPath(value);
        }
        if (i < code->parameterCount()) {
            local->flags = 0;
            local = local->next;
        }
    }
}

}  // namespace

int callValue(ScriptEngine& engine, const ScriptValue& function, ScriptValue thisValue,
              DisplayObject* targetClip, uint32_t argumentCount, bool construct) {
    ValueStack& stack = engine.stack;
    const CommonNames& common = engine.common;
    if (argumentCount > stack.size()) argumentCount = static_cast<uint32_t>(stack.size());
    ScriptObject* callee = function.asObject();
    if (!callee || !callee->isFunction()) return giveUp(engine, argumentCount);

    if (construct) {
        thisValue = ScriptValue::object(engine.newObject());
        ScriptObject* made = thisValue.asObject();
        if (!made) return giveUp(engine, argumentCount);
        if (PropertyNode* prototype = callee->getOwn(common.prototype.get())) {
            made->setProperty(common.proto.get(), prototype->value, false, PropertyNode::kDontEnum);
        }
        made->setProperty(common.constructor.get(), function, false, PropertyNode::kDontEnum);
    }

    if (callee->nativeRoutine) {
        ArgumentList arguments(argumentCount);
        if (!arguments.valid()) return giveUp(engine, argumentCount);
        for (uint32_t i = 0; i < argumentCount; ++i)
            arguments.data()[i] = stack.pop();
        NativeCall call{engine,    targetClip, argumentCount,    arguments.data(),
                        construct, thisValue,  callee->selector, ScriptValue()};
        callee->nativeRoutine(call);
        stack.push(construct ? thisValue : call.result);
        return 0;
    }

    ScriptFunction* code = callee->code;
    ScriptObject* localsObject = nullptr;
    ScriptObject* argumentsObject = nullptr;
    const bool spare = engine.takeSpareCall(code, argumentCount, localsObject, argumentsObject);
    ScriptValue locals = ScriptValue::object(spare ? localsObject : engine.newObject());
    ScriptValue arguments = ScriptValue::object(spare ? argumentsObject : engine.newObject(0));
    if (!arguments.isObject() || !locals.isObject()) return giveUp(engine, argumentCount);
    ExecutionContext* context =
        engine.pushContext(construct ? ExecutionContext::ConstructorCall : ExecutionContext::FunctionCall);
    if (!context) return giveUp(engine, argumentCount);
    context->setConstantPool(code->constantPool());
    localsObject = locals.asObject();
    argumentsObject = arguments.asObject();
    context->locals = std::move(locals);
    context->function = function;
    if (spare) {
        refillSpareCall(localsObject, argumentsObject, code, function, thisValue, argumentCount, stack);
    } else {
        // Both objects are new, and "this", "arguments", "callee" and the indices are distinct names:
        // they are added without lookups. Parameters may repeat those names or each other, so they are
        // stored.
        localsObject->addProperty(common.thisName.get(), thisValue);
        localsObject->addProperty(common.arguments.get(), arguments);
        argumentsObject->addProperty(common.callee.get(), function);
        int32_t length = 0;
        for (uint32_t i = 0; i < argumentCount; ++i) {
            ScriptValue value = stack.pop();
            NameRef index = engine.names.internIndex(static_cast<int32_t>(i));
            if (index) length = static_cast<int32_t>(i) + 1;
            argumentsObject->addProperty(index.get(), value);
            if (i < code->parameterCount()) localsObject->setProperty(code->parameter(i), value);
        }
        // The length the indices would have given the array one by one.
        if (length > 0) argumentsObject->setLength(length);
        for (uint32_t i = argumentCount; i < code->parameterCount(); ++i) {
            localsObject->setProperty(code->parameter(i), ScriptValue());
        }
    }
    // Only a call whose names all went in as distinct nodes can be refilled in the same order.
    context->arguments = argumentsObject;
    context->argumentCount = argumentCount;
    context->localsVersion = localsObject->properties.version();
    context->argumentsVersion = argumentsObject->properties.version();
    context->callCaseSensitive = engine.caseSensitive();
    context->spareable = argumentCount <= kMaxSpareSlots && code->parameterCount() <= kMaxSpareSlots &&
                         localsObject->properties.size() == 2 + code->parameterCount() &&
                         argumentsObject->properties.size() == 2 + argumentCount;
    DisplayObject* bodyTarget = targetClip;
    if (thisValue.kind() == ScriptValue::MovieClip) {
        if (DisplayObject* clip = engine.hooks->resolveClip(engine, thisValue.text())) bodyTarget = clip;
    }
    // The body is the context's only entry: it waits there rather than in the queue.
    context->entry = ActionEntry{code->body(), bodyTarget ? bodyTarget->timeline : nullptr};
    context->entryWaiting = true;
    if (construct) stack.push(thisValue);
    return 1;
}

namespace {

// An object that nothing but the finished call refers to, with nothing of its own beyond properties.
bool heldOnlyByCall(const ScriptObject* object, uint64_t version) {
    return object->valueRefs == 1 && !object->rootRefs && !object->mark && !object->clip && !object->code &&
           !object->nativeRoutine && !object->finalizer && !object->textPath &&
           object->properties.version() == version;
}

void clearValues(ScriptObject* object, const PropertyNode* kept) {
    for (PropertyNode* node = object->properties.first(); node; node = node->next) {
        if (node != kept) node->value.clear();
        node->wrapperCache.clear();
    }
}

}  // namespace

void keepCallObjects(ScriptEngine& engine, ExecutionContext* context) {
    if (!context->spareable) return;
    ScriptObject* locals = context->localsObject();
    ScriptObject* arguments = context->arguments;
    ScriptObject* function = context->function.asObject();
    if (!locals || !arguments || !function || !function->code) return;
    if (!heldOnlyByCall(locals, context->localsVersion) || locals->isArray()) return;
    // The "arguments" local must still hold the arguments object, its only holder; it keeps holding it.
    PropertyNode* argumentsLocal = locals->properties.first()->next;
    if (argumentsLocal->value.asObject() != arguments) return;
    if (!heldOnlyByCall(arguments, context->argumentsVersion) || !arguments->isArray()) return;
    locals->addRootRef();
    context->locals.clear();
    // Letting the values go may end other objects; what they run must not have changed these two.
    clearValues(locals, argumentsLocal);
    clearValues(arguments, nullptr);
    if (locals->properties.version() != context->localsVersion ||
        arguments->properties.version() != context->argumentsVersion || locals->valueRefs ||
        arguments->valueRefs != 1) {
        locals->dropRootRef();
        return;
    }
    engine.keepSpareCall(ScriptEngine::SpareCall{function->code, context->argumentCount,
                                                 context->callCaseSensitive, locals, arguments});
}

ScriptValue callAndRun(ScriptEngine& engine, ScriptObject* thisObject, DisplayObject* targetClip,
                       const Name* name, uint32_t argumentCount, bool construct) {
    ValueStack& stack = engine.stack;
    const size_t base = stack.size() > argumentCount ? stack.size() - argumentCount : 0;
    ExecutionContext* below = engine.topContext();
    if (callFunction(engine, thisObject, targetClip, name, argumentCount, construct) == 1 &&
        !engine.hooks->runNested(engine, below)) {
        engine.unwindContexts(below);
    }
    ScriptValue result;
    if (stack.size() > base) result = stack.pop();
    stack.truncate(base);
    return result;
}

void setPropFlags(ScriptEngine& engine, ScriptObject* object, const ScriptValue& names, uint8_t flags) {
    if (!object) return;
    if (flags == 0) {
        // The built-in Array constructor makes its arrays this way; "length" keeps its own flags.
        object->setLength(0);
        return;
    }
    if (names.kind() == ScriptValue::Null) {
        for (PropertyNode* node = object->properties.first(); node; node = node->next)
            node->flags = flags;
        return;
    }
    ScriptObject* list = names.asObject();
    if (!list) return;
    // The names are taken first: converting an object to text runs scripts that may change the list.
    std::vector<ScriptValue> values;
    for (PropertyNode* node = list->properties.first(); node; node = node->next)
        values.push_back(node->value);
    for (const ScriptValue& value : values) {
        NameRef name = engine.names.intern(toString(engine, value).get());
        if (PropertyNode* node = object->getOwn(name.get())) node->flags = flags;
    }
}

void asSetPropFlags(NativeCall& call) {
    if (call.selector != 0) return;
    ScriptObject* object = call.argument(0).asObject();
    if (!object) return;
    setPropFlags(call.engine, object, call.argument(1),
                 static_cast<uint8_t>(toInteger(call.engine, call.argument(2)) & 0xFF));
}

void asNew(NativeCall& call) {
    if (call.selector != 0) return;
    ExecutionContext* top = call.engine.topContext();
    call.result = ScriptValue::boolean(top && top->kind == ExecutionContext::ConstructorCall);
}

}  // namespace brainmark
