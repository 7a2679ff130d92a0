#include "script/value_stack.h"

#include <cstring>
#include <new>

#include "support/memory.h"

namespace brainmark {

ValueStack::~ValueStack() {
    clear();
    systemFree(values_);
}

bool ValueStack::reserveOne() {
    if (size_ < capacity_) return true;
    size_t capacity = capacity_ ? capacity_ * 2 : kInitialCapacity;
    auto* values = static_cast<ScriptValue*>(systemAllocate(capacity * sizeof(ScriptValue)));
    if (!values) return false;
    for (size_t i = 0; i < size_; ++i) {
        new (&values[i]) ScriptValue(static_cast<ScriptValue&&>(values_[i]));
        values_[i].~ScriptValue();
    }
    systemFree(values_);
    values_ = values;
    capacity_ = capacity;
    return true;
}

bool ValueStack::push(const ScriptValue& value) {
    // The value may live in this stack (a duplicate of the top), so it is copied before any growth.
    if (size_ == capacity_) return push(ScriptValue(value));
    new (&values_[size_++]) ScriptValue(value);
    return true;
}

bool ValueStack::push(ScriptValue&& value) {
    if (!reserveOne()) return false;
    new (&values_[size_++]) ScriptValue(static_cast<ScriptValue&&>(value));
    return true;
}

ScriptValue ValueStack::pop() {
    if (!size_) return ScriptValue();
    ScriptValue value(static_cast<ScriptValue&&>(values_[--size_]));
    values_[size_].~ScriptValue();
    return value;
}

const ScriptValue& ValueStack::peek() const {
    static const ScriptValue undefined;
    return size_ ? values_[size_ - 1] : undefined;
}

void ValueStack::truncate(size_t size) {
    while (size_ > size)
        values_[--size_].~ScriptValue();
}

}  // namespace brainmark
