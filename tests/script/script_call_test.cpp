#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/display_list.h"
#include "core/movie.h"
#include "script/constant_pool.h"
#include "script/script_function.h"
#include "tests/script/script_fixture.h"

namespace brainmark {
namespace {

class Calls : public ScriptFixture {
  protected:
    void push(std::initializer_list<ScriptValue> values) {
        for (const ScriptValue& value : values)
            engine.stack.push(value);
    }
    // A native that records its call and answers with the number of arguments.
    static void recordCall(NativeCall& call) {
        auto* self =
            static_cast<Calls*>(call.engine.globals->getOwn("fixture")->value.asObject()->finalizerData);
        self->seenArguments.clear();
        for (uint32_t i = 0; i < call.argumentCount; ++i)
            self->seenArguments.push_back(call.arguments[i]);
        self->seenThis = call.thisValue;
        self->seenConstruct = call.construct;
        call.result = ScriptValue::number(call.argumentCount);
    }
    void SetUp() override {
        ScriptValue marker = obj(engine.newObject());
        marker.asObject()->finalizerData = this;
        engine.globals->setProperty("fixture", marker);
    }
    ScriptValue defined(std::initializer_list<std::string_view> parameters, std::vector<uint8_t> body) {
        definitions.push_back(functionDefinition(parameters, std::move(body)));
        return defineFunction(engine, rangeOf(definitions.back()), pool, nullptr, nullptr);
    }

    std::vector<ScriptValue> seenArguments;
    ScriptValue seenThis;
    bool seenConstruct = false;
    ConstantPool* pool = nullptr;
    std::vector<std::vector<uint8_t>> definitions;
};

TEST_F(Calls, NativeFunctionsRunAtOnceWithArgumentZeroOnTop) {
    ScriptValue receiver = obj(engine.newObject());
    receiver.asObject()->setProperty("method", makeNativeFunction(engine, recordCall, 0));
    push({str("below"), num(3), num(2), num(1)});
    EXPECT_EQ(callFunction(engine, receiver.asObject(), nullptr, name("METHOD"), 3, false), 0);
    ASSERT_EQ(seenArguments.size(), 3u);
    EXPECT_EQ(seenArguments[0].asNumber(), 1);
    EXPECT_EQ(seenArguments[2].asNumber(), 3);
    EXPECT_EQ(seenThis.asObject(), receiver.asObject());
    ASSERT_EQ(engine.stack.size(), 2u);
    EXPECT_EQ(engine.stack.pop().asNumber(), 3);
    EXPECT_EQ(engine.stack.pop().text(), "below");

    // An empty name calls the object itself with an undefined `this`.
    ScriptValue function = makeNativeFunction(engine, recordCall, 0);
    callFunction(engine, function.asObject(), nullptr, nullptr, 0, false);
    EXPECT_EQ(seenThis.kind(), ScriptValue::Undefined);
    engine.stack.clear();

    // A count beyond the stack takes what is there.
    push({num(7)});
    callFunction(engine, receiver.asObject(), nullptr, name("method"), 1000000000, false);
    EXPECT_EQ(seenArguments.size(), 1u);
    EXPECT_EQ(engine.stack.size(), 1u);
}

TEST_F(Calls, CallingWhatIsNotAFunctionPopsTheArgumentsAndPushesUndefined) {
    ScriptValue receiver = obj(engine.newObject());
    receiver.asObject()->setProperty("number", num(1));
    receiver.asObject()->setProperty("plain", obj(engine.newObject()));
    for (const char* method : {"missing", "number", "plain"}) {
        push({str("keep"), num(1), num(2)});
        EXPECT_EQ(callFunction(engine, receiver.asObject(), nullptr, name(method), 2, false), 0);
        ASSERT_EQ(engine.stack.size(), 2u) << method;
        EXPECT_EQ(engine.stack.pop().kind(), ScriptValue::Undefined);
        engine.stack.clear();
    }
    // Without an object the name is a variable seen from the target clip; no hooks find nothing.
    push({num(1)});
    callFunction(engine, nullptr, nullptr, name("fixture"), 1, false);
    EXPECT_EQ(engine.stack.size(), 1u);
    EXPECT_EQ(engine.stack.pop().kind(), ScriptValue::Undefined);
}

TEST_F(Calls, ConstructingANativeMakesThisFromThePrototype) {
    ScriptObject* constructor = defineClass("Point", recordCall);
    push({num(5)});
    EXPECT_EQ(callFunction(engine, engine.globals, nullptr, name("Point"), 1, true), 0);
    ASSERT_EQ(engine.stack.size(), 1u);
    ScriptValue made = engine.stack.pop();
    ASSERT_TRUE(made.isObject());
    EXPECT_TRUE(seenConstruct);
    EXPECT_EQ(seenThis.asObject(), made.asObject());
    EXPECT_EQ(made.asObject()->prototypeObject(), constructor->getOwn("prototype")->value.asObject());
    EXPECT_EQ(made.asObject()->getOwn("constructor")->value.asObject(), constructor);
    EXPECT_EQ(made.asObject()->getOwn("__proto__")->flags, PropertyNode::kDontEnum);
}

TEST_F(Calls, DefinedFunctionsGetAPrototypeObject) {
    ScriptObject* objectClass = defineClass("Object", [](NativeCall&) {});
    ScriptValue function = defined({"a"}, {0x07, 0x00});
    ASSERT_TRUE(function.isFunction());
    EXPECT_EQ(typeofName(function), "function");
    ScriptObject* prototype = member(function.asObject(), "prototype").asObject();
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(member(prototype, "constructor").asObject(), function.asObject());
    EXPECT_EQ(prototype->prototypeObject(), objectClass->getOwn("prototype")->value.asObject());
    EXPECT_EQ(function.asObject()->code->body().size(), 2u);
    EXPECT_EQ(function.asObject()->code->body().begin[0], 0x07);
}

TEST_F(Calls, MalformedDefinitionsMakeNoFunction) {
    const std::vector<std::vector<uint8_t>> malformed = {
        {},
        {0x01},
        {0x01, 0x00, 'a'},                     // parameter name without its NUL
        {0x01, 0x00, 'a', 0x00, 0x05},         // body length cut short
        {0x00, 0x00, 0x03, 0x00, 0x07, 0x00},  // body longer than what is there
    };
    for (const std::vector<uint8_t>& bytes : malformed) {
        EXPECT_FALSE(defineFunction(engine, rangeOf(bytes), nullptr, nullptr, nullptr).isObject())
            << bytes.size();
    }
    const std::vector<uint8_t> empty = functionDefinition({}, {});
    EXPECT_TRUE(defineFunction(engine, rangeOf(empty), nullptr, nullptr, nullptr).isFunction());
}

TEST_F(Calls, ScriptFunctionsPrepareAContextForTheInterpreter) {
    const std::string_view strings[] = {"pooled"};
    pool = ConstantPool::make(strings, 1);
    ScriptValue function = defined({"first", "second", "third"}, {0x07, 0x06, 0x00});
    pool->release();
    ScriptValue receiver = obj(engine.newObject());
    receiver.asObject()->setProperty("f", function);
    DisplayObject clip;
    clip.timeline = reinterpret_cast<Timeline*>(&clip);

    push({str("b"), str("a")});
    ASSERT_EQ(callFunction(engine, receiver.asObject(), &clip, name("f"), 2, false), 1);
    EXPECT_EQ(engine.stack.size(), 0u);
    ExecutionContext* context = engine.topContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->kind, ExecutionContext::FunctionCall);
    EXPECT_EQ(context->constantPool->at(0).view(), "pooled");
    ScriptObject* locals = context->localsObject();
    EXPECT_EQ(member(locals, "this").asObject(), receiver.asObject());
    EXPECT_EQ(member(locals, "first").text(), "a");
    EXPECT_EQ(member(locals, "second").text(), "b");
    ASSERT_NE(locals->getOwn("third"), nullptr);
    EXPECT_EQ(member(locals, "third").kind(), ScriptValue::Undefined);
    ScriptObject* arguments = member(locals, "arguments").asObject();
    ASSERT_NE(arguments, nullptr);
    EXPECT_EQ(member(arguments, "length").asNumber(), 2);
    EXPECT_EQ(member(arguments, "0").text(), "a");
    EXPECT_EQ(member(arguments, "callee").asObject(), function.asObject());

    ASSERT_TRUE(context->entryWaiting);
    const ActionEntry& entry = context->entry;
    EXPECT_EQ(entry.actions.begin, function.asObject()->code->body().begin);
    EXPECT_EQ(entry.actions.size(), 3u);
    EXPECT_EQ(entry.timeline, clip.timeline);
    engine.popContext();
    EXPECT_EQ(engine.topContext(), nullptr);
}

TEST_F(Calls, ConstructorCallsPushThisAndAnswerAsNew) {
    defineClass("Object", [](NativeCall&) {});
    engine.globals->setProperty("ASNew", makeNativeFunction(engine, asNew, 0));
    ScriptValue function = defined({}, {0x00});
    engine.globals->setProperty("Shape", function);

    callFunction(engine, engine.globals, nullptr, name("ASNew"), 0, false);
    EXPECT_FALSE(engine.stack.pop().asBoolean());
    ASSERT_EQ(callFunction(engine, engine.globals, nullptr, name("Shape"), 0, true), 1);
    EXPECT_EQ(engine.topContext()->kind, ExecutionContext::ConstructorCall);
    ScriptValue made = engine.stack.pop();
    EXPECT_EQ(member(engine.topContext()->localsObject(), "this").asObject(), made.asObject());
    EXPECT_EQ(made.asObject()->prototypeObject(), member(function.asObject(), "prototype").asObject());
    callFunction(engine, engine.globals, nullptr, name("ASNew"), 0, false);
    EXPECT_TRUE(engine.stack.pop().asBoolean());
    engine.popContext();
}

// A stand-in for the interpreter: runs a nested call by popping its context and pushing a result.
class AnsweringHooks : public ScriptHooks {
  public:
    bool runNested(ScriptEngine& engine, ExecutionContext* below) override {
        ++runs;
        if (!answer) return false;
        engine.unwindContexts(below);
        ScriptValue text;
        ScriptValue::makeString("from script", text);
        engine.stack.push(text);
        return true;
    }
    bool getVariable(ScriptEngine& engine, DisplayObject*, const Name* name, ScriptValue& out,
                     ScriptValue* foundIn) override {
        return engine.globals->getMember(name, out) &&
               (!foundIn || (*foundIn = ScriptValue::movieClip(StringRef::make("_level0.a")), true));
    }
    DisplayObject* resolveClip(ScriptEngine&, std::string_view path) override {
        return path == "_level0.a" ? resolved : nullptr;
    }
    bool answer = true;
    int runs = 0;
    DisplayObject* resolved = nullptr;
};

TEST_F(Calls, ConversionsRunScriptMethodsNested) {
    AnsweringHooks hooks;
    engine.setHooks(&hooks);
    ScriptValue object = obj(engine.newObject());
    object.asObject()->setProperty("toString", defined({}, {0x00}));
    EXPECT_EQ(text(object), "from script");
    hooks.answer = false;  // nothing could run: the context is dropped and the default text applies
    EXPECT_EQ(text(object), "[type Object]");
    EXPECT_EQ(hooks.runs, 2);
    EXPECT_EQ(engine.topContext(), nullptr);
    EXPECT_EQ(engine.stack.size(), 0u);
    engine.setHooks(nullptr);
}

TEST_F(Calls, CallsByNameTakeThisFromTheScopeAndRunOnItsClip) {
    AnsweringHooks hooks;
    DisplayObject target;
    target.timeline = reinterpret_cast<Timeline*>(&target);
    DisplayObject caller;
    hooks.resolved = &target;
    engine.setHooks(&hooks);
    engine.globals->setProperty("g", defined({}, {0x00}));
    ASSERT_EQ(callFunction(engine, nullptr, &caller, name("g"), 0, false), 1);
    EXPECT_EQ(member(engine.topContext()->localsObject(), "this").text(), "_level0.a");
    ASSERT_TRUE(engine.topContext()->entryWaiting);
    EXPECT_EQ(engine.topContext()->entry.timeline, target.timeline);
    engine.popContext();
    engine.setHooks(nullptr);
}

}  // namespace
}  // namespace brainmark
