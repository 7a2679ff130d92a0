#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/character.h"
#include "script/name_table.h"
#include "script/script_value.h"

namespace brainmark {

class ConstantPool;
class Movie;
class ScriptEngine;
class Timeline;
struct ExecutionContext;
struct DisplayObject;

// What a native routine receives: the call's arguments (argument 0 was popped first), `this`, the
// selector of the "ASnative" pair it was made from, and the result it leaves (undefined by default).
struct NativeCall {
    ScriptEngine& engine;
    DisplayObject* targetClip;
    uint32_t argumentCount;
    const ScriptValue* arguments;
    bool construct;
    ScriptValue& thisValue;
    int32_t selector;
    ScriptValue result;

    // An argument, or undefined beyond the count.
    const ScriptValue& argument(uint32_t index) const;
};

using NativeRoutine = void (*)(NativeCall& call);

// The definition of a script function: a private copy of the bytes from the parameter count on
// (u16 count, NUL-terminated parameter names, u16 body length, the body), checked once when it is made,
// with the parameter names interned and the constant pool that was in force.
class ScriptFunction {
  public:
    // nullptr when the definition does not fit in `definition` or memory runs out.
    static ScriptFunction* make(ScriptEngine& engine, ByteRange definition, ConstantPool* pool, Movie* movie,
                                Timeline* timeline);
    void destroy();

    ByteRange body() const { return body_; }
    uint32_t parameterCount() const { return parameterCount_; }
    const Name* parameter(uint32_t index) const { return parameters()[index].get(); }
    ConstantPool* constantPool() const { return pool_; }
    // Where it was defined: the interpreter decides the body's mode from these; nothing here reads them.
    Movie* movie() const { return movie_; }
    Timeline* timeline() const { return timeline_; }

  private:
    ScriptFunction() = default;
    NameRef* parameters() { return reinterpret_cast<NameRef*>(this + 1); }
    const NameRef* parameters() const { return reinterpret_cast<const NameRef*>(this + 1); }
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(parameters() + parameterCount_); }

    ByteRange body_;
    ConstantPool* pool_ = nullptr;
    Movie* movie_ = nullptr;
    Timeline* timeline_ = nullptr;
    uint32_t parameterCount_ = 0;
};

// The object natives "ASSetPropFlags" (1, 0) and "ASNew" (2, 0).
void asSetPropFlags(NativeCall& call);
void asNew(NativeCall& call);
// ASSetPropFlags on an object: flags 0 makes it an array; names null gives every own property exactly
// `flags`, names an object gives that to the own properties its values name.
void setPropFlags(ScriptEngine& engine, ScriptObject* object, const ScriptValue& names, uint8_t flags);

}  // namespace brainmark

namespace brainmark {

// A script function object for a define-function action: the definition as in ScriptFunction::make,
// with a new "prototype" object whose "constructor" is the function; undefined when the definition is
// malformed or memory runs out.
ScriptValue defineFunction(ScriptEngine& engine, ByteRange definition, ConstantPool* pool, Movie* movie,
                           Timeline* timeline);
// The object that "ASnative" makes: no properties, a routine and its selector.
ScriptValue makeNativeFunction(ScriptEngine& engine, NativeRoutine routine, int32_t selector);

// The call mechanism. Arguments are on the engine's stack (argument 0 on top). The function is
// `thisObject` itself for a null name, `thisObject`'s member `name`, or without an object the variable
// `name` seen from `targetClip`. A native runs at once and its result is pushed; a script function gets
// a new context on top of the stack and 1 is returned: the interpreter must run it. Calling something
// that is not a function pops the arguments and pushes undefined.
int callFunction(ScriptEngine& engine, ScriptObject* thisObject, DisplayObject* targetClip, const Name* name,
                 uint32_t argumentCount, bool construct);
// The call of a function value already looked up, with `thisValue` as "this" (a script function's body
// runs in the clip a clip reference there names, otherwise in `targetClip`).
int callValue(ScriptEngine& engine, const ScriptValue& function, ScriptValue thisValue,
              DisplayObject* targetClip, uint32_t argumentCount, bool construct);
// For a call's context that finishes normally: when nothing else holds its locals and arguments objects
// and their names are as the call made them, they are kept for the next call of the same function.
void keepCallObjects(ScriptEngine& engine, ExecutionContext* context);
// Calls a method with the values pushed by the caller and runs it to completion; the result, or
// undefined when the body could not run or left nothing.
ScriptValue callAndRun(ScriptEngine& engine, ScriptObject* thisObject, DisplayObject* targetClip,
                       const Name* name, uint32_t argumentCount, bool construct);

}  // namespace brainmark
