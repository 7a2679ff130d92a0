#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "script/script_value.h"

namespace brainmark {

// The interpreter's value stack. Popping an empty stack yields undefined; a push that cannot grow the
// stack drops the value and reports false.
class ValueStack {
  public:
    static constexpr size_t kInitialCapacity = 128;

    ValueStack() = default;
    ~ValueStack();
    ValueStack(const ValueStack&) = delete;
    ValueStack& operator=(const ValueStack&) = delete;

    bool push(const ScriptValue& value) {
        // The value may live in this stack (a duplicate of the top), so it is copied before any growth.
        if (size_ == capacity_) return push(ScriptValue(value));
        new (&values_[size_++]) ScriptValue(value);
        return true;
    }
    bool push(ScriptValue&& value) {
        if (size_ == capacity_ && !grow()) return false;
        new (&values_[size_++]) ScriptValue(std::move(value));
        return true;
    }
    ScriptValue pop() {
        if (!size_) return ScriptValue();
        ScriptValue value(std::move(values_[--size_]));
        values_[size_].~ScriptValue();
        return value;
    }
    // The top value, or undefined.
    const ScriptValue& peek() const {
        static const ScriptValue undefined;
        return size_ ? values_[size_ - 1] : undefined;
    }
    // The value `depth` places below the top (0: the top); only for depth < size().
    ScriptValue& fromTop(size_t depth) { return values_[size_ - 1 - depth]; }
    // Drops the top value; the stack must not be empty.
    void drop() { values_[--size_].~ScriptValue(); }
    // Drops values above `size`.
    void truncate(size_t size);
    void clear() { truncate(0); }

    size_t size() const { return size_; }
    ScriptValue& at(size_t index) { return values_[index]; }
    const ScriptValue& at(size_t index) const { return values_[index]; }

  private:
    bool grow();

    ScriptValue* values_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace brainmark
