#include "script/value_stack.h"

#include <cstring>
#include <new>
#include <utility>

#include "support/memory.h"

namespace brainmark {

ValueStack::~ValueStack() {
    clear();
    systemFree(values_);
}

bool ValueStack::grow() {
    size_t capacity = capacity_ ? capacity_ * 2 : kInitialCapacity;
    auto* values = static_cast<ScriptValue*>(systemAllocate(capacity * sizeof(ScriptValue)));
    if (!values) return false;
    for (size_t i = 0; i < size_; ++i) {
        new (&values[i]) ScriptValue(std::move(values_[i]));
        values_[i].~ScriptValue();
    }
    systemFree(values_);
    values_ = values;
    capacity_ = capacity;
    return true;
}

void ValueStack::truncate(size_t size) {
    while (size_ > size)
        values_[--size_].~ScriptValue();
}

}  // namespace brainmark
