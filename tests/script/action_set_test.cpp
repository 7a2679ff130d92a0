#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/script/action_fixture.h"

namespace brainmark {
namespace {

// A program, the movie version it runs in, and the lines it traces joined by "|".
struct Program {
    const char* what;
    Actions actions;
    int version;
    const char* expected;
};

class ActionSet : public ActionTest {
  protected:
    void expectAll(const std::vector<Program>& programs) {
        for (const Program& program : programs) {
            engine.strictMode = false;
            EXPECT_EQ(run(program.actions, program.version), program.expected) << program.what;
            engine.stack.clear();
        }
    }
};

TEST_F(ActionSet, ArithmeticInBothVersions) {
    expectAll({
        {"add", Actions().push(1).push(2).add().trace(), 5, "3"},
        {"operands convert", Actions().push("3").push("4").multiply().trace(), 5, "12"},
        {"a is below b", Actions().push(10).push(4).subtract().trace(), 5, "6"},
        {"divide by zero", Actions().push(1).push(0).divide().trace(), 5, "Infinity"},
        {"divide by zero, version 4", Actions().push(1).push(0).divide().trace(), 4, "#ERROR#"},
        {"negative by zero", Actions().push(-5).push(0).divide().trace(), 5, "-Infinity"},
        {"zero by zero", Actions().push(0).push(0).divide().trace(), 5, "NaN"},
        {"five by NaN", Actions().push(5).push("x").divide().trace(), 5, "Infinity"},
        {"modulo keeps the sign of a", Actions().push(-7).push(3).modulo().trace(), 5, "-1"},
        {"modulo by zero", Actions().push(5).push(0).modulo().trace(), 5, "NaN"},
        {"lenient text", Actions().push("12abc").push(1).add().trace(), 4, "13"},
        {"strict text", Actions().push("12abc").push(1).add().trace(), 5, "NaN"},
        {"undefined is 0", Actions().pushUndefined().push(1).add().trace(), 5, "1"},
        {"undefined in strict mode", Actions().strictMode(true).pushUndefined().push(1).add().trace(), 5,
         "NaN"},
        {"strict mode has no effect in version 4", Actions().pushUndefined().push(1).add().trace(), 4, "1"},
        {"to integer of NaN", Actions().push("x").toInteger().trace(), 5, "0"},
        {"to integer truncates", Actions().push(-2.7).toInteger().trace(), 5, "-2"},
        {"to integer wraps", Actions().push(3.0 * (1 << 30)).toInteger().trace(), 5, "-1073741824"},
        {"unsigned shift", Actions().push(-1).push(0).unsignedShiftRight().trace(), 5, "4294967295"},
        {"shift counts are taken mod 32", Actions().push(1).push(33).shiftLeft().trace(), 5, "2"},
        {"shift right fills the sign", Actions().push(-8).push(1).shiftRight().trace(), 5, "-4"},
        {"bitwise",
         Actions()
             .push(6)
             .push(3)
             .bitAnd()
             .trace()
             .push(6)
             .push(3)
             .bitOr()
             .trace()
             .push(6)
             .push(3)
             .bitXor()
             .trace(),
         5, "2|7|5"},
        {"bitwise wrap", Actions().push(4294967301.0).push(-1).bitAnd().trace(), 5, "5"},
        {"increment, decrement", Actions().push(1).increment().trace().push(1).decrement().trace(), 5, "2|0"},
        {"random below 1", Actions().push(1).random().trace().push(0).random().trace(), 5, "0|0"},
        {"get time", Actions().getTime().trace(), 5, "1234"},
        {"to number", Actions().push("0x10").toNumber().trace(), 5, "NaN"},
        {"to number in version 4", Actions().push("0x10").toNumber().trace(), 4, "0"},
    });
    // The generator's draws stay below the maximum.
    engine.strictMode = false;
    for (int i = 0; i < 20; ++i) {
        run(Actions().push(7).random().trace());
        ASSERT_EQ(world.traced.size(), 1u);
        double value = std::stod(world.traced[0]);
        EXPECT_TRUE(value >= 0 && value < 7 && value == static_cast<int>(value)) << value;
    }
}

TEST_F(ActionSet, ComparisonsAndLogic) {
    expectAll({
        {"numeric equals", Actions().push(1).push("1").equals().trace(), 5, "true"},
        {"booleans of version 4", Actions().push(1).push(1).equals().trace(), 4, "1"},
        {"NaN is less", Actions().push("x").push(1).less().trace(), 5, "true"},
        {"less", Actions().push(2).push(1).less().trace().push(1).push(2).less().trace(), 5, "false|true"},
        {"typed less of NaN is undefined", Actions().push("x").push(1).typedLess().typeOf().trace(), 5,
         "undefined"},
        {"typed less of texts compares text", Actions().push("10").push("9").typedLess().trace(), 5, "true"},
        {"typed less of text and number", Actions().push("10").push(9).typedLess().trace(), 5, "false"},
        {"typed equals",
         Actions().push("10").push(10).typedEquals().trace().pushNull().push(0).typedEquals().trace(), 5,
         "true|false"},
        {"null equals undefined", Actions().pushNull().pushUndefined().typedEquals().trace(), 5, "true"},
        {"typed add joins text", Actions().push("a").push(1).typedAdd().trace(), 5, "a1"},
        {"typed add of numbers", Actions().push(1).push(true).typedAdd().trace(), 5, "2"},
        {"string equals is exact", Actions().push("a").push("A").stringEquals().trace(), 5, "false"},
        {"string less", Actions().push("abc").push("abd").stringLess().trace(), 5, "true"},
        {"a proper prefix is less", Actions().push("ab").push("abc").stringLess().trace(), 5, "true"},
        {"bytes compare unsigned", Actions().push("\xE9").push("z").stringLess().trace(), 5, "false"},
        {"and, or, not",
         Actions()
             .push(1)
             .push(0)
             .logicalAnd()
             .trace()
             .push(1)
             .push(0)
             .logicalOr()
             .trace()
             .push(0)
             .logicalNot()
             .trace(),
         5, "false|true|true"},
        {"text as a condition", Actions().push("abc").logicalNot().trace(), 5, "true"},
        {"text as a condition in strict mode", Actions().strictMode(true).push("abc").logicalNot().trace(), 5,
         "false"},
    });
}

// The common actions take a shorter way when their operands need no conversion (numbers, strings that
// are interned names); these are the operands at the edge of that way, which must give what the
// general conversions give.
TEST_F(ActionSet, CommonActionsAgreeOnEveryOperand) {
    Actions nanCondition;
    nanCondition.push(0).push(0).divide().ifTrue("skip").push("fell through").trace().label("skip");
    Actions emptyCondition;
    emptyCondition.ifTrue("skip").push("fell through").trace().label("skip");
    expectAll({
        {"NaN is false as a condition", nanCondition, 5, "fell through"},
        {"an empty stack is false as a condition", emptyCondition, 5, "fell through"},
        {"not of NaN", Actions().push(0).push(0).divide().logicalNot().trace(), 5, "true"},
        {"not of a number", Actions().push(2).logicalNot().trace().push(0).logicalNot().trace(), 5,
         "false|true"},
        {"not of a boolean", Actions().push(true).logicalNot().trace(), 5, "false"},
        {"arithmetic on an empty stack", Actions().add().trace().increment().trace(), 5, "0|1"},
        {"less of NaN", Actions().push(0).push(0).divide().push(1).less().trace(), 5, "true"},
        {"equals of NaN", Actions().push(0).push(0).divide().push(0).push(0).divide().equals().trace(), 5,
         "false"},
        {"a variable's value adds as a number",
         Actions().push("x").push(5).setVariable().push("x").getVariable().increment().trace(), 5, "6"},
        {"names made by a script",
         Actions()
             .push("a")
             .push("b")
             .concatenate()
             .push(7)
             .setVariable()
             .push("ab")
             .getVariable()
             .trace()
             .push("a")
             .push("b")
             .concatenate()
             .getVariable()
             .trace(),
         5, "7|7"},
        {"a number as a variable name",
         Actions().push(3).push("three").setVariable().push("3").getVariable().trace(), 5, "three"},
        {"member names from numbers",
         Actions()
             .push("o")
             .push(0)
             .initObject()
             .setVariable()
             .push("o")
             .getVariable()
             .push(-0.0)
             .push("zero")
             .setMember()
             .push("o")
             .getVariable()
             .push(1.5)
             .push("half")
             .setMember()
             .push("o")
             .getVariable()
             .push(-3)
             .push("minus")
             .setMember()
             .push("o")
             .getVariable()
             .push("0")
             .getMember()
             .trace()
             .push("o")
             .getVariable()
             .push("1.5")
             .getMember()
             .trace()
             .push("o")
             .getVariable()
             .push("-3")
             .getMember()
             .trace()
             .push("o")
             .getVariable()
             .push(-3.0)
             .getMember()
             .trace(),
         5, "zero|half|minus|minus"},
        {"members of a clip reference",
         Actions().push("a").getVariable().push("q").push(4).setMember().push("a:q").getVariable().trace(), 5,
         "4"},
        {"a literal pushed twice in one record",
         Actions().push({PushItem::string("x"), PushItem::string("x")}).stringEquals().trace(), 5, "true"},
    });
}

TEST_F(ActionSet, Strings) {
    expectAll({
        {"length", Actions().push("hello").stringLength().trace(), 5, "5"},
        {"substring", Actions().push("hello").push(2).push(3).substring().trace(), 5, "ell"},
        {"index 0 is the first", Actions().push("hello").push(0).push(2).substring().trace(), 5, "he"},
        {"count beyond the rest", Actions().push("hello").push(4).push(99).substring().trace(), 5, "lo"},
        {"negative count", Actions().push("hello").push(2).push(-1).substring().trace(), 5, "ello"},
        {"start beyond the end", Actions().push("hello").push(9).push(2).substring().typeOf().trace(), 5,
         "string"},
        {"concatenate", Actions().push("ab").push("cd").concatenate().trace(), 5, "abcd"},
        {"byte code", Actions().push("A").byteCode().trace().push("").byteCode().trace(), 5, "65|0"},
        {"byte character",
         Actions().push(0x142).byteCharacter().trace().push(0).byteCharacter().stringLength().trace(), 5,
         "B|0"},
        {"to string", Actions().push(1.5).toString().trace().push(true).toString().trace(), 5, "1.5|true"},
        {"to string in version 4", Actions().push(true).toString().trace(), 4, "1"},
        {"undefined is empty text",
         Actions().pushUndefined().trace().strictMode(true).pushUndefined().trace(), 5, "|undefined"},
    });
}

TEST_F(ActionSet, DoubleByteCharacters) {
    const char* const kana = "\x82\xA0x";  // a two-byte character, then "x"
    engine.codePage = CodePage::Japanese;
    expectAll({
        {"bytes", Actions().push(kana).stringLength().trace(), 5, "3"},
        {"characters", Actions().push(kana).characterLength().trace(), 5, "2"},
        {"character code", Actions().push(kana).characterCode().trace(), 5, "33440"},
        {"code character", Actions().push(33440).codeCharacter().stringLength().trace(), 5, "2"},
        {"code character round trip", Actions().push(33440).codeCharacter().characterCode().trace(), 5,
         "33440"},
        {"character substring", Actions().push(kana).push(2).push(1).characterSubstring().trace(), 5, "x"},
        {"first character", Actions().push(kana).push(1).push(1).characterSubstring().stringLength().trace(),
         5, "2"},
        {"byte substring splits it", Actions().push(kana).push(2).push(1).substring().byteCode().trace(), 5,
         "160"},
        {"a lead byte at the end", Actions().push("x\x82").characterLength().trace(), 5, "2"},
    });
    engine.codePage = CodePage::Western;
    expectAll({
        {"no lead bytes in 1252", Actions().push(kana).characterLength().trace(), 5, "3"},
        {"one-byte code", Actions().push(kana).characterCode().trace(), 5, "130"},
    });
}

TEST_F(ActionSet, StackRegistersAndConstantPools) {
    expectAll({
        {"duplicate and swap",
         Actions().push("a").push("b").swap().trace().trace().push("c").duplicate().concatenate().trace(), 5,
         "a|b|cc"},
        {"pop", Actions().push("kept").push("dropped").pop().trace(), 5, "kept"},
        {"registers", Actions().push(5).storeRegister(1).pop().pushRegister(1).trace(), 5, "5"},
        {"registers start undefined", Actions().pushRegister(2).typeOf().trace(), 5, "undefined"},
        {"a register beyond 3 pushes the previous item",
         Actions()
             .push(5)
             .storeRegister(3)
             .push({PushItem::string("p"), PushItem::registerValue(4)})
             .trace()
             .trace(),
         5, "p|p"},
        {"several items",
         Actions()
             .push({PushItem::integer(1), PushItem::float32(2.5f), PushItem::boolean(true), PushItem::null()})
             .typeOf()
             .trace()
             .trace()
             .trace()
             .trace(),
         5, "null|true|2.5|1"},
        {"constant pool",
         Actions()
             .constantPool({"hello", "world"})
             .pushConstant(1)
             .trace()
             .push({PushItem::constant(0, true)})
             .trace(),
         5, "world|hello"},
        {"no pool pushes the previous item",
         Actions().push({PushItem::string("x"), PushItem::constant(0)}).trace().trace(), 5, "x|x"},
        {"index beyond the pool",
         Actions().constantPool({"a"}).push({PushItem::constant(5)}).typeOf().trace(), 5, "undefined"},
        {"an unknown type pushes the previous item",
         Actions().push({PushItem::integer(4), PushItem::raw(12)}).add().trace(), 5, "8"},
    });
    // The registers belong to the run: the next run starts without them.
    run(Actions().push(9).storeRegister(0));
    EXPECT_EQ(run(Actions().pushRegister(0).typeOf().trace()), "undefined");
}

TEST_F(ActionSet, Branches) {
    // i = 0; while (i < 3) { trace(i); i++ }
    Actions loop;
    loop.push("i").push(0).setVariable();
    loop.label("top").push("i").getVariable().push(3).less().logicalNot().ifTrue("done");
    loop.push("i").getVariable().trace().push("i").push("i").getVariable().increment().setVariable().jump(
        "top");
    loop.label("done");
    expectAll({
        {"loop", loop, 5, "0|1|2"},
        {"a false if goes on", Actions().push(false).ifTrueBy(100).push("on").trace(), 5, "on"},
        {"a branch to the end ends the list", Actions().push("a").trace().jumpBy(8).push("b").trace(), 5,
         "a"},
        {"a branch past the end ends the list", Actions().push("a").trace().jumpBy(1000).push("b").trace(), 5,
         "a"},
        {"a branch before the start ends the list",
         Actions().push("a").trace().jumpBy(-1000).push("b").trace(), 5, "a"},
    });
}

// Malformed lists end where their damage starts; what came before has run.
TEST_F(ActionSet, DamagedListsEndQuietly) {
    const auto after = [](std::vector<uint8_t> damage) {
        return Actions().push("before").trace().raw(std::move(damage)).push("after").trace();
    };
    expectAll({
        {"unknown codes are skipped", after({0x02, 0xC0, 0x01, 0x00, 'z'}), 5, "before|after"},
        {"a length past the end", after({0x96, 0xFF, 0x7F, 0x00}), 5, "before"},
        {"a code without its length", Actions().push("before").trace().raw({0x96, 0x01}), 5, "before"},
        {"a push string without its end", after({0x96, 0x03, 0x00, 0x00, 'a', 'b'}), 5, "before"},
        {"a push number cut short", after({0x96, 0x03, 0x00, 0x06, 0x01, 0x02}), 5, "before"},
        {"a constant pool cut short", after({0x88, 0x04, 0x00, 0x02, 0x00, 'a', 0x00}), 5, "before"},
        {"a go to frame cut short", after({0x81, 0x01, 0x00, 0x05}), 5, "before"},
        {"a get URL without its target", after({0x83, 0x02, 0x00, 'u', 0x00}), 5, "before"},
        {"a branch cut short", after({0x99, 0x01, 0x00, 0x00}), 5, "before"},
        {"a with-block past the end", after({0x96, 0x01, 0x00, 0x02, 0x94, 0x02, 0x00, 0xFF, 0x00}), 5,
         "before"},
        {"a function body past the end", after({0x9B, 0x05, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00}), 5,
         "before"},
        {"a parameter without its end", after({0x9B, 0x05, 0x00, 'f', 0x00, 0x01, 0x00, 'p'}), 5, "before"},
        {"a go to frame bias cut short", after({0x96, 0x02, 0x00, 0x00, 0x00, 0x9F, 0x01, 0x00, 0x02}), 5,
         "before"},
    });
    // Counts beyond what the stack holds take what is there.
    EXPECT_EQ(run(Actions().push(1).push(1000000).initArray().push("length").getMember().trace()), "1");
    engine.stack.clear();
    EXPECT_EQ(run(Actions().push("k").push(2).push(1000000).initObject().push("k").getMember().trace()), "2");
    engine.stack.clear();
    EXPECT_EQ(run(Actions().push(1000000).push("missing").callFunction().typeOf().trace()), "undefined");
    EXPECT_EQ(engine.stack.size(), 0u);
}

TEST(ActionTable, RecordFormsMatchTheCodes) {
    for (int code = 1; code < 256; ++code) {
        const ActionInfo& info = actionInfo(static_cast<uint8_t>(code));
        if (info.mnemonic.empty()) continue;
        EXPECT_EQ(info.form == ActionForm::None, code < 0x80) << info.mnemonic;
        EXPECT_EQ(Actions().record(static_cast<uint8_t>(code), {}).code().size(), code < 0x80 ? 1u : 3u);
    }
    EXPECT_EQ(descriptorOperand(actionInfo(0x23).descriptor, 2), OperandKind::String);
    EXPECT_EQ(descriptorResult(actionInfo(0x48).descriptor), ResultKind::Built);
    EXPECT_TRUE(actionInfo(0x16).mnemonic.empty());
}

}  // namespace
}  // namespace brainmark
