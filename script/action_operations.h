#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/name_table.h"
#include "script/script_object.h"
#include "script/script_value.h"

// What the actions do to values once their operands are known: the interpreter's quick paths call
// these on the stack's own numbers and names, the general handlers on converted operands, so that each
// rule is written once. Private to script/.

namespace brainmark {

// ---- numbers (a is the value below the top of the stack, b the top)

inline double addNumbers(double a, double b) {
    return a + b;
}
inline double subtractNumbers(double a, double b) {
    return a - b;
}
inline double multiplyNumbers(double a, double b) {
    return a * b;
}
inline bool numbersEqual(double a, double b) {
    return a == b;
}
// A NaN on either side makes the comparison true.
inline bool numberLess(double a, double b) {
    return a < b || std::isnan(a) || std::isnan(b);
}
inline double incremented(double a) {
    return a + 1;
}
inline double decremented(double a) {
    return a - 1;
}

// The value an operation's result becomes: a number or a boolean.
inline ScriptValue resultValue(double number) {
    return ScriptValue::number(number);
}
inline ScriptValue resultValue(bool flag) {
    return ScriptValue::boolean(flag);
}
// The same result stored in place of an operand on the stack.
inline void storeResult(ScriptValue& slot, double number) {
    slot.setNumber(number);
}
inline void storeResult(ScriptValue& slot, bool flag) {
    slot.setBoolean(flag);
}

// ---- strings, names and members

// A string value of a copy of `text`; undefined when memory runs out.
inline ScriptValue stringValue(std::string_view text) {
    ScriptValue value;
    ScriptValue::makeString(text, value);
    return value;
}

// A string value sharing an interned name's text, so later lookups compare names, not bytes.
inline ScriptValue nameValue(const Name* name) {
    return ScriptValue::string(StringRef::share(name->text));
}

// The member read of the get-member action: a missing member or no object reads as undefined.
inline void readMember(ScriptObject* table, const Name* name, ScriptValue& out) {
    if (!table || !table->getMember(name, out)) out.clear();
}

// ---- records

inline uint32_t readU32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24);
}

// A branch record holds an s16 offset from the record after it; a shorter one ends the list, taken or
// not.
inline bool hasBranchOffset(const uint8_t* operands, const uint8_t* next) {
    return next - operands >= 2;
}
// Where a branch lands: in the list or at its end. nullptr when the record is short or the offset
// leads outside: the list ends.
inline const uint8_t* branchDestination(const uint8_t* operands, const uint8_t* next,
                                        const uint8_t* listBegin, const uint8_t* listEnd) {
    if (!hasBranchOffset(operands, next)) return nullptr;
    const auto offset = static_cast<int16_t>(operands[0] | (operands[1] << 8));
    const ptrdiff_t at = (next - listBegin) + offset;
    if (at < 0 || at > listEnd - listBegin) return nullptr;
    return listBegin + at;
}

// The item types of a push record. A string runs to its NUL; the others have a fixed payload.
enum PushType : uint8_t {
    kPushString = 0,
    kPushFloat = 1,
    kPushNull = 2,
    kPushUndefined = 3,
    kPushRegister = 4,
    kPushBoolean = 5,
    kPushDouble = 6,
    kPushInteger = 7,
    kPushConstant8 = 8,
    kPushConstant16 = 9,
};
// The payload bytes after the type byte of an item other than a string (unknown types have none).
constexpr size_t pushPayload(uint8_t type) {
    switch (type) {
        case kPushFloat:
        case kPushInteger:
            return 4;
        case kPushDouble:
            return 8;
        case kPushRegister:
        case kPushBoolean:
        case kPushConstant8:
            return 1;
        case kPushConstant16:
            return 2;
        default:
            return 0;
    }
}
inline double pushedFloat(const uint8_t* payload) {
    return std::bit_cast<float>(readU32(payload));
}
// The high word comes first, each word little-endian.
inline double pushedDouble(const uint8_t* payload) {
    return std::bit_cast<double>((uint64_t{readU32(payload)} << 32) | readU32(payload + 4));
}
inline double pushedInteger(const uint8_t* payload) {
    return static_cast<int32_t>(readU32(payload));
}

}  // namespace brainmark
