#include "script/script_value.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "script/script_engine.h"
#include "script/script_object.h"
#include "support/text.h"

namespace brainmark {

// ---- ownership

void ScriptValue::assignKeepPathShared(const ScriptValue& source) {
    if (this == &source) return;
    StringRef path = bindingPath_;
    *this = source;
    bindingPath_ = std::move(path);
}

void ScriptValue::retainPayload() {
    if (kind_ == Object) {
        payload_.object->addValueRef();
    } else {
        payload_.string->retain();
    }
}

void ScriptValue::releasePayload() {
    Kind kind = kind_;
    Payload payload = payload_;
    kind_ = Undefined;
    if (kind == String || kind == MovieClip) {
        payload.string->release();
    } else if (kind == Object) {
        payload.object->dropValueRef();
    }
}

ScriptValue ScriptValue::movieClip(StringRef dotPath) {
    ScriptValue v;
    if (!dotPath) return v;
    v.kind_ = MovieClip;
    v.payload_.string = dotPath.release();
    return v;
}

bool ScriptValue::makeString(std::string_view text, ScriptValue& out) {
    StringRef string = StringRef::make(text);
    bool made = static_cast<bool>(string);
    out = ScriptValue::string(std::move(string));
    return made;
}

ScriptValue ScriptValue::object(ScriptObject* object) {
    ScriptValue v;
    if (!object) return v;
    v.kind_ = Object;
    v.payload_.object = object;
    object->addValueRef();
    return v;
}

bool ScriptValue::isFunction() const {
    return kind_ == Object && payload_.object->isFunction();
}

// ---- numbers and text

namespace {

// x × 10^k by squaring: each set bit of |k|, lowest first, multiplies (or divides) by the running power
// of ten, which starts at 10 and is squared after every bit.
double scaleByPowerOfTen(double x, int64_t k) {
    bool negative = k < 0;
    uint64_t bits = negative ? 0 - static_cast<uint64_t>(k) : static_cast<uint64_t>(k);
    double power = 10.0;
    while (bits) {
        if (bits & 1) x = negative ? x / power : x * power;
        power *= power;
        bits >>= 1;
    }
    return x;
}

constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Exponents beyond this give zero or infinity anyway; stopping there keeps the arithmetic in range.
constexpr int64_t kExponentLimit = 1000000000;
// Terms below 10^-400 round to zero, and every later term is smaller still.
constexpr int64_t kSmallestTerm = -400;

}  // namespace

int32_t wrapToInt32(double value) {
    if (!(std::fabs(value) < 9223372036854775808.0)) return 0;  // NaN, infinities, 2^63 and beyond
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value))));
}

std::string_view numberToString(double x, NumberText& out) {
    char* text = out.text;
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    size_t length = 0;
    if (x < 0) {
        text[length++] = '-';
        x = -x;
    }

    int n = -1;
    double m = 0;
    if (x != 0) {
        int e = 0;
        std::frexp(x, &e);
        n = static_cast<int>(std::round((e - 1) * 0.301029995663981));
        m = scaleByPowerOfTen(x, -n);
        if (m < 1) {
            --n;
            m = scaleByPowerOfTen(x, -n);
        }
        // A value just below a power of ten can scale up to 10.
        if (m >= 10) {
            m /= 10;
            ++n;
        }
    }

    int digits[16];
    for (int& digit : digits) {
        int d = static_cast<int>(m);
        digit = d < 0 ? 0 : d > 9 ? 9 : d;
        m = (m - digit) * 10;
    }

    const size_t reserved = length;
    text[length++] = '0';  // room for a carry out of the first digit
    int exponent = 0;
    auto put = [&](int digit) { text[length++] = static_cast<char>('0' + digit); };
    if (n >= 0 && n < 15) {
        for (int i = 0; i <= n; ++i)
            put(digits[i]);
        text[length++] = '.';
        for (int i = n + 1; i < 15; ++i)
            put(digits[i]);
    } else if (n >= -5 && n <= -1) {
        text[length++] = '0';
        text[length++] = '.';
        for (int i = 0; i < -n - 1; ++i)
            text[length++] = '0';
        for (int i = 0; i < 15; ++i)
            put(digits[i]);
    } else {
        put(digits[0]);
        text[length++] = '.';
        for (int i = 1; i < 15; ++i)
            put(digits[i]);
        exponent = n;
    }

    if (digits[15] > 4) {
        for (size_t i = length - 1;; --i) {
            if (text[i] == '.') continue;
            if (text[i] == '9') {
                text[i] = '0';
                continue;
            }
            ++text[i];  // the reserved "0" at the latest stops the carry
            break;
        }
    }

    while (text[length - 1] == '0')
        --length;  // every layout has a "." that ends this
    if (text[length - 1] == '.') --length;
    if (exponent != 0) {
        text[length++] = 'e';
        if (exponent > 0) text[length++] = '+';
        NumberText digitsText;
        std::string_view decimal = intToString(exponent, 10, digitsText);
        std::memcpy(text + length, decimal.data(), decimal.size());
        length += decimal.size();
    }
    if (text[reserved] == '0' && text[reserved + 1] != '.') {
        std::memmove(text + reserved, text + reserved + 1, length - reserved - 1);
        --length;
    }
    return std::string_view(text, length);
}

std::string_view intToString(int32_t value, int radix, NumberText& out) {
    if (radix < 2 || radix > 36) return std::string_view(out.text, 0);
    // The magnitude as unsigned, so that -2^31 has one.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char reversed[33];
    size_t count = 0;
    do {
        uint32_t digit = magnitude % static_cast<uint32_t>(radix);
        reversed[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude);
    size_t length = 0;
    if (value < 0) out.text[length++] = '-';
    while (count)
        out.text[length++] = reversed[--count];
    return std::string_view(out.text, length);
}

bool parseNumber(std::string_view text, bool strict, double& out) {
    const size_t end = text.size();
    size_t i = 0;
    while (i < end && (text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == ' '))
        ++i;
    bool negative = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t digitsStart = i;
    int64_t integerDigits = 0;
    bool sawDigit = false;
    for (; i < end && isDigit(text[i]); ++i) {
        ++integerDigits;
        sawDigit = true;
    }
    if (i < end && text[i] == '.') {
        for (++i; i < end && isDigit(text[i]); ++i)
            sawDigit = true;
    }
    int64_t exponent = 0;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < end && (text[i] == '+' || text[i] == '-')) exponentNegative = text[i++] == '-';
        for (; i < end && isDigit(text[i]); ++i) {
            if (exponent < kExponentLimit) exponent = exponent * 10 + (text[i] - '0');
        }
        if (exponentNegative) exponent = -exponent;
    }
    if (!sawDigit || (strict && i != end)) return false;

    // The value is summed term by term over the run of digits and points after the sign; a lenient
    // parse lets that run go on past a second point ("1.2.3" reads as 1.23).
    double value = 0;
    int64_t k = integerDigits - 1 + exponent;
    for (size_t j = digitsStart; j < end && (isDigit(text[j]) || text[j] == '.'); ++j) {
        if (text[j] == '.') continue;
        if (k < kSmallestTerm || std::isinf(value)) break;
        // A zero digit adds nothing; scaling zero by an infinite power would make NaN.
        if (text[j] != '0') value += scaleByPowerOfTen(text[j] - '0', k);
        --k;
    }
    out = negative ? -value : value;
    return true;
}

// ---- conversions

namespace {

// A method run to completion with no arguments; undefined when the object has none.
ScriptValue callMethod(ScriptEngine& engine, ScriptObject* object, const NameRef& method) {
    if (!method) return ScriptValue();
    return callAndRun(engine, object, nullptr, method.get(), 0, false);
}

}  // namespace

double toNumber(ScriptEngine& engine, const ScriptValue& value, bool propertyMode) {
    const bool lenient = engine.compatMode && !propertyMode;
    const double fallback = lenient ? 0.0 : NAN;
    switch (value.kind()) {
        case ScriptValue::Number:
            return value.asNumber();
        case ScriptValue::Boolean:
            return value.asBoolean() ? 1.0 : 0.0;
        case ScriptValue::String: {
            double result = 0;
            return parseNumber(value.text(), !lenient, result) ? result : fallback;
        }
        case ScriptValue::Object: {
            ScriptValue primitive;
            return toPrimitive(engine, value, primitive) ? toNumber(engine, primitive, false) : fallback;
        }
        case ScriptValue::Null:
        case ScriptValue::Undefined:
            if (propertyMode) return NAN;
            return engine.strictOutsideCompat() ? NAN : 0.0;
        case ScriptValue::MovieClip:
            break;
    }
    return fallback;
}

int32_t toInteger(ScriptEngine& engine, const ScriptValue& value) {
    return wrapToInt32(toNumber(engine, value));
}

StringRef toString(ScriptEngine& engine, const ScriptValue& value) {
    switch (value.kind()) {
        case ScriptValue::Number: {
            NumberText text;
            return StringRef::make(numberToString(value.asNumber(), text));
        }
        case ScriptValue::Boolean:
            if (engine.compatMode) return StringRef::make(value.asBoolean() ? "1" : "0");
            return StringRef::make(value.asBoolean() ? "true" : "false");
        case ScriptValue::String:
        case ScriptValue::MovieClip:
            return StringRef::share(value.asString());
        case ScriptValue::Object: {
            ScriptObject* object = value.asObject();
            ScriptValue result = callMethod(engine, object, engine.common.toString);
            if (result.isString()) return StringRef::share(result.asString());
            return StringRef::make(object->isFunction() ? "[type Function]" : "[type Object]");
        }
        case ScriptValue::Null:
            return StringRef::make("null");
        case ScriptValue::Undefined:
            return StringRef::make(engine.strictOutsideCompat() ? "undefined" : "");
    }
    return StringRef::make("");
}

bool toBoolean(ScriptEngine& engine, const ScriptValue& value) {
    bool truth = false;
    if (knownTruth(value, truth)) return truth;
    switch (value.kind()) {
        case ScriptValue::String:
            if (engine.strictOutsideCompat()) return !value.text().empty();
            return numberTruth(toNumber(engine, value));
        case ScriptValue::Number:
        case ScriptValue::Boolean:
            break;
        case ScriptValue::Object:
        case ScriptValue::MovieClip:
            return true;
        case ScriptValue::Null:
        case ScriptValue::Undefined:
            break;
    }
    return false;
}

bool toPrimitive(ScriptEngine& engine, const ScriptValue& value, ScriptValue& out) {
    ScriptObject* object = value.asObject();
    if (!object) {
        out = value;
        return true;
    }
    ScriptValue result = callMethod(engine, object, engine.common.valueOf);
    bool primitive = !result.isObject();
    out = std::move(result);
    return primitive;
}

bool toObject(ScriptEngine& engine, const ScriptValue& value, ScriptValue& out) {
    const NameRef* constructor = nullptr;
    switch (value.kind()) {
        case ScriptValue::Number:
            constructor = &engine.common.number;
            break;
        case ScriptValue::Boolean:
            constructor = &engine.common.boolean;
            break;
        case ScriptValue::String:
            constructor = &engine.common.string;
            break;
        case ScriptValue::Object:
        case ScriptValue::MovieClip:
            out = value;
            return true;
        case ScriptValue::Null:
        case ScriptValue::Undefined:
            out = value;
            return false;
    }
    StringRef path = value.bindingPath();
    if (!engine.globals || !*constructor || !engine.stack.push(value)) {
        out.clear();
        return false;
    }
    ScriptValue result = callAndRun(engine, engine.globals, nullptr, constructor->get(), 1, true);
    if (!result.isObject()) {
        out.clear();
        return false;
    }
    if (path) {
        result.asObject()->textPath = path;
        // Lookups may have missed on the object while it had no path; they must look again.
        result.asObject()->properties.setVersion(engine.nextTableVersion());
        result.setBindingPath(path);
    }
    out = std::move(result);
    return true;
}

bool looseEquals(ScriptEngine& engine, const ScriptValue& left, const ScriptValue& right) {
    ScriptValue a = left;
    ScriptValue b = right;
    // Each pass either decides or removes a boolean or an object, so three passes always suffice.
    for (int pass = 0; pass < 4; ++pass) {
        if (a.kind() == b.kind()) {
            switch (a.kind()) {
                case ScriptValue::Number:
                    return a.asNumber() == b.asNumber();
                case ScriptValue::Boolean:
                    return a.asBoolean() == b.asBoolean();
                case ScriptValue::String:
                    return a.text() == b.text();
                case ScriptValue::Object:
                    return a.asObject() == b.asObject();
                case ScriptValue::MovieClip:
                    return equalsCaseless(a.text(), b.text());
                case ScriptValue::Null:
                case ScriptValue::Undefined:
                    return true;
            }
        }
        if (a.isNullOrUndefined() && b.isNullOrUndefined()) return true;
        if ((a.isNumber() && b.isString()) || (a.isString() && b.isNumber())) {
            return toNumber(engine, a) == toNumber(engine, b);
        }
        if (a.kind() == ScriptValue::Boolean) {
            a = ScriptValue::number(a.asBoolean() ? 1 : 0);
            continue;
        }
        if (b.kind() == ScriptValue::Boolean) {
            b = ScriptValue::number(b.asBoolean() ? 1 : 0);
            continue;
        }
        if (a.isObject() || b.isObject()) {
            ScriptValue primitiveA;
            ScriptValue primitiveB;
            if (!toPrimitive(engine, a, primitiveA) || !toPrimitive(engine, b, primitiveB)) return false;
            a = std::move(primitiveA);
            b = std::move(primitiveB);
            continue;
        }
        return false;
    }
    return false;
}

namespace {

// One character of a code-page string: a lead byte and its follower as (lead × 256) + trail.
uint32_t nextCharacter(const ScriptEngine& engine, std::string_view text, size_t& i) {
    uint8_t byte = static_cast<uint8_t>(text[i++]);
    if (!engine.isLeadByte(byte)) return byte;
    // A lead byte at the very end pairs with the terminating NUL.
    uint8_t trail = i < text.size() ? static_cast<uint8_t>(text[i++]) : 0;
    return (uint32_t{byte} << 8) | trail;
}

}  // namespace

Comparison lessThan(ScriptEngine& engine, const ScriptValue& left, const ScriptValue& right) {
    ScriptValue a;
    ScriptValue b;
    if (!toPrimitive(engine, left, a) || !toPrimitive(engine, right, b)) return Comparison::False;
    if (a.isString() && b.isString()) {
        std::string_view x = a.text();
        std::string_view y = b.text();
        size_t i = 0;
        size_t j = 0;
        while (i < x.size() && j < y.size()) {
            uint32_t cx = nextCharacter(engine, x, i);
            uint32_t cy = nextCharacter(engine, y, j);
            if (cx != cy) return cx < cy ? Comparison::True : Comparison::False;
        }
        return i >= x.size() && j < y.size() ? Comparison::True : Comparison::False;
    }
    double x = toNumber(engine, a);
    double y = toNumber(engine, b);
    if (std::isnan(x) || std::isnan(y)) return Comparison::Undefined;
    return x < y ? Comparison::True : Comparison::False;
}

std::string_view typeofName(const ScriptValue& value) {
    switch (value.kind()) {
        case ScriptValue::Number:
            return "number";
        case ScriptValue::Boolean:
            return "boolean";
        case ScriptValue::String:
            return "string";
        case ScriptValue::Object:
            return value.isFunction() ? "function" : "object";
        case ScriptValue::MovieClip:
            return "movieclip";
        case ScriptValue::Null:
            return "null";
        case ScriptValue::Undefined:
            break;
    }
    return "undefined";
}

}  // namespace brainmark
