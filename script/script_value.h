#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "script/script_string.h"

namespace brainmark {

class ScriptEngine;
class ScriptObject;

// Every datum of the script engine: stack slots, registers, properties, arguments and results.
// A value owns its string (shared, see ScriptString), holds a counted reference to its object, and may
// carry the variable path under which a text field shows it (`bindingPath`).
class ScriptValue {
  public:
    enum Kind : uint32_t {
        Number = 0,
        Boolean = 1,
        String = 2,
        Object = 3,
        MovieClip = 4,  // the dot path of a clip, resolved again at every use
        Null = 5,
        Undefined = 6,
    };

    ScriptValue() = default;
    ~ScriptValue() {
        if (holdsReference()) releasePayload();
    }
    // Copies take the source's binding path too: pushing, storing and reading a property all do.
    ScriptValue(const ScriptValue& other)
        : kind_(other.kind_), bindingPath_(other.bindingPath_), payload_(other.payload_) {
        if (holdsReference()) retainPayload();
    }
    ScriptValue(ScriptValue&& other) noexcept
        : kind_(other.kind_), bindingPath_(std::move(other.bindingPath_)), payload_(other.payload_) {
        other.kind_ = Undefined;
    }
    ScriptValue& operator=(const ScriptValue& other) {
        if (this == &other) return *this;
        // Take the new payload before letting the old one go: the old one may own the new one.
        ScriptValue copy(other);
        *this = std::move(copy);
        return *this;
    }
    ScriptValue& operator=(ScriptValue&& other) noexcept {
        if (this == &other) return *this;
        const Kind kind = other.kind_;
        const Payload payload = other.payload_;
        StringRef path = std::move(other.bindingPath_);
        other.kind_ = Undefined;
        if (holdsReference()) releasePayload();
        kind_ = kind;
        payload_ = payload;
        bindingPath_ = std::move(path);
        return *this;
    }

    static ScriptValue number(double value) {
        ScriptValue v;
        v.kind_ = Number;
        v.payload_.number = value;
        return v;
    }
    static ScriptValue boolean(bool value) {
        ScriptValue v;
        v.kind_ = Boolean;
        v.payload_.boolean = value ? 1 : 0;
        return v;
    }
    static ScriptValue null() {
        ScriptValue v;
        v.kind_ = Null;
        return v;
    }
    static ScriptValue undefined() { return ScriptValue(); }
    // A string or clip reference value sharing `text`; undefined when `text` is empty (no memory).
    static ScriptValue string(StringRef text) {
        ScriptValue v;
        if (!text) return v;
        v.kind_ = String;
        v.payload_.string = text.release();
        return v;
    }
    static ScriptValue movieClip(StringRef dotPath);
    // A string value of a copy of `text`; false (and `out` undefined) when memory runs out.
    static bool makeString(std::string_view text, ScriptValue& out);
    static ScriptValue object(ScriptObject* object);

    // Back to undefined: releases the payload and the binding path.
    void clear() {
        if (holdsReference()) releasePayload();
        kind_ = Undefined;
        bindingPath_.reset();
    }
    // Makes this a boolean without a binding path.
    void setBoolean(bool value) {
        if (holdsReference()) releasePayload();
        kind_ = Boolean;
        payload_.boolean = value ? 1 : 0;
        bindingPath_.reset();
    }
    // Makes this a number without a binding path, as a converted operand or a result is.
    void setNumber(double value) {
        if (holdsReference()) releasePayload();
        kind_ = Number;
        payload_.number = value;
        bindingPath_.reset();
    }
    // Takes the source's kind and payload but keeps this value's own binding path (a property
    // overwritten in place keeps the path of its variable).
    void assignKeepPath(const ScriptValue& source) {
        // Numbers, booleans and the empty values own nothing: their bits are all a store changes.
        if (!holdsReference() && !source.holdsReference()) {
            kind_ = source.kind_;
            payload_ = source.payload_;
            return;
        }
        assignKeepPathShared(source);
    }

    Kind kind() const { return kind_; }
    bool isNumber() const { return kind_ == Number; }
    bool isString() const { return kind_ == String; }
    bool isObject() const { return kind_ == Object; }
    bool isNullOrUndefined() const { return kind_ == Null || kind_ == Undefined; }
    // An object that carries script code or a native routine.
    bool isFunction() const;

    double asNumber() const { return payload_.number; }
    bool asBoolean() const { return payload_.boolean != 0; }
    ScriptObject* asObject() const { return kind_ == Object ? payload_.object : nullptr; }
    ScriptString* asString() const {
        return kind_ == String || kind_ == MovieClip ? payload_.string : nullptr;
    }
    // The text of a string or clip reference; empty for other kinds.
    std::string_view text() const {
        return kind_ == String || kind_ == MovieClip ? payload_.string->view() : std::string_view();
    }

    const StringRef& bindingPath() const { return bindingPath_; }
    void setBindingPath(StringRef path) { bindingPath_ = std::move(path); }

  private:
    // Strings, clip references and objects: the kinds whose payload holds a reference.
    bool holdsReference() const {
        return static_cast<uint32_t>(kind_) - String <= static_cast<uint32_t>(MovieClip - String);
    }
    void assignKeepPathShared(const ScriptValue& source);
    void retainPayload();
    // Sets the kind to undefined and lets the payload's reference go.
    void releasePayload();

    Kind kind_ = Undefined;
    StringRef bindingPath_;
    union Payload {
        double number;
        int32_t boolean;
        ScriptString* string;
        ScriptObject* object;
    } payload_{0.0};
};

// The outcome of lessThan: besides true and false, "undefined" when a side is NaN.
enum class Comparison { False, True, Undefined };

// Conversions. They read the modes from the engine (compatMode, strictMode) and leave the value as it
// is; objects convert through their valueOf and toString methods, run to completion.
double toNumber(ScriptEngine& engine, const ScriptValue& value, bool propertyMode = false);
int32_t toInteger(ScriptEngine& engine, const ScriptValue& value);
// An empty reference when memory runs out.
StringRef toString(ScriptEngine& engine, const ScriptValue& value);
bool toBoolean(ScriptEngine& engine, const ScriptValue& value);
// NaN and zero are false.
inline bool numberTruth(double number) {
    return !std::isnan(number) && number != 0;
}
// The truth toBoolean gives a boolean or a number, which needs no engine; false for the other kinds.
inline bool knownTruth(const ScriptValue& value, bool& truth) {
    if (value.kind() == ScriptValue::Boolean) {
        truth = value.asBoolean();
        return true;
    }
    if (value.kind() != ScriptValue::Number) return false;
    truth = numberTruth(value.asNumber());
    return true;
}
// False when an object's valueOf gives an object again.
bool toPrimitive(ScriptEngine& engine, const ScriptValue& value, ScriptValue& out);
// Wraps numbers, booleans and strings by constructing "Number", "Boolean" or "String"; false for null
// and undefined (which are copied) and when no object could be made.
bool toObject(ScriptEngine& engine, const ScriptValue& value, ScriptValue& out);
bool looseEquals(ScriptEngine& engine, const ScriptValue& a, const ScriptValue& b);
Comparison lessThan(ScriptEngine& engine, const ScriptValue& a, const ScriptValue& b);
std::string_view typeofName(const ScriptValue& value);

// The 32-bit wrap rule: truncate toward zero to 64 bits, keep the low 32 bits; NaN, the infinities and
// magnitudes of 2^63 or more give 0.
int32_t wrapToInt32(double value);

// Room for any text numberToString and intToString write.
struct NumberText {
    char text[40];
};

// The movie's decimal format: 15 significant digits, fixed notation for exponents -5 to 14.
std::string_view numberToString(double value, NumberText& out);
// Digits above 9 are lower-case letters; a radix outside 2 .. 36 gives the empty text.
std::string_view intToString(int32_t value, int radix, NumberText& out);
// Decimal numbers with optional fraction and exponent; with `strict` nothing may follow them.
bool parseNumber(std::string_view text, bool strict, double& out);

}  // namespace brainmark
