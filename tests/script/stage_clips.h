#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "script/script_engine.h"
#include "script/target_path.h"

namespace brainmark {

// The clip side for tests: variable tables made on first use, a drop target, and what it was told.
class StageClips : public ScriptClips {
  public:
    explicit StageClips(ScriptEngine& engine) : engine_(engine) {}
    ~StageClips() override {
        for (auto& entry : tables_)
            engine_.releaseClipTable(entry.second);
    }
    ScriptObject* variables(DisplayObject* clip) override {
        ScriptObject*& table = tables_[clip];
        if (!table) table = engine_.newClipTable(clip);
        return table;
    }
    std::string_view dropTarget(const DisplayObject*) override { return drop; }
    void clipRenamed(DisplayObject* clip) override { renamed.push_back(clip); }
    void focusRectChanged() override { ++focusRedraws; }

    std::string drop;
    std::vector<DisplayObject*> renamed;
    int focusRedraws = 0;

  private:
    ScriptEngine& engine_;
    std::map<DisplayObject*, ScriptObject*> tables_;
};

}  // namespace brainmark
