#include "script/target_path.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/execution_context.h"
#include "tests/core/player_fixture.h"
#include "tests/script/script_fixture.h"
#include "tests/script/stage_clips.h"

namespace brainmark {
namespace {

// Level 0: clips a (with b inside, three frames labelled "two" and "5") and c, and a named shape s.
// Level 1: a clip x.
class TargetPaths : public ScriptFixture {
  protected:
    TargetPaths() {
        MovieBuilder m = movie100();
        defineShape(m, 1, square(200, packRGBA(255, 0, 0, 255)));
        defineEmptyClip(m, 11);
        TagList body;
        body.place(named(11, 1, "b")).showFrame().frameLabel("two").showFrame().frameLabel("5").showFrame();
        m.defineSprite(10, body);
        m.place(named(10, 1, "a")).place(named(11, 2, "c")).place(named(1, 3, "s")).showFrame();
        scene.load(m);

        MovieBuilder one = movie100();
        defineEmptyClip(one, 11);
        one.place(named(11, 1, "x")).showFrame();
        std::vector<uint8_t> bytes = one.build();
        Movie* level1 = scene.player.getLevel(1, false);
        level1->writeData(bytes.data(), bytes.size());
        scene.player.finishLoad(*level1, true);
        scene.tick();

        root = scene.player.timeline.rootObject;
        a = DisplayList::findByName(root, "a");
        b = DisplayList::findByName(a, "b");
        c = DisplayList::findByName(root, "c");
        level1Root = level1->timeline.rootObject;
        x = level1Root ? DisplayList::findByName(level1Root, "x") : nullptr;
    }

    PathScope scope() { return PathScope{scene.player, &engine, &tables}; }
    std::string resolved(DisplayObject* from, std::string_view path) {
        DisplayObject* found = resolveTarget(scope(), from, path);
        return found ? slashPath(found) : "none";
    }
    ScriptObject* vars(DisplayObject* clip) { return tables.variables(clip); }
    ScriptValue get(DisplayObject* from, std::string_view text) {
        ScriptValue out, foundIn;
        getVariable(scope(), from, text, out, foundIn);
        return out;
    }

    PlayerScene scene;
    StageClips tables{engine};
    DisplayObject* root = nullptr;
    DisplayObject* a = nullptr;
    DisplayObject* b = nullptr;
    DisplayObject* c = nullptr;
    DisplayObject* level1Root = nullptr;
    DisplayObject* x = nullptr;
};

TEST(TargetPathText, LevelNumbers) {
    struct Case {
        const char* text;
        bool strict;
        int level;
    } cases[] = {
        {"_level0", false, 0},   {"_LEVEL12", false, 12}, {"_vexel3", false, 3},     {"_level", false, 0},
        {"_levelabc", false, 0}, {"_level5/a", false, 5}, {"_level-2", false, -2},   {"level1", false, -1},
        {"_lev", false, -1},     {"_level7", true, 7},    {"_level7/", true, 7},     {"_level7.5", true, 7},
        {"_level7//", true, -1}, {"_level7a", true, -1},  {"_level7.5.1", true, -1}, {"_level7/a", true, -1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(levelNumber(k.text, k.strict), k.level) << k.text << " " << k.strict;
}

TEST(TargetPathText, VariablesSplitAtTheLastSeparator) {
    struct Case {
        const char* text;
        bool compat;
        bool split;
        const char* target;
        const char* name;
    } cases[] = {
        {"a/b:c", false, true, "a/b", "c"},
        {"a.b.c", false, true, "a.b", "c"},
        {"/:v", false, true, "/", "v"},
        {"a:b.c", false, true, "a:b", "c"},
        {"a.b:c", false, true, "a.b", "c"},
        {"v", false, false, "", "v"},
        {"a.b:c", true, true, "a.b", "c"},
        {"a.b.c", true, false, "", "a.b.c"},
        {"/a:t.Scroll", true, true, "/a:t", "Scroll"},
        {"t.maxscroll", true, true, "t", "maxscroll"},
    };
    for (const Case& k : cases) {
        std::string_view target, name;
        EXPECT_EQ(splitVariable(k.text, k.compat, target, name), k.split) << k.text;
        EXPECT_EQ(target, k.target) << k.text;
        EXPECT_EQ(name, k.name) << k.text;
    }
}

TEST_F(TargetPaths, SlashAndDotSyntaxReachTheSameClips) {
    ASSERT_NE(b, nullptr);
    ASSERT_NE(x, nullptr);
    struct Case {
        DisplayObject* from;
        const char* path;
        const char* expected;
    } cases[] = {
        {root, "a", "/a"},
        {root, "a/b", "/a/b"},
        {root, "/a/b", "/a/b"},
        {root, "_root.a.b", "/a/b"},
        {root, "a.b", "/a/b"},
        {root, "A.B", "/a/b"},
        {root, "_level0", "/"},
        {root, "_Level0.a", "/a"},
        {root, "_vexel0/a", "/a"},
        {root, "_level1", "_level1"},
        {root, "_level1.x", "_level1/x"},
        {root, "_level1/x", "_level1/x"},
        {x, "/", "_level1"},
        {x, "_root", "_level1"},
        {root, "a:b", "/a/b"},
        {root, "a:/b", "/a/b"},
        {root, ":a", "/a"},
        {root, "a/../c", "/c"},
        {b, "..", "/a"},
        {b, "../..", "/"},
        {b, "_parent", "/a"},
        {b, "_parent._parent.c", "/c"},
        {b, "/c", "/c"},
        {b, "_root", "/"},
        {nullptr, "_level0.a", "/a"},
        {nullptr, "/a", "/a"},
        // Names nothing: no such level, a level name after the first component, a shape, the stage.
        {root, "_level2", "none"},
        {root, "_level2.a", "none"},
        {root, "/_level1", "none"},
        {root, "a._level1", "none"},
        {root, "s", "none"},
        {root, "missing", "none"},
        {b, "../../..", "none"},
        {root, "_parent", "none"},
        {root, "", "none"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(resolved(k.from, k.path), k.expected) << k.path;
}

TEST_F(TargetPaths, CompatModeKnowsOnlySlashSyntax) {
    engine.compatMode = true;
    struct Case {
        DisplayObject* from;
        const char* path;
        const char* expected;
    } cases[] = {
        {b, "..", "/a"},        {b, "../../c", "/c"},
        {root, "/a/b", "/a/b"}, {root, "_level1/x", "_level1/x"},
        {b, "_parent", "none"}, {root, "_root", "none"},
        {root, "a.b", "none"},  {root, "a:b", "none"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(resolved(k.from, k.path), k.expected) << k.path;
    // A level name reads its number and ignores the rest, dots included.
    EXPECT_EQ(resolved(root, "_level1.x"), "_level1");
}

TEST_F(TargetPaths, LongComponentsAreCutAt127Bytes) {
    a->name = std::string(127, 'n');
    b->name = "xyz";
    EXPECT_EQ(resolveTarget(scope(), root, std::string(127, 'n') + "xyz"), b);
}

TEST_F(TargetPaths, PathsTextOfClips) {
    EXPECT_EQ(slashPath(root), "/");
    EXPECT_EQ(slashPath(b), "/a/b");
    EXPECT_EQ(slashPath(level1Root), "_level1");
    EXPECT_EQ(slashPath(x), "_level1/x");
    EXPECT_EQ(dotPath(root), "_level0");
    EXPECT_EQ(dotPath(b), "_level0.a.b");
    EXPECT_EQ(dotPath(x), "_level1.x");
    a->name.clear();
    EXPECT_EQ(slashPath(b), "/?/b");
    ScriptValue reference;
    ASSERT_TRUE(makeClipReference(x, reference));
    EXPECT_EQ(reference.kind(), ScriptValue::MovieClip);
    EXPECT_EQ(reference.text(), "_level1.x");
    EXPECT_EQ(resolveClipReference(scope(), reference.text()), x);
}

TEST_F(TargetPaths, LevelReferencesResolveAsTheWalkReadsThem) {
    const struct {
        const char* path;
        DisplayObject* clip;
    } cases[] = {
        {"_level0", root},       {"_level1", level1Root},  {"_level01", level1Root},
        {"_LEVEL1", level1Root}, {"_level", root},         {"_level7", nullptr},
        {"_level1.x", x},        {"_level1x", level1Root}, {"_level0.a.b", b},
    };
    for (const auto& reference : cases)
        EXPECT_EQ(resolveClipReference(scope(), reference.path), reference.clip) << reference.path;
}

TEST_F(TargetPaths, WalksGoThroughVariables) {
    ScriptObject* object = engine.newObject();
    vars(root)->setProperty("obj", obj(object));
    vars(a)->setProperty("up", obj(object));
    StringRef bPath = StringRef::make("_level0.a.b");
    vars(root)->setProperty("ref", ScriptValue::movieClip(bPath));
    vars(a)->setProperty("b", num(5));

    EXPECT_EQ(walkPath(scope(), root, "obj", false).table, object);
    EXPECT_EQ(resolveTarget(scope(), root, "obj"), nullptr);  // an ordinary object is no target
    EXPECT_FALSE(walkPath(scope(), root, "obj", true).found());
    // A clip reference in a variable leads on to its clip.
    EXPECT_EQ(resolved(root, "ref"), "/a/b");
    EXPECT_EQ(resolved(root, "_root.ref._parent"), "/a");
    // The parent's variable, in either syntax; version-4 movies know no "_parent".
    EXPECT_EQ(walkPath(scope(), b, "../up", false).table, object);
    EXPECT_EQ(walkPath(scope(), b, "_parent.up", false).table, object);
    engine.compatMode = true;
    EXPECT_FALSE(walkPath(scope(), b, "_parent.up", false).found());
    engine.compatMode = false;
    // A child clip hides a variable of the same name in paths; the member lookup prefers the variable.
    EXPECT_EQ(resolveTarget(scope(), a, "b"), b);
    EXPECT_EQ(get(a, "b").asNumber(), 5);
}

TEST_F(TargetPaths, WalksThroughPrimitivesUseTheirCachedWrapper) {
    defineClass("String", [](NativeCall& call) {
        call.thisValue.asObject()->setProperty("length", ScriptValue::number(call.argument(0).text().size()));
    });
    vars(root)->setProperty("s", str("hello"));
    EXPECT_EQ(get(root, "s.length").asNumber(), 5);
    PathEnd first = walkPath(scope(), root, "s", false);
    ASSERT_NE(first.table, nullptr);
    EXPECT_EQ(walkPath(scope(), root, "s", false).table, first.table);
    PropertyNode* node = vars(root)->getOwn("s");
    EXPECT_EQ(node->wrapperCache.asObject(), first.table);
    EXPECT_EQ(node->value.bindingPath().view(), "_level0/:s");
    // A store clears the cache.
    vars(root)->setProperty("s", str("again"));
    EXPECT_NE(walkPath(scope(), root, "s", false).table, first.table);
}

TEST_F(TargetPaths, VariablePathsInEitherSyntaxReachTheSameVariable) {
    vars(b)->setProperty("v", num(7));
    struct Case {
        DisplayObject* from;
        const char* text;
    } cases[] = {
        {root, "/a/b:v"}, {root, "_root.a.b.v"}, {root, "a.b.v"}, {a, "b.v"},    {b, "v"},
        {b, "../b:v"},    {x, "_level0/a/b:v"},  {b, ":v"},       {c, "/a/b:v"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(get(k.from, k.text).asNumber(), 7) << k.text;
    EXPECT_TRUE(get(root, "/a/b:w").isNullOrUndefined());
    EXPECT_TRUE(get(root, "nowhere:v").isNullOrUndefined());

    // A slash path alone names the clip.
    ScriptValue out, foundIn;
    ASSERT_TRUE(getVariable(scope(), root, "/a/b", out, foundIn));
    EXPECT_EQ(out.kind(), ScriptValue::MovieClip);
    EXPECT_EQ(out.text(), "_level0.a.b");
    EXPECT_EQ(foundIn.kind(), ScriptValue::Undefined);
}

// A function context from clip a: a with-scope, locals, a's table and the globals, each with one name
// more than the one before.
class ScopeChains : public TargetPaths {
  protected:
    ScopeChains() {
        withObject = engine.newObject();
        locals = engine.newObject();
        context = engine.pushContext(ExecutionContext::FunctionCall);
        context->locals = obj(locals);
        context->with[0].object = obj(withObject);
        context->withDepth = 1;
        withObject->setProperty("p", num(1));
        for (const char* name : {"p", "q"})
            locals->setProperty(name, num(2));
        for (const char* name : {"p", "q", "r"})
            vars(a)->setProperty(name, num(3));
        for (const char* name : {"p", "q", "r", "s"})
            engine.globals->setProperty(name, num(4));
    }
    ~ScopeChains() override { engine.popContext(); }

    ScriptObject* withObject = nullptr;
    ScriptObject* locals = nullptr;
    ExecutionContext* context = nullptr;
};

TEST_F(ScopeChains, LookupsSearchWithLocalsClipAndGlobals) {
    struct Case {
        const char* name;
        double value;
    } cases[] = {{"p", 1}, {"q", 2}, {"r", 3}, {"s", 4}};
    for (const Case& k : cases)
        EXPECT_EQ(get(a, k.name).asNumber(), k.value) << k.name;
    ScriptValue out, foundIn;
    ASSERT_TRUE(getVariable(scope(), a, "r", out, foundIn));
    EXPECT_EQ(foundIn.text(), "_level0.a");
    ASSERT_TRUE(getVariable(scope(), a, "q", out, foundIn));
    EXPECT_EQ(foundIn.asObject(), locals);

    engine.compatMode = true;
    EXPECT_EQ(get(a, "p").asNumber(), 3);
    EXPECT_TRUE(get(a, "s").isNullOrUndefined());
}

TEST_F(ScopeChains, StoresUpdateInPlaceOrGoToTheTargetClip) {
    ASSERT_TRUE(setVariable(scope(), a, "p", num(10), true));
    ASSERT_TRUE(setVariable(scope(), a, "q", num(20), true));
    ASSERT_TRUE(setVariable(scope(), a, "s", num(40), true));
    ASSERT_TRUE(setVariable(scope(), a, "fresh", num(50), true));
    EXPECT_EQ(withObject->getOwn("p")->value.asNumber(), 10);
    EXPECT_EQ(locals->getOwn("q")->value.asNumber(), 20);
    // Neither an existing global nor a new name is stored into the globals or the locals.
    EXPECT_EQ(engine.globals->getOwn("s")->value.asNumber(), 4);
    EXPECT_EQ(vars(a)->getOwn("s")->value.asNumber(), 40);
    EXPECT_EQ(locals->getOwn("fresh"), nullptr);
    PropertyNode* fresh = vars(a)->getOwn("fresh");
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->flags & PropertyNode::kScriptStored);

    // A target part stores in the clip it names.
    ASSERT_TRUE(setVariable(scope(), a, "_root.c.v", num(1), false));
    EXPECT_NE(vars(c)->getOwn("v"), nullptr);
    EXPECT_FALSE(setVariable(scope(), a, "nowhere.v", num(1), false));
}

// Lookups repeat their last outcome only while the scopes before the holder still lack the name.
TEST_F(ScopeChains, RepeatedLookupsSeeEveryChangeOfTheScopes) {
    withObject->deleteProperty("p");
    locals->deleteProperty("p");
    locals->deleteProperty("q");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(get(a, "r").asNumber(), 3);
        EXPECT_EQ(get(a, "s").asNumber(), 4);
    }
    // A nearer scope gains the name, loses it again, or is replaced by another object.
    locals->setProperty("r", num(2));
    EXPECT_EQ(get(a, "r").asNumber(), 2);
    locals->deleteProperty("r");
    EXPECT_EQ(get(a, "r").asNumber(), 3);
    withObject->setProperty("s", num(1));
    EXPECT_EQ(get(a, "s").asNumber(), 1);
    ScriptValue kept = obj(withObject);
    ScriptValue other = obj(engine.newObject());
    other.asObject()->setProperty("s", num(5));
    context->with[0].object = other;
    EXPECT_EQ(get(a, "s").asNumber(), 5);
    // A scope with a prototype may find the name there.
    ScriptValue proto = obj(engine.newObject());
    proto.asObject()->setProperty("r", num(6));
    context->with[0].object = obj(withObject);
    EXPECT_EQ(get(a, "r").asNumber(), 3);
    withObject->setProperty("__proto__", proto);
    EXPECT_EQ(get(a, "r").asNumber(), 6);
    proto.asObject()->setProperty("r", num(7));
    EXPECT_EQ(get(a, "r").asNumber(), 7);
    // Stores go where the lookup finds the name, and to the clip when a nearer scope has it no more.
    withObject->deleteProperty("__proto__");
    ASSERT_TRUE(setVariable(scope(), a, "s", num(8), true));
    EXPECT_EQ(withObject->getOwn("s")->value.asNumber(), 8);
    withObject->deleteProperty("s");
    ASSERT_TRUE(setVariable(scope(), a, "s", num(9), true));
    EXPECT_EQ(vars(a)->getOwn("s")->value.asNumber(), 9);
    EXPECT_EQ(engine.globals->getOwn("s")->value.asNumber(), 4);
    // The case mode takes part: "R" is "r" unless strict mode is on.
    EXPECT_EQ(get(a, "R").asNumber(), 3);
    engine.strictMode = true;
    EXPECT_TRUE(get(a, "R").isNullOrUndefined());
    engine.strictMode = false;
    EXPECT_EQ(get(a, "R").asNumber(), 3);
}

// Without clip tables the globals are the whole chain, and take every store, repeated or not.
TEST_F(TargetPaths, WithoutClipTablesTheGlobalsTakeTheStores) {
    PathScope bare{scene.player, &engine, nullptr};
    engine.globals->setProperty("g", num(1));
    ScriptValue out, foundIn;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(getVariable(bare, a, "g", out, foundIn));
        EXPECT_EQ(out.asNumber(), 1);
    }
    ASSERT_TRUE(setVariable(bare, a, "g", num(2), true));
    ASSERT_TRUE(setVariable(bare, a, "h", num(3), true));
    EXPECT_EQ(engine.globals->getOwn("g")->value.asNumber(), 2);
    EXPECT_EQ(engine.globals->getOwn("h")->value.asNumber(), 3);
}

TEST_F(TargetPaths, StoresOfPropertyNamesSetTheClipOutsideCompatMode) {
    ASSERT_TRUE(setVariable(scope(), root, "a._x", str("12.5"), true));
    EXPECT_EQ(a->matrix.tx, 250);
    EXPECT_EQ(vars(a)->getOwn("_x"), nullptr);
    engine.compatMode = true;
    ASSERT_TRUE(setVariable(scope(), root, "/c:_x", num(5), true));
    EXPECT_EQ(c->matrix.tx, 0);
    EXPECT_EQ(vars(c)->getOwn("_x")->value.asNumber(), 5);
}

TEST_F(TargetPaths, FrameTextsNameClipsAndFrames) {
    struct Case {
        DisplayObject* from;
        const char* text;
        DisplayObject* clip;
        int frame;
    } cases[] = {
        {a, "3", a, 2},
        {a, "two", a, 1},
        {a, "TWO", a, 1},
        {a, "5", a, 4},
        {a, " +2x", a, 1},
        {root, "a:two", a, 1},
        {root, "/a:3", a, 2},
        {root, "_root.a.two", a, 1},
        {a, "0", nullptr, -1},
        {a, "-1", nullptr, -1},
        {a, "missing", nullptr, -1},
        {root, "nothing:1", nullptr, -1},
    };
    for (const Case& k : cases) {
        FrameTarget target = resolveFrame(scope(), k.from, k.text);
        EXPECT_EQ(target.clip, k.clip) << k.text;
        EXPECT_EQ(target.frame, k.frame) << k.text;
    }
}

TEST_F(TargetPaths, VariableKeysBindToSlashPaths) {
    struct Case {
        DisplayObject* from;
        const char* text;
        const char* key;
    } cases[] = {
        {root, "score", "_level0/:score"},
        {b, "score", "_level0/a/b:score"},
        {root, "a/b:score", "_level0/a/b:score"},
        {root, "a.b.score", "_level0/a/b:score"},
        {level1Root, "score", "_level1:score"},
        {x, "score", "_level1/x:score"},
        {root, "/a:v", "_level0/a:v"},
        {root, "_level1.x.v", "_level1/x:v"},
        // Targets that name nothing are read from the text, from level 0.
        {root, "q/r:v", "_level0/q/r:v"},
        {b, "zz.yy.v", "_level0/zz/yy:v"},
        {root, "_level3/q:v", "_level3/q:v"},
        {root, "_level5:v", "_level5:v"},
        {root, "q/../r:v", "_level0/r:v"},
        {root, "q/_root/r:v", "_level0/r:v"},
        {root, "/zz:v", "_level0/zz:v"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(variableKey(scope(), k.from, k.text), k.key) << k.text;
}

TEST_F(TargetPaths, ClipTablesAnswerForParentRootLevelsAndChildren) {
    struct Case {
        DisplayObject* clip;
        const char* name;
        bool found;
        const char* path;  // of the clip reference; nullptr for undefined
    } cases[] = {
        {a, "_parent", true, "_level0"}, {root, "_parent", true, nullptr},  {b, "_root", true, "_level0"},
        {b, "_level1", true, "_level1"}, {b, "_level9", false, nullptr},    {a, "B", true, "_level0.a.b"},
        {root, "s", false, nullptr},     {root, "nothing", false, nullptr},
    };
    for (const Case& k : cases) {
        ScriptValue out;
        EXPECT_EQ(clipMember(scope(), k.clip, k.name, out), k.found) << k.name;
        if (k.path) {
            EXPECT_EQ(out.text(), k.path) << k.name;
        } else {
            EXPECT_TRUE(out.isNullOrUndefined()) << k.name;
        }
    }
    ScriptValue out;
    ASSERT_TRUE(clipMember(scope(), a, "_name", out));
    EXPECT_EQ(out.text(), "a");
}

}  // namespace
}  // namespace brainmark
