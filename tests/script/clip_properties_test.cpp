#include "script/clip_properties.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/execution_context.h"
#include "script/target_path.h"
#include "tests/core/player_fixture.h"
#include "tests/script/script_fixture.h"
#include "tests/script/stage_clips.h"

namespace brainmark {
namespace {

// Clip a (a 10-pixel square and an empty clip b, two frames) at (20, 30) pixels; an empty clip c.
class ClipProperties : public ScriptFixture {
  protected:
    ClipProperties() {
        MovieBuilder m = movie100();
        defineShape(m, 1, square(200, packRGBA(255, 0, 0, 255)));
        defineEmptyClip(m, 11);
        TagList body;
        body.placeObject(1, 1, translate(0, 0)).place(named(11, 2, "b")).showFrame().showFrame();
        m.defineSprite(10, body);
        Place placedA = named(10, 1, "a");
        placedA.matrix = translate(400, 600);
        m.place(placedA).place(named(11, 2, "c")).showFrame();
        scene.player.url = "http://example.org/m.qzv";
        scene.load(m);
        root = scene.player.timeline.rootObject;
        a = DisplayList::findByName(root, "a");
        b = DisplayList::findByName(a, "b");
        c = DisplayList::findByName(root, "c");
    }

    PathScope scope() { return PathScope{scene.player, &engine, &clips}; }
    // The value as "type:text", so that numbers, strings and undefined read apart.
    std::string read(DisplayObject* clip, int index) {
        ScriptValue out;
        if (!getClipProperty(scope(), clip, index, out)) return "none";
        return std::string(typeofName(out)) + ":" + text(out);
    }
    double number(DisplayObject* clip, int index) {
        ScriptValue out;
        getClipProperty(scope(), clip, index, out);
        return out.asNumber();
    }
    void set(DisplayObject* clip, int index, const ScriptValue& value) {
        setClipProperty(scope(), clip, index, value);
    }
    static void expectMatrix(const Matrix& m, Fixed a, Fixed b, Fixed c, Fixed d) {
        EXPECT_NEAR(m.a, a, 2);
        EXPECT_NEAR(m.b, b, 2);
        EXPECT_NEAR(m.c, c, 2);
        EXPECT_NEAR(m.d, d, 2);
    }

    PlayerScene scene;
    StageClips clips{engine};
    DisplayObject* root = nullptr;
    DisplayObject* a = nullptr;
    DisplayObject* b = nullptr;
    DisplayObject* c = nullptr;
};

TEST(ClipPropertyNames, MatchAfterTheUnderscoreWithoutCase) {
    struct Case {
        const char* name;
        int index;
    } cases[] = {{"_x", 0},       {"_X", 0}, {"_XScale", 2}, {"_currentframe", 4}, {"_droptarget", 14},
                 {"_ymouse", 21}, {"x", -1}, {"_", -1},      {"_foo", -1},         {"_xx", -1}};
    for (const Case& k : cases)
        EXPECT_EQ(propertyIndex(k.name), k.index) << k.name;
}

TEST_F(ClipProperties, ReadTheClipAndThePlayer) {
    ASSERT_NE(b, nullptr);
    struct Case {
        int index;
        const char* value;
    } cases[] = {
        {ClipProperty::kX, "number:20"},
        {ClipProperty::kY, "number:30"},
        {ClipProperty::kXScale, "number:100"},
        {ClipProperty::kYScale, "number:100"},
        {ClipProperty::kCurrentFrame, "number:1"},
        {ClipProperty::kTotalFrames, "number:2"},
        {ClipProperty::kAlpha, "number:100"},
        {ClipProperty::kVisible, "boolean:true"},
        {ClipProperty::kWidth, "number:10"},
        {ClipProperty::kHeight, "number:10"},
        {ClipProperty::kRotation, "number:0"},
        {ClipProperty::kTarget, "string:/a"},
        {ClipProperty::kFramesLoaded, "number:2"},
        {ClipProperty::kName, "string:a"},
        {ClipProperty::kDropTarget, "undefined:"},
        {ClipProperty::kUrl, "string:http://example.org/m.qzv"},
        {ClipProperty::kHighQuality, "number:1"},
        {ClipProperty::kFocusRect, "number:1"},
        {ClipProperty::kSoundBufTime, "number:5"},
        {ClipProperty::kQuality, "string:HIGH"},
        {ClipProperty::kCount, "none"},
        {-1, "none"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(read(a, k.index), k.value) << k.index;
    EXPECT_EQ(read(root, ClipProperty::kFramesLoaded), "number:1");
    EXPECT_EQ(read(root, ClipProperty::kName), "undefined:");
    EXPECT_EQ(read(b, ClipProperty::kTarget), "string:/a/b");
    EXPECT_EQ(read(b, ClipProperty::kWidth), "number:0");
    clips.drop = "/c";
    EXPECT_EQ(read(a, ClipProperty::kDropTarget), "string:/c");
    // The Player-wide ones need no clip.
    EXPECT_EQ(read(nullptr, ClipProperty::kSoundBufTime), "number:5");
    EXPECT_EQ(read(nullptr, ClipProperty::kX), "undefined:");
}

TEST_F(ClipProperties, PositionsTakeUsableNumbersOnly) {
    struct Case {
        ScriptValue value;
        int32_t tx;
        bool scriptControlled;
    } cases[] = {
        {str("12.5"), 250, true},
        {num(-3.99), -79, true},
        {ScriptValue::boolean(true), 20, true},
        {num(20), 400, true},
        {str("abc"), 400, false},
        {str("12 "), 400, false},
        {ScriptValue(), 400, false},
        {ScriptValue::null(), 400, false},
        {num(1e300), INT32_MAX, true},
    };
    for (const Case& k : cases) {
        a->matrix.tx = 400;
        a->scriptControlled = false;
        scene.player.render();
        set(a, ClipProperty::kX, k.value);
        EXPECT_EQ(a->matrix.tx, k.tx) << text(k.value);
        EXPECT_EQ(a->scriptControlled, k.scriptControlled) << text(k.value);
        EXPECT_EQ(a->changed, k.tx != 400) << text(k.value);
    }
}

TEST_F(ClipProperties, AlphaIsAPercentageOfTheMultiplier) {
    set(a, ClipProperty::kAlpha, num(50));
    EXPECT_EQ(a->colorTransform.alphaMul, 128);
    EXPECT_TRUE(a->colorTransform.flags & ColorTransform::kHasMultiply);
    EXPECT_EQ(number(a, ClipProperty::kAlpha), 50);
    set(a, ClipProperty::kAlpha, num(1e9));
    EXPECT_EQ(a->colorTransform.alphaMul, INT16_MAX);
}

TEST_F(ClipProperties, ScalesAndRotationKeepTheirScriptValues) {
    set(a, ClipProperty::kRotation, num(270));
    EXPECT_EQ(number(a, ClipProperty::kRotation), -90);
    expectMatrix(a->matrix, 0, -65536, 65536, 0);
    EXPECT_EQ(a->matrix.tx, 400);

    set(a, ClipProperty::kRotation, num(0));
    set(a, ClipProperty::kXScale, num(-100));
    EXPECT_EQ(number(a, ClipProperty::kXScale), -100);
    expectMatrix(a->matrix, -65536, 0, 0, 65536);
    // Turning a mirrored clip keeps it mirrored.
    set(a, ClipProperty::kRotation, num(90));
    expectMatrix(a->matrix, 0, -65536, -65536, 0);

    set(a, ClipProperty::kXScale, num(100));
    set(a, ClipProperty::kYScale, num(250));
    set(a, ClipProperty::kRotation, num(-450));
    EXPECT_EQ(number(a, ClipProperty::kYScale), 250);
    EXPECT_EQ(number(a, ClipProperty::kRotation), -90);
    expectMatrix(a->matrix, 0, -65536, 163840, 0);
    EXPECT_TRUE(a->scriptControlled);
}

TEST_F(ClipProperties, WidthAndHeightScaleToTheBoundsInTheParent) {
    set(a, ClipProperty::kWidth, num(20));
    EXPECT_EQ(number(a, ClipProperty::kXScale), 200);
    EXPECT_EQ(number(a, ClipProperty::kYScale), 100);
    EXPECT_EQ(number(a, ClipProperty::kWidth), 20);
    EXPECT_EQ(number(a, ClipProperty::kHeight), 10);
    set(a, ClipProperty::kHeight, num(5));
    EXPECT_EQ(number(a, ClipProperty::kXScale), 200);
    EXPECT_EQ(number(a, ClipProperty::kYScale), 50);
    EXPECT_EQ(number(a, ClipProperty::kHeight), 5);
    Matrix before = a->matrix;
    set(a, ClipProperty::kWidth, num(-4));
    EXPECT_EQ(a->matrix, before);
    // An empty clip has no extent to scale.
    set(c, ClipProperty::kWidth, num(50));
    EXPECT_EQ(c->matrix, Matrix::identity());
}

TEST_F(ClipProperties, Version4MoviesWorkOnTheMatrix) {
    engine.compatMode = true;
    a->timeline->xScale = 50;
    EXPECT_EQ(number(a, ClipProperty::kXScale), 100);
    set(a, ClipProperty::kXScale, num(100.02));  // 13/65536 off the current length
    EXPECT_EQ(a->matrix.a, 65536);
    EXPECT_TRUE(a->scriptControlled);
    set(a, ClipProperty::kXScale, num(100.05));
    EXPECT_NEAR(a->matrix.a, 65568, 1);
    set(a, ClipProperty::kYScale, num(200));
    EXPECT_NEAR(a->matrix.d, 131072, 1);
    EXPECT_NEAR(number(a, ClipProperty::kYScale), 200, 0.01);
    set(a, ClipProperty::kRotation, num(270));
    EXPECT_NEAR(number(a, ClipProperty::kRotation), -90, 0.01);
    expectMatrix(a->matrix, 0, -65568, 131072, 0);
}

TEST_F(ClipProperties, HidingReleasesFocusAndTrackingInside) {
    DisplayList& list = scene.player.displayList;
    list.focusObject = b;
    list.trackedButton = b;
    set(c, ClipProperty::kVisible, num(0));
    EXPECT_EQ(list.focusObject, b);
    set(a, ClipProperty::kVisible, str("0"));
    EXPECT_FALSE(a->visible);
    EXPECT_FALSE(a->scriptControlled);
    EXPECT_EQ(list.focusObject, nullptr);
    EXPECT_EQ(list.trackedButton, nullptr);
    set(a, ClipProperty::kVisible, num(0.5));
    EXPECT_TRUE(a->visible);
}

TEST_F(ClipProperties, QualityByNameAndByNumber) {
    Player& p = scene.player;
    struct Step {
        int index;
        ScriptValue value;
        int quality;
        bool automatic;
        bool best;
        const char* name;
        int high;
    } steps[] = {
        {ClipProperty::kQuality, str("autohigh"), 2, true, false, "HIGH", 1},
        {ClipProperty::kQuality, str("Medium"), 1, false, false, "MEDIUM", 0},
        {ClipProperty::kQuality, str("bogus"), 1, false, false, "MEDIUM", 0},
        {ClipProperty::kQuality, str("BEST"), 2, false, true, "BEST", 2},
        {ClipProperty::kQuality, str("AUTOLOW"), 0, true, false, "LOW", 0},
        {ClipProperty::kHighQuality, num(1), 2, false, false, "HIGH", 1},
        {ClipProperty::kHighQuality, num(2), 2, false, true, "BEST", 2},
        {ClipProperty::kHighQuality, num(0), 0, false, false, "LOW", 0},
    };
    for (const Step& k : steps) {
        set(a, k.index, k.value);
        EXPECT_EQ(p.view.quality, k.quality) << text(k.value);
        EXPECT_EQ(p.view.autoQuality, k.automatic) << text(k.value);
        EXPECT_EQ(p.view.bestQuality, k.best) << text(k.value);
        EXPECT_EQ(read(c, ClipProperty::kQuality), std::string("string:") + k.name) << text(k.value);
        EXPECT_EQ(number(nullptr, ClipProperty::kHighQuality), k.high) << text(k.value);
    }
}

TEST_F(ClipProperties, FocusRectAndSoundBufferArePlayerWide) {
    set(a, ClipProperty::kFocusRect, num(0));
    set(c, ClipProperty::kFocusRect, ScriptValue::boolean(false));
    EXPECT_FALSE(clips.focusRect);
    EXPECT_EQ(clips.focusRedraws, 1);
    EXPECT_EQ(number(b, ClipProperty::kFocusRect), 0);
    set(nullptr, ClipProperty::kSoundBufTime, num(2.9));
    EXPECT_EQ(scene.player.soundBufferSeconds, 2);
}

TEST_F(ClipProperties, RenamingMovesPathsAndDropsBindings) {
    ScriptObject* inner = clips.variables(b);
    inner->setProperty("v", num(1));
    inner->getOwn("v")->value.setBindingPath(StringRef::make("_level0/a/b:v"));
    ExecutionContext* context = engine.pushContext(ExecutionContext::Frame);
    ASSERT_NE(context, nullptr);
    context->currentThisTarget = b;
    // The reference texts the engine keeps, and what they resolve to, are built again after it.
    StringRef before = clipReferenceText(&engine, b);
    EXPECT_EQ(before.view(), "_level0.a.b");
    EXPECT_EQ(resolveClipReference(scope(), before.view()), b);

    set(a, ClipProperty::kName, str("hero"));
    EXPECT_EQ(a->name, "hero");
    EXPECT_EQ(clipReferenceText(&engine, b).view(), "_level0.hero.b");
    EXPECT_EQ(resolveClipReference(scope(), before.view()), nullptr);
    EXPECT_EQ(resolveTarget(scope(), root, "hero/b"), b);
    EXPECT_EQ(read(b, ClipProperty::kTarget), "string:/hero/b");
    EXPECT_FALSE(inner->getOwn("v")->value.bindingPath());
    EXPECT_EQ(context->currentThisTarget, nullptr);
    EXPECT_EQ(clips.renamed, std::vector<DisplayObject*>{a});
    engine.popContext();
}

TEST_F(ClipProperties, MouseReadsInClipCoordinates) {
    scene.player.pointer.position = Point{50, 50};
    EXPECT_NEAR(number(a, ClipProperty::kXMouse), 30, 0.1);
    EXPECT_NEAR(number(a, ClipProperty::kYMouse), 20, 0.1);
    set(a, ClipProperty::kXScale, num(200));
    EXPECT_NEAR(number(a, ClipProperty::kXMouse), 15, 0.1);
    EXPECT_NEAR(number(b, ClipProperty::kYMouse), 20, 0.1);
}

TEST_F(ClipProperties, LevelsGetTheirVersion) {
    ScriptObject* table = clips.variables(root);
    ASSERT_TRUE(setVersionVariable(table));
    PropertyNode* node = table->getOwn(kVersionVariable);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value.text(), "WIN 5,0,30,0");
    EXPECT_FALSE(node->flags & PropertyNode::kScriptStored);
}

}  // namespace
}  // namespace brainmark
