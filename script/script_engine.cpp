#include "script/script_engine.h"

namespace brainmark {

namespace {
constexpr size_t kObjectsPerBlock = 64;
constexpr size_t kNodesPerBlock = 128;
constexpr size_t kContextsPerBlock = 8;
}  // namespace

ScriptEngine::ScriptEngine()
    : hooks(&defaultHooks_),
      objectPool_(kObjectsPerBlock, false),
      nodePool_(kNodesPerBlock, false),
      contextPool_(kContextsPerBlock, false) {
    common.length = names.intern("length");
    common.proto = names.intern("__proto__");
    common.prototype = names.intern("prototype");
    common.constructor = names.intern("constructor");
    common.thisName = names.intern("this");
    common.arguments = names.intern("arguments");
    common.callee = names.intern("callee");
    common.valueOf = names.intern("valueOf");
    common.toString = names.intern("toString");
    common.movieClip = names.intern("MovieClip");
    common.object = names.intern("Object");
    common.array = names.intern("Array");
    common.number = names.intern("Number");
    common.boolean = names.intern("Boolean");
    common.string = names.intern("String");
    common.scroll = names.intern("scroll");
    common.maxscroll = names.intern("maxscroll");
}

ScriptEngine::~ScriptEngine() {
    stack.clear();
    unwindContexts(nullptr);
    globals = nullptr;
    while (ExecutionContext* context = freeContexts_) {
        freeContexts_ = context->outer;
        contextPool_.destroy(context);
    }
    // The spares go with every other object below; the slots must not point at them meanwhile.
    for (SpareCall& spare : spareCalls_)
        spare = SpareCall{};
    // Marked objects neither count nor get destroyed by references, so clearing them cascades nowhere.
    for (ScriptObject* object = firstObject_; object; object = object->registryNext_) {
        object->mark = 1;
        object->clip = nullptr;
    }
    for (ScriptObject* object = firstObject_; object; object = object->registryNext_)
        object->removeAllProperties();
    while (ScriptObject* object = firstObject_)
        destroyObject(object);
}

void ScriptEngine::registerObject(ScriptObject* object) {
    object->registryNext_ = firstObject_;
    if (firstObject_) firstObject_->registryPrevious_ = object;
    firstObject_ = object;
    ++objectCount_;
}

void ScriptEngine::unregisterObject(ScriptObject* object) {
    (object->registryPrevious_ ? object->registryPrevious_->registryNext_ : firstObject_) =
        object->registryNext_;
    if (object->registryNext_) object->registryNext_->registryPrevious_ = object->registryPrevious_;
    object->registryPrevious_ = object->registryNext_ = nullptr;
    --objectCount_;
}

ScriptObject* ScriptEngine::newObject(int32_t length) {
    ScriptObject* object = objectPool_.create(*this);
    if (!object) return nullptr;
    registerObject(object);
    if (length >= 0) object->setLength(length);
    return object;
}

ScriptObject* ScriptEngine::newClipTable(DisplayObject* clip) {
    ScriptObject* table = newObject(-1);
    if (table) table->clip = clip;
    return table;
}

void ScriptEngine::releaseClipTable(ScriptObject* table) {
    if (!table) return;
    if (globals == table) globals = nullptr;
    table->removeAllProperties();
    // A value may still refer to it; then it lingers as an empty ordinary object until that goes.
    table->clip = nullptr;
    if (!table->valueRefs && !table->rootRefs) scheduleDestroy(table);
}

void ScriptEngine::scheduleDestroy(ScriptObject* object) {
    if (object->pendingDestroy_) return;
    object->pendingDestroy_ = true;
    object->workNext_ = pendingDestroy_;
    pendingDestroy_ = object;
    if (destroying_) return;
    destroying_ = true;
    while (ScriptObject* next = pendingDestroy_) {
        pendingDestroy_ = next->workNext_;
        next->workNext_ = nullptr;
        next->pendingDestroy_ = false;
        if (next->valueRefs || next->rootRefs || next->clip || next->mark) continue;
        destroyObject(next);
    }
    destroying_ = false;
}

void ScriptEngine::destroyObject(ScriptObject* object) {
    if (ScriptObject::Finalizer finalizer = object->finalizer) {
        object->finalizer = nullptr;
        finalizer(object->finalizerData);
    }
    object->removeAllProperties();
    unregisterObject(object);
    objectPool_.destroy(object);
}

void ScriptEngine::markValue(const ScriptValue& value) {
    markObject(value.asObject());
}

void ScriptEngine::markObject(ScriptObject* object) {
    if (!object || !object->mark) return;
    object->mark = 0;
    object->workNext_ = gray_;
    gray_ = object;
}

void ScriptEngine::scanObject(ScriptObject* object) {
    for (PropertyNode* node = object->properties.first(); node; node = node->next) {
        markValue(node->value);
        markValue(node->wrapperCache);
    }
}

void ScriptEngine::drainGray() {
    while (ScriptObject* object = gray_) {
        gray_ = object->workNext_;
        object->workNext_ = nullptr;
        scanObject(object);
    }
}

void ScriptEngine::collect() {
    for (ScriptObject* object = firstObject_; object; object = object->registryNext_) {
        object->mark = object->isClipTable() ? 0 : 1;
        object->internalRefs_ = 0;
    }
    // An object with more value references than the properties of all objects account for is also held
    // by a value outside every object (the host's locals, a native's temporaries): it counts as a root,
    // so a collection never frees what a live value still points to.
    for (ScriptObject* object = firstObject_; object; object = object->registryNext_) {
        for (PropertyNode* node = object->properties.first(); node; node = node->next) {
            if (ScriptObject* target = node->value.asObject()) ++target->internalRefs_;
            if (ScriptObject* target = node->wrapperCache.asObject()) ++target->internalRefs_;
        }
    }
    // Clip tables are always scanned; every other object once, when first reached.
    for (ScriptObject* object = firstObject_; object; object = object->registryNext_) {
        if (object->isClipTable()) {
            scanObject(object);
        } else if (object->rootRefs || object->valueRefs > object->internalRefs_) {
            markObject(object);
        }
    }
    if (globals) {
        markObject(globals);
        scanObject(globals);
    }
    for (size_t i = 0; i < stack.size(); ++i)
        markValue(stack.at(i));
    for (ExecutionContext* context = contexts_; context; context = context->outer) {
        markValue(context->locals);
        markValue(context->function);
        for (int i = 0; i < context->withDepth; ++i)
            markValue(context->with[i].object);
    }
    for (const RootSource& source : rootSources_) {
        if (source.visitor) source.visitor(*this, source.data);
    }
    drainGray();

    // What is still marked is unreachable: first every such object lets go of its properties (which
    // may refer to one another), then all of them are freed.
    ScriptObject* garbage = nullptr;
    for (ScriptObject* object = firstObject_; object; object = object->registryNext_) {
        if (!object->mark) continue;
        object->workNext_ = garbage;
        garbage = object;
    }
    for (ScriptObject* object = garbage; object; object = object->workNext_) {
        object->removeAllProperties();
        destroyCode(object);
    }
    while (ScriptObject* object = garbage) {
        garbage = object->workNext_;
        destroyObject(object);
    }
    collectThreshold = static_cast<uint32_t>(objectCount_ * 5 / 4);
}

bool ScriptEngine::collectIfDue(uint32_t now) {
    if (now - lastCollectTime <= kCollectInterval && objectCount_ <= collectThreshold) return false;
    collect();
    lastCollectTime = now;
    return true;
}

int ScriptEngine::addRootSource(RootVisitor visitor, void* data) {
    for (int i = 0; i < kMaxRootSources; ++i) {
        if (!rootSources_[i].visitor) {
            rootSources_[i] = RootSource{visitor, data};
            return i;
        }
    }
    return -1;
}

void ScriptEngine::removeRootSource(int id) {
    if (id >= 0 && id < kMaxRootSources) rootSources_[id] = RootSource{};
}

ExecutionContext* ScriptEngine::pushContext(ExecutionContext::Kind kind) {
    ExecutionContext* context = freeContexts_;
    if (context) {
        freeContexts_ = context->outer;
        --freeContextCount_;
    } else if (!(context = contextPool_.create())) {
        return nullptr;
    }
    context->kind = kind;
    context->queue = &context->privateQueue;
    context->ownsQueue = true;
    context->outer = contexts_;
    context->depth = contexts_ ? contexts_->depth + 1 : 0;
    contexts_ = context;
    return context;
}

void ScriptEngine::popContext() {
    ExecutionContext* context = contexts_;
    if (!context) return;
    contexts_ = context->outer;
    // A few finished contexts wait for the next calls, queue storage and all.
    if (freeContextCount_ >= kMaxFreeContexts) {
        contextPool_.destroy(context);
        return;
    }
    context->reset();
    context->outer = freeContexts_;
    freeContexts_ = context;
    ++freeContextCount_;
}

void ScriptEngine::unwindContexts(ExecutionContext* below) {
    while (contexts_ && contexts_ != below)
        popContext();
}

void ScriptEngine::markChanged(PropertyNode* node) {
    if (node->changed) return;
    node->changed = true;
    node->changedPrevious = changedLast_;
    node->changedNext = nullptr;
    (changedLast_ ? changedLast_->changedNext : changedFirst_) = node;
    changedLast_ = node;
}

void ScriptEngine::unmarkChanged(PropertyNode* node) {
    if (!node->changed) return;
    (node->changedPrevious ? node->changedPrevious->changedNext : changedFirst_) = node->changedNext;
    (node->changedNext ? node->changedNext->changedPrevious : changedLast_) = node->changedPrevious;
    node->changedPrevious = node->changedNext = nullptr;
    node->changed = false;
}

bool ScriptEngine::takeSpareCall(const ScriptFunction* code, uint32_t argumentCount, ScriptObject*& locals,
                                 ScriptObject*& arguments) {
    const bool sensitive = caseSensitive();
    for (SpareCall& spare : spareCalls_) {
        if (spare.code != code || spare.argumentCount != argumentCount || spare.caseSensitive != sensitive)
            continue;
        // The root reference passes to the value the caller makes at once, so nothing is destroyed;
        // the arguments object is held by its local all along.
        locals = spare.locals;
        arguments = spare.arguments;
        --locals->rootRefs;
        spare = SpareCall{};
        return true;
    }
    return false;
}

void ScriptEngine::keepSpareCall(const SpareCall& kept) {
    SpareCall* slot = nullptr;
    for (SpareCall& spare : spareCalls_) {
        if (!spare.code) {
            slot = &spare;
            break;
        }
    }
    if (!slot) {
        slot = &spareCalls_[nextSpare_];
        nextSpare_ = (nextSpare_ + 1) % kSpareCalls;
    }
    const SpareCall old = *slot;
    *slot = kept;
    if (old.code) old.locals->dropRootRef();
}

void ScriptEngine::forgetSpareCalls(const ScriptFunction* code) {
    for (SpareCall& spare : spareCalls_) {
        if (spare.code != code) continue;
        const SpareCall old = spare;
        spare = SpareCall{};
        old.locals->dropRootRef();
    }
}

void ScriptEngine::destroyCode(ScriptObject* function) {
    ScriptFunction* code = function->code;
    if (!code) return;
    function->code = nullptr;
    forgetSpareCalls(code);
    code->destroy();
}

}  // namespace brainmark
