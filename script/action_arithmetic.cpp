// The arithmetic, comparison, logic and string actions.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "script/action_interpreter.h"
#include "script/action_operations.h"
#include "script/action_step.h"

namespace brainmark {

namespace {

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

}  // namespace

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

// ---- arithmetic, comparison and logic (b is the top of the stack, a the value below it)

void ActionInterpreter::doAdd(Step& step) {
    step.result = resultValue(addNumbers(step.number(1), step.number(0)));
}

void ActionInterpreter::doSubtract(Step& step) {
    step.result = resultValue(subtractNumbers(step.number(1), step.number(0)));
}

void ActionInterpreter::doMultiply(Step& step) {
    step.result = resultValue(multiplyNumbers(step.number(1), step.number(0)));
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
    step.result = resultValue(incremented(step.number(0)));
}

void ActionInterpreter::doDecrement(Step& step) {
    step.result = resultValue(decremented(step.number(0)));
}

void ActionInterpreter::doToInteger(Step& step) {
    step.result = ScriptValue::number(step.integer(0));
}

void ActionInterpreter::doToNumber(Step& step) {
    step.result = step.operand[0];
}

void ActionInterpreter::doNumericEquals(Step& step) {
    step.result = resultValue(numbersEqual(step.number(1), step.number(0)));
}

void ActionInterpreter::doNumericLess(Step& step) {
    step.result = resultValue(numberLess(step.number(1), step.number(0)));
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

}  // namespace brainmark
