// Runs the same small programs through our player (assembled action bytes in the first frame of a
// movie, played as a host plays it), duktape and mujs (JavaScript source), checks that all three
// compute the same result, and prints one line per case and peer: "CASE ours=X ms peer=Y ms ratio=R"
// with R > 1 when we are faster. Best of five rounds; each round runs every engine once, so a busy
// spell of a shared machine falls on all of them alike. An argument names the one case to run, for
// profiling; "ours" after it leaves the peers out.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <duktape.h>
#include <mujs.h>

#include "core/player.h"
#include "script/clip_scripting.h"
#include "support/memory.h"
#include "tools/headless/headless_host.h"
#include "tools/moviekit/action_assembler.h"
#include "tools/moviekit/movie_builder.h"

namespace brainmark {
namespace {

constexpr int kRounds = 5;

// Keeps the trace lines of the movie.
struct TraceLines : TraceSink {
    void trace(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// Our program traces its result as its last action; the JavaScript leaves it in the global "result".
struct Case {
    const char* name;
    Actions actions;
    const char* script;
};

// while (!(name < limit)) ... : the loop head of every case, jumping to `done` when finished.
Actions& loopHead(Actions& a, const char* top, const char* done, const char* counter, int limit) {
    return a.label(top).push(counter).getVariable().push(limit).less().logicalNot().ifTrue(done);
}
Actions& loopTail(Actions& a, const char* top, const char* done, const char* counter) {
    return a.push(counter).push(counter).getVariable().increment().setVariable().jump(top).label(done);
}

Case countLoop() {
    Actions a;
    a.push("i").push(0).setVariable();
    loopHead(a, "top", "done", "i", 1000000);
    loopTail(a, "top", "done", "i");
    a.push("i").getVariable().trace();
    return {"count_loop", a, "var i = 0; while (i < 1000000) { i = i + 1; } var result = String(i);"};
}

Case stringBuild() {
    Actions a;
    a.push("s").push("").setVariable().push("i").push(0).setVariable();
    loopHead(a, "top", "done", "i", 10000);
    a.push("s").push("s").getVariable().push("ab").concatenate().setVariable();
    loopTail(a, "top", "done", "i");
    a.push("s").getVariable().stringLength().trace();
    return {"string_build", a,
            "var s = ''; var i = 0; while (i < 10000) { s = s + 'ab'; i = i + 1; } var result = "
            "String(s.length);"};
}

Case propertyAccess() {
    Actions a;
    a.push("o").push(0).initObject().setVariable();
    a.push("o").getVariable().push("v").push(0).setMember();
    a.push("i").push(0).setVariable();
    loopHead(a, "top", "done", "i", 1000000);
    a.push("o").getVariable().push("v").push("o").getVariable().push("v").getMember().increment().setMember();
    loopTail(a, "top", "done", "i");
    a.push("o").getVariable().push("v").getMember().trace();
    return {"property_rw", a,
            "var o = {}; o.v = 0; var i = 0; while (i < 1000000) { o.v = o.v + 1; i = i + 1; }"
            " var result = String(o.v);"};
}

Case functionCalls() {
    Actions a;
    a.defineFunction("add2", {"x", "y"},
                     Actions().push("x").getVariable().push("y").getVariable().add().returnValue());
    a.push("s").push(0).setVariable().push("i").push(0).setVariable();
    loopHead(a, "top", "done", "i", 300000);
    // s = add2(s, i): arguments go on the stack last first.
    a.push("s")
        .push("i")
        .getVariable()
        .push("s")
        .getVariable()
        .push(2)
        .push("add2")
        .callFunction()
        .setVariable();
    loopTail(a, "top", "done", "i");
    a.push("s").getVariable().trace();
    return {"function_call", a,
            "function add2(x, y) { return x + y; } var s = 0; var i = 0;"
            " while (i < 300000) { s = add2(s, i); i = i + 1; } var result = String(s);"};
}

Case arrayFillSum() {
    Actions a;
    a.push("a").push(0).initArray().setVariable();
    a.push("i").push(0).setVariable();
    loopHead(a, "fill", "filled", "i", 100000);
    a.push("a").getVariable().push("i").getVariable().push("i").getVariable().setMember();
    loopTail(a, "fill", "filled", "i");
    a.push("s").push(0).setVariable().push("i").push(0).setVariable();
    loopHead(a, "sum", "summed", "i", 100000);
    a.push("s").push("s").getVariable().push("a").getVariable().push("i").getVariable().getMember().add();
    a.setVariable();
    loopTail(a, "sum", "summed", "i");
    a.push("s").getVariable().trace();
    return {"array_fill_sum", a,
            "var a = []; var i = 0; while (i < 100000) { a[i] = i; i = i + 1; }"
            " var s = 0; i = 0; while (i < 100000) { s = s + a[i]; i = i + 1; } var result = String(s);"};
}

double milliseconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One run's time and result ("<error>" when the engine failed).
struct Timing {
    double ms = 0;
    std::string result;
};

// The program is the frame actions of a version-5 movie's only frame; the time is that of the
// download arriving, during which the player starts and runs the first frame.
std::vector<uint8_t> movieOf(const Case& bench) {
    MovieBuilder movie;
    movie.version = 5;
    movie.frame = Rect{0, 2000, 0, 2000};
    movie.doAction(bench.actions.bytes()).showFrame();
    return movie.build();
}

Timing runOurs(const std::vector<uint8_t>& bytes) {
    HeadlessHost host;
    Player player(&host);
    TraceLines traced;
    player.traceSink = &traced;
    if (!installScripts(player)) return {0, "<error>"};
    Timing timing;
    timing.ms = milliseconds([&] {
        player.writeData(bytes.data(), bytes.size());
        player.dataArrived(player);
        player.finishLoad(player, true);
    });
    timing.result = traced.lines.empty() ? "<error>" : traced.lines.back();
    return timing;
}

Timing runDuktape(const Case& bench) {
    duk_context* context = duk_create_heap_default();
    if (!context) return {0, "<error>"};
    bool ok = true;
    Timing timing;
    timing.ms = milliseconds([&] { ok = duk_peval_string(context, bench.script) == 0; });
    duk_pop(context);
    duk_get_global_string(context, "result");
    timing.result = ok && duk_is_string(context, -1) ? duk_get_string(context, -1) : "<error>";
    duk_destroy_heap(context);
    return timing;
}

Timing runMujs(const Case& bench) {
    js_State* state = js_newstate(nullptr, nullptr, JS_STRICT);
    if (!state) return {0, "<error>"};
    bool ok = true;
    Timing timing;
    timing.ms = milliseconds([&] { ok = js_dostring(state, bench.script) == 0; });
    js_getglobal(state, "result");
    timing.result = ok && js_isstring(state, -1) ? js_tostring(state, -1) : "<error>";
    js_freestate(state);
    return timing;
}

// Keeps the best time and the last result.
void keepBest(Timing& best, const Timing& run, bool first) {
    best.ms = first ? run.ms : std::min(best.ms, run.ms);
    best.result = run.result;
}

// With a name, only that case runs (for profiling one of them); with "ours" after it, only through
// our player.
int runAll(std::string_view only, bool oursOnly) {
    std::vector<Case> cases = {countLoop(), stringBuild(), propertyAccess(), functionCalls(), arrayFillSum()};
    bool agreed = true;
    for (const Case& bench : cases) {
        if (!only.empty() && only != bench.name) continue;
        const std::vector<uint8_t> movie = movieOf(bench);
        Timing ours, duktape, mujs;
        for (int round = 0; round < kRounds; ++round) {
            keepBest(ours, runOurs(movie), round == 0);
            if (oursOnly) continue;
            keepBest(duktape, runDuktape(bench), round == 0);
            keepBest(mujs, runMujs(bench), round == 0);
        }
        if (oursOnly) {
            std::printf("%s ours=%.3f ms result=%s\n", bench.name, ours.ms, ours.result.c_str());
            continue;
        }
        struct Peer {
            const char* name;
            const Timing& timing;
        };
        for (const Peer& peer : {Peer{"duktape", duktape}, Peer{"mujs", mujs}}) {
            if (peer.timing.result != ours.result) {
                std::fprintf(stderr, "%s: ours computed %s, %s computed %s\n", bench.name,
                             ours.result.c_str(), peer.name, peer.timing.result.c_str());
                agreed = false;
            }
            std::printf("%s_%s ours=%.3f ms peer=%.3f ms ratio=%.2f\n", bench.name, peer.name, ours.ms,
                        peer.timing.ms, ours.ms > 0 ? peer.timing.ms / ours.ms : 0.0);
        }
    }
    return agreed ? 0 : 1;
}

}  // namespace
}  // namespace brainmark

int main(int argc, char** argv) {
    // The process is set up as the players set theirs up; the peers run in it too.
    brainmark::keepFreedMemoryForReuse();
    return brainmark::runAll(argc > 1 ? argv[1] : "", argc > 2 && std::string_view(argv[2]) == "ours");
}
