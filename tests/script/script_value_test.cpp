#include "script/script_value.h"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/script/script_fixture.h"

namespace brainmark {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

std::string format(double value) {
    NumberText text;
    return std::string(numberToString(value, text));
}

TEST(NumberToString, FormatsAsTheMovieDoes) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {1e15, "1e+15"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {0.0000001, "1e-7"},
        {1.0 / 3, "0.333333333333333"},
        {9007199254740992.0, "9.00719925474099e+15"},
        {0.000123, "0.000123"},
        {3e-6, "3e-6"},
        {1e21, "1e+21"},
        {-2.5, "-2.5"},
        {100, "100"},
        {123.456, "123.456"},
        {1.5e-7, "1.5e-7"},
        {kInf, "Infinity"},
        {-kInf, "-Infinity"},
        {kNaN, "NaN"},
        {-2147483648.0, "-2147483648"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1.23456789012346e+15"},
        {2.0 / 3, "0.666666666666667"},
        {1.7976931348623e308, "1.7976931348623e+308"},
        {5e-324, "4.94065645841247e-324"},
        // Fifteen 9s and a 16th digit of 5 or more carry into the reserved digit and keep the layout.
        {999999999999999.9, "1000000000000000"},
        {9.999999999999996e-7, "10e-7"},
        {9.999999999999996e20, "10e+20"},
        {-9.9999999999999996e-5, "-0.0001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format(c.value), c.text) << c.text;
}

TEST(IntToString, WritesEveryRadixAndTheSmallestInteger) {
    struct Case {
        int32_t value;
        int radix;
        const char* text;
    };
    const Case cases[] = {
        {0, 10, "0"},
        {255, 16, "ff"},
        {-255, 16, "-ff"},
        {35, 36, "z"},
        {5, 2, "101"},
        {INT32_MIN, 10, "-2147483648"},
        {INT32_MAX, 36, "zik0zj"},
        {7, 1, ""},
        {7, 37, ""},
        {INT32_MIN, 2, "-10000000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        NumberText text;
        EXPECT_EQ(intToString(c.value, c.radix, text), c.text) << c.value << " radix " << c.radix;
    }
}

TEST(ParseNumber, ReadsDecimalTextStrictlyOrLeniently) {
    struct Case {
        const char* text;
        bool strict;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"12", true, true, 12},
        {" \t\r\n12", true, true, 12},
        {"12 ", true, false, 0},
        {"12 ", false, true, 12},
        {"12abc", false, true, 12},
        {"-1.5E-2", true, true, -0.015},
        {"+7", true, true, 7},
        {".5", true, true, 0.5},
        {"5.", true, true, 5},
        {"5e", true, true, 5},
        {"5e+", true, true, 5},
        {"1e+21", true, true, 1e21},
        {"1.2.3", false, true, 1.23},
        {"1.2.3", true, false, 0},
        {"0x10", false, true, 0},
        {"0x10", true, false, 0},
        {"", false, false, 0},
        {"-", false, false, 0},
        {".", false, false, 0},
        {"e5", false, false, 0},
        {"Infinity", false, false, 0},
        {"NaN", false, false, 0},
        {"1e400", true, true, kInf},
        {"-1e400", true, true, -kInf},
        {"1e-400", true, true, 0},
        // Exponents far beyond any double neither overflow the reader nor turn zero digits into NaN.
        {"1e99999999999999999999", true, true, kInf},
        {"1e-99999999999999999999", true, true, 0},
        {"0e99999999999", true, true, 0},
        {"00000000000000000000000000000000000000000000000000e999", true, true, 0},
    };
    for (const Case& c : cases) {
        double value = -1;
        EXPECT_EQ(parseNumber(c.text, c.strict, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ParseNumber, RoundTripsFormattedNumbers) {
    const double values[] = {0.1, 1.0 / 3, 123.456, 1e-7, 6.02214076e23, -2.5e-300, 4294967295.0, 1e21};
    for (double value : values) {
        double parsed = 0;
        ASSERT_TRUE(parseNumber(format(value), true, parsed)) << value;
        EXPECT_NEAR(parsed, value, std::fabs(value) * 1e-14) << value;
    }
}

TEST(WrapToInt32, KeepsTheLow32BitsOfTheTruncation) {
    struct Case {
        double value;
        int32_t result;
    };
    const Case cases[] = {
        {kNaN, 0},
        {-2.7, -2},
        {3.0 * (1 << 30), -(1 << 30)},
        {4294967296.0 + 5, 5},
        {2147483648.0, INT32_MIN},
        {-2147483648.0, INT32_MIN},
        {kInf, 0},
        {-kInf, 0},
        {9223372036854775808.0, 0},
        {-9223372036854775808.0, 0},
        {9223372036854774784.0, -1024},
        {1e300, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrapToInt32(c.value), c.result) << c.value;
}

class Conversions : public ScriptFixture {
  protected:
    // Runs a check in a version-4 movie (compat) and in a version-5 movie without and with strict mode.
    struct Modes {
        bool compat;
        bool strict;
    };
    void setModes(Modes modes) {
        engine.compatMode = modes.compat;
        engine.strictMode = modes.strict;
    }
};

TEST_F(Conversions, ToNumberInBothVersions) {
    struct Case {
        ScriptValue value;
        double compat;
        double version5;
        double strict;
    };
    ScriptValue clip = ScriptValue::movieClip(StringRef::make("_level0.a"));
    const Case cases[] = {
        {str(""), 0, kNaN, kNaN},
        {str(" 12"), 12, 12, 12},
        {str("12 "), 12, kNaN, kNaN},
        {str("0x10"), 0, kNaN, kNaN},
        {str("12abc"), 12, kNaN, kNaN},
        {str("abc"), 0, kNaN, kNaN},
        {ScriptValue::boolean(true), 1, 1, 1},
        {ScriptValue(), 0, 0, kNaN},
        {ScriptValue::null(), 0, 0, kNaN},
        {clip, 0, kNaN, kNaN},
        {num(-3.5), -3.5, -3.5, -3.5},
    };
    for (const Case& c : cases) {
        setModes({true, true});  // strict mode has no effect inside compatMode
        EXPECT_TRUE(std::isnan(c.compat) ? std::isnan(toNumber(engine, c.value))
                                         : toNumber(engine, c.value) == c.compat)
            << typeofName(c.value) << " '" << c.value.text() << "' compat";
        setModes({false, false});
        double v5 = toNumber(engine, c.value);
        EXPECT_TRUE(std::isnan(c.version5) ? std::isnan(v5) : v5 == c.version5)
            << "'" << c.value.text() << "' v5";
        setModes({false, true});
        double strict = toNumber(engine, c.value);
        EXPECT_TRUE(std::isnan(c.strict) ? std::isnan(strict) : strict == c.strict)
            << "'" << c.value.text() << "' strict";
    }
}

TEST_F(Conversions, PropertyModeParsesStrictlyAndGivesNaNForNothing) {
    setModes({true, false});
    EXPECT_TRUE(std::isnan(toNumber(engine, str("12abc"), true)));
    EXPECT_TRUE(std::isnan(toNumber(engine, ScriptValue(), true)));
    EXPECT_EQ(toNumber(engine, str("12"), true), 12);
    EXPECT_EQ(toInteger(engine, str("12abc")), 12);
}

TEST_F(Conversions, ToStringOfEveryKind) {
    struct Case {
        ScriptValue value;
        const char* compat;
        const char* version5;
        const char* strict;
    };
    const Case cases[] = {
        {num(1.5), "1.5", "1.5", "1.5"},
        {ScriptValue::boolean(true), "1", "true", "true"},
        {ScriptValue::boolean(false), "0", "false", "false"},
        {ScriptValue(), "", "", "undefined"},
        {ScriptValue::null(), "null", "null", "null"},
        {str("text"), "text", "text", "text"},
        {ScriptValue::movieClip(StringRef::make("_level0.a.b")), "_level0.a.b", "_level0.a.b", "_level0.a.b"},
    };
    for (const Case& c : cases) {
        setModes({true, true});
        EXPECT_EQ(text(c.value), c.compat);
        setModes({false, false});
        EXPECT_EQ(text(c.value), c.version5);
        setModes({false, true});
        EXPECT_EQ(text(c.value), c.strict);
    }
}

TEST_F(Conversions, ToBooleanTestsStringsAsNumbersUnlessStrict) {
    struct Case {
        ScriptValue value;
        bool compat;
        bool version5;
        bool strict;
    };
    const Case cases[] = {
        {str("false"), false, false, true},
        {str("0.5"), true, true, true},
        {str("0"), false, false, true},
        {str(""), false, false, false},
        {str("abc"), false, false, true},
        {num(kNaN), false, false, false},
        {num(-0.0), false, false, false},
        {num(-1), true, true, true},
        {ScriptValue::movieClip(StringRef::make("_level0")), true, true, true},
        {obj(engine.newObject()), true, true, true},
        {ScriptValue::null(), false, false, false},
        {ScriptValue(), false, false, false},
    };
    for (const Case& c : cases) {
        setModes({true, true});
        EXPECT_EQ(toBoolean(engine, c.value), c.compat) << "'" << c.value.text() << "'";
        setModes({false, false});
        EXPECT_EQ(toBoolean(engine, c.value), c.version5) << "'" << c.value.text() << "'";
        setModes({false, true});
        EXPECT_EQ(toBoolean(engine, c.value), c.strict) << "'" << c.value.text() << "'";
    }
}

TEST_F(Conversions, LooseEquality) {
    ScriptValue object = obj(engine.newObject());
    struct Case {
        ScriptValue a;
        ScriptValue b;
        bool compat;
        bool version5;
    };
    const Case cases[] = {
        {str("10"), num(10), true, true},
        {ScriptValue::boolean(true), num(1), true, true},
        {ScriptValue::boolean(true), str("1"), true, true},
        {ScriptValue::boolean(false), str(""), true, false},
        {ScriptValue::null(), num(0), false, false},
        {ScriptValue(), num(0), false, false},
        {num(kNaN), num(kNaN), false, false},
        {num(kInf), num(kInf), true, true},
        {num(kInf), num(-kInf), false, false},
        {ScriptValue::null(), ScriptValue(), true, true},
        {ScriptValue(), ScriptValue(), true, true},
        {str("abc"), str("ABC"), false, false},
        {str("abc"), num(0), true, false},
        {ScriptValue::movieClip(StringRef::make("_level0.Ball")),
         ScriptValue::movieClip(StringRef::make("_LEVEL0.ball")), true, true},
        {ScriptValue::movieClip(StringRef::make("_level0")), str("_level0"), false, false},
        {object, object, true, true},
        {object, obj(engine.newObject()), false, false},
    };
    for (const Case& c : cases) {
        engine.compatMode = true;
        EXPECT_EQ(looseEquals(engine, c.a, c.b), c.compat) << typeofName(c.a) << " " << typeofName(c.b);
        EXPECT_EQ(looseEquals(engine, c.b, c.a), c.compat) << typeofName(c.b) << " " << typeofName(c.a);
        engine.compatMode = false;
        EXPECT_EQ(looseEquals(engine, c.a, c.b), c.version5) << typeofName(c.a) << " " << typeofName(c.b);
        EXPECT_EQ(looseEquals(engine, c.b, c.a), c.version5) << typeofName(c.b) << " " << typeofName(c.a);
    }
}

TEST_F(Conversions, LessThanComparesStringsAsTextAndTheRestAsNumbers) {
    using C = Comparison;
    struct Case {
        ScriptValue a;
        ScriptValue b;
        Comparison compat;
        Comparison version5;
    };
    const Case cases[] = {
        {str("10"), str("9"), C::True, C::True},
        {str("10"), num(9), C::False, C::False},
        {num(1), str("abc"), C::False, C::Undefined},
        {num(kNaN), num(1), C::Undefined, C::Undefined},
        {str("ab"), str("abc"), C::True, C::True},
        {str("abc"), str("ab"), C::False, C::False},
        {str("a"), str("a"), C::False, C::False},
        {str("\xE9"), str("z"), C::False, C::False},  // bytes compare unsigned
        {num(-1), num(0), C::True, C::True},
        {ScriptValue(), num(1), C::True, C::True},
    };
    for (const Case& c : cases) {
        engine.compatMode = true;
        EXPECT_EQ(lessThan(engine, c.a, c.b), c.compat) << "'" << c.a.text() << "' < '" << c.b.text() << "'";
        engine.compatMode = false;
        EXPECT_EQ(lessThan(engine, c.a, c.b), c.version5)
            << "'" << c.a.text() << "' < '" << c.b.text() << "'";
    }
}

TEST_F(Conversions, LessThanTakesADoubleByteCharacterAsOne) {
    // In code page 932, 0x81 0x40 is one character (0x8140) and 0xA1 a single-byte one.
    ScriptValue wide = str("\x81\x40");
    ScriptValue narrow = str("\xA1");
    EXPECT_EQ(lessThan(engine, wide, narrow), Comparison::True);
    engine.codePage = CodePage::Japanese;
    EXPECT_EQ(lessThan(engine, wide, narrow), Comparison::False);
    EXPECT_EQ(lessThan(engine, narrow, wide), Comparison::True);
    // A lead byte at the end pairs with the terminator and reads nothing beyond the string.
    EXPECT_EQ(lessThan(engine, str("\x81"), wide), Comparison::True);
}

TEST_F(Conversions, TypeofNames) {
    ScriptValue function = makeNativeFunction(
        engine, [](NativeCall&) {}, 0);
    EXPECT_EQ(typeofName(num(1)), "number");
    EXPECT_EQ(typeofName(ScriptValue::boolean(false)), "boolean");
    EXPECT_EQ(typeofName(str("")), "string");
    EXPECT_EQ(typeofName(obj(engine.newObject())), "object");
    EXPECT_EQ(typeofName(function), "function");
    EXPECT_EQ(typeofName(ScriptValue::movieClip(StringRef::make("_level0"))), "movieclip");
    EXPECT_EQ(typeofName(ScriptValue::null()), "null");
    EXPECT_EQ(typeofName(ScriptValue()), "undefined");
}

// valueOf and toString are found as methods and run; natives run at once without an interpreter.
TEST_F(Conversions, ObjectsConvertThroughTheirMethods) {
    ScriptObject* object = engine.newObject();
    ScriptValue value = obj(object);
    EXPECT_TRUE(std::isnan(toNumber(engine, value)) || toNumber(engine, value) == 0);
    EXPECT_EQ(text(value), "[type Object]");
    EXPECT_EQ(text(makeNativeFunction(
                  engine, [](NativeCall&) {}, 0)),
              "[type Function]");

    object->setProperty("valueOf", makeNativeFunction(
                                       engine, [](NativeCall& call) { call.result = num(42); }, 0));
    object->setProperty(
        "toString",
        makeNativeFunction(
            engine, [](NativeCall& call) { ScriptValue::makeString("forty-two", call.result); }, 0));
    EXPECT_EQ(toNumber(engine, value), 42);
    EXPECT_EQ(text(value), "forty-two");
    EXPECT_TRUE(looseEquals(engine, value, num(42)));
    EXPECT_EQ(lessThan(engine, value, num(50)), Comparison::True);
    EXPECT_EQ(engine.stack.size(), 0u);

    // A valueOf that answers with an object leaves no primitive: the default applies.
    object->setProperty("valueOf", makeNativeFunction(
                                       engine, [](NativeCall& call) { call.result = call.thisValue; }, 0));
    ScriptValue primitive;
    EXPECT_FALSE(toPrimitive(engine, value, primitive));
    EXPECT_TRUE(std::isnan(toNumber(engine, value)));
    EXPECT_FALSE(looseEquals(engine, value, num(42)));
}

TEST_F(Conversions, ToObjectConstructsAWrapperThatKeepsTheBindingPath) {
    defineClass("Number",
                [](NativeCall& call) { call.thisValue.asObject()->setProperty("value", call.argument(0)); });
    ScriptValue five = num(5);
    five.setBindingPath(StringRef::make("_level0/:count"));
    ScriptValue wrapper;
    ASSERT_TRUE(toObject(engine, five, wrapper));
    ScriptObject* object = wrapper.asObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(member(object, "value").asNumber(), 5);
    EXPECT_EQ(object->textPath.view(), "_level0/:count");
    EXPECT_EQ(wrapper.bindingPath().view(), "_level0/:count");
    EXPECT_EQ(object->prototypeObject(),
              member(engine.globals, "Number").asObject()->getOwn("prototype")->value.asObject());

    ScriptValue out;
    EXPECT_FALSE(toObject(engine, ScriptValue::null(), out));
    EXPECT_EQ(out.kind(), ScriptValue::Null);
    EXPECT_FALSE(toObject(engine, str("no String constructor"), out));
    EXPECT_TRUE(toObject(engine, ScriptValue::movieClip(StringRef::make("_level0")), out));
    EXPECT_EQ(out.kind(), ScriptValue::MovieClip);
}

TEST_F(Conversions, ValuesShareStringsAndCountObjectReferences) {
    ScriptValue a = str("shared");
    ScriptValue b = a;
    EXPECT_EQ(a.asString(), b.asString());
    EXPECT_EQ(a.asString()->refs(), 2u);
    b = b;  // onto itself: nothing changes
    EXPECT_EQ(b.text(), "shared");
    b.clear();
    EXPECT_EQ(b.kind(), ScriptValue::Undefined);
    EXPECT_EQ(a.asString()->refs(), 1u);

    ScriptObject* object = engine.newObject();
    ScriptValue held = obj(object);
    {
        ScriptValue copy = held;
        ScriptValue moved = std::move(copy);
        EXPECT_EQ(object->valueRefs, 2u);
    }
    EXPECT_EQ(object->valueRefs, 1u);
    size_t before = engine.objectCount();
    held.clear();  // the last reference: the object goes at once
    EXPECT_EQ(engine.objectCount(), before - 1);

    ScriptValue bound = str("old");
    bound.setBindingPath(StringRef::make("_level0/:v"));
    ScriptValue source = num(3);
    source.setBindingPath(StringRef::make("_level0/:other"));
    bound.assignKeepPath(source);
    EXPECT_EQ(bound.asNumber(), 3);
    EXPECT_EQ(bound.bindingPath().view(), "_level0/:v");
    bound = source;
    EXPECT_EQ(bound.bindingPath().view(), "_level0/:other");
}

TEST_F(Conversions, StringsEndAtTheirFirstNul) {
    ScriptValue value = str(std::string_view("ab\0cd", 5));
    EXPECT_EQ(value.text(), "ab");
}

}  // namespace
}  // namespace brainmark
