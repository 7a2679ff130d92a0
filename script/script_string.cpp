#include "script/script_string.h"

#include <cstring>
#include <new>

#include "support/memory.h"

namespace brainmark {

ScriptString* ScriptString::makeUninitialized(size_t length) {
    if (length > kMaxLength) return nullptr;
    void* memory = systemAllocate(sizeof(ScriptString) + length + 1);
    if (!memory) return nullptr;
    ScriptString* string = new (memory) ScriptString();
    string->size_ = static_cast<uint32_t>(length);
    string->data()[length] = '\0';
    return string;
}

ScriptString* ScriptString::make(std::string_view text) {
    if (text.empty()) return makeUninitialized(0);
    if (const void* nul = std::memchr(text.data(), 0, text.size())) {
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
    }
    ScriptString* string = makeUninitialized(text.size());
    if (string && !text.empty()) std::memcpy(string->data(), text.data(), text.size());
    return string;
}

ScriptString* ScriptString::makeWithRoom(std::string_view text, size_t room, void*& roomOut) {
    if (const void* nul = std::memchr(text.data(), 0, text.size())) {
        text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
    }
    if (text.size() > kMaxLength) return nullptr;
    const size_t roomAt = (sizeof(ScriptString) + text.size() + 1 + 7) & ~size_t{7};
    void* memory = systemAllocate(roomAt + room);
    if (!memory) return nullptr;
    ScriptString* string = new (memory) ScriptString();
    string->size_ = static_cast<uint32_t>(text.size());
    if (!text.empty()) std::memcpy(string->data(), text.data(), text.size());
    string->data()[text.size()] = '\0';
    roomOut = static_cast<unsigned char*>(memory) + roomAt;
    return string;
}

void ScriptString::destroy() {
    this->~ScriptString();
    systemFree(this);
}

}  // namespace brainmark
