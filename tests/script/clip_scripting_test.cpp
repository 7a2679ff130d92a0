// Frame actions played by a real player: the lookups and stores that take the interpreter's quick
// paths (a function's locals, the clip's table) must land where the scope chain says.

#include "script/clip_scripting.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/player_fixture.h"
#include "tools/moviekit/action_assembler.h"

namespace brainmark {
namespace {

struct TraceLines : TraceSink {
    void trace(std::string_view text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// The trace lines of a version-5 movie whose only frame runs `actions`, joined with "|".
std::string play(const Actions& actions) {
    MovieBuilder movie;
    movie.version = 5;
    movie.frame = Rect{0, 2000, 0, 2000};
    movie.doAction(actions.bytes()).showFrame();
    const std::vector<uint8_t> bytes = movie.build();
    TestHost host(100, 100);
    Player player(&host);
    TraceLines traced;
    player.traceSink = &traced;
    if (!installScripts(player)) return "<no scripts>";
    player.writeData(bytes.data(), bytes.size());
    player.dataArrived(player);
    player.finishLoad(player, true);
    std::string joined;
    for (const std::string& line : traced.lines)
        joined += (joined.empty() ? "" : "|") + line;
    return joined;
}

TEST(ClipScriptingScopes, NamesResolveThroughLocalsWithScopesAndTheClip) {
    Actions body;
    body.push("v").getVariable().trace();                                          // the parameter
    body.push("o").getVariable().with(Actions().push("v").getVariable().trace());  // the with-scope's
    body.push("w").push("stored").setVariable();   // no local: goes to the clip
    body.push("v").push("changed").setVariable();  // the parameter
    body.push("v").getVariable().trace();
    Actions a;
    a.push("o").push("v").push("of o").push(1).initObject().setVariable();
    a.push("v").push("clip").setVariable();
    a.defineFunction("f", {"v"}, body);
    a.push("param").push(1).push("f").callFunction().pop();
    a.push("v").getVariable().trace().push("w").getVariable().trace();
    // this at frame level is the clip, stored in the frame's locals.
    a.push("this").getVariable().trace();
    EXPECT_EQ(play(a), "param|of o|changed|clip|stored|_level0");
}

TEST(ClipScriptingScopes, UnderscoreNamesStillReachClipProperties) {
    Actions a;
    a.push("_alpha").push(50).setVariable();
    a.push("").push(6).getProperty().trace();
    a.push("_alpha").getVariable().trace();
    a.push("_mine").push("kept").setVariable().push("_mine").getVariable().trace();
    EXPECT_EQ(play(a), "50|50|kept");
}

}  // namespace
}  // namespace brainmark
