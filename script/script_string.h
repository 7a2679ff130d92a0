#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brainmark {

struct Name;
class NameTable;

// An immutable, NUL-terminated byte string in the movie's code page, shared by reference count. Values
// copy strings all the time (stack pushes, property reads); sharing makes those copies free and lets
// copying never fail for want of memory.
class ScriptString {
  public:
    // The longest string the engine makes; longer results fail like an allocation would.
    static constexpr size_t kMaxLength = 0x7FFFFFF0;

    // A new string holding `text` up to its first NUL byte (strings end there), with one reference;
    // nullptr when memory runs out.
    static ScriptString* make(std::string_view text);
    // A new string of `length` bytes for the caller to fill through data(); nullptr on failure.
    static ScriptString* makeUninitialized(size_t length);
    // make(), with `room` bytes (8-byte aligned) after the text in the same allocation for the caller's
    // use; they live as long as the string does.
    static ScriptString* makeWithRoom(std::string_view text, size_t room, void*& roomOut);

    void retain() { ++refs_; }
    void release() {
        if (--refs_ == 0) destroy();
    }

    uint32_t size() const { return size_; }
    const char* c_str() const { return reinterpret_cast<const char*>(this + 1); }
    char* data() { return reinterpret_cast<char*>(this + 1); }
    std::string_view view() const { return std::string_view(c_str(), size_); }
    uint32_t refs() const { return refs_; }
    // The interned name whose own text this is, if any: interning the string again is then a pointer
    // read. The name forgets itself here when it goes.
    const Name* name() const { return name_; }

  private:
    friend class NameTable;
    ScriptString() = default;
    // A string of `length` bytes (NUL-terminated), with `room` more bytes after it, 8-byte aligned, whose
    // address goes to roomOut when it is given.
    static ScriptString* allocate(size_t length, size_t room, void** roomOut);
    void destroy();
    uint32_t refs_ = 1;
    uint32_t size_ = 0;
    const Name* name_ = nullptr;
};

// An owning handle to a ScriptString; empty means "none" (a failed allocation, or no string at all).
class StringRef {
  public:
    StringRef() = default;
    StringRef(const StringRef& other) : string_(other.string_) {
        if (string_) string_->retain();
    }
    StringRef(StringRef&& other) noexcept : string_(other.string_) { other.string_ = nullptr; }
    StringRef& operator=(StringRef other) noexcept {
        ScriptString* old = string_;
        string_ = other.string_;
        other.string_ = old;
        return *this;
    }
    ~StringRef() { reset(); }

    static StringRef make(std::string_view text) { return adopt(ScriptString::make(text)); }
    // Takes over a reference the caller holds.
    static StringRef adopt(ScriptString* string) {
        StringRef ref;
        ref.string_ = string;
        return ref;
    }
    // Adds a reference of its own.
    static StringRef share(ScriptString* string) {
        if (string) string->retain();
        return adopt(string);
    }

    void reset() {
        if (string_) string_->release();
        string_ = nullptr;
    }
    // Gives the reference to the caller.
    ScriptString* release() {
        ScriptString* string = string_;
        string_ = nullptr;
        return string;
    }

    explicit operator bool() const { return string_ != nullptr; }
    ScriptString* get() const { return string_; }
    std::string_view view() const { return string_ ? string_->view() : std::string_view(); }
    const char* c_str() const { return string_ ? string_->c_str() : ""; }

  private:
    ScriptString* string_ = nullptr;
};

}  // namespace brainmark
