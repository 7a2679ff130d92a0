#include "script/clip_scripting.h"

#include <memory>
#include <utility>

#include "core/movie.h"
#include "script/clip_properties.h"

namespace brainmark {

ClipScripting::ClipScripting(Player& player, ScriptEngine& engine) : player_(player), engine_(engine) {
    player_.displayList.releaseObserver = this;
}

ClipScripting::~ClipScripting() {
    if (player_.displayList.releaseObserver == this) player_.displayList.releaseObserver = nullptr;
    releaseAllTables();
}

void ClipScripting::releaseAllTables() {
    for (auto& entry : tables_)
        engine_.releaseClipTable(entry.second);
    tables_.clear();
    lastTableClip_ = nullptr;
    lastTable_ = nullptr;
}

DisplayObject* ClipScripting::orRoot(DisplayObject* clip) const {
    return clip ? clip : levelRoot(player_, 0);
}

bool ClipScripting::isLevelRoot(const DisplayObject* clip) const {
    return clip && clip->parent == player_.displayList.root();
}

ScriptObject* ClipScripting::variables(DisplayObject* clip) {
    // Lookups ask for the same clip's table over and over.
    if (clip == lastTableClip_ && clip) return lastTable_;
    if (!clip || clip == player_.displayList.root() || (!clip->isClip() && !isLevelRoot(clip)))
        return nullptr;
    auto found = tables_.find(clip);
    if (found != tables_.end()) {
        lastTableClip_ = clip;
        lastTable_ = found->second;
        return found->second;
    }
    ScriptObject* table = engine_.newClipTable(clip);
    if (!table) return nullptr;
    tables_.emplace(clip, table);
    lastTableClip_ = clip;
    lastTable_ = table;
    if (isLevelRoot(clip)) {
        setVersionVariable(table);
        if (clip == levelRoot(player_, 0)) {
            for (const auto& [name, text] : player_.startVariables) {
                ScriptValue value;
                if (ScriptValue::makeString(text, value)) table->setProperty(name, value);
            }
        }
    }
    return table;
}

void ClipScripting::objectReleased(DisplayObject* object) {
    auto found = tables_.find(object);
    if (found != tables_.end()) {
        ScriptObject* table = found->second;
        tables_.erase(found);
        if (object == lastTableClip_) {
            lastTableClip_ = nullptr;
            lastTable_ = nullptr;
        }
        engine_.releaseClipTable(table);
    }
    std::erase(pendingRemovals_, object);
}

// Paths and variables

bool ClipScripting::getVariable(ScriptEngine&, DisplayObject* clip, const Name* text, ScriptValue& out,
                                ScriptValue* foundIn) {
    return brainmark::getVariable(scope(), clip, text, out, foundIn);
}

DisplayObject* ClipScripting::resolveClip(ScriptEngine&, std::string_view path) {
    return resolveClipReference(scope(), path);
}

StringRef ClipScripting::dotPath(ScriptEngine& engine, DisplayObject* clip) {
    return clipReferenceText(&engine, clip);
}

StringRef ClipScripting::variablePath(ScriptEngine&, ScriptObject* table, const Name* name) {
    if (!table || !table->clip) return {};
    return StringRef::make(brainmark::variablePath(table->clip, name->view()));
}

bool ClipScripting::clipMember(ScriptEngine&, ScriptObject* table, const Name* name, ScriptValue& out) {
    return table && table->clip && brainmark::clipMember(scope(), table->clip, name->view(), out);
}

bool ClipScripting::setClipProperty(ScriptEngine&, ScriptObject* table, const Name* name,
                                    const ScriptValue& value) {
    int index = propertyIndex(name->view());
    if (index == -1) return false;
    if (table && table->clip) brainmark::setClipProperty(scope(), table->clip, index, value);
    return true;
}

void ClipScripting::setVariable(ScriptEngine&, DisplayObject* clip, const Name* text,
                                const ScriptValue& value, bool scriptSet) {
    brainmark::setVariable(scope(), clip, text, value, scriptSet);
}

ScriptObject* ClipScripting::clipTable(ScriptEngine&, DisplayObject* clip) {
    return variables(orRoot(clip));
}

DisplayObject* ClipScripting::resolveTarget(ScriptEngine&, DisplayObject* from, std::string_view path) {
    return brainmark::resolveTarget(scope(), from, path);
}

bool ClipScripting::resolveFrame(ScriptEngine&, DisplayObject* from, std::string_view text,
                                 DisplayObject*& clip, int& frame) {
    FrameTarget target = brainmark::resolveFrame(scope(), from, text);
    clip = target.clip;
    frame = target.frame;
    return target.clip != nullptr;
}

StringRef ClipScripting::slashPath(ScriptEngine&, DisplayObject* clip) {
    return clip ? StringRef::make(brainmark::slashPath(clip)) : StringRef();
}

void ClipScripting::enumerateChildren(ScriptEngine& engine, DisplayObject* clip) {
    clip = orRoot(clip);
    if (!clip) return;
    for (DisplayObject* child = clip->firstChild; child; child = child->next) {
        if (child->depth < 0 || child->name.empty() || !child->isClip()) continue;
        ScriptValue name;
        if (ScriptValue::makeString(child->name, name)) engine.stack.push(name);
    }
}

// Frames

int ClipScripting::currentFrame(ScriptEngine&, DisplayObject* clip) {
    clip = orRoot(clip);
    return clip && clip->timeline ? clip->timeline->currentFrame : 0;
}

void ClipScripting::gotoFrame(ScriptEngine&, DisplayObject* clip, int frame) {
    clip = orRoot(clip);
    if (clip && clip->timeline) clip->timeline->gotoFrame(frame);
}

void ClipScripting::play(ScriptEngine&, DisplayObject* clip) {
    clip = orRoot(clip);
    if (clip && clip->timeline) clip->timeline->play(true);
}

void ClipScripting::stop(ScriptEngine&, DisplayObject* clip) {
    clip = orRoot(clip);
    if (clip && clip->timeline) clip->timeline->stop();
}

int ClipScripting::findLabel(ScriptEngine&, DisplayObject* clip, std::string_view label) {
    clip = orRoot(clip);
    return clip && clip->timeline ? clip->timeline->findLabel(label, 0) : -1;
}

int ClipScripting::lastLoadedFrame(ScriptEngine&, DisplayObject* clip) {
    clip = orRoot(clip);
    return clip && clip->timeline ? clip->timeline->owner().lastLoadedFrame : -1;
}

void ClipScripting::queueFrameActions(ScriptEngine&, DisplayObject* clip, int frame, ActionQueue& queue) {
    clip = orRoot(clip);
    if (!clip || !clip->timeline) return;
    for (const ByteRange& list : clip->timeline->frameActions(frame))
        queue.queue(list, clip->timeline);
}

// Clips

bool ClipScripting::getClipPropertyAt(ScriptEngine&, DisplayObject* clip, int index, ScriptValue& out) {
    return getClipProperty(scope(), clip, index, out);
}

void ClipScripting::setClipPropertyAt(ScriptEngine&, DisplayObject* clip, int index,
                                      const ScriptValue& value) {
    brainmark::setClipProperty(scope(), clip, index, value);
}

void ClipScripting::duplicateClip(ScriptEngine&, DisplayObject* clip, std::string_view name, int32_t depth) {
    if (clip && !isLevelRoot(clip)) player_.displayList.duplicateClip(clip, depth, name);
}

void ClipScripting::removeClip(ScriptEngine&, DisplayObject* clip) {
    if (clip && clip->parent && !isLevelRoot(clip)) pendingRemovals_.push_back(clip);
}

void ClipScripting::unloadLevel(ScriptEngine&, DisplayObject* root) {
    if (isLevelRoot(root) && root->timeline) pendingUnloads_.push_back(root->timeline->owner().level());
}

void ClipScripting::startDrag(ScriptEngine&, DisplayObject* clip, bool lockCentre, const Rect& constraint) {
    player_.startDrag(clip, lockCentre, constraint);
}

void ClipScripting::stopDrag(ScriptEngine&) {
    player_.stopDrag();
}

// The player and the host

void ClipScripting::toggleQuality(ScriptEngine&) {
    player_.view.quality =
        player_.view.quality == Player::kHighQuality ? Player::kLowQuality : Player::kHighQuality;
    player_.view.autoQuality = false;
    player_.updateView(Player::ViewUpdate::Repaint);
}

void ClipScripting::stopSounds(ScriptEngine&) {
    for (Timeline* t = player_.displayList.timelineChain(); t; t = t->nextInChain) {
        t->streamStarted = false;
        player_.displayList.sound->stopAll(*t);
    }
}

void ClipScripting::postRequest(ScriptEngine&, const Host::Request& request) {
    player_.postRequest(request);
}

void ClipScripting::trace(ScriptEngine&, std::string_view text) {
    if (player_.traceSink) player_.traceSink->trace(text);
}

uint32_t ClipScripting::clock(ScriptEngine&) {
    return player_.host() ? player_.host()->clock() & 0x7FFFFFFFu : 0;
}

uint32_t ClipScripting::scriptTime(ScriptEngine& engine) {
    return clockElapsed(player_.timerStart, clock(engine));
}

Host::SlowScriptAnswer ClipScripting::askSlowScript(ScriptEngine&) {
    return player_.host() ? player_.host()->askSlowScript() : Host::SlowScriptAnswer::StopScripts;
}

void ClipScripting::runEnded(ScriptEngine&) {
    // One at a time from the list itself: a removal releases the clip's children, and objectReleased
    // takes those out of the list before they are reached.
    while (!pendingRemovals_.empty()) {
        DisplayObject* clip = pendingRemovals_.front();
        pendingRemovals_.erase(pendingRemovals_.begin());
        player_.displayList.removeClip(clip);
    }
    // Taken first: unloading level 0 clears the whole player.
    std::vector<int> unloads;
    unloads.swap(pendingUnloads_);
    for (int level : unloads)
        player_.unloadLevel(level);
}

// The player's script side

PlayerScriptSide::PlayerScriptSide(Player& player) : interpreter(engine), clips(player, engine) {
    clips.interpreter = &interpreter;
    engine.setHooks(&clips);
    globals_ = ScriptValue::object(engine.newObject());
    engine.globals = globals_.asObject();
}

PlayerScriptSide::~PlayerScriptSide() {
    engine.stack.clear();
    engine.setHooks(nullptr);
}

bool installScripts(Player& player) {
    auto side = std::make_unique<PlayerScriptSide>(player);
    if (!side->engine.globals) return false;
    player.attachScripts(std::move(side));
    return true;
}

}  // namespace brainmark
