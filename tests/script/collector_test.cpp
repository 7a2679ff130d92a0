#include <string>

#include <gtest/gtest.h>

#include "tests/script/script_fixture.h"

namespace brainmark {
namespace {

class Collector : public ScriptFixture {
  protected:
    // An object whose destruction is counted.
    ScriptValue tracked() {
        ScriptValue value = obj(engine.newObject());
        value.asObject()->finalizer = [](void* data) { ++*static_cast<int*>(data); };
        value.asObject()->finalizerData = &finalized;
        return value;
    }
    int finalized = 0;
};

TEST_F(Collector, UnreachableCyclesGoAndReachableObjectsStay) {
    const size_t baseline = engine.objectCount();
    {
        ScriptValue a = tracked();
        ScriptValue b = tracked();
        a.asObject()->setProperty("next", b);
        b.asObject()->setProperty("next", a);
        ScriptValue self = tracked();
        self.asObject()->setProperty("me", self);
    }
    // Counting alone cannot free a cycle.
    EXPECT_EQ(engine.objectCount(), baseline + 3);
    EXPECT_EQ(finalized, 0);

    ScriptValue kept = tracked();
    engine.globals->setProperty("kept", kept);
    kept.asObject()->setProperty("child", tracked());
    kept.clear();
    engine.collect();
    EXPECT_EQ(finalized, 3);
    EXPECT_EQ(engine.objectCount(), baseline + 2);
    EXPECT_TRUE(member(member(engine.globals, "kept").asObject(), "child").isObject());
    EXPECT_EQ(engine.collectThreshold, (baseline + 2) * 5 / 4);
}

TEST_F(Collector, EveryKindOfRootKeepsItsObjects) {
    ScriptValue byRootRef = tracked();
    byRootRef.asObject()->addRootRef();
    ScriptObject* rooted = byRootRef.asObject();
    byRootRef.clear();

    engine.stack.push(tracked());

    ExecutionContext* context = engine.pushContext(ExecutionContext::FunctionCall);
    context->locals = tracked();
    context->with[0].object = tracked();
    context->withDepth = 1;

    struct Held {
        ScriptValue value;
    } held{tracked()};
    int source = engine.addRootSource(
        [](ScriptEngine& e, void* data) { e.markValue(static_cast<Held*>(data)->value); }, &held);
    ASSERT_GE(source, 0);

    // A clip table is a root, and so is whatever its variables and their wrapper caches hold.
    ScriptObject* table = engine.newClipTable(reinterpret_cast<DisplayObject*>(&held));
    table->setProperty("variable", tracked());
    table->getOwn("variable")->wrapperCache = tracked();

    engine.collect();
    EXPECT_EQ(finalized, 0);

    rooted->dropRootRef();  // the last count of any kind: it goes at once
    EXPECT_EQ(finalized, 1);
    engine.stack.clear();
    engine.popContext();
    engine.removeRootSource(source);
    EXPECT_EQ(finalized, 4);
    engine.collect();  // held.value is a value outside every object, so it still holds its object
    EXPECT_EQ(finalized, 4);
    held.value.clear();
    EXPECT_EQ(finalized, 5);
    engine.releaseClipTable(table);
    EXPECT_EQ(finalized, 7);
}

TEST_F(Collector, LongChainsAreFreedWithoutRecursion) {
    const size_t baseline = engine.objectCount();
    ScriptValue head = obj(engine.newObject());
    ScriptObject* tail = head.asObject();
    for (int i = 0; i < 200000; ++i) {
        ScriptValue next = obj(engine.newObject());
        tail->setProperty("next", next);
        tail = next.asObject();
    }
    engine.collect();  // a value outside every object holds the head: the chain stays
    EXPECT_EQ(engine.objectCount(), baseline + 200001);
    head.clear();
    EXPECT_EQ(engine.objectCount(), baseline);

    // The same chain closed into a ring needs the collector, which walks it without recursion too.
    head = obj(engine.newObject());
    tail = head.asObject();
    for (int i = 0; i < 200000; ++i) {
        ScriptValue next = obj(engine.newObject());
        tail->setProperty("next", next);
        tail = next.asObject();
    }
    tail->setProperty("next", head);
    head.clear();
    engine.collect();
    EXPECT_EQ(engine.objectCount(), baseline);
}

TEST_F(Collector, RunsWhenDueByTimeOrCount) {
    engine.collect();
    EXPECT_FALSE(engine.collectIfDue(1000));
    for (int i = 0; i < 10; ++i)
        engine.newObject();
    EXPECT_TRUE(engine.collectIfDue(2000));  // more objects than the threshold
    EXPECT_FALSE(engine.collectIfDue(3000));
    EXPECT_TRUE(engine.collectIfDue(2000 + ScriptEngine::kCollectInterval + 1));
    // The clock wraps; the difference still tells.
    engine.lastCollectTime = 0xFFFFFF00u;
    EXPECT_FALSE(engine.collectIfDue(0x100));
}

TEST_F(Collector, AReleasedClipTableLingersWhileAValueHoldsIt) {
    ScriptObject* table = engine.newClipTable(reinterpret_cast<DisplayObject*>(this));
    table->setProperty("x", tracked());
    ScriptValue held = obj(table);
    engine.releaseClipTable(table);
    EXPECT_EQ(finalized, 1);
    EXPECT_FALSE(table->isClipTable());
    EXPECT_EQ(table->properties.size(), 0u);
    const size_t count = engine.objectCount();
    held.clear();
    EXPECT_EQ(engine.objectCount(), count - 1);
}

}  // namespace
}  // namespace brainmark
