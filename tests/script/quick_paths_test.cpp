// The interpreter's quick paths against its general handlers: every program plays in a player with the
// quick paths on and again with them off, and both runs must leave the same trace lines, value stack
// and variables.

#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "script/clip_scripting.h"
#include "script/script_object.h"
#include "script/target_path.h"
#include "tests/core/player_fixture.h"
#include "tools/moviekit/action_assembler.h"

namespace brainmark {
namespace {

// A clock that moves on at every reading, so that a long loop meets the slow-script question (answered
// "stop") at its first check.
class RacingHost : public TestHost {
  public:
    RacingHost() : TestHost(100, 100) {}
    uint32_t clock() override { return now += 20000; }
};

struct TraceLines : TraceSink {
    void trace(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

std::string describe(const ScriptValue& value, int depth);

// Own properties in order; nested objects one level deep.
std::string describeTable(ScriptObject* table, int depth) {
    if (!table) return "none";
    std::string out = "{";
    for (PropertyNode* node = table->properties.first(); node; node = node->next) {
        out += std::string(node->name->view()) + "=" + describe(node->value, depth + 1);
        if (node->next) out += ",";
    }
    return out + "}";
}

std::string describe(const ScriptValue& value, int depth) {
    switch (value.kind()) {
        case ScriptValue::Number: {
            NumberText text;
            return std::string(numberToString(value.asNumber(), text));
        }
        case ScriptValue::Boolean:
            return value.asBoolean() ? "true" : "false";
        case ScriptValue::String:
            return "'" + std::string(value.text()) + "'";
        case ScriptValue::MovieClip:
            return "clip:" + std::string(value.text());
        case ScriptValue::Null:
            return "null";
        case ScriptValue::Undefined:
            return "undefined";
        case ScriptValue::Object:
            if (value.isFunction()) return "function";
            return depth < 2 ? describeTable(value.asObject(), depth) : "{...}";
    }
    return "?";
}

// The level roots, then the clips inside them.
void describeClips(PlayerScriptSide& scripts, DisplayObject* first, std::string& out) {
    for (DisplayObject* clip = first; clip; clip = clip->next) {
        if (!clip->isClip() && !(clip->parent && !clip->parent->parent)) continue;
        out += "\n" + slashPath(clip) + " " + describeTable(scripts.clips.variables(clip), 0);
        describeClips(scripts, clip->firstChild, out);
    }
}

struct Program {
    const char* what;
    Actions actions;
    int version = 5;
    size_t maxStackValues = 0;  // 0: the interpreter's own limit
};

// The main timeline places clip "a" (holding clip "b") and runs the program in the first of its two
// frames, twice. The outcome: trace lines, whether scripts were stopped, the stack bottom first, every
// clip's variables and the globals.
std::string play(const Program& program, bool quick) {
    MovieBuilder movie;
    movie.version = static_cast<uint8_t>(program.version);
    movie.frame = Rect{0, 2000, 0, 2000};
    movie.defineSprite(2, TagList().showFrame());
    Place b;
    b.id = 2;
    b.name = "b";
    movie.defineSprite(1, TagList().place(b).showFrame());
    Place a;
    a.id = 1;
    a.name = "a";
    movie.place(a).doAction(program.actions.bytes()).showFrame().showFrame();
    const std::vector<uint8_t> bytes = movie.build();

    RacingHost host;
    Player player(&host);
    TraceLines traced;
    player.traceSink = &traced;
    auto side = std::make_unique<PlayerScriptSide>(player);
    PlayerScriptSide& scripts = *side;
    scripts.interpreter.setQuickPaths(quick);
    if (program.maxStackValues) scripts.interpreter.maxStackValues = program.maxStackValues;
    player.attachScripts(std::move(side));
    player.writeData(bytes.data(), bytes.size());
    player.dataArrived(player);
    player.finishLoad(player, true);
    // Round to the first frame again: its pushes now find their literals interned, which the
    // push and get-variable pairs need to run as one.
    player.tick();
    player.tick();

    std::string out = "trace:";
    for (const std::string& line : traced.lines)
        out += " " + line;
    out += scripts.interpreter.aborted() ? "\nstopped" : "\nrunning";
    out += "\nstack:";
    for (size_t i = 0; i < scripts.engine.stack.size(); ++i)
        out += " " + describe(scripts.engine.stack.at(i), 0);
    describeClips(scripts, player.displayList.root()->firstChild, out);
    out += "\nglobals " + describeTable(scripts.engine.globals, 0);
    return out;
}

Actions function(std::string_view name, std::initializer_list<std::string_view> parameters,
                 const Actions& body) {
    return Actions().defineFunction(name, parameters, body);
}

// Each value's logical not, and whether an if takes it.
Actions truthOf(const std::vector<PushItem>& values) {
    Actions a;
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string taken = "taken" + std::to_string(i);
        const std::string done = "done" + std::to_string(i);
        a.push({values[i]}).logicalNot().trace();
        a.push({values[i]}).ifTrue(taken).push("no").trace().jump(done);
        a.label(taken).push("yes").trace().label(done);
    }
    return a;
}

std::vector<Program> programs() {
    std::vector<Program> all;
    {
        Actions a;
        a.push(1.5)
            .push(2)
            .add()
            .trace()
            .push(7)
            .push(2)
            .subtract()
            .trace()
            .push(3)
            .push(0.5)
            .multiply()
            .trace();
        a.push(2).push(7).less().trace().push(7).push(7).equals().trace();
        a.push(1).increment().trace().push(1).decrement().trace();
        // Operands that need converting.
        a.push("3").push("4").add().trace().push("x").push(1).add().trace().push("5").increment().trace();
        a.pushUndefined().decrement().trace().push(true).push(2).multiply().trace();
        all.push_back({"arithmetic", a});
    }
    {
        Actions a;
        a.push(0).push(0).divide().storeRegister(0).pop();
        a.pushRegister(0).push(1).less().trace().push(1).pushRegister(0).less().trace();
        a.pushRegister(0).pushRegister(0).equals().trace().pushUndefined().push(1).less().trace();
        a.push("abc").push(1).less().trace().push("10").push("9").less().trace();
        a.push("10").push("9").stringLess().trace().pushUndefined().push(1).typedLess().typeOf().trace();
        a.pushNull().push(0).equals().trace();
        all.push_back({"comparisons with NaN, undefined and strings", a});
    }
    all.push_back(
        {"truth of booleans, numbers and the rest",
         truthOf({PushItem::boolean(true), PushItem::boolean(false), PushItem::integer(0),
                  PushItem::integer(3), PushItem::number(NAN), PushItem::string(""), PushItem::string("0"),
                  PushItem::string("a"), PushItem::undefined(), PushItem::null()})});
    {
        Actions a;
        a.push("v").push(1).setVariable().push("v").getVariable().trace();
        a.push("v").push("v").getVariable().increment().setVariable().push("v").getVariable().trace();
        // Whole numbers name variables by their digits.
        a.push(5).push("five").setVariable().push("5").getVariable().trace().push(5).getVariable().trace();
        a.push(-2).push("minus").setVariable().push("-2").getVariable().trace();
        a.push(2.5).push("half").setVariable().push("2.5").getVariable().trace();
        a.push("missing").getVariable().typeOf().trace();
        all.push_back({"plain variables", a});
    }
    {
        Actions a;
        a.push("_alpha").push(50).setVariable().push("_alpha").getVariable().trace();
        a.push("").push(6).getProperty().trace();
        a.push("_mine").push("kept").setVariable().push("_mine").getVariable().trace();
        a.push("_x").push(20).setVariable().push("").push(0).getProperty().trace();
        a.push("_root")
            .getVariable()
            .trace()
            .push("a:_x")
            .push(7)
            .setVariable()
            .push("a._x")
            .getVariable()
            .trace();
        a.push("_name").push("renamed").setVariable().push("_name").getVariable().trace();
        all.push_back({"names starting with an underscore", a});
    }
    {
        Actions a;
        a.push("a:v").push("in a").setVariable().push("a.w").push("dot").setVariable();
        a.push("/a/b:deep").push(1).setVariable().push("_root.a.b.deep").getVariable().trace();
        a.push("a").getVariable().push("v").getMember().trace().push("/:top").push(3).setVariable();
        a.push("top").getVariable().trace().push("a/b").getVariable().targetPath().trace();
        a.push("_level0.a:w").getVariable().trace().push("nothing:here").getVariable().typeOf().trace();
        all.push_back({"paths", a});
    }
    {
        Actions inside;
        inside.push("v").getVariable().trace().push("v").push("changed in with").setVariable();
        inside.push("fresh").push(1).setVariable();
        Actions a;
        a.push("a:v").push("of a").setVariable().push("v").push("of root").setVariable();
        a.push("a").getVariable().with(inside).push("v").getVariable().trace();
        a.setTarget("a").push("t").push(1).setVariable().push("t").getVariable().trace().setTarget("");
        a.push("/a/b").setTargetPopped().push("u").push(2).setVariable().push("").setTargetPopped();
        a.push("o").push("k").push("of o").push(1).initObject().setVariable();
        a.push("o").getVariable().with(
            Actions().push("k").getVariable().trace().push("k").push(2).setVariable());
        a.push("o").getVariable().push("k").getMember().trace();
        all.push_back({"with-blocks and targets", a});
    }
    {
        Actions body;
        body.push("p")
            .getVariable()
            .trace()
            .push("p")
            .push("changed")
            .setVariable()
            .push("p")
            .getVariable()
            .trace();
        body.push("l").push("local").defineLocal().push("l").getVariable().trace();
        body.push("g").push("to the clip").setVariable().push("this").getVariable().trace();
        body.push("arguments").getVariable().push("length").getMember().trace();
        body.push("d").declareLocal().push("d").getVariable().typeOf().trace();
        Actions a;
        a.push("p").push("clip p").setVariable().append(function("f", {"p"}, body));
        a.push("arg").push(1).push("f").callFunction().pop();
        a.push("p")
            .getVariable()
            .trace()
            .push("g")
            .getVariable()
            .trace()
            .push("l")
            .getVariable()
            .typeOf()
            .trace();
        all.push_back({"locals and parameters", a});
    }
    {
        Actions factorial;
        factorial.push("n").getVariable().push(2).less().ifTrue("base");
        factorial.push("n").getVariable().decrement().push(1).push("fact").callFunction();
        factorial.push("n").getVariable().multiply().returnValue().label("base").push(1).returnValue();
        Actions outer;
        outer.push("inner").append(
            function("", {}, Actions().push("this").getVariable().typeOf().returnValue()));
        outer.defineLocal().push(0).push("inner").callFunction().returnValue();
        Actions a;
        a.append(function("add2", {"x", "y"},
                          Actions().push("x").getVariable().push("y").getVariable().add().returnValue()));
        a.push(3).push(2).push(2).push("add2").callFunction().trace();
        a.append(function("fact", {"n"}, factorial)).push(6).push(1).push("fact").callFunction().trace();
        a.append(function("outer", {}, outer)).push(0).push("outer").callFunction().trace();
        a.push(0).push("nothing").callFunction().typeOf().trace();
        a.push("7").append(function("", {}, Actions().push("seven").returnValue())).setVariable();
        a.push(0).push(7).callFunction().trace();
        a.append(function(
            "P", {"v"}, Actions().push("this").getVariable().push("v").push("v").getVariable().setMember()));
        a.push(5).push(1).push("P").newObject().push("v").getMember().trace();
        a.push("o").push("k").push(7).push("m");
        a.append(function("", {}, Actions().push("this").getVariable().push("k").getMember().returnValue()));
        a.push(2).initObject().setVariable().push(0).push("o").getVariable().push("m").callMethod().trace();
        // A function kept in a clip's table runs with that clip as "this".
        a.push("a:who")
            .append(function("", {}, Actions().push("this").getVariable().returnValue()))
            .setVariable();
        a.setTarget("a").push(0).push("who").callFunction().targetPath().trace().setTarget("");
        all.push_back({"calls", a});
    }
    {
        Actions a;
        a.push("i").push(0).setVariable().label("top").push("i").getVariable().push(5).less().logicalNot();
        a.ifTrue("out").push("i").push("i").getVariable().increment().setVariable().jump("top");
        a.label("out").push("i").getVariable().trace().jump("skip").push("skipped").trace().label("skip");
        a.push(NAN).ifTrue("nan").push("NaN is false").trace().label("nan");
        a.push("s").ifTrue("string").push("a string that is no number is false").trace().label("string");
        all.push_back({"branches", a});
        all.push_back({"a branch out of the list",
                       Actions().push("before").trace().push(true).ifTrueBy(2000).push("after").trace()});
        all.push_back({"a jump back out of the list",
                       Actions().push("before").trace().jumpBy(-2000).push("after").trace()});
        all.push_back(
            {"a short branch record",
             Actions().push("before").trace().push(false).record(0x9D, {0x05}).push("after").trace()});
        all.push_back(
            {"a short jump record", Actions().push("before").trace().record(0x99, {}).push("after").trace()});
    }
    {
        Actions body;
        body.push("p")
            .getVariable()
            .trace()
            .push("v")
            .getVariable()
            .trace()
            .push("nowhere")
            .getVariable()
            .typeOf()
            .trace();
        Actions a;
        a.push("v").push("clip v").setVariable().append(function("f", {"p"}, body));
        a.push("param").push(1).push("f").callFunction().pop();
        // A branch lands on the get-variable after a push.
        a.push("v").push(true).ifTrue("get").push("p").label("get").getVariable().trace();
        a.push({PushItem::string("a"), PushItem::string("v")}).getVariable().trace().trace();
        a.push("o").push("v").push("of o").push(1).initObject().setVariable();
        a.push("o").getVariable().with(Actions().push("v").getVariable().trace());
        all.push_back({"a pushed name and the get-variable after it", a});
    }
    {
        Actions a;
        a.push("list").push(0).initArray().setVariable();
        a.push("list")
            .getVariable()
            .push(0)
            .push("zero")
            .setMember()
            .push("list")
            .getVariable()
            .push(3)
            .push(3)
            .setMember();
        a.push("list")
            .getVariable()
            .push("length")
            .getMember()
            .trace()
            .push("list")
            .getVariable()
            .push(0)
            .getMember()
            .trace();
        a.push("list").getVariable().push(1.5).getMember().typeOf().trace();
        a.push("abc")
            .push("length")
            .getMember()
            .trace()
            .push("a")
            .getVariable()
            .push("_x")
            .getMember()
            .trace();
        a.push("a").getVariable().push("m").push(1).setMember().push("a:m").getVariable().trace();
        a.pushUndefined().push("x").getMember().typeOf().trace();
        all.push_back({"members", a});
    }
    {
        Actions a;
        a.strictMode(true).push("Case").push(1).setVariable().push("case").getVariable().typeOf().trace();
        a.push("Case").getVariable().trace().strictMode(false).push("case").getVariable().trace();
        all.push_back({"names with and without case", a});
    }
    {
        Actions a;
        a.push("v").push(1).setVariable().push("v").getVariable().push(2).add().trace();
        a.push("a:v").push("in a").setVariable().push("a:v").getVariable().trace();
        a.push("_alpha").push(30).setVariable().push("_alpha").getVariable().typeOf().trace();
        a.push("x").push(2).less().trace().push("missing").getVariable().trace();
        all.push_back({"a version-4 movie", a, 4});
    }
    {
        // Three actions, then four a round: the 65536th action, where the slow-script check comes, is a
        // push whose get-variable must not run first.
        Actions a;
        a.push("v").push(1).setVariable().label("top").push("v").getVariable().pop().jump("top");
        all.push_back({"the slow-script check between a push and its get-variable", a});
    }
    {
        // A value a round: the fourth round's push is the one that meets the limit.
        Actions a;
        a.push("v").push(1).setVariable().label("top").push("v").getVariable().jump("top");
        all.push_back({"the stack limit between a push and its get-variable", a, 5, 3});
    }
    return all;
}

TEST(QuickPaths, GiveWhatTheGeneralHandlersGive) {
    for (const Program& program : programs()) {
        const std::string general = play(program, false);
        EXPECT_EQ(play(program, true), general) << program.what;
        // Each program must reach the stage: a list cut short or a missing clip would prove nothing.
        EXPECT_NE(general.find("/a/b {"), std::string::npos) << program.what;
    }
}

}  // namespace
}  // namespace brainmark
