#pragma once

#include <string_view>

#include "script/clip_properties.h"
#include "script/script_engine.h"
#include "script/script_object.h"
#include "script/target_path.h"

// How plain names (no target part) read and store in the nearest scopes. The scope chain's lookup and
// store (scope_chain.cpp) and the interpreter's quick paths, which read the nearest scopes without
// building the chain, both go by these. Private to script/.

namespace brainmark {

// The own property a plain name reads from the first scopes of a chain, which is what the walk of the
// whole chain finds there: each scope is asked for an own property, and the search passes a scope only
// when its miss depends on its own properties alone (no prototype, clip members or text field).
// `scopeAt(i)` gives scope i of `count` (null ones are passed over) and is asked only as the search
// reaches it; `found` is the scope the property belongs to. nullptr when the walk has to decide.
template <class ScopeAt>
[[gnu::always_inline]] inline PropertyNode* ownInNearestScopes(int count, ScopeAt scopeAt, const Name* name,
                                                               bool caseSensitive, ScriptObject*& found) {
#pragma GCC unroll 4
    for (int i = 0; i < count; ++i) {
        ScriptObject* scope = scopeAt(i);
        if (!scope) continue;
        if (PropertyNode* node = scope->properties.find(name, caseSensitive)) {
            found = scope;
            return node;
        }
        if (i + 1 < count && !scope->missesByOwnPropertiesOnly()) return nullptr;
    }
    return nullptr;
}

// ownInNearestScopes for the first two scopes of a chain without with-scopes outside compatMode: the
// running context's locals, then the clip's table.
[[gnu::always_inline]] inline PropertyNode* ownInLocalsOrClip(ScriptEngine& engine, ExecutionContext* context,
                                                              DisplayObject* clip, const Name* name,
                                                              ScriptObject*& found) {
    ScriptObject* locals = context->localsObject();
    return ownInNearestScopes(
        2, [&](int i) { return i == 0 ? locals : engine.hooks->clipTableQuick(engine, clip); }, name,
        engine.caseSensitive(), found);
}

// What a lookup reports as the scope a name was found in, and what a call by name takes as "this": the
// object itself, a clip's table as a reference to its clip. False when no reference could be made.
inline bool scopeValue(ScriptEngine* engine, ScriptObject* table, ScriptValue& out) {
    if (table->clip) return makeClipReference(engine, table->clip, out);
    out = ScriptValue::object(table);
    return true;
}

// Whether a plain store may go straight into a scope's table: not into a text field's (its "scroll"
// scrolls the field), and, outside compatMode, not a name a clip table may take as a clip property.
inline bool takesPlainStore(const ScriptObject* table, std::string_view name, bool compat) {
    return !table->textPath && !(mayNameClipProperty(name) && table->clip && !compat);
}

}  // namespace brainmark
