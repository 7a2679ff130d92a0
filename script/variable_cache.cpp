#include "script/variable_cache.h"

#include "script/script_object.h"

namespace brainmark {

size_t VariableCache::slotOf(const Name* name) {
    static_assert((kEntries & (kEntries - 1)) == 0);
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 56) &
           (kEntries - 1);
}

PropertyNode* VariableCache::find(const Name* name, bool caseSensitive, ScriptObject* const* chain, int count,
                                  int& at) const {
    const Entry& entry = entries_[slotOf(name)];
    // The entry holds its name, so an equal pointer is the same name.
    if (entry.name.get() != name || entry.caseSensitive != caseSensitive || entry.count > count)
        return nullptr;
    for (int i = 0; i < entry.count; ++i) {
        if (chain[i] != entry.scopes[i] || chain[i]->properties.version() != entry.versions[i])
            return nullptr;
    }
    at = entry.count - 1;
    return entry.node;
}

void VariableCache::keep(NameTable& names, const Name* name, bool caseSensitive, ScriptObject* const* chain,
                         int at, PropertyNode* node) {
    if (at >= kMaxScopes) return;
    Entry& entry = entries_[slotOf(name)];
    if (entry.name.get() != name) entry.name = names.share(name);
    entry.caseSensitive = caseSensitive;
    entry.count = at + 1;
    for (int i = 0; i <= at; ++i) {
        entry.scopes[i] = chain[i];
        entry.versions[i] = chain[i]->properties.version();
    }
    entry.node = node;
}

void VariableCache::clear() {
    for (Entry& entry : entries_) {
        entry.name.reset();
        entry.count = 0;
        entry.node = nullptr;
    }
}

}  // namespace brainmark
