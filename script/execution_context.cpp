#include "script/execution_context.h"

#include "script/constant_pool.h"

namespace brainmark {

ExecutionContext::~ExecutionContext() {
    if (constantPool) constantPool->release();
}

void ExecutionContext::setConstantPool(ConstantPool* pool) {
    if (pool) pool->retain();
    if (constantPool) constantPool->release();
    constantPool = pool;
}

}  // namespace brainmark
