// Runs arbitrary bytes as an action list: first against a small engine whose hooks keep variables in
// one root table and record what the actions ask for, then as the frame actions of a movie played in a
// Player with a tiny stage. The first byte picks the movie version, the code page and strict mode.
// The clock runs fast, so an endless loop meets the slow-script question at its first check: "keep
// running" once, then "stop". With bit 4 of the first byte the list also plays in two players with
// clips, one with the interpreter's quick paths and one without, which must leave the same trace
// lines, stack and variables.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/player.h"
#include "script/action_interpreter.h"
#include "script/clip_scripting.h"
#include "script/script_object.h"
#include "script/target_path.h"
#include "tools/moviekit/movie_builder.h"

namespace {

using namespace brainmark;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Variables live in the scope chain's objects (with-scopes, locals) and one root table; everything
// else is counted, so the hooks' results feed back into the script.
class FuzzHooks : public InterpreterHooks {
  public:
    std::vector<ScriptObject*> chain(ScriptEngine& engine) {
        std::vector<ScriptObject*> scopes;
        if (ExecutionContext* context = engine.topContext()) {
            for (int i = context->withDepth - 1; i >= 0; --i) {
                if (ScriptObject* object = context->with[i].object.asObject()) scopes.push_back(object);
            }
            if (context->localsObject()) scopes.push_back(context->localsObject());
        }
        scopes.push_back(root);
        return scopes;
    }
    bool getVariable(ScriptEngine& engine, DisplayObject*, const Name* name, ScriptValue& out,
                     ScriptValue* foundIn) override {
        for (ScriptObject* scope : chain(engine)) {
            if (scope->getMember(name, out)) {
                if (foundIn) *foundIn = ScriptValue::object(scope);
                return true;
            }
        }
        return false;
    }
    void setVariable(ScriptEngine& engine, DisplayObject*, const Name* name, const ScriptValue& value,
                     bool scriptSet) override {
        for (ScriptObject* scope : chain(engine)) {
            if (scope == root || scope->getOwn(name)) {
                scope->setProperty(name, value, scriptSet);
                return;
            }
        }
    }
    ScriptObject* clipTable(ScriptEngine&, DisplayObject*) override { return root; }
    DisplayObject* resolveTarget(ScriptEngine&, DisplayObject* from, std::string_view path) override {
        return path.size() % 2 ? from : nullptr;
    }
    bool resolveFrame(ScriptEngine&, DisplayObject* from, std::string_view text, DisplayObject*& clip,
                      int& frame) override {
        clip = from;
        frame = static_cast<int>(text.size()) - 1;
        return frame >= 0;
    }
    void queueFrameActions(ScriptEngine&, DisplayObject*, int frame, ActionQueue& queue) override {
        if (frame % 3 == 0) queue.queue(actions, nullptr);
    }
    bool getClipPropertyAt(ScriptEngine&, DisplayObject*, int index, ScriptValue& out) override {
        out = ScriptValue::number(index);
        return index >= 0 && index < 22;
    }
    void postRequest(ScriptEngine&, const Host::Request& request) override {
        requestBytes += request.url.size();
    }
    void trace(ScriptEngine&, std::string_view text) override { traceBytes += text.size(); }
    uint32_t clock(ScriptEngine&) override { return now = clockAdd(now, 16000); }
    Host::SlowScriptAnswer askSlowScript(ScriptEngine&) override {
        return ++asked > 1 ? Host::SlowScriptAnswer::StopScripts : Host::SlowScriptAnswer::KeepRunning;
    }

    ScriptObject* root = nullptr;
    ByteRange actions;
    uint32_t now = 0x7FFFF000;
    size_t traceBytes = 0;
    size_t requestBytes = 0;
    int asked = 0;
};

// Runs the bytes as frame actions of a movie's first two frames in a player with a small stage.
class FuzzHost : public Host {
  public:
    uint32_t clock() override { return now; }
    int clientWidth() override { return 0; }
    int clientHeight() override { return 0; }
    FrameBuffer* frameBuffer() override { return nullptr; }
    uint32_t now = 1000;
};

// An engine with globals, a root object and the recording hooks, and an interpreter with low limits so
// that runaway inputs end quickly.
struct FuzzWorld {
    FuzzWorld(CodePage page, const ByteRange& actions) : interpreter(engine) {
        engine.codePage = page;
        engine.globals = globals.asObject();
        hooks.root = root.asObject();
        hooks.actions = actions;
        interpreter.maxContextDepth = 256;
        interpreter.maxStackValues = 4096;
        interpreter.maxStringLength = 1 << 16;
        hooks.interpreter = &interpreter;
        engine.setHooks(&hooks);
    }
    ~FuzzWorld() {
        engine.stack.clear();
        engine.setHooks(nullptr);
    }

    ScriptEngine engine;
    ScriptValue globals = ScriptValue::object(engine.newObject());
    ScriptValue root = ScriptValue::object(engine.newObject());
    FuzzHooks hooks;
    ActionInterpreter interpreter;
};

// The differential mode's host: the clock moves on at every reading, so long loops meet the slow-script
// question; "keep running" once, then "stop".
class RacingHost : public FuzzHost {
  public:
    uint32_t clock() override { return now += 16000; }
    SlowScriptAnswer askSlowScript() override {
        return ++asked > 1 ? SlowScriptAnswer::StopScripts : SlowScriptAnswer::KeepRunning;
    }
    int asked = 0;
};

struct TraceLines : TraceSink {
    void trace(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

void describe(const ScriptValue& value, int depth, std::string& out);

// Own properties in order, nested objects two levels deep; nothing here runs a script.
void describeTable(ScriptObject* table, int depth, std::string& out) {
    if (!table) {
        out += "none";
        return;
    }
    out += "{";
    for (PropertyNode* node = table->properties.first(); node; node = node->next) {
        out += node->name->view();
        out += "=";
        describe(node->value, depth + 1, out);
        out += node->next ? "," : "";
    }
    out += "}";
}

void describe(const ScriptValue& value, int depth, std::string& out) {
    switch (value.kind()) {
        case ScriptValue::Number: {
            NumberText text;
            out += numberToString(value.asNumber(), text);
            return;
        }
        case ScriptValue::Boolean:
            out += value.asBoolean() ? "true" : "false";
            return;
        case ScriptValue::String:
            out += "'";
            out += value.text();
            out += "'";
            return;
        case ScriptValue::MovieClip:
            out += "clip:";
            out += value.text();
            return;
        case ScriptValue::Null:
            out += "null";
            return;
        case ScriptValue::Undefined:
            out += "undefined";
            return;
        case ScriptValue::Object:
            if (value.isFunction()) {
                out += "function";
            } else if (depth < 2) {
                describeTable(value.asObject(), depth, out);
            } else {
                out += "{...}";
            }
            return;
    }
}

void describeClips(PlayerScriptSide& scripts, DisplayObject* first, std::string& out) {
    for (DisplayObject* clip = first; clip; clip = clip->next) {
        if (!clip->isClip() && !(clip->parent && !clip->parent->parent)) continue;
        out += "\n" + slashPath(clip) + " ";
        describeTable(scripts.clips.variables(clip), 0, out);
        describeClips(scripts, clip->firstChild, out);
    }
}

// Plays the bytes as the first frame's actions of a two-frame movie whose stage holds clip "a" with
// clip "b" inside; the first frame runs twice, the second time with its push literals interned. What
// the run left: trace lines, the stop, requests, the stack and every clip's and the globals' variables.
std::string playWithClips(const std::vector<uint8_t>& bytes, uint8_t settings, bool quick) {
    MovieBuilder builder;
    builder.version = (settings & 0x01) ? 4 : 5;
    builder.defineSprite(2, TagList().showFrame());
    Place b;
    b.id = 2;
    b.name = "b";
    builder.defineSprite(1, TagList().place(b).showFrame());
    Place a;
    a.id = 1;
    a.name = "a";
    builder.place(a).doAction(bytes).showFrame().showFrame();
    const std::vector<uint8_t> movie = builder.build();

    RacingHost host;
    Player player(&host);
    TraceLines traced;
    player.traceSink = &traced;
    auto side = std::make_unique<PlayerScriptSide>(player);
    PlayerScriptSide& scripts = *side;
    scripts.engine.codePage = (settings & 0x02) ? CodePage::Japanese : CodePage::Western;
    scripts.interpreter.setQuickPaths(quick);
    scripts.interpreter.maxContextDepth = 256;
    scripts.interpreter.maxStackValues = 4096;
    scripts.interpreter.maxStringLength = 1 << 16;
    player.attachScripts(std::move(side));
    player.writeData(movie.data(), movie.size());
    player.dataArrived(player);
    player.finishLoad(player, true);
    for (int tick = 0; tick < 2; ++tick)
        player.tick();

    std::string out = "trace:";
    for (const std::string& line : traced.lines)
        out += " " + line;
    out += scripts.interpreter.aborted() ? "\nstopped " : "\nrunning ";
    out += std::to_string(host.asked);
    out += "\nstack:";
    for (size_t i = 0; i < scripts.engine.stack.size(); ++i) {
        out += " ";
        describe(scripts.engine.stack.at(i), 0, out);
    }
    describeClips(scripts, player.displayList.root()->firstChild, out);
    out += "\nglobals ";
    describeTable(scripts.engine.globals, 0, out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    std::vector<uint8_t> bytes(data + 1, data + size);
    const ByteRange actions{bytes.data(), bytes.data() + bytes.size()};
    const CodePage page = (settings & 0x02) ? CodePage::Japanese : CodePage::Western;

    {
        FuzzWorld world(page, actions);
        ScriptEngine& engine = world.engine;
        ActionInterpreter& interpreter = world.interpreter;
        engine.strictMode = settings & 0x04;
        Movie movie;
        movie.version = (settings & 0x01) ? 4 : 5;
        for (int pass = 0; pass < 2; ++pass) {
            interpreter.run(ActionEntry{actions, &movie.timeline});
            check(interpreter.nesting() == 0);
            check(engine.topContext() == nullptr);
            check(engine.stack.size() <= interpreter.maxStackValues + 2 * 65536);
        }
        engine.collect();
    }

    if (settings & 0x08) {
        MovieBuilder builder;
        builder.version = (settings & 0x01) ? 4 : 5;
        builder.doAction(bytes).showFrame().doAction(bytes).showFrame();
        std::vector<uint8_t> movie = builder.build();
        FuzzHost host;
        FuzzWorld world(page, actions);
        Player player(&host);
        player.actionRunner = &world.interpreter;
        player.writeData(movie.data(), movie.size());
        player.dataArrived(player);
        player.finishLoad(player, true);
        for (int tick = 0; tick < 3; ++tick) {
            host.now += 1000;
            player.tick();
        }
        player.actionRunner = nullptr;
    }

    if (settings & 0x10) {
        const std::string general = playWithClips(bytes, settings, false);
        const std::string quick = playWithClips(bytes, settings, true);
        if (quick != general) {
            std::fprintf(stderr, "quick paths:\n%s\ngeneral handlers:\n%s\n", quick.c_str(), general.c_str());
            __builtin_trap();
        }
    }
    return 0;
}
