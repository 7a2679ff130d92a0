#pragma once

#include <cstddef>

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

    bool push(const ScriptValue& value);
    bool push(ScriptValue&& value);
    ScriptValue pop();
    // The top value, or undefined.
    const ScriptValue& peek() const;
    // Drops values above `size`.
    void truncate(size_t size);
    void clear() { truncate(0); }

    size_t size() const { return size_; }
    ScriptValue& at(size_t index) { return values_[index]; }
    const ScriptValue& at(size_t index) const { return values_[index]; }

  private:
    bool reserveOne();

    ScriptValue* values_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace brainmark
