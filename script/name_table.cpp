#include "script/name_table.h"

#include <bit>
#include <cstring>
#include <new>

#include "support/memory.h"
#include "support/text.h"

namespace brainmark {

namespace {

constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

constexpr int64_t kIntegerLimit = int64_t{1} << 40;

int64_t leadingIntegerOf(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return Name::kNoInteger;
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < kIntegerLimit) value = value * 10 + (text[i] - '0');
    }
    if (value > kIntegerLimit) value = kIntegerLimit;
    return negative ? -value : value;
}

bool hasLetters(std::string_view text) {
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    }
    return false;
}

NameGroup* ownGroupOf(Name* name) {
    return reinterpret_cast<NameGroup*>(name + 1);
}

int32_t arrayIndexOf(std::string_view text) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return -1;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= INT32_MAX ? static_cast<int32_t>(value) : -1;
}

}  // namespace

uint32_t NameTable::hashOf(std::string_view text) {
    uint32_t h = 0;
    for (char c : text)
        h = (h >> 28) ^ (h << 4) ^ static_cast<uint8_t>(asciiUpper(c));
    return h;
}

NameTable::~NameTable() {
    // Every holder has released its names by now; whatever remains is freed with the table.
    for (size_t b = 0; b < bucketCount_; ++b) {
        NameGroup* group = buckets_[b];
        while (group) {
            NameGroup* nextGroup = group->next;
            // A group kept in its only name's allocation goes with that name.
            const bool owned = group->members && group->members->groupInName;
            for (Name* name = group->members; name;) {
                Name* next = name->nextInGroup;
                ScriptString* text = name->text;
                if (text->name_ == name) text->name_ = nullptr;
                if (!name->nameInText) systemFree(name);
                text->release();
                name = next;
            }
            if (!owned) systemFree(group);
            group = nextGroup;
        }
    }
    systemFree(buckets_);
    systemFree(indexNames_);
}

NameGroup* NameTable::findGroup(std::string_view text, uint32_t hash) const {
    if (!bucketCount_) return nullptr;
    for (NameGroup* group = buckets_[bucketOf(hash)]; group; group = group->next) {
        if (group->hash == hash && equalsCaseless(group->members->view(), text)) return group;
    }
    return nullptr;
}

bool NameTable::growBuckets() {
    size_t count = bucketCount_ ? bucketCount_ * 2 : 64;
    auto** buckets = static_cast<NameGroup**>(systemAllocateZeroed(count * sizeof(NameGroup*)));
    if (!buckets) return bucketCount_ != 0;  // a full table still works, only slower
    NameGroup** old = buckets_;
    const size_t oldCount = bucketCount_;
    buckets_ = buckets;
    bucketCount_ = count;
    bucketShift_ = static_cast<unsigned>(64 - std::countr_zero(count));
    for (size_t b = 0; b < oldCount; ++b) {
        for (NameGroup* group = old[b]; group;) {
            NameGroup* next = group->next;
            NameGroup*& bucket = buckets_[bucketOf(group->hash)];
            group->next = bucket;
            bucket = group;
            group = next;
        }
    }
    systemFree(old);
    return true;
}

NameRef NameTable::intern(std::string_view text) {
    return internWith(text, nullptr);
}

NameRef NameTable::intern(ScriptString* text) {
    if (!text) return {};
    if (const Name* name = text->name_; name && name->owner == this) return share(name);
    return internWith(text->view(), text);
}

NameRef NameTable::internWith(std::string_view text, ScriptString* existing) {
    uint32_t hash = hashOf(text);
    NameGroup* group = findGroup(text, hash);
    if (group) {
        for (Name* name = group->members; name; name = name->nextInGroup) {
            if (name->view() == text) {
                ++name->refs;
                return NameRef(name, this);
            }
        }
    }
    if (groupCount_ >= bucketCount_ && !growBuckets()) return {};
    // A text without letters has no other spellings, so its group can only ever hold this name: it
    // lives in the name's own allocation (index names are most of these).
    const bool ownGroup = !group && !hasLetters(text);
    const size_t nameSize = sizeof(Name) + (ownGroup ? sizeof(NameGroup) : 0);
    ScriptString* string = existing;
    Name* name = nullptr;
    if (string) {
        string->retain();
        name = static_cast<Name*>(systemAllocate(nameSize));
    } else {
        // A new text carries its name in the same allocation.
        void* room = nullptr;
        string = ScriptString::makeWithRoom(text, nameSize, room);
        if (!string) return {};
        name = static_cast<Name*>(room);
    }
    if (!name) {
        string->release();
        return {};
    }
    if (!group) {
        group = ownGroup ? ownGroupOf(name) : static_cast<NameGroup*>(systemAllocate(sizeof(NameGroup)));
        if (!group) {
            if (existing) systemFree(name);
            string->release();
            return {};
        }
        NameGroup*& bucket = buckets_[bucketOf(hash)];
        *group = NameGroup{bucket, nullptr, hash};
        bucket = group;
        ++groupCount_;
    }
    *name = Name{string,
                 group,
                 group->members,
                 1,
                 hash,
                 leadingIntegerOf(text),
                 arrayIndexOf(text),
                 text.find_first_of(":./") == std::string_view::npos,
                 ownGroup,
                 !existing,
                 this};
    if (!string->name_) string->name_ = name;
    group->members = name;
    ++count_;
    if (name->arrayIndex >= 0) rememberIndex(name);
    return NameRef(name, this);
}

void NameTable::rememberIndex(Name* name) {
    const auto index = static_cast<size_t>(name->arrayIndex);
    if (index >= kMaxIndexNames) return;
    if (index >= indexNameCount_) {
        size_t count = indexNameCount_ ? indexNameCount_ : 1024;
        while (count <= index)
            count *= 2;
        auto** grown = static_cast<Name**>(systemAllocateZeroed(count * sizeof(Name*)));
        if (!grown) return;
        if (indexNames_) std::memcpy(grown, indexNames_, indexNameCount_ * sizeof(Name*));
        systemFree(indexNames_);
        indexNames_ = grown;
        indexNameCount_ = count;
    }
    indexNames_[index] = name;
}

NameRef NameTable::internIndex(int32_t value) {
    if (value >= 0 && static_cast<size_t>(value) < indexNameCount_) {
        if (Name* known = indexNames_[value]) return share(known);
    }
    Name*& cached = indexCache_[static_cast<uint32_t>(value) % kIndexCacheSize];
    // A cached text is canonical, so its leading integer names it.
    if (cached && cached->leadingInteger == value) return share(cached);
    char digits[12];
    char* end = digits + sizeof digits;
    char* at = end;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) *--at = '-';
    NameRef name = intern(std::string_view(at, static_cast<size_t>(end - at)));
    if (!name) return name;
    if (cached) release(cached);
    cached = const_cast<Name*>(name.get());
    retain(cached);
    return name;
}

NameRef NameTable::share(const Name* name) {
    if (!name) return {};
    retain(name);
    return NameRef(const_cast<Name*>(name), this);
}

void NameTable::retain(const Name* name) {
    ++const_cast<Name*>(name)->refs;
}

void NameTable::release(const Name* constName) {
    Name* name = const_cast<Name*>(constName);
    if (--name->refs != 0) return;
    NameGroup* group = name->group;
    ScriptString* text = name->text;
    for (Name** link = &group->members; *link; link = &(*link)->nextInGroup) {
        if (*link == name) {
            *link = name->nextInGroup;
            break;
        }
    }
    if (name->arrayIndex >= 0 && static_cast<size_t>(name->arrayIndex) < indexNameCount_ &&
        indexNames_[name->arrayIndex] == name) {
        indexNames_[name->arrayIndex] = nullptr;
    }
    if (text->name_ == name) text->name_ = nullptr;
    --count_;
    if (!group->members) {
        for (NameGroup** link = &buckets_[bucketOf(group->hash)]; *link; link = &(*link)->next) {
            if (*link == group) {
                *link = group->next;
                break;
            }
        }
        if (!name->groupInName) systemFree(group);
        --groupCount_;
    }
    if (!name->nameInText) systemFree(name);
    // Last: the name, and a group kept in it, may live in the text's allocation.
    text->release();
}

}  // namespace brainmark
