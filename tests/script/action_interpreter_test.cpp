#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/script/action_fixture.h"

namespace brainmark {
namespace {

class Interpreter : public ActionTest {
  protected:
    // A global "Object" and "Array" whose prototypes objects and arrays made by actions take.
    void defineClasses() {
        for (const char* name : {"Object", "Array"}) {
            ScriptValue prototype = obj(engine.newObject());
            prototype.asObject()->setProperty("kind", str(name));
            defineClass(name, [](NativeCall&) {})->setProperty("prototype", prototype);
        }
    }
    // function name(parameters) { body }
    static Actions function(std::string_view name, std::initializer_list<std::string_view> parameters,
                            const Actions& body) {
        return Actions().defineFunction(name, parameters, body);
    }
};

TEST_F(Interpreter, VariablesAndThis) {
    EXPECT_EQ(run(Actions().push("x").push(3).setVariable().push("x").getVariable().trace()), "3");
    EXPECT_EQ(variable("x").asNumber(), 3);
    EXPECT_EQ(run(Actions().push("missing").getVariable().typeOf().trace()), "undefined");
    // A path stores into the clip it names; at frame level a local is an ordinary variable.
    run(Actions().push("a:y").push("in a").setVariable().push("z").push(1).defineLocal());
    EXPECT_EQ(variable("y", &world.a).text(), "in a");
    EXPECT_EQ(variable("z").asNumber(), 1);
    EXPECT_EQ(run(Actions().push("z").deleteVariable().trace().push("z").deleteVariable().trace()),
              "true|false");
    run(Actions().push("declared").declareLocal());
    ASSERT_NE(world.root.table->getOwn("declared"), nullptr);
    // Frame actions see their clip as "this".
    EXPECT_EQ(run(Actions().push("this").getVariable().targetPath().trace()), "_level0");
    EXPECT_EQ(run(Actions().push("a").getVariable().typeOf().trace()), "movieclip");
}

// A pushed name is looked up with the get-variable after it at once; that get-variable still runs
// on its own when a branch lands on it, and a name the near scopes lack still takes the long way.
TEST_F(Interpreter, APushedNameAndTheGetVariableAfterIt) {
    run(Actions().push("n").push(5).setVariable().push("skipped").push(7).setVariable());
    Actions branch;
    branch.push("n").push(true).ifTrue("get").push("skipped").label("get").getVariable().trace();
    branch.push("skipped").getVariable().trace();
    EXPECT_EQ(run(branch), "5|7");
    EXPECT_EQ(run(Actions().push("a:y").push("deep").setVariable().push("a:y").getVariable().trace()),
              "deep");
    EXPECT_EQ(run(Actions().push("nowhere").getVariable().typeOf().trace()), "undefined");
    EXPECT_EQ(engine.stack.size(), 0u);
}

TEST_F(Interpreter, ConversionsRunScriptMethods) {
    // o.valueOf = function () { return 5 }; o.toString = function () { return "obj" }
    Actions setup;
    setup.push("o").push("valueOf").append(function("", {}, Actions().push(5).returnValue()));
    setup.push("toString").append(function("", {}, Actions().push("obj").returnValue())).push(2).initObject();
    setup.setVariable();
    run(setup);
    EXPECT_EQ(run(Actions().push("o").getVariable().push(1).add().trace()), "6");
    EXPECT_EQ(run(Actions().push("o").getVariable().trace()), "obj");
    EXPECT_EQ(run(Actions().push("o").getVariable().push("!").typedAdd().trace()), "5!");
    EXPECT_EQ(engine.topContext(), nullptr);
}

TEST_F(Interpreter, FunctionsCallReturnAndKeepTheirLocals) {
    run(function("sum", {"a", "b"},
                 Actions().push("a").getVariable().push("b").getVariable().add().returnValue()));
    EXPECT_EQ(run(Actions().push(2).push(1).push(2).push("sum").callFunction().trace()), "3");
    // Fewer arguments than parameters: the rest are undefined, arguments.length counts what came.
    run(function("count", {"a", "b"},
                 Actions()
                     .push("arguments")
                     .getVariable()
                     .push("length")
                     .getMember()
                     .push("b")
                     .getVariable()
                     .typeOf()
                     .concatenate()
                     .returnValue()));
    EXPECT_EQ(run(Actions().push(7).push(1).push("count").callFunction().trace()), "1undefined");
    // No return gives undefined; locals stay in the function, plain stores reach the clip.
    run(function("quiet", {},
                 Actions().push("local").push(1).defineLocal().push("leak").push(2).setVariable()));
    EXPECT_EQ(run(Actions().push(0).push("quiet").callFunction().typeOf().trace()), "undefined");
    EXPECT_EQ(world.root.table->getOwn("local"), nullptr);
    EXPECT_EQ(variable("leak").asNumber(), 2);
    // Recursion runs on contexts: factorial(10).
    Actions factorial;
    factorial.push("n").getVariable().push(2).less().ifTrue("base");
    factorial.push("n").getVariable().decrement().push(1).push("f").callFunction();
    factorial.push("n").getVariable().multiply().returnValue();
    factorial.label("base").push(1).returnValue();
    run(function("f", {"n"}, factorial));
    EXPECT_EQ(run(Actions().push(10).push(1).push("f").callFunction().trace()), "3628800");
    // The registers belong to the run, so a body shares them with its caller.
    run(function("keep", {}, Actions().push("r").storeRegister(2).pop()));
    EXPECT_EQ(run(Actions().push(0).push("keep").callFunction().pop().pushRegister(2).trace()), "r");
    EXPECT_EQ(engine.stack.size(), 0u);
    EXPECT_EQ(engine.topContext(), nullptr);
}

// A finished call's locals and arguments objects serve the next call of the same function; every call
// must still see only its own values, names and flags.
TEST_F(Interpreter, EveryCallSeesItsOwnLocalsAndArguments) {
    // function give(x, y) { return arguments; }
    run(function("give", {"x", "y"}, Actions().push("arguments").getVariable().returnValue()));
    // function show(x, y) { return x + "," + typeof y + "," + arguments.length; }
    Actions show;
    show.push("x").getVariable().push(",").concatenate().push("y").getVariable().typeOf().concatenate();
    show.push(",").concatenate().push("arguments").getVariable().push("length").getMember().concatenate();
    run(function("show", {"x", "y"}, show.returnValue()));
    // function grow(x, set) { if (set) arguments.length = 7; return arguments.length; }
    Actions grow;
    grow.push("set").getVariable().logicalNot().ifTrue("read");
    grow.push("arguments").getVariable().push("length").push(7).setMember();
    grow.label("read").push("arguments").getVariable().push("length").getMember().returnValue();
    run(function("grow", {"x", "set"}, grow));
    // function local(x) { var t = x; delete arguments[0]; return t + typeof arguments[0]; }
    Actions local;
    local.push("t").push("x").getVariable().defineLocal();
    local.push("arguments").getVariable().push("0").deleteMember().pop();
    local.push("t").getVariable().push("arguments").getVariable().push("0").getMember().typeOf();
    local.concatenate().returnValue();
    run(function("local", {"x"}, local));

    struct Case {
        const char* what;
        Actions program;
        const char* traced;
    };
    auto call = [](Actions& a, std::initializer_list<double> arguments, const char* name) -> Actions& {
        for (auto it = std::rbegin(arguments); it != std::rend(arguments); ++it)
            a.push(*it);
        return a.push(static_cast<int>(arguments.size())).push(name).callFunction();
    };
    Actions kept;
    kept.push("a");
    call(kept, {1}, "give").setVariable().push("b");
    call(kept, {2}, "give").setVariable();
    kept.push("a").getVariable().push("0").getMember().trace();
    kept.push("b").getVariable().push("0").getMember().trace();
    kept.push("a").getVariable().push("length").getMember().trace();
    Actions fewer;
    call(fewer, {1, 2}, "show").trace();
    call(fewer, {3}, "show").trace();
    call(fewer, {4}, "show").trace();
    call(fewer, {5, 6}, "show").trace();
    Actions length;
    call(length, {1, 1}, "grow").trace();
    call(length, {1, 0}, "grow").trace();
    call(length, {1, 0}, "grow").trace();
    Actions names;
    call(names, {1}, "local").trace();
    call(names, {2}, "local").trace();
    Case cases[] = {
        {"arguments kept by the caller", kept, "1|2|1"},
        {"missing parameters after fuller calls", fewer, "1,number,2|3,undefined,1|4,undefined,1|5,number,2"},
        {"a length the body changed", length, "7|2|2"},
        {"locals the body added and deleted", names, "1undefined|2undefined"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.program), c.traced) << c.what;
        EXPECT_EQ(engine.stack.size(), 0u) << c.what;
    }

    // A function that goes while its spares wait takes them along; a new one of the same name
    // starts afresh.
    Actions spares;
    call(spares, {1, 2}, "show").pop();
    call(spares, {3}, "show").pop();
    run(spares.push("show").pushUndefined().setVariable());
    engine.collect();
    run(function("show", {"p"}, Actions().push("p").getVariable().returnValue()));
    Actions again;
    EXPECT_EQ(run(call(again, {9}, "show").trace()), "9");
}

TEST_F(Interpreter, ReturnAtFrameLevelEndsThatListOnly) {
    world.frameActions[0] = {
        Actions().push("first").trace().push("result").returnValue().push("lost").trace().bytes(),
        Actions().push("second").trace().bytes()};
    EXPECT_EQ(run(Actions().push("kept").push("1").callFrame().push("after").trace()), "first|second|after");
    ASSERT_EQ(engine.stack.size(), 1u);
    EXPECT_EQ(engine.stack.pop().text(), "kept");
    EXPECT_EQ(run(Actions().push("99").callFrame().push("nothing to run").trace()), "nothing to run");
}

TEST_F(Interpreter, ObjectsMethodsAndPrototypes) {
    defineClasses();
    // An array takes its elements first popped first, and the Array prototype.
    EXPECT_EQ(run(Actions()
                      .push(3)
                      .push(2)
                      .push(1)
                      .push(3)
                      .initArray()
                      .storeRegister(0)
                      .push("0")
                      .getMember()
                      .trace()
                      .pushRegister(0)
                      .push("length")
                      .getMember()
                      .trace()
                      .pushRegister(0)
                      .push("kind")
                      .getMember()
                      .trace()),
              "1|3|Array");
    EXPECT_EQ(run(Actions().push(-1).initArray().typeOf().trace()), "undefined");
    // o = {k: 7, m: function () { return this.k }}
    Actions object;
    object.push("o").push("k").push(7).push("m");
    object.append(function("", {}, Actions().push("this").getVariable().push("k").getMember().returnValue()));
    object.push(2).initObject().setVariable();
    run(object);
    EXPECT_EQ(run(Actions().push("o").getVariable().push("kind").getMember().trace()), "Object");
    EXPECT_EQ(run(Actions().push(0).push("o").getVariable().push("m").callMethod().trace()), "7");
    EXPECT_EQ(run(Actions()
                      .push("o")
                      .getVariable()
                      .push("k")
                      .push(8)
                      .setMember()
                      .push(0)
                      .push("o")
                      .getVariable()
                      .push("m")
                      .callMethod()
                      .trace()),
              "8");
    EXPECT_EQ(run(Actions()
                      .push("o")
                      .getVariable()
                      .push("k")
                      .deleteMember()
                      .trace()
                      .push("o")
                      .getVariable()
                      .push("k")
                      .deleteMember()
                      .trace()),
              "true|false");
    // A method of nothing drops its arguments and gives undefined; an empty name calls the object.
    EXPECT_EQ(run(Actions()
                      .push("arg")
                      .push(1)
                      .push("nobody")
                      .getVariable()
                      .push("m")
                      .callMethod()
                      .typeOf()
                      .trace()),
              "undefined");
    run(function("g", {"v"}, Actions().push("v").getVariable().returnValue()));
    EXPECT_EQ(run(Actions().push("called").push(1).push("g").getVariable().push("").callMethod().trace()),
              "called");
    EXPECT_EQ(engine.stack.size(), 0u);

    // function Point(v) { this.v = v; return 5 }  Point.prototype.twice = function () { return this.v * 2 }
    run(function("Point", {"v"},
                 Actions()
                     .push("this")
                     .getVariable()
                     .push("v")
                     .push("v")
                     .getVariable()
                     .setMember()
                     .push(5)
                     .returnValue()));
    run(Actions()
            .push("Point")
            .getVariable()
            .push("prototype")
            .getMember()
            .push("twice")
            .append(function(
                "", {},
                Actions().push("this").getVariable().push("v").getMember().push(2).multiply().returnValue()))
            .setMember());
    EXPECT_EQ(run(Actions()
                      .push("p")
                      .push(21)
                      .push(1)
                      .push("Point")
                      .newObject()
                      .setVariable()
                      .push(0)
                      .push("p")
                      .getVariable()
                      .push("twice")
                      .callMethod()
                      .trace()),
              "42");
    EXPECT_EQ(run(Actions().push("x").push(1).push("g").getVariable().push("").newMethod().typeOf().trace()),
              "object");
    EXPECT_EQ(engine.stack.size(), 0u);
}

TEST_F(Interpreter, WithScopes) {
    run(Actions().push("o").push("k").push("inside").push(1).initObject().setVariable());
    Actions body;
    body.push("k").getVariable().trace();
    EXPECT_EQ(run(Actions().push("o").getVariable().with(body).push("k").getVariable().typeOf().trace()),
              "inside|undefined");
    // A value that is no object skips the block.
    EXPECT_EQ(run(Actions().pushUndefined().with(Actions().push("skipped").trace()).push("on").trace()),
              "on");
    // A clip reference works as its variables.
    world.a.table->setProperty("k", str("of a"));
    EXPECT_EQ(run(Actions().push("a").getVariable().with(body)), "of a");
    // Nine deep: the ninth block is skipped whole.
    Actions nested;
    nested.push("o").getVariable().with(Actions().push("9").trace());
    for (int depth = 8; depth >= 1; --depth) {
        Actions outer;
        outer.push(std::to_string(depth)).trace().push("o").getVariable().with(nested);
        nested = outer;
    }
    EXPECT_EQ(run(nested), "1|2|3|4|5|6|7|8");
    // In a function body a with-scope still comes before the parameters; a repeated parameter name
    // keeps the last argument, and arguments keeps them all.
    Actions inFunction;
    inFunction.push("k").getVariable().trace().push("o").getVariable().with(body);
    inFunction.push("k")
        .getVariable()
        .trace()
        .push("arguments")
        .getVariable()
        .push("length")
        .getMember()
        .trace();
    EXPECT_EQ(run(function("f", {"k", "k"}, inFunction)
                      .push("second")
                      .push("first")
                      .push(2)
                      .push("f")
                      .callFunction()),
              "second|inside|second|2");
}

TEST_F(Interpreter, Enumeration) {
    // Pops names until the null below them.
    Actions drain;
    drain.label("loop").duplicate().pushNull().typedEquals().ifTrue("done").trace().jump("loop");
    drain.label("done").pop();
    // Object initialisers pop their pairs from the top, so q is made first.
    run(Actions().push("o").push("p").push(1).push("q").push(2).push(2).initObject().setVariable());
    EXPECT_EQ(run(Actions().push("o").enumerate().append(drain)), "p|q");
    // A clip: child names, then its variables.
    run(Actions().push("v").push(1).setVariable());
    EXPECT_EQ(run(Actions().push("this").enumerate().append(drain)), "v|o|b|a");
    EXPECT_EQ(run(Actions().push("nothing").enumerate().append(drain)), "");
    EXPECT_EQ(engine.stack.size(), 0u);
}

TEST_F(Interpreter, FrameControlAndTargets) {
    world.root.frame = 0;
    run(Actions()
            .nextFrame()
            .previousFrame()
            .previousFrame()
            .play()
            .stop()
            .gotoFrame(3)
            .gotoLabel("intro")
            .gotoLabel("missing"));
    EXPECT_EQ(events(), "goto root 1|goto root 0|goto root 0|play root|stop root|goto root 3|goto root 7");
    run(Actions()
            .push("a:3")
            .gotoFramePopped(true)
            .push("label")
            .gotoFramePopped(false, 2)
            .push("0")
            .gotoFramePopped(true));
    EXPECT_EQ(events(), "goto a 2|play a|goto root 6");
    // Set target: a path switches the target, a missing clip leaves none, an empty path goes back.
    run(Actions()
            .setTarget("a")
            .nextFrame()
            .setTarget("missing")
            .play()
            .setTarget("")
            .stop()
            .push("/b")
            .setTargetPopped()
            .play());
    EXPECT_EQ(events(), "goto a 3|stop root|play b");
    // The override survives a call; a new list starts without it.
    run(function("f", {}, Actions().push("in f").trace()));
    EXPECT_EQ(run(Actions().setTarget("a").push(0).push("/:f").callFunction().pop().play()), "in f");
    run(Actions().play());
    EXPECT_EQ(events(), "play a|play root");
    // Waiting for frames skips the counted actions while the frame has not arrived.
    world.loadedFrames = 3;
    EXPECT_EQ(run(Actions().waitForFrame(5, 2).push("loaded").trace().push("after").trace()), "after");
    EXPECT_EQ(run(Actions().waitForFrame(2, 2).push("loaded").trace().push("after").trace()), "loaded|after");
    EXPECT_EQ(run(Actions().push("9").waitForFramePopped(2).push("loaded").trace().push("after").trace()),
              "after");
    EXPECT_EQ(run(Actions().push("3").waitForFramePopped(2).push("loaded").trace().push("after").trace()),
              "loaded|after");
}

TEST_F(Interpreter, PropertiesClipsAndTheStage) {
    EXPECT_EQ(
        run(Actions().push("a").push(0).push("12.5").setProperty().push("a").push(0).getProperty().trace()),
        "12.5");
    EXPECT_EQ(world.a.x, 12.5);
    EXPECT_EQ(run(Actions()
                      .push("")
                      .push(13)
                      .getProperty()
                      .trace()
                      .push("missing")
                      .push(0)
                      .getProperty()
                      .typeOf()
                      .trace()
                      .push("a")
                      .push(30)
                      .getProperty()
                      .typeOf()
                      .trace()),
              "root|undefined|undefined");
    run(Actions()
            .push("a")
            .push("copy")
            .push(16390)
            .duplicateClip()
            .push("a")
            .push("none")
            .push(-1)
            .duplicateClip()
            .push("")
            .push("root copy")
            .push(16391)
            .duplicateClip());
    EXPECT_EQ(events(), "duplicate a copy 16390");
    // Clips the timeline placed stay; script depths go; a level root unloads its level.
    run(Actions()
            .push("a")
            .removeClip()
            .push("b")
            .removeClip()
            .push("/")
            .removeClip()
            .push("missing")
            .removeClip());
    EXPECT_EQ(events(), "remove b|unload root");
    run(Actions()
            .push(1)
            .push(2)
            .push(3)
            .push(4)
            .push(1)
            .push(0)
            .push("a")
            .startDrag()
            .push(0)
            .push(1)
            .push("b")
            .startDrag()
            .push(0)
            .push(0)
            .push("missing")
            .startDrag()
            .stopDrag()
            .toggleQuality()
            .stopSounds());
    EXPECT_EQ(events(), "drag a 20,40,60,80|drag b centred|stop drag|toggle quality|stop sounds");
    EXPECT_EQ(engine.stack.size(), 0u);
}

TEST_F(Interpreter, UrlRequests) {
    using Kind = Host::Request::Kind;
    world.root.table->setProperty("n", str("a b"));
    world.root.table->setProperty("$hidden", str("x"));
    struct Case {
        const char* what;
        Actions actions;
        Kind kind;
        const char* url;
        const char* target;
        const char* data;
    };
    const std::vector<Case> cases = {
        {"browser", Actions().getUrl("http://h/page", "_blank"), Kind::Browser, "http://h/page", "_blank",
         ""},
        {"a level", Actions().getUrl("m.qzv", "_level1"), Kind::Movie, "m.qzv", "_level1", ""},
        {"host command", Actions().getUrl("QKCommand:quit", ""), Kind::HostCommand, "QKCommand:quit", "", ""},
        {"printing names the clip", Actions().getUrl("print:#p", "a"), Kind::Browser, "print:#p", "/a", ""},
        {"variables by GET", Actions().push("v.txt").push("_level0").getUrlPopped(0x81), Kind::Variables,
         "v.txt?n=a+b", "_level0", ""},
        {"a host without a path", Actions().push("http://h").push("_level0").getUrlPopped(0x81),
         Kind::Variables, "http://h/?n=a+b", "_level0", ""},
        {"a movie into a clip by POST", Actions().push("m.qzv").push("a").getUrlPopped(0x42), Kind::Movie,
         "m.qzv", "/a", "n=a+b"},
        {"into the root", Actions().push("m.qzv").push("/").getUrlPopped(0x40), Kind::Movie, "m.qzv",
         "_level0", ""},
        {"into this clip", Actions().push("m.qzv").push("").getUrlPopped(0x40), Kind::Movie, "m.qzv",
         "_level0", ""},
        {"mail sends no body", Actions().push(" MAILTO:x@y").push("_self").getUrlPopped(0x02), Kind::Browser,
         " MAILTO:x@y", "_self", ""},
    };
    for (const Case& c : cases) {
        world.requests.clear();
        run(c.actions);
        ASSERT_EQ(world.requests.size(), 1u) << c.what;
        const Host::Request& request = world.requests[0];
        EXPECT_EQ(request.kind, c.kind) << c.what;
        EXPECT_EQ(request.url, c.url) << c.what;
        EXPECT_EQ(request.target, c.target) << c.what;
        EXPECT_EQ(request.postData, c.data) << c.what;
    }
    world.requests.clear();
    run(Actions().push("m.qzv").push("missing").getUrlPopped(0x40));
    EXPECT_TRUE(world.requests.empty());
}

TEST_F(Interpreter, AnEndlessLoopEndsWhenTheAnswerIsStop) {
    world.clockStep = 5000;  // each reading of the clock (one per 65536 actions) moves it on
    world.answers = {Host::SlowScriptAnswer::KeepRunning};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(Actions().push("start").trace().label("forever").jump("forever")), "start");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    ASSERT_EQ(world.askedAt.size(), 2u);
    // "Keep running" gives the script another full period before the next question.
    EXPECT_GE(clockElapsed(world.askedAt[0], world.askedAt[1]), ActionInterpreter::kSlowScriptPeriod);
    EXPECT_TRUE(interpreter.aborted());
    EXPECT_FALSE(interpreter.slowScriptQuestionOpen());
    EXPECT_EQ(engine.topContext(), nullptr);
    // Stopped for good, until a new movie replaces level 0.
    EXPECT_EQ(run(Actions().push("later").trace()), "");
    interpreter.reset();
    EXPECT_EQ(run(Actions().push("again").trace()), "again");
}

TEST_F(Interpreter, NestingAndCallChainsAreBounded) {
    // o.toString converts o again: conversions nest until the limit stops every script.
    Actions again;
    again.push("o").getVariable().toString().returnValue();
    run(Actions()
            .push("o")
            .push("toString")
            .append(function("", {}, again))
            .push(1)
            .initObject()
            .setVariable());
    run(Actions().push("o").getVariable().trace());
    EXPECT_TRUE(interpreter.aborted());
    EXPECT_EQ(interpreter.nesting(), 0);
    EXPECT_EQ(engine.topContext(), nullptr);
    interpreter.reset();
    engine.stack.clear();
    // Endless recursion of script calls ends the run without stopping scripts.
    run(function("deeper", {}, Actions().push(0).push("deeper").callFunction()));
    EXPECT_EQ(run(Actions().push(0).push("deeper").callFunction().push("unreached").trace()), "");
    EXPECT_FALSE(interpreter.aborted());
    EXPECT_EQ(engine.topContext(), nullptr);
    engine.stack.clear();
    EXPECT_EQ(run(Actions().push("fine").trace()), "fine");
    EXPECT_EQ(world.runsEnded, 5);
}

TEST_F(Interpreter, FunctionsKeepTheConstantPoolTheyWereDefinedWith) {
    run(Actions()
            .constantPool({"defined"})
            .append(function("f", {}, Actions().pushConstant(0).returnValue())));
    EXPECT_EQ(run(Actions()
                      .constantPool({"caller"})
                      .push(0)
                      .push("f")
                      .callFunction()
                      .trace()
                      .pushConstant(0)
                      .trace()),
              "defined|caller");
}

TEST_F(Interpreter, Version4LookupsStayInTheClip) {
    ScriptValue prototype = obj(engine.newObject());
    prototype.asObject()->setProperty("inherited", str("yes"));
    run(Actions().push("o").push(0).initObject().setVariable());
    ScriptObject* o = variable("o").asObject();
    ASSERT_NE(o, nullptr);
    o->setProperty("__proto__", prototype);
    EXPECT_EQ(run(Actions().push("o").getVariable().push("inherited").getMember().trace(), 5), "yes");
    EXPECT_EQ(run(Actions().push("o").getVariable().push("inherited").getMember().trace(), 4), "");
}

}  // namespace
}  // namespace brainmark
