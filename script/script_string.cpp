#include "script/script_string.h"

#include <cstring>
#include <new>

#include "support/memory.h"

namespace brainmark {

namespace {
// The text up to its first NUL byte: strings end there.
std::string_view beforeNul(std::string_view text) {
    const void* nul = text.empty() ? nullptr : std::memchr(text.data(), 0, text.size());
    return nul ? text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data())) : text;
}
}  // namespace

ScriptString* ScriptString::allocate(size_t length, size_t room, void** roomOut) {
    if (length > kMaxLength) return nullptr;
    const size_t roomAt = (sizeof(ScriptString) + length + 1 + 7) & ~size_t{7};
    void* memory = systemAllocate(room ? roomAt + room : sizeof(ScriptString) + length + 1);
    if (!memory) return nullptr;
    ScriptString* string = new (memory) ScriptString();
    string->size_ = static_cast<uint32_t>(length);
    string->data()[length] = '\0';
    if (roomOut) *roomOut = static_cast<unsigned char*>(memory) + roomAt;
    return string;
}

ScriptString* ScriptString::makeUninitialized(size_t length) {
    return allocate(length, 0, nullptr);
}

ScriptString* ScriptString::make(std::string_view text) {
    void* unused = nullptr;
    return makeWithRoom(text, 0, unused);
}

ScriptString* ScriptString::makeWithRoom(std::string_view text, size_t room, void*& roomOut) {
    text = beforeNul(text);
    ScriptString* string = allocate(text.size(), room, &roomOut);
    if (string && !text.empty()) std::memcpy(string->data(), text.data(), text.size());
    return string;
}

void ScriptString::destroy() {
    this->~ScriptString();
    systemFree(this);
}

}  // namespace brainmark
