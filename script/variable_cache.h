#pragma once

#include <cstddef>
#include <cstdint>

#include "script/name_table.h"

namespace brainmark {

class ScriptObject;
struct PropertyNode;

// The outcomes of recent variable lookups along scope chains: which leading scopes lacked the name,
// and which property of the scope after them held it, each scope with the version of its property
// table. A lookup whose chain starts with the same scopes at the same versions has the same outcome,
// so it reads the property at once. Only scopes whose misses depend on their own properties alone
// take part (see ScriptObject::missesByOwnPropertiesOnly), and the outcome is kept per case mode.
class VariableCache {
  public:
    static constexpr int kMaxScopes = 4;
    static constexpr size_t kEntries = 256;

    VariableCache() = default;
    VariableCache(const VariableCache&) = delete;
    VariableCache& operator=(const VariableCache&) = delete;

    // The property that holds `name` when the chain matches a kept outcome, and in `at` the index of
    // its scope; nullptr otherwise.
    PropertyNode* find(const Name* name, bool caseSensitive, ScriptObject* const* chain, int count,
                       int& at) const;
    // Keeps an outcome: chain[0 .. at) lack the name, `node` of chain[at] holds it.
    void keep(NameTable& names, const Name* name, bool caseSensitive, ScriptObject* const* chain, int at,
              PropertyNode* node);
    // Lets every name go (the table they belong to is going).
    void clear();

  private:
    struct Entry {
        NameRef name;
        bool caseSensitive = false;
        int count = 0;  // scopes kept; the last one holds the name
        ScriptObject* scopes[kMaxScopes] = {};
        uint64_t versions[kMaxScopes] = {};
        PropertyNode* node = nullptr;
    };
    static size_t slotOf(const Name* name);

    Entry entries_[kEntries];
};

}  // namespace brainmark
