#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "script/script_engine.h"
#include "script/script_object.h"
#include "script/script_value.h"
#include "tools/moviekit/byte_writer.h"

namespace brainmark {

// An engine whose globals table is an ordinary object (the player's level-15999 clip does not exist
// here), with helpers to make values and read them back.
class ScriptFixture : public ::testing::Test {
  protected:
    ScriptFixture() {
        globalsValue = ScriptValue::object(engine.newObject());
        engine.globals = globalsValue.asObject();
    }

    ScriptValue str(std::string_view text) {
        ScriptValue value;
        EXPECT_TRUE(ScriptValue::makeString(text, value));
        return value;
    }
    static ScriptValue num(double number) { return ScriptValue::number(number); }
    ScriptValue obj(ScriptObject* object) { return ScriptValue::object(object); }
    std::string text(const ScriptValue& value) { return std::string(toString(engine, value).view()); }
    ScriptValue member(ScriptObject* object, std::string_view name) {
        ScriptValue out;
        object->getMember(name, out);
        return out;
    }
    const Name* name(std::string_view text) {
        keptNames.push_back(engine.names.intern(text));
        return keptNames.back().get();
    }

    // A global constructor with an empty "prototype" object, the way the built-in classes look.
    ScriptObject* defineClass(std::string_view className, NativeRoutine routine) {
        ScriptValue constructor = makeNativeFunction(engine, routine, 0);
        ScriptValue prototype = obj(engine.newObject());
        constructor.asObject()->setProperty("prototype", prototype);
        engine.globals->setProperty(className, constructor);
        return constructor.asObject();
    }

    // The bytes of a function definition from the parameter count on.
    static std::vector<uint8_t> functionDefinition(std::initializer_list<std::string_view> parameters,
                                                   std::vector<uint8_t> body) {
        ByteWriter writer;
        writer.u16(static_cast<uint32_t>(parameters.size()));
        for (std::string_view parameter : parameters)
            writer.string(parameter);
        writer.u16(static_cast<uint32_t>(body.size()));
        writer.bytes(body);
        return writer.data();
    }
    static ByteRange rangeOf(const std::vector<uint8_t>& bytes) {
        return ByteRange{bytes.data(), bytes.data() + bytes.size()};
    }

    ScriptEngine engine;
    ScriptValue globalsValue;
    std::vector<NameRef> keptNames;
};

}  // namespace brainmark
