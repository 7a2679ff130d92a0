#include "script/literal_cache.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace brainmark {

const Name* LiteralCache::find(NameTable& names, const uint8_t* at, const uint8_t* end,
                               const uint8_t*& after) {
    Entry& entry = entries_[slotOf(at)];
    if (entry.at == at) {
        // The bytes up to and including the NUL must still be those of the name's text.
        const Name* name = entry.name.get();
        const size_t size = name->text->size();
        if (size < static_cast<size_t>(end - at) && at[size] == 0 &&
            sameBytes(at, name->text->c_str(), size)) {
            after = at + size + 1;
            return name;
        }
    }
    const void* nul = std::memchr(at, 0, static_cast<size_t>(end - at));
    if (!nul) return nullptr;
    after = static_cast<const uint8_t*>(nul) + 1;
    NameRef name = names.intern(
        std::string_view(reinterpret_cast<const char*>(at), static_cast<size_t>(after - 1 - at)));
    if (!name) return nullptr;
    entry.at = at;
    entry.name = std::move(name);
    return entry.name.get();
}

void LiteralCache::clear() {
    for (Entry& entry : entries_) {
        entry.at = nullptr;
        entry.name.reset();
    }
}

}  // namespace brainmark
