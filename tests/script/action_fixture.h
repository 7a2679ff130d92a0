#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/display_list.h"
#include "core/movie.h"
#include "script/action_interpreter.h"
#include "script/constant_pool.h"
#include "tests/script/script_fixture.h"
#include "tools/moviekit/action_assembler.h"

namespace brainmark {

// A small stage for the interpreter: the level-0 root ("root") with the child clips "a" and "b", each
// with a variable table, a current frame and an x position, and hooks that answer paths and frames the
// simple way and record everything the actions ask of clips, the player and the host.
class ActionWorld : public InterpreterHooks {
  public:
    struct Clip {
        std::string name;
        DisplayObject object;
        std::unique_ptr<Timeline> timeline;
        ScriptObject* table = nullptr;
        int frame = 0;
        double x = 0;
    };

    ActionWorld(ScriptEngine& engine, Movie& movie) {
        levelRoot.kind = CharacterKind::LevelRoot;
        root.object.character = &levelRoot;
        root.name = "root";
        root.object.timeline = &movie.timeline;
        movie.timeline.rootObject = &root.object;
        root.table = engine.newClipTable(&root.object);
        for (Clip* child : {&a, &b}) {
            child->name = child == &a ? "a" : "b";
            child->object.name = child->name;
            child->object.parent = &root.object;
            child->object.depth = child == &a ? 1 : DisplayObject::kFirstScriptDepth + 1;
            child->timeline = std::make_unique<Timeline>(movie, ByteRange{}, 1);
            child->timeline->rootObject = &child->object;
            child->object.timeline = child->timeline.get();
            child->table = engine.newClipTable(&child->object);
        }
    }
    void release(ScriptEngine& engine) {
        for (Clip* clip : {&root, &a, &b})
            engine.releaseClipTable(clip->table);
    }

    Clip* find(const DisplayObject* object) {
        for (Clip* clip : {&root, &a, &b}) {
            if (&clip->object == object) return clip;
        }
        return nullptr;
    }
    std::string nameOf(const DisplayObject* object) {
        Clip* clip = find(object);
        return clip ? clip->name : "none";
    }
    void log(std::string line) { events.push_back(std::move(line)); }

    // Paths: "", "/", "_root", "_level0", "/a", "a", "_root.a", "_level0.a" and ".." from a child.
    DisplayObject* resolveTarget(ScriptEngine&, DisplayObject* from, std::string_view path) override {
        if (path.empty()) return nullptr;
        if (path == "/" || path == "_root" || path == "_level0" || (path == ".." && from != &root.object)) {
            return &root.object;
        }
        for (Clip* clip : {&a, &b}) {
            if (path == clip->name || path == "/" + clip->name || path == "_root." + clip->name ||
                path == "_level0." + clip->name) {
                return &clip->object;
            }
        }
        return nullptr;
    }
    DisplayObject* resolveClip(ScriptEngine& engine, std::string_view dotPath) override {
        return resolveTarget(engine, nullptr, dotPath);
    }
    StringRef dotPath(ScriptEngine&, DisplayObject* object) override {
        Clip* clip = find(object);
        if (!clip) return {};
        return StringRef::make(clip == &root ? "_level0" : "_level0." + clip->name);
    }
    StringRef slashPath(ScriptEngine&, DisplayObject* object) override {
        Clip* clip = find(object);
        if (!clip) return {};
        return StringRef::make(clip == &root ? "/" : "/" + clip->name);
    }
    ScriptObject* clipTable(ScriptEngine&, DisplayObject* object) override {
        Clip* clip = object ? find(object) : &root;
        return clip ? clip->table : nullptr;
    }
    bool clipMember(ScriptEngine& engine, ScriptObject* table, const Name* name, ScriptValue& out) override {
        if (table != root.table) return false;
        for (Clip* clip : {&a, &b}) {
            if (name->view() == clip->name) {
                out = ScriptValue::movieClip(dotPath(engine, &clip->object));
                return true;
            }
        }
        return false;
    }

    // The scope chain: with-scopes (newest first), the running context's locals, the clip, the globals;
    // in compatMode the clip alone. A "target:name" or "target.name" text starts at the target.
    std::vector<ScriptObject*> scopeChain(ScriptEngine& engine, DisplayObject* clip,
                                          std::vector<ScriptValue>& keep) {
        std::vector<ScriptObject*> chain;
        ExecutionContext* context = engine.topContext();
        if (!engine.compatMode && context) {
            for (int i = context->withDepth - 1; i >= 0; --i) {
                const ScriptValue& value = context->with[i].object;
                if (value.isObject()) {
                    chain.push_back(value.asObject());
                } else if (DisplayObject* object = resolveClip(engine, value.text())) {
                    chain.push_back(clipTable(engine, object));
                }
            }
            if (context->localsObject()) chain.push_back(context->localsObject());
        }
        chain.push_back(clipTable(engine, clip));
        if (!engine.compatMode && engine.globals) {
            keep.push_back(ScriptValue::object(engine.globals));
            chain.push_back(engine.globals);
        }
        return chain;
    }
    static bool split(std::string_view text, std::string_view& target, std::string_view& name) {
        size_t at = text.find_last_of(":.");
        if (at == std::string_view::npos || at == 0) return false;
        target = text.substr(0, at);
        name = text.substr(at + 1);
        return true;
    }
    bool getVariable(ScriptEngine& engine, DisplayObject* clip, const Name* text, ScriptValue& out,
                     ScriptValue* foundIn) override {
        std::string_view target;
        std::string_view name;
        if (split(text->view(), target, name)) {
            DisplayObject* object = resolveTarget(engine, clip, target);
            return object && clipTable(engine, object)->getMember(name, out);
        }
        std::vector<ScriptValue> keep;
        for (ScriptObject* scope : scopeChain(engine, clip, keep)) {
            if (scope && scope->getMember(text, out)) {
                if (foundIn) {
                    *foundIn = scope->isClipTable() ? ScriptValue::movieClip(dotPath(engine, scope->clip))
                                                    : ScriptValue::object(scope);
                }
                return true;
            }
        }
        return false;
    }
    void setVariable(ScriptEngine& engine, DisplayObject* clip, const Name* text, const ScriptValue& value,
                     bool scriptSet) override {
        std::string_view target;
        std::string_view name;
        if (split(text->view(), target, name)) {
            if (DisplayObject* object = resolveTarget(engine, clip, target))
                clipTable(engine, object)->setProperty(name, value, scriptSet);
            return;
        }
        std::vector<ScriptValue> keep;
        std::vector<ScriptObject*> chain = scopeChain(engine, clip, keep);
        ScriptObject* own = clipTable(engine, clip);
        for (ScriptObject* scope : chain) {
            if (scope == own || scope->getOwn(text)) {
                scope->setProperty(text, value, scriptSet);
                return;
            }
        }
    }
    void enumerateChildren(ScriptEngine& engine, DisplayObject* object) override {
        if (object != &root.object) return;
        for (Clip* clip : {&a, &b}) {
            ScriptValue name;
            ScriptValue::makeString(clip->name, name);
            engine.stack.push(name);
        }
    }

    // Frames: "n" is frame n - 1 of the clip the text starts from, "label" is frame 4, "a:n" is a's.
    bool resolveFrame(ScriptEngine& engine, DisplayObject* from, std::string_view text, DisplayObject*& clip,
                      int& frame) override {
        clip = from ? from : &root.object;
        std::string_view target;
        std::string_view name;
        if (split(text, target, name)) {
            clip = resolveTarget(engine, from, target);
            text = name;
        }
        if (!clip) return false;
        if (text == "label") {
            frame = 4;
            return true;
        }
        double number = 0;
        if (!parseNumber(text, true, number) || number < 1) return false;
        frame = static_cast<int>(number) - 1;
        return true;
    }
    int currentFrame(ScriptEngine&, DisplayObject* object) override { return find(object)->frame; }
    void gotoFrame(ScriptEngine&, DisplayObject* object, int frame) override {
        find(object)->frame = frame;
        log("goto " + nameOf(object) + " " + std::to_string(frame));
    }
    void play(ScriptEngine&, DisplayObject* object) override { log("play " + nameOf(object)); }
    void stop(ScriptEngine&, DisplayObject* object) override { log("stop " + nameOf(object)); }
    int findLabel(ScriptEngine&, DisplayObject*, std::string_view label) override {
        return label == "intro" ? 7 : -1;
    }
    int lastLoadedFrame(ScriptEngine&, DisplayObject*) override { return loadedFrames - 1; }
    void queueFrameActions(ScriptEngine&, DisplayObject* object, int frame, ActionQueue& queue) override {
        auto found = frameActions.find(frame);
        if (found == frameActions.end()) return;
        for (const std::vector<uint8_t>& list : found->second) {
            queue.queue(ByteRange{list.data(), list.data() + list.size()}, object->timeline);
        }
    }

    // Property 0 is x; property 13 the name; others are outside the table.
    bool getClipPropertyAt(ScriptEngine&, DisplayObject* object, int index, ScriptValue& out) override {
        if (index == 0) out = ScriptValue::number(find(object)->x);
        if (index == 13) ScriptValue::makeString(find(object)->name, out);
        return index == 0 || index == 13;
    }
    void setClipPropertyAt(ScriptEngine& engine, DisplayObject* object, int index,
                           const ScriptValue& value) override {
        if (index == 0) find(object)->x = toNumber(engine, value, true);
    }
    void duplicateClip(ScriptEngine&, DisplayObject* object, std::string_view name, int32_t depth) override {
        log("duplicate " + nameOf(object) + " " + std::string(name) + " " + std::to_string(depth));
    }
    void removeClip(ScriptEngine&, DisplayObject* object) override { log("remove " + nameOf(object)); }
    void unloadLevel(ScriptEngine&, DisplayObject* object) override { log("unload " + nameOf(object)); }
    void startDrag(ScriptEngine&, DisplayObject* object, bool lockCentre, const Rect& box) override {
        std::string line = "drag " + nameOf(object) + (lockCentre ? " centred" : "");
        if (!box.isEmpty()) {
            line += " " + std::to_string(box.xmin) + "," + std::to_string(box.ymin) + "," +
                    std::to_string(box.xmax) + "," + std::to_string(box.ymax);
        }
        log(line);
    }
    void stopDrag(ScriptEngine&) override { log("stop drag"); }
    void toggleQuality(ScriptEngine&) override { log("toggle quality"); }
    void stopSounds(ScriptEngine&) override { log("stop sounds"); }
    void postRequest(ScriptEngine&, const Host::Request& request) override { requests.push_back(request); }

    void trace(ScriptEngine&, std::string_view text) override { traced.emplace_back(text); }
    uint32_t clock(ScriptEngine&) override {
        ++clockReads;
        now = clockAdd(now, clockStep);
        return now;
    }
    uint32_t scriptTime(ScriptEngine&) override { return 1234; }
    Host::SlowScriptAnswer askSlowScript(ScriptEngine&) override {
        askedAt.push_back(now);
        if (answers.empty()) return Host::SlowScriptAnswer::StopScripts;
        Host::SlowScriptAnswer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    void runEnded(ScriptEngine&) override { ++runsEnded; }

    Clip root;
    Clip a;
    Clip b;
    std::vector<std::string> traced;
    std::vector<std::string> events;
    std::vector<Host::Request> requests;
    std::map<int, std::vector<std::vector<uint8_t>>> frameActions;
    int loadedFrames = 1000;
    uint32_t now = 0x7FFFFF00;  // near the wrap of the 31-bit clock
    uint32_t clockStep = 0;
    int clockReads = 0;
    std::vector<Host::SlowScriptAnswer> answers;
    std::vector<uint32_t> askedAt;
    int runsEnded = 0;
    Character levelRoot;
};

// Runs assembled programs as frame actions of the root clip of a version-5 movie (or another version).
class ActionTest : public ScriptFixture {
  protected:
    ActionTest() : world(engine, movie), interpreter(engine) {
        movie.version = 5;
        world.interpreter = &interpreter;
        engine.setHooks(&world);
    }
    ~ActionTest() override {
        engine.stack.clear();
        world.release(engine);
        engine.setHooks(nullptr);
    }

    // The trace lines of one run, joined by "|".
    std::string run(const Actions& actions, int version = 5) {
        movie.version = static_cast<uint8_t>(version);
        lists.push_back(actions.bytes());
        const std::vector<uint8_t>& bytes = lists.back();
        world.traced.clear();
        interpreter.run(ActionEntry{ByteRange{bytes.data(), bytes.data() + bytes.size()}, &movie.timeline});
        std::string joined;
        for (size_t i = 0; i < world.traced.size(); ++i)
            joined += (i ? "|" : "") + world.traced[i];
        return joined;
    }
    std::string events() {
        std::string joined;
        for (const std::string& line : world.events)
            joined += (joined.empty() ? "" : "|") + line;
        world.events.clear();
        return joined;
    }
    ScriptValue variable(std::string_view name, ActionWorld::Clip* clip = nullptr) {
        ScriptValue out;
        (clip ? clip : &world.root)->table->getMember(name, out);
        return out;
    }

    Movie movie;
    ActionWorld world;
    ActionInterpreter interpreter;
    std::vector<std::vector<uint8_t>> lists;
};

}  // namespace brainmark
