#include "script/target_path.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/player.h"
#include "script/clip_properties.h"
#include "script/script_engine.h"
#include "script/script_object.h"
#include "support/text.h"

namespace brainmark {

namespace {

constexpr size_t kMaxComponent = 127;
constexpr int kMaxKeyComponents = 256;
constexpr std::string_view kLevelPrefix = "_level";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The kinds a path may name by instance name.
bool isNamedClip(const DisplayObject* o) {
    const Character* c = o->character;
    return c && (c->kind == CharacterKind::Button || c->kind == CharacterKind::Sprite ||
                 c->kind == CharacterKind::LoadedMovie);
}

DisplayObject* findNamedChild(DisplayObject* clip, std::string_view name) {
    for (DisplayObject* c = clip->firstChild; c; c = c->next) {
        // Clips waiting for their unload actions sit at negative depths and are gone for scripts.
        if (c->depth >= 0 && isNamedClip(c) && equalsCaseless(c->name, name)) return c;
    }
    return nullptr;
}

bool isStage(const DisplayObject* o) {
    return o->parent == nullptr;
}

const DisplayObject* topBelowStage(const DisplayObject* clip) {
    while (clip && clip->parent && clip->parent->parent)
        clip = clip->parent;
    return clip;
}

// A level root has no parent for scripts: the stage above it is not a clip.
DisplayObject* parentClip(DisplayObject* clip) {
    DisplayObject* parent = clip->parent;
    return parent && !isStage(parent) ? parent : nullptr;
}

// "_root" and a leading "/" from the stage mean level 0.
DisplayObject* rootFor(Player& player, DisplayObject* clip) {
    return isStage(clip) ? levelRoot(player, 0) : levelRootOf(clip);
}

// Reads a path one component at a time. "/" always separates and ends dot syntax; outside compatMode a
// ":" ends a non-empty component (one at the start of a component, or before "/", is skipped); "." separates
// while dot syntax holds, except that ".." is one component and ends dot syntax.
class PathReader {
  public:
    PathReader(std::string_view path, bool compat) : path_(path), compat_(compat), dots_(!compat) {}

    bool atEnd() const { return at_ >= path_.size(); }

    bool takeLeadingSlash() {
        if (atEnd() || path_[at_] != '/') return false;
        ++at_;
        dots_ = false;
        return true;
    }

    // Skipped bytes only ever sit at the start or right before the end of a component, so a component
    // is always one run of the path.
    std::string_view next() {
        size_t start = at_;
        while (at_ < path_.size()) {
            size_t length = at_ - start;
            if (length == kMaxComponent) return path_.substr(start, length);
            char c = path_[at_];
            if (c == '/') {
                ++at_;
                dots_ = false;
                return path_.substr(start, length);
            }
            if (c == ':' && !compat_) {
                ++at_;
                if (length == 0) {
                    start = at_;
                    continue;
                }
                if (at_ < path_.size() && path_[at_] == '/') {
                    ++at_;
                    dots_ = false;
                }
                return path_.substr(start, length);
            }
            if (c == '.' && dots_) {
                if (length == 0 && at_ + 1 < path_.size() && path_[at_ + 1] == '.') {
                    at_ += 2;
                    dots_ = false;
                    continue;
                }
                ++at_;
                return path_.substr(start, length);
            }
            ++at_;
        }
        return path_.substr(start);
    }

  private:
    std::string_view path_;
    size_t at_ = 0;
    bool compat_;
    bool dots_;
};

void appendNames(const DisplayObject* clip, const DisplayObject* root, char separator, bool markUnnamed,
                 std::string& out) {
    if (clip == root || !clip) return;
    appendNames(clip->parent, root, separator, markUnnamed, out);
    out += separator;
    out += clip->name.empty() && markUnnamed ? std::string_view("?") : std::string_view(clip->name);
}

// The binding key of a variable whose target names no clip (yet): built from the text, seen from level 0.
std::string keyFromText(std::string_view target, std::string_view name, bool compat) {
    std::string_view components[kMaxKeyComponents];
    int count = 0;
    int level = 0;
    PathReader reader(target, compat);
    bool first = !reader.takeLeadingSlash();
    while (!reader.atEnd()) {
        std::string_view component = reader.next();
        bool wasFirst = first;
        first = false;
        if (int n = wasFirst ? levelNumber(component, false) : -1; n >= 0) {
            level = n;
        } else if (component == ".." || (!compat && equalsCaseless(component, "_parent"))) {
            if (count > 0) --count;
        } else if (!compat && equalsCaseless(component, "_root")) {
            count = 0;
        } else if (count < kMaxKeyComponents) {
            components[count++] = component;
        }
    }
    std::string key(kLevelPrefix);
    key += std::to_string(level);
    // The level-0 root's own variables read "_level0/:name", as the key of the existing root does.
    if (level == 0 && count == 0) key += '/';
    for (int i = 0; i < count; ++i) {
        key += '/';
        key += components[i];
    }
    key += ':';
    key += name;
    return key;
}

// Step into a variable of an object: objects and clips become the position, primitives their wrapper.
bool enterVariable(const PathScope& scope, ScriptObject* table, std::string_view component,
                   DisplayObject*& clip, ScriptValue& object) {
    ScriptEngine& engine = *scope.engine;
    NameRef name = engine.names.intern(component);
    PropertyNode* node = name ? table->getOwn(name.get()) : nullptr;
    if (!node || node->value.isNullOrUndefined()) return false;
    switch (node->value.kind()) {
        case ScriptValue::Object:
            if (DisplayObject* owner = node->value.asObject()->clip) {
                clip = owner;
                object.clear();
            } else {
                object = node->value;
            }
            return true;
        case ScriptValue::MovieClip: {
            // Copied first: the walk of the reference must not depend on the node surviving.
            ScriptValue reference = node->value;
            clip = resolveClipReference(scope, reference.text());
            object.clear();
            return clip != nullptr;
        }
        default:
            break;
    }
    if (table->isClipTable() && !node->value.bindingPath())
        node->value.setBindingPath(StringRef::make(variablePath(table->clip, name->view())));
    if (node->wrapperCache.isObject()) {
        object = node->wrapperCache;
        return true;
    }
    ScriptValue primitive = node->value;
    ScriptValue wrapped;
    if (!toObject(engine, primitive, wrapped) || !wrapped.isObject()) return false;
    // The constructor ran script code, which may have replaced or deleted the property.
    if (PropertyNode* again = table->getOwn(name.get()); again && again->value.kind() == primitive.kind())
        again->wrapperCache = wrapped;
    object = wrapped;
    return true;
}

PathEnd walkFrom(const PathScope& scope, DisplayObject* clip, ScriptValue object, std::string_view path,
                 bool clipsOnly, bool compat) {
    if (path.empty()) return {};
    Player& player = scope.player;
    PathReader reader(path, compat);
    bool first = true;
    if (clip && reader.takeLeadingSlash()) {
        clip = rootFor(player, clip);
        if (!clip) return {};
        first = false;
    }
    while (!reader.atEnd()) {
        std::string_view component = reader.next();
        bool wasFirst = first;
        first = false;
        if (clip) {
            if (int level = wasFirst ? levelNumber(component, false) : -1; level >= 0) {
                clip = levelRoot(player, level);
                if (!clip) return {};
                continue;
            }
            if (!compat && equalsCaseless(component, "_root")) {
                clip = rootFor(player, clip);
                if (!clip) return {};
                continue;
            }
            if (component == ".." || (!compat && equalsCaseless(component, "_parent"))) {
                clip = parentClip(clip);
                if (!clip) return {};
                continue;
            }
            if (DisplayObject* child = findNamedChild(clip, component)) {
                clip = child;
                continue;
            }
            // Not a child: the component names a variable of the clip.
            ScriptObject* table = clipsOnly ? nullptr : scope.variables(clip);
            if (!table) return {};
            object = ScriptValue::object(table);
            clip = nullptr;
        }
        ScriptObject* table = object.asObject();
        if (clipsOnly || !scope.engine || !table) return {};
        if (!enterVariable(scope, table, component, clip, object)) return {};
    }
    PathEnd end;
    if (clip) {
        end.clip = clip;
        end.table = scope.variables(clip);
    } else {
        end.table = object.asObject();
        end.held = std::move(object);
    }
    return end;
}

bool parseFrameNumber(std::string_view text, int& frame) {
    size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at >= text.size() || !isDigit(text[at])) return false;
    int64_t n = 0;
    for (; at < text.size() && isDigit(text[at]); ++at)
        n = std::min<int64_t>(n * 10 + (text[at] - '0'), INT32_MAX);
    frame = static_cast<int>(negative ? -n : n);
    return true;
}

}  // namespace

bool PathScope::compat() const {
    return engine && engine->compatMode;
}

ScriptObject* PathScope::variables(DisplayObject* clip) const {
    return clips && clip ? clips->variables(clip) : nullptr;
}

int levelNumber(std::string_view text, bool strict) {
    if (text.size() < kLevelPrefix.size()) return -1;
    std::string_view prefix = text.substr(0, kLevelPrefix.size());
    if (!equalsCaseless(prefix, kLevelPrefix) && !equalsCaseless(prefix, "_vexel")) return -1;
    std::string_view rest = text.substr(kLevelPrefix.size());
    size_t at = 0;
    bool negative = at < rest.size() && rest[at] == '-';
    if (negative) ++at;
    int64_t n = 0;
    for (; at < rest.size() && isDigit(rest[at]); ++at)
        n = std::min<int64_t>(n * 10 + (rest[at] - '0'), INT32_MAX);
    if (strict) {
        bool dot = false;
        for (; at < rest.size() && (isDigit(rest[at]) || (rest[at] == '.' && !dot)); ++at)
            dot |= rest[at] == '.';
        if (at < rest.size() && rest[at] == '/') ++at;
        if (at != rest.size()) return -1;
    }
    return static_cast<int>(negative ? -n : n);
}

DisplayObject* levelRoot(Player& player, int level) {
    Movie* movie = level >= 0 ? player.findLevel(level) : nullptr;
    return movie ? movie->timeline.rootObject : nullptr;
}

DisplayObject* levelRootOf(DisplayObject* clip) {
    while (clip && clip->parent && clip->parent->parent)
        clip = clip->parent;
    return clip;
}

PathEnd walkPath(const PathScope& scope, DisplayObject* from, std::string_view path, bool clipsOnly) {
    if (!from) from = scope.player.displayList.root();
    return walkFrom(scope, from, ScriptValue(), path, clipsOnly, scope.compat());
}

PathEnd walkPath(const PathScope& scope, ScriptObject* from, std::string_view path, bool clipsOnly) {
    if (!from || from->clip) return walkPath(scope, from ? from->clip : nullptr, path, clipsOnly);
    return walkFrom(scope, nullptr, ScriptValue::object(from), path, clipsOnly, scope.compat());
}

DisplayObject* resolveTarget(const PathScope& scope, DisplayObject* from, std::string_view path) {
    return path.empty() ? nullptr : walkPath(scope, from, path, false).clip;
}

DisplayObject* resolveTarget(Player& player, DisplayObject* from, std::string_view path) {
    return resolveTarget(PathScope{player}, from, path);
}

namespace {
DisplayObject* walkClipReference(const PathScope& scope, std::string_view path) {
    // A level root's reference (`this` of every call made on a main timeline) is read without a walk:
    // "_level" and digits alone, as the walk would read them.
    constexpr std::string_view kLevel = "_level";
    if (path.size() > kLevel.size() && path.size() <= kLevel.size() + 9 && path.starts_with(kLevel)) {
        int level = 0;
        size_t at = kLevel.size();
        for (; at < path.size() && isDigit(path[at]); ++at)
            level = level * 10 + (path[at] - '0');
        if (at == path.size()) return levelRoot(scope.player, 0) ? levelRoot(scope.player, level) : nullptr;
    }
    // A reference holds a dot path whatever movie reads it, so dots separate even in compatMode.
    return walkFrom(scope, levelRoot(scope.player, 0), ScriptValue(), path, true, false).clip;
}
}  // namespace

DisplayObject* resolveClipReference(const PathScope& scope, std::string_view path) {
    // The text of a reference the engine handed out (the very bytes) resolves as it did before while no
    // clip has been placed, taken out or renamed.
    ScriptEngine::ReferenceText* known =
        scope.engine ? scope.engine->slotOfReference(path, DisplayList::namingGeneration()) : nullptr;
    if (known && known->resolvedKnown) return known->resolved;
    DisplayObject* clip = walkClipReference(scope, path);
    if (known) {
        known->resolved = clip;
        known->resolvedKnown = true;
    }
    return clip;
}

bool splitVariable(std::string_view text, bool compat, std::string_view& target, std::string_view& name) {
    size_t at = std::string_view::npos;
    if (compat) {
        size_t dot = text.rfind('.');
        if (dot != std::string_view::npos &&
            (equalsCaseless(text.substr(dot), ".scroll") || equalsCaseless(text.substr(dot), ".maxscroll"))) {
            at = dot;
        } else {
            at = text.rfind(':');
        }
    } else {
        at = text.find_last_of(":.");
    }
    if (at == std::string_view::npos) {
        target = {};
        name = text;
        return false;
    }
    target = text.substr(0, at);
    name = text.substr(at + 1);
    return true;
}

FrameTarget resolveFrame(const PathScope& scope, DisplayObject* clip, std::string_view text) {
    std::string_view target, frameText;
    splitVariable(text, scope.compat(), target, frameText);
    if (!target.empty()) clip = resolveTarget(scope, clip, target);
    if (!clip || !clip->timeline) return {};
    int frame = 0;
    // A label that reads as a number is taken as the number.
    int index = parseFrameNumber(frameText, frame) ? frame - 1 : clip->timeline->findLabel(frameText, 0);
    if (index < 0) return {};
    return FrameTarget{clip, index};
}

std::string slashPath(const DisplayObject* clip) {
    if (!clip) return {};
    const DisplayObject* root = topBelowStage(clip);
    std::string path;
    if (root->depth != 0) {
        path = kLevelPrefix;
        path += std::to_string(root->depth);
    } else if (clip == root) {
        path = "/";
    }
    appendNames(clip, root, '/', true, path);
    return path;
}

std::string dotPath(const DisplayObject* clip) {
    if (!clip) return {};
    const DisplayObject* root = topBelowStage(clip);
    std::string path(kLevelPrefix);
    path += std::to_string(root->depth);
    appendNames(clip, root, '.', false, path);
    return path;
}

StringRef clipReferenceText(ScriptEngine* engine, const DisplayObject* clip) {
    if (!clip) return {};
    if (!engine) return StringRef::make(dotPath(clip));
    const uint64_t generation = DisplayList::namingGeneration();
    ScriptEngine::ReferenceText& slot = engine->referenceSlot(clip);
    if (slot.clip == clip && slot.generation == generation) return slot.text;
    StringRef text = StringRef::make(dotPath(clip));
    if (text) {
        slot.clip = clip;
        slot.generation = generation;
        slot.text = text;
        slot.resolved = nullptr;
        slot.resolvedKnown = false;
    }
    return text;
}

bool makeClipReference(ScriptEngine* engine, const DisplayObject* clip, ScriptValue& out) {
    out.clear();
    StringRef text = clipReferenceText(engine, clip);
    if (!text) return false;
    out = ScriptValue::movieClip(std::move(text));
    return true;
}

bool makeClipReference(const DisplayObject* clip, ScriptValue& out) {
    return makeClipReference(nullptr, clip, out);
}

std::string variablePath(const DisplayObject* clip, std::string_view name) {
    std::string key = slashPath(clip);
    if (key.starts_with('/')) key.insert(0, "_level0");
    key += ':';
    key += name;
    return key;
}

std::string variableKey(const PathScope& scope, DisplayObject* clip, std::string_view text) {
    bool compat = scope.compat();
    std::string_view target, name;
    splitVariable(text, compat, target, name);
    if (!clip) clip = levelRoot(scope.player, 0);
    DisplayObject* resolved = target.empty() ? clip : resolveTarget(scope, clip, target);
    return resolved ? variablePath(resolved, name) : keyFromText(target, name, compat);
}

bool clipMember(const PathScope& scope, DisplayObject* clip, std::string_view name, ScriptValue& out) {
    if (!clip) return false;
    if (equalsCaseless(name, "_parent")) {
        DisplayObject* parent = parentClip(clip);
        if (!parent) {
            out.clear();
            return true;
        }
        return makeClipReference(scope.engine, parent, out);
    }
    if (equalsCaseless(name, "_root")) return makeClipReference(scope.engine, levelRootOf(clip), out);
    if (int level = levelNumber(name, false); level >= 0) {
        DisplayObject* root = levelRoot(scope.player, level);
        return root && makeClipReference(scope.engine, root, out);
    }
    if (DisplayObject* child = findNamedChild(clip, name)) return makeClipReference(scope.engine, child, out);
    if (int index = propertyIndex(name); index >= 0) return getClipProperty(scope, clip, index, out);
    return false;
}

}  // namespace brainmark
