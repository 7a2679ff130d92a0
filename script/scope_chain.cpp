// The variable lookup and store of paths from a clip along the scope chain (declared with the paths in
// target_path.h).

#include <new>
#include <string_view>

#include "script/clip_properties.h"
#include "script/scope_rules.h"
#include "script/script_engine.h"
#include "script/script_object.h"
#include "script/target_path.h"
#include "support/text.h"

namespace brainmark {

namespace {

// The objects a lookup from a clip searches, in order. Their holders (the context, the clip, the
// engine) keep them while the lookup runs; the wrappers the chain made for with-scopes on primitives
// are kept here.
struct ScopeChain {
    static constexpr int kCapacity = ExecutionContext::kMaxWithDepth + 3;
    ScopeChain() = default;
    ~ScopeChain() {
        for (int i = 0; i < heldCount; ++i)
            held()[i].~ScriptValue();
    }
    ScopeChain(const ScopeChain&) = delete;
    ScopeChain& operator=(const ScopeChain&) = delete;

    ScriptObject* entries[kCapacity];
    int count = 0;
    // Where new variables go: the entry before the globals table, or the last one in compatMode.
    int storeFrom = 0;

    void add(ScriptObject* object) {
        if (object && count < kCapacity) entries[count++] = object;
    }
    // A place for a wrapper the chain keeps; made only when a with-scope needs one, as most lookups
    // have no with-scopes.
    ScriptValue& hold() { return *new (&held()[heldCount++]) ScriptValue(); }

  private:
    ScriptValue* held() { return reinterpret_cast<ScriptValue*>(heldBytes); }
    alignas(ScriptValue) unsigned char heldBytes[ExecutionContext::kMaxWithDepth * sizeof(ScriptValue)];
    int heldCount = 0;
};

// A with-scope's value as a table: clip references resolved, primitives wrapped.
ScriptObject* scopeTable(const PathScope& scope, const ScriptValue& value, ScriptValue& held) {
    switch (value.kind()) {
        case ScriptValue::Object:
            return value.asObject();
        case ScriptValue::MovieClip: {
            DisplayObject* clip = resolveClipReference(scope, value.text());
            return clip ? scope.variables(clip) : nullptr;
        }
        case ScriptValue::Null:
        case ScriptValue::Undefined:
            return nullptr;
        default:
            return toObject(*scope.engine, value, held) ? held.asObject() : nullptr;
    }
}

void buildChain(const PathScope& scope, DisplayObject* clip, ScopeChain& chain) {
    ScriptEngine& engine = *scope.engine;
    bool compat = scope.compat();
    if (!compat) {
        if (ExecutionContext* context = engine.topContext()) {
            // The with list is a stack: its newest scope is the last one entered.
            for (int i = context->withDepth - 1; i >= 0; --i)
                chain.add(scopeTable(scope, context->with[i].object, chain.hold()));
            chain.add(context->localsObject());
        }
    }
    chain.add(scope.variables(clip));
    if (compat) {
        chain.storeFrom = chain.count - 1;
        return;
    }
    chain.add(engine.globals);
    // Without a globals table the clip's table is still where new variables go.
    chain.storeFrom = engine.globals ? chain.count - 2 : chain.count - 1;
}

// Where a lookup from one scope object lands: the object itself, or what its target part reaches.
PathEnd scopeTarget(const PathScope& scope, ScriptObject* object, std::string_view target) {
    if (!target.empty()) return walkPath(scope, object, target, false);
    PathEnd end;
    end.clip = object->clip;
    end.table = object;
    return end;
}

// The lookup of a variable text; `plain` is its interned name when the text has no target part.
bool lookupVariable(const PathScope& scope, DisplayObject* clip, std::string_view text, const Name* plain,
                    ScriptValue& out, ScriptValue* foundIn) {
    out.clear();
    if (foundIn) foundIn->clear();
    if (!clip) clip = levelRoot(scope.player, 0);
    bool compat = scope.compat();
    // A slash path alone names a clip, not a variable.
    if (!plain && !compat && text.find('/') != std::string_view::npos &&
        text.find_first_of(".:") == std::string_view::npos) {
        if (DisplayObject* found = resolveTarget(scope, clip, text))
            return makeClipReference(scope.engine, found, out);
    }
    if (!scope.engine) return false;
    std::string_view target;
    NameRef interned;
    if (!plain) {
        std::string_view name;
        splitVariable(text, compat, target, name);
        interned = scope.engine->names.intern(name);
        if (!interned) return false;
        plain = interned.get();
    }
    ScopeChain chain;
    buildChain(scope, clip, chain);
    if (target.empty()) {
        ScriptEngine& engine = *scope.engine;
        const bool caseSensitive = engine.caseSensitive();
        int at = 0;
        ScriptObject* owner = nullptr;
        // The nearest scope is asked first: a function's parameters and locals live in a table that is
        // new with every call and so never in the cache, which answers for the scopes past it.
        PropertyNode* node = ownInNearestScopes(
            1, [&](int) { return chain.count ? chain.entries[0] : nullptr; }, plain, caseSensitive, owner);
        if (!node && (node = engine.variableCache.find(plain, caseSensitive, chain.entries, chain.count, at)))
            owner = chain.entries[at];
        if (node) {
            owner->readOwn(node, out);
            if (foundIn) scopeValue(scope.engine, owner, *foundIn);
            return true;
        }
        for (int i = 0; i < chain.count; ++i) {
            ScriptObject* table = chain.entries[i];
            if (!table->getMember(plain, out)) {
                if (!table->missesByOwnPropertiesOnly()) at = -1;
                continue;
            }
            // An own property behind scopes that lacked it by their own properties: the outcome holds
            // while none of them changes its set of names.
            if (at >= 0) {
                if (PropertyNode* own = table->getOwn(plain))
                    engine.variableCache.keep(engine.names, plain, caseSensitive, chain.entries, i, own);
            }
            if (foundIn) scopeValue(scope.engine, table, *foundIn);
            return true;
        }
        return false;
    }
    for (int i = 0; i < chain.count; ++i) {
        PathEnd end = scopeTarget(scope, chain.entries[i], target);
        if (!end.table) continue;
        if (!end.table->getMember(plain, out)) continue;
        if (foundIn) scopeValue(scope.engine, end.table, *foundIn);
        return true;
    }
    return false;
}

bool storeVariable(const PathScope& scope, DisplayObject* clip, std::string_view text, const Name* plain,
                   const ScriptValue& value, bool scriptSet) {
    if (!scope.engine) return false;
    ScriptEngine& engine = *scope.engine;
    if (!clip) clip = levelRoot(scope.player, 0);
    bool compat = scope.compat();
    std::string_view target, name;
    NameRef interned;
    if (plain) {
        name = text;
    } else {
        splitVariable(text, compat, target, name);
        interned = engine.names.intern(name);
        if (!interned) return false;
        plain = interned.get();
    }
    ScopeChain chain;
    buildChain(scope, clip, chain);
    if (target.empty()) {
        // A name the lookups found in a scope goes to that scope, or to the clip's table before it.
        int at = 0;
        if (engine.variableCache.find(plain, engine.caseSensitive(), chain.entries, chain.count, at)) {
            // Without a clip table storeFrom can fall before the chain: every scope then takes stores.
            const int store = chain.storeFrom < 0 ? 0 : chain.storeFrom;
            ScriptObject* table = chain.entries[at < store ? at : store];
            if (takesPlainStore(table, name, compat)) return table->setProperty(plain, value, scriptSet, 0);
        }
    }
    for (int i = 0; i < chain.count; ++i) {
        PathEnd end = scopeTarget(scope, chain.entries[i], target);
        ScriptObject* table = end.table;
        if (table && table->textPath && equalsCaseless(name, "scroll") &&
            engine.hooks->setTextScroll(engine, table->textPath.view(), value)) {
            return true;
        }
        if (!compat && end.clip) {
            if (int index = propertyIndex(name); index >= 0) {
                setClipProperty(scope, end.clip, index, value);
                return true;
            }
        }
        if (table && (i >= chain.storeFrom || table->getOwn(plain)))
            return table->setProperty(plain, value, scriptSet, 0);
    }
    return false;
}

}  // namespace

bool getVariable(const PathScope& scope, DisplayObject* clip, std::string_view text, ScriptValue& out,
                 ScriptValue& foundIn) {
    return lookupVariable(scope, clip, text, nullptr, out, &foundIn);
}

bool getVariable(const PathScope& scope, DisplayObject* clip, const Name* text, ScriptValue& out,
                 ScriptValue* foundIn) {
    return lookupVariable(scope, clip, text->view(), text->plain ? text : nullptr, out, foundIn);
}

bool setVariable(const PathScope& scope, DisplayObject* clip, std::string_view text, const ScriptValue& value,
                 bool scriptSet) {
    return storeVariable(scope, clip, text, nullptr, value, scriptSet);
}

bool setVariable(const PathScope& scope, DisplayObject* clip, const Name* text, const ScriptValue& value,
                 bool scriptSet) {
    return storeVariable(scope, clip, text->view(), text->plain ? text : nullptr, value, scriptSet);
}

}  // namespace brainmark
