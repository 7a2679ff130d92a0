// The frame control, target, clip and URL actions.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/display_list.h"
#include "script/action_interpreter.h"
#include "script/action_step.h"
#include "script/script_object.h"
#include "support/text.h"
#include "support/url.h"

namespace brainmark {

namespace {

bool startsWithCaseless(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsCaseless(text.substr(0, prefix.size()), prefix);
}

// A level name as URL targets accept it: "_level" or "_vexel", then only an optional "-", digits with
// at most one ".", and at most one trailing "/". The level number, or -1.
int strictLevelNumber(std::string_view text) {
    if (!startsWithCaseless(text, "_level") && !startsWithCaseless(text, "_vexel")) return -1;
    std::string_view rest = text.substr(6);
    if (rest.ends_with('/')) rest.remove_suffix(1);
    bool negative = !rest.empty() && rest.front() == '-';
    if (negative) rest.remove_prefix(1);
    int number = 0;
    bool inNumber = true;
    bool point = false;
    for (char c : rest) {
        if (c == '.' && !point) {
            point = true;
            inNumber = false;
        } else if (c >= '0' && c <= '9') {
            if (inNumber && number < 100000000) number = number * 10 + (c - '0');
        } else {
            return -1;
        }
    }
    return negative ? -number : number;
}

bool isLevelRoot(const DisplayObject* clip) {
    return clip->character && clip->character->kind == CharacterKind::LevelRoot;
}

// The variables a load sends: the table's properties in order, without names that start with "$",
// properties hidden from enumeration and values that cannot become text.
std::string encodeClipVariables(ScriptEngine& engine, ScriptObject* table) {
    if (!table) return {};
    // The values are taken first: converting an object to text runs scripts that may change the table.
    std::vector<std::pair<std::string, ScriptValue>> values;
    for (PropertyNode* node = table->properties.first(); node; node = node->next) {
        std::string_view name = node->name->view();
        if (name.starts_with('$') || (node->flags & PropertyNode::kDontEnum)) continue;
        values.emplace_back(std::string(name), node->value);
    }
    Variables variables;
    for (auto& [name, value] : values) {
        if (StringRef text = toString(engine, value))
            variables.emplace_back(std::move(name), std::string(text.view()));
    }
    return encodeVariables(variables);
}

// A GET request's URL with its variables: "?" and the pairs, after a "/" when the URL is only a
// scheme and a host.
std::string appendVariables(std::string_view url, std::string_view variables) {
    std::string out(url);
    if (variables.empty()) return out;
    const size_t scheme = url.find("://");
    if (scheme != std::string_view::npos && url.find('/', scheme + 3) == std::string_view::npos) out += '/';
    out += '?';
    out += variables;
    return out;
}

}  // namespace

DisplayObject* ActionInterpreter::targetOrSelf(Step& step, std::string_view path) {
    return path.empty() ? step.target : engine_.hooks->resolveTarget(engine_, step.target, path);
}

void ActionInterpreter::setTarget(Step& step, std::string_view path) {
    ExecutionContext* context = step.context;
    context->overrideActive = !path.empty();
    context->targetOverride =
        path.empty() ? nullptr : engine_.hooks->resolveTarget(engine_, step.entryClip, path);
}

void ActionInterpreter::postUrl(Step& step, std::string_view url, std::string_view targetText, uint8_t flags,
                                bool popped) {
    ScriptHooks& hooks = *engine_.hooks;
    std::string target(targetText);
    if (startsWithCaseless(url, "print:") || startsWithCaseless(url, "printasbitmap:")) {
        if (DisplayObject* clip = hooks.resolveTarget(engine_, step.target, targetText)) {
            target = std::string(hooks.slashPath(engine_, clip).view());
        }
    }
    if (popped && (flags & 0x40)) {
        DisplayObject* x = target.empty() ? step.target : hooks.resolveTarget(engine_, step.target, target);
        if (strictLevelNumber(target) >= 0) {
            flags &= ~0x40;
        } else if (target == "/") {
            std::string path = x ? std::string(hooks.slashPath(engine_, x).view()) : std::string();
            target = !path.empty() && path.front() != '/' ? path : "_level0";
            flags &= ~0x40;
        } else {
            if (!x) return;
            target = std::string(hooks.slashPath(engine_, x).view());
            if (target == "/") {
                target = "_level0";
                flags &= ~0x40;
            } else if (strictLevelNumber(target) >= 0) {
                flags &= ~0x40;
            }
        }
    }
    Host::Request request;
    request.url = url;
    request.target = target;
    const int method = popped ? flags & 0x3F : 0;
    if (method == 1 || method == 2) {
        std::string variables = encodeClipVariables(engine_, hooks.clipTable(engine_, step.target));
        std::string_view scheme = url;
        while (!scheme.empty() && (scheme.front() == ' ' || scheme.front() == '\t'))
            scheme.remove_prefix(1);
        if (method == 1) {
            request.url = appendVariables(url, variables);
        } else if (!startsWithCaseless(scheme, "mailto:")) {
            request.postData = std::move(variables);
            request.post = true;
        }
    }
    if (startsWithCaseless(url, "qkcommand:")) {
        request.kind = Host::Request::Kind::HostCommand;
    } else if (flags & 0x80) {
        request.kind = Host::Request::Kind::Variables;
    } else if ((flags & 0x40) || strictLevelNumber(target) >= 0) {
        request.kind = Host::Request::Kind::Movie;
    } else {
        request.kind = Host::Request::Kind::Browser;
    }
    hooks.postRequest(engine_, request);
}

// ---- frame control

void ActionInterpreter::doNextFrame(Step& step) {
    if (!step.target) return;
    ScriptHooks& hooks = *engine_.hooks;
    hooks.gotoFrame(engine_, step.target, hooks.currentFrame(engine_, step.target) + 1);
}

void ActionInterpreter::doPreviousFrame(Step& step) {
    if (!step.target) return;
    ScriptHooks& hooks = *engine_.hooks;
    const int frame = hooks.currentFrame(engine_, step.target) - 1;
    hooks.gotoFrame(engine_, step.target, frame < 0 ? 0 : frame);
}

void ActionInterpreter::doPlay(Step& step) {
    if (step.target) engine_.hooks->play(engine_, step.target);
}

void ActionInterpreter::doStop(Step& step) {
    if (step.target) engine_.hooks->stop(engine_, step.target);
}

void ActionInterpreter::doGotoFrame(Step& step) {
    if (step.need(2) && step.target) engine_.hooks->gotoFrame(engine_, step.target, step.u16(0));
}

void ActionInterpreter::doGotoLabel(Step& step) {
    const uint8_t* at = step.operands;
    std::string_view label;
    if (!step.string(at, label) || !step.target) return;
    ScriptHooks& hooks = *engine_.hooks;
    const int frame = hooks.findLabel(engine_, step.target, label);
    if (frame >= 0) hooks.gotoFrame(engine_, step.target, frame);
}

void ActionInterpreter::doWaitForFrame(Step& step) {
    if (!step.need(3) || !step.target) return;
    if (engine_.hooks->lastLoadedFrame(engine_, step.target) < step.u16(0)) step.run.skip = step.u8(2);
}

void ActionInterpreter::doWaitForFramePopped(Step& step) {
    if (!step.need(1) || !step.target) return;
    ScriptHooks& hooks = *engine_.hooks;
    DisplayObject* clip = nullptr;
    int frame = 0;
    if (hooks.resolveFrame(engine_, step.target, step.text(0), clip, frame) &&
        hooks.lastLoadedFrame(engine_, step.target) < frame) {
        step.run.skip = step.u8(0);
    }
}

void ActionInterpreter::doGotoFramePopped(Step& step) {
    if (!step.need(1)) return;
    const uint8_t flags = step.u8(0);
    if ((flags & 0x02) && !step.need(3)) return;
    if (!step.target) return;
    ScriptHooks& hooks = *engine_.hooks;
    DisplayObject* clip = nullptr;
    int frame = 0;
    if (!hooks.resolveFrame(engine_, step.target, step.text(0), clip, frame) || !clip) return;
    if (flags & 0x02) {
        if (frame > INT32_MAX - step.u16(1)) return;
        frame += step.u16(1);
    }
    hooks.gotoFrame(engine_, clip, frame);
    if (flags & 0x01) hooks.play(engine_, clip);
}

void ActionInterpreter::doCallFrame(Step& step) {
    ScriptHooks& hooks = *engine_.hooks;
    DisplayObject* clip = nullptr;
    int frame = 0;
    if (!hooks.resolveFrame(engine_, step.target, step.text(0), clip, frame) || !clip) return;
    ExecutionContext* context = engine_.pushContext(ExecutionContext::Frame);
    if (!context) return;
    hooks.queueFrameActions(engine_, clip, frame, context->privateQueue);
    if (!context->privateQueue.pending()) {
        engine_.popContext();
        return;
    }
    step.flow = Flow::Call;
    if (context->depth > maxContextDepth) step.run.overflow = true;
}

void ActionInterpreter::doSetTarget(Step& step) {
    const uint8_t* at = step.operands;
    std::string_view path;
    if (step.string(at, path)) setTarget(step, path);
}

void ActionInterpreter::doSetTargetPopped(Step& step) {
    setTarget(step, step.text(0));
}

void ActionInterpreter::doToggleQuality(Step&) {
    engine_.hooks->toggleQuality(engine_);
}

void ActionInterpreter::doStopSounds(Step&) {
    engine_.hooks->stopSounds(engine_);
}
// ---- properties and clips

void ActionInterpreter::doGetProperty(Step& step) {
    DisplayObject* clip = targetOrSelf(step, step.text(1));
    if (!clip || !engine_.hooks->getClipPropertyAt(engine_, clip, step.integer(0), step.result))
        step.result.clear();
}

void ActionInterpreter::doSetProperty(Step& step) {
    if (DisplayObject* clip = targetOrSelf(step, step.text(2))) {
        engine_.hooks->setClipPropertyAt(engine_, clip, step.integer(1), step.operand[0]);
    }
}

void ActionInterpreter::doDuplicateClip(Step& step) {
    const int32_t depth = step.integer(0);
    if (depth < 0) return;
    DisplayObject* clip = targetOrSelf(step, step.text(2));
    if (clip && !isLevelRoot(clip)) engine_.hooks->duplicateClip(engine_, clip, step.text(1), depth);
}

void ActionInterpreter::doRemoveClip(Step& step) {
    DisplayObject* clip = engine_.hooks->resolveTarget(engine_, step.target, step.text(0));
    if (!clip) return;
    // Clips the timeline placed stay: only script depths can be removed.
    constexpr int32_t kLastScriptDepth = 0x104000;
    if (isLevelRoot(clip)) {
        engine_.hooks->unloadLevel(engine_, clip);
    } else if (clip->depth >= DisplayObject::kFirstScriptDepth && clip->depth < kLastScriptDepth) {
        engine_.hooks->removeClip(engine_, clip);
    }
}

void ActionInterpreter::doStartDrag(Step& step) {
    Rect constraint = Rect::empty();
    if (step.integer(2) == 1) {
        double edges[4];  // bottom, right, top, left, as popped
        for (double& edge : edges)
            edge = toNumber(engine_, engine_.stack.pop());
        constraint = Rect{wrapToInt32(edges[3] * 20), wrapToInt32(edges[1] * 20), wrapToInt32(edges[2] * 20),
                          wrapToInt32(edges[0] * 20)};
    }
    if (DisplayObject* clip = targetOrSelf(step, step.text(0))) {
        engine_.hooks->startDrag(engine_, clip, step.integer(1) == 1, constraint);
    }
}

void ActionInterpreter::doStopDrag(Step&) {
    engine_.hooks->stopDrag(engine_);
}

void ActionInterpreter::doGetUrl(Step& step) {
    const uint8_t* at = step.operands;
    std::string_view url;
    std::string_view target;
    if (step.string(at, url) && step.string(at, target)) postUrl(step, url, target, 0, false);
}

void ActionInterpreter::doGetUrlPopped(Step& step) {
    if (step.need(1)) postUrl(step, step.text(1), step.text(0), step.u8(0), true);
}

}  // namespace brainmark
