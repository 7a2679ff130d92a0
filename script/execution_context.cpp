#include "script/execution_context.h"

#include "script/constant_pool.h"

namespace brainmark {

ExecutionContext::~ExecutionContext() {
    if (constantPool) constantPool->release();
}

void ExecutionContext::reset() {
    outer = nullptr;
    queue = nullptr;
    ownsQueue = false;
    targetOverride = nullptr;
    overrideActive = false;
    currentThisTarget = nullptr;
    kind = Frame;
    locals.clear();
    setConstantPool(nullptr);
    for (int i = 0; i < withDepth; ++i)
        with[i].object.clear();
    withDepth = 0;
    compat = false;
    function.clear();
    privateQueue.clear();
    entry = ActionEntry{};
    entryWaiting = false;
    position = nullptr;
    entryClip = nullptr;
    depth = 0;
    arguments = nullptr;
    localsVersion = argumentsVersion = 0;
    argumentCount = 0;
    spareable = false;
    callCaseSensitive = false;
}

void ExecutionContext::setConstantPool(ConstantPool* pool) {
    if (pool) pool->retain();
    if (constantPool) constantPool->release();
    constantPool = pool;
}

}  // namespace brainmark
