#include "script/script_object.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/script_function.h"
#include "tests/script/script_fixture.h"

namespace brainmark {
namespace {

class Objects : public ScriptFixture {
  protected:
    // The names enumerateNames pushes, in push order.
    std::vector<std::string> enumerated(ScriptObject* object) {
        size_t base = engine.stack.size();
        object->enumerateNames();
        std::vector<std::string> names;
        for (size_t i = base; i < engine.stack.size(); ++i)
            names.emplace_back(engine.stack.at(i).text());
        engine.stack.truncate(base);
        return names;
    }
    ScriptValue arrayOfNames(std::initializer_list<std::string_view> names) {
        ScriptValue list = obj(engine.newObject(0));
        int index = 0;
        for (std::string_view n : names)
            list.asObject()->setProperty(std::to_string(index++), str(n));
        return list;
    }
    double lengthOf(ScriptObject* array) { return member(array, "length").asNumber(); }
};

TEST_F(Objects, FlagsRefuseStoresDeletesAndEnumeration) {
    ScriptValue holder = obj(engine.newObject());
    ScriptObject* object = holder.asObject();
    object->setProperty("fixed", num(1));
    object->setProperty("kept", num(2));
    object->setProperty("hidden", num(3));
    object->setProperty("plain", num(4));
    setPropFlags(engine, object, arrayOfNames({"fixed"}), PropertyNode::kReadOnly);
    setPropFlags(engine, object, arrayOfNames({"kept", "missing"}), PropertyNode::kDontDelete);
    setPropFlags(engine, object, arrayOfNames({"hidden"}), PropertyNode::kDontEnum);

    EXPECT_FALSE(object->setProperty("fixed", num(10)));
    EXPECT_FALSE(object->setMember("fixed", num(10)));
    EXPECT_EQ(member(object, "fixed").asNumber(), 1);
    EXPECT_FALSE(object->deleteProperty("kept"));
    EXPECT_EQ(member(object, "kept").asNumber(), 2);
    EXPECT_TRUE(object->deleteProperty("plain"));
    EXPECT_FALSE(object->deleteProperty("plain"));
    EXPECT_EQ(object->getOwn("missing"), nullptr);
    EXPECT_EQ(enumerated(object), (std::vector<std::string>{"fixed", "kept"}));

    // Names null: every own property gets exactly the flags.
    setPropFlags(engine, object, ScriptValue::null(), PropertyNode::kDontEnum);
    EXPECT_TRUE(enumerated(object).empty());
    EXPECT_TRUE(object->setProperty("fixed", num(10)));
    EXPECT_TRUE(object->deleteProperty("kept"));
    // Any other names value does nothing.
    setPropFlags(engine, object, str("fixed"), PropertyNode::kReadOnly);
    EXPECT_TRUE(object->setProperty("fixed", num(11)));
    // Flags given at creation stick; later stores leave them alone.
    object->setProperty("made", num(1), false, PropertyNode::kDontDelete);
    object->setProperty("made", num(2));
    EXPECT_FALSE(object->deleteProperty("made"));
    EXPECT_FALSE(object->setProperty("", num(1)));
}

TEST_F(Objects, AsSetPropFlagsNativeTakesItsArgumentsFromTheCall) {
    ScriptValue holder = obj(engine.newObject());
    holder.asObject()->setProperty("a", num(1));
    ScriptValue function = makeNativeFunction(engine, asSetPropFlags, 0);
    engine.globals->setProperty("ASSetPropFlags", function);
    engine.stack.push(num(256 + PropertyNode::kReadOnly));  // taken as a byte
    engine.stack.push(ScriptValue::null());
    engine.stack.push(holder);
    callFunction(engine, engine.globals, nullptr, name("ASSetPropFlags"), 3, false);
    engine.stack.pop();
    EXPECT_EQ(holder.asObject()->getOwn("a")->flags, PropertyNode::kReadOnly);

    // Flags 0 make an array of length 0, with a hidden and permanent "length".
    setPropFlags(engine, holder.asObject(), ScriptValue::null(), 0);
    EXPECT_TRUE(holder.asObject()->isArray());
    EXPECT_EQ(lengthOf(holder.asObject()), 0);
    EXPECT_EQ(holder.asObject()->getOwn("length")->flags,
              PropertyNode::kDontEnum | PropertyNode::kDontDelete);
}

TEST_F(Objects, NamesMatchWithoutCaseUnlessStrictInVersion5) {
    ScriptValue holder = obj(engine.newObject());
    ScriptObject* object = holder.asObject();
    object->setProperty("x", num(1));
    EXPECT_EQ(member(object, "X").asNumber(), 1);
    engine.strictMode = true;
    EXPECT_EQ(member(object, "X").kind(), ScriptValue::Undefined);
    // A case-sensitive store makes a second property; without case the newer one is found first.
    object->setProperty("X", num(2));
    EXPECT_EQ(member(object, "x").asNumber(), 1);
    engine.compatMode = true;  // strict mode has no effect in a version-4 movie
    EXPECT_EQ(member(object, "x").asNumber(), 2);
    EXPECT_EQ(object->properties.size(), 2u);
}

TEST_F(Objects, TableGrowsAndKeepsInsertionOrder) {
    ScriptValue holder = obj(engine.newObject());
    ScriptObject* object = holder.asObject();
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        expected.push_back("name" + std::to_string(i * 7919 % 1000));
        object->setProperty(expected.back(), num(i));
    }
    EXPECT_GE(object->properties.bucketCount(), 2000u);
    EXPECT_EQ(enumerated(object), expected);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(member(object, expected[i]).asNumber(), i);
    for (int i = 0; i < 1000; i += 2)
        EXPECT_TRUE(object->deleteProperty(expected[i]));
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(object->getOwn(expected[i]) != nullptr, i % 2 == 1);
}

TEST_F(Objects, MembersComeFromThePrototypeChainOutsideCompatMode) {
    ScriptValue base = obj(engine.newObject());
    ScriptValue derived = obj(engine.newObject());
    base.asObject()->setProperty("shared", num(1));
    base.asObject()->setProperty("shadowed", num(2));
    derived.asObject()->setProperty("__proto__", base);
    derived.asObject()->setProperty("shadowed", num(3));
    EXPECT_EQ(member(derived.asObject(), "shared").asNumber(), 1);
    EXPECT_EQ(member(derived.asObject(), "shadowed").asNumber(), 3);
    EXPECT_EQ(enumerated(derived.asObject()),
              (std::vector<std::string>{"__proto__", "shadowed", "shared", "shadowed"}));
    // A store always goes to the object itself.
    derived.asObject()->setMember("shared", num(4));
    EXPECT_EQ(member(base.asObject(), "shared").asNumber(), 1);

    engine.compatMode = true;
    EXPECT_EQ(member(derived.asObject(), "nothing").kind(), ScriptValue::Undefined);
    derived.asObject()->deleteProperty("shared");
    EXPECT_EQ(member(derived.asObject(), "shared").kind(), ScriptValue::Undefined);
}

TEST_F(Objects, PrototypeCyclesEndLookupAndEnumeration) {
    ScriptValue a = obj(engine.newObject());
    ScriptValue b = obj(engine.newObject());
    a.asObject()->setProperty("__proto__", b);
    b.asObject()->setProperty("__proto__", a);
    a.asObject()->setProperty("own", num(1), false, PropertyNode::kDontEnum);
    ScriptValue self = obj(engine.newObject());
    self.asObject()->setProperty("__proto__", self);

    ScriptValue out;
    EXPECT_FALSE(a.asObject()->getMember("missing", out));
    EXPECT_FALSE(self.asObject()->getMember("missing", out));
    std::vector<std::string> names = enumerated(a.asObject());
    EXPECT_LE(names.size(), size_t{ScriptObject::kMaxPrototypeLinks} + 1);
    EXPECT_EQ(names.front(), "__proto__");
}

TEST_F(Objects, ArraysFollowTheirLength) {
    ScriptValue holder = obj(engine.newObject(0));
    ScriptObject* array = holder.asObject();
    array->setProperty("5", str("five"));
    EXPECT_EQ(lengthOf(array), 6);
    for (int i = 0; i < 6; ++i)
        array->setProperty(std::to_string(i), num(i));
    array->setProperty("3", num(33));  // below the length: no change
    EXPECT_EQ(lengthOf(array), 6);
    array->setProperty("LENGTH", num(2));
    EXPECT_EQ(array->length, 2);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(array->getOwn(std::to_string(i)) != nullptr, i < 2) << i;

    // Names starting with an integer count; other names do not touch the length.
    array->setProperty(" +7th", num(1));
    EXPECT_EQ(array->length, 8);
    array->setProperty("-1", num(1));
    array->setProperty("x9", num(1));
    EXPECT_EQ(array->length, 8);
    // Shrinking keeps elements that cannot be deleted and names that only start with digits.
    setPropFlags(engine, array, arrayOfNames({"1"}), PropertyNode::kDontDelete);
    array->setProperty("length", num(0));
    EXPECT_NE(array->getOwn("1"), nullptr);
    EXPECT_NE(array->getOwn(" +7th"), nullptr);
    EXPECT_EQ(array->getOwn("0"), nullptr);
    // An ordinary object has no length behaviour.
    ScriptValue plain = obj(engine.newObject());
    plain.asObject()->setProperty("5", num(1));
    EXPECT_EQ(plain.asObject()->getOwn("length"), nullptr);
}

TEST_F(Objects, ArrayLengthsStayInRange) {
    ScriptValue holder = obj(engine.newObject(0));
    ScriptObject* array = holder.asObject();
    array->setProperty("2147483646", num(1));
    EXPECT_EQ(array->length, ScriptObject::kMaxArrayLength);
    // Indices at or beyond the largest length are ordinary names.
    array->setProperty("length", num(0));
    array->setProperty("2147483647", num(1));
    array->setProperty("99999999999999999999", num(1));
    EXPECT_EQ(array->length, 0);
    array->setProperty("length", num(-5));
    EXPECT_EQ(array->length, 0);
    array->setProperty("length", num(1e300));  // wraps to 0 like every integer conversion
    EXPECT_EQ(array->length, 0);
    array->setProperty("length", num(4294967296.0 - 1));
    EXPECT_EQ(array->length, 0);

    // Shrinking a huge sparse array walks its few elements, not two billion indices.
    array->setProperty("2000000000", num(1));
    array->setProperty("7", num(1));
    array->setProperty("length", num(3));
    EXPECT_EQ(array->length, 3);
    EXPECT_EQ(array->getOwn("2000000000"), nullptr);
    EXPECT_EQ(array->getOwn("7"), nullptr);
    // The shrink may free the element whose value is being stored.
    array->setProperty("2", obj(engine.newObject()));
    PropertyNode* element = array->getOwn("2");
    array->setProperty("length", element->value);
    EXPECT_EQ(array->length, 0);
    EXPECT_TRUE(member(array, "length").isObject());
}

TEST_F(Objects, SetPrototypeFromUsesTheGlobalConstructor) {
    ScriptObject* constructor = defineClass("Thing", [](NativeCall&) {});
    ScriptValue holder = obj(engine.newObject());
    ASSERT_TRUE(holder.asObject()->setPrototypeFrom(name("Thing")));
    EXPECT_EQ(member(holder.asObject(), "constructor").asObject(), constructor);
    EXPECT_EQ(holder.asObject()->prototypeObject(), constructor->getOwn("prototype")->value.asObject());
    EXPECT_EQ(holder.asObject()->getOwn("__proto__")->flags,
              PropertyNode::kDontEnum | PropertyNode::kDontDelete);
    EXPECT_FALSE(holder.asObject()->setPrototypeFrom(name("Nothing")));
}

// Clip tables reach their clip through the hooks; these record what the engine asked.
class RecordingHooks : public ScriptHooks {
  public:
    StringRef variablePath(ScriptEngine&, ScriptObject*, const Name* name) override {
        return StringRef::make("_level0/:" + std::string(name->view()));
    }
    bool clipMember(ScriptEngine&, ScriptObject*, const Name* name, ScriptValue& out) override {
        if (name->view() != "_root") return false;
        out = ScriptValue::movieClip(StringRef::make("_level0"));
        return true;
    }
    bool setClipProperty(ScriptEngine&, ScriptObject*, const Name* name, const ScriptValue& value) override {
        if (name->view() != "_x") return false;
        x = value.asNumber();
        return true;
    }
    bool textScroll(ScriptEngine&, std::string_view path, const Name*, ScriptValue& out) override {
        out = ScriptValue::number(static_cast<double>(path.size()));
        return true;
    }
    bool setTextScroll(ScriptEngine&, std::string_view, const ScriptValue& value) override {
        scroll = value.asNumber();
        return true;
    }
    void variableDeleted(ScriptEngine&, ScriptObject*, const Name* name) override {
        deleted.emplace_back(name->view());
    }
    double x = 0;
    double scroll = 0;
    std::vector<std::string> deleted;
};

TEST_F(Objects, ClipTablesBindVariablesAndAnswerClipMembers) {
    RecordingHooks hooks;
    engine.setHooks(&hooks);
    defineClass("MovieClip", [](NativeCall&) {});
    member(engine.globals, "MovieClip")
        .asObject()
        ->getOwn("prototype")
        ->value.asObject()
        ->setProperty("play", num(1));
    auto* clip = reinterpret_cast<DisplayObject*>(&hooks);  // opaque to the engine
    ScriptObject* table = engine.newClipTable(clip);

    table->setMember("score", num(10));
    PropertyNode* score = table->getOwn("score");
    EXPECT_EQ(score->value.bindingPath().view(), "_level0/:score");
    EXPECT_TRUE(score->flags & PropertyNode::kScriptStored);
    EXPECT_EQ(engine.firstChanged(), score);
    table->setProperty("quiet", num(1));
    EXPECT_FALSE(table->getOwn("quiet")->flags & PropertyNode::kScriptStored);

    EXPECT_EQ(member(table, "_root").text(), "_level0");
    table->setMember("_x", num(12));
    EXPECT_EQ(hooks.x, 12);
    EXPECT_EQ(table->getOwn("_x"), nullptr);
    // The first failed lookup gives the table the MovieClip prototype, so clip methods resolve.
    EXPECT_EQ(table->getOwn("__proto__"), nullptr);
    EXPECT_EQ(member(table, "play").asNumber(), 1);
    EXPECT_NE(table->getOwn("__proto__"), nullptr);
    // In a version-4 movie neither clip members nor prototypes answer.
    engine.compatMode = true;
    EXPECT_EQ(member(table, "_root").kind(), ScriptValue::Undefined);
    EXPECT_EQ(member(table, "play").kind(), ScriptValue::Undefined);
    engine.compatMode = false;

    EXPECT_TRUE(table->deleteProperty("score"));
    EXPECT_EQ(hooks.deleted, std::vector<std::string>{"score"});
    EXPECT_NE(engine.firstChanged(), score);
    engine.releaseClipTable(table);
    engine.setHooks(nullptr);
}

TEST_F(Objects, WrappersOfBoundValuesScrollTheirTextField) {
    RecordingHooks hooks;
    engine.setHooks(&hooks);
    ScriptValue wrapper = obj(engine.newObject());
    wrapper.asObject()->textPath = StringRef::make("_level0/:text");
    EXPECT_EQ(member(wrapper.asObject(), "MAXSCROLL").asNumber(), 13);
    wrapper.asObject()->setMember("scroll", num(3));
    EXPECT_EQ(hooks.scroll, 3);
    EXPECT_EQ(wrapper.asObject()->getOwn("scroll"), nullptr);
    engine.setHooks(nullptr);
}

}  // namespace
}  // namespace brainmark
