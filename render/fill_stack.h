#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/fill_style.h"
#include "render/lanes.h"
#include "support/memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Internal to the rasterizer. The fills covering the scan position, kept as a stack by order key, and
// the visible layer lists the spans of a supersampled row name. Knows nothing of edges or pixels: the
// rasterizer toggles fills as it crosses edges and asks, before a change, whether the change shows.

namespace brainmark {

// A layer of the fill stack, with what the scan asks of it kept beside the pointer, so that walking
// the stack and composing a list touch one contiguous array.
struct StackEntry {
    static constexpr uint8_t kTransparent = 1;
    static constexpr uint8_t kHides = 2;     // opaque and unclipped: hides everything below
    static constexpr uint8_t kSpecial = 4;   // a clip layer or a clipped layer
    static constexpr uint8_t kNonSolid = 8;  // its colour varies across the span

    FillStyle* fill;
    uint32_t orderKey;
    uint8_t flags;
};

static_assert(sizeof(StackEntry) == 16, "two stack entries fill one 32-byte load pair");

// A visible layer list as one flush saw it. The composed colour of an all-solid list is worked out
// once, when it is recorded, however many runs and pixels share it.
struct LayerList {
    uint32_t first;  // in the layer arena
    uint8_t count;
    bool solid;
    bool transparent;
    // Solid over an opaque bottom layer, composing to an opaque colour of lanes within 0..255: every
    // way of resolving a run of such lists comes to the sum of their colours over the sub-pixels.
    bool plain;
    Lanes color;
};

// The recorded lists as the resolve reads them; good until the next list is recorded.
struct LayerListView {
    const LayerList* lists = nullptr;
    FillStyle* const* arena = nullptr;

    const LayerList& operator[](uint32_t index) const { return lists[index]; }
    FillStyle* const* layersOf(const LayerList& list) const { return arena + list.first; }
    // Whether two lists hold the same layers.
    bool same(uint32_t a, uint32_t b) const {
        if (a == b) return true;
        const LayerList& x = lists[a];
        const LayerList& y = lists[b];
        return x.count == y.count &&
               std::memcmp(arena + x.first, arena + y.first, sizeof(FillStyle*) * x.count) == 0;
    }
};

// The stack is an array sorted by order key, highest first. A change under an opaque, unclipped
// layer cannot show, so it does not even cut the span; the topmost such layer is tracked, so that
// test is a comparison of order keys.
class FillStack {
  public:
    static constexpr uint32_t kNoList = 0xFFFFFFFF;
    static constexpr int kListLayers = 12;  // a recorded list keeps its first 11 layers and its bottom one

    FillStack() = default;
    ~FillStack();
    FillStack(const FillStack&) = delete;
    FillStack& operator=(const FillStack&) = delete;

    // Empties the stack, leaving every fill outside.
    void clear();
    bool empty() const { return size_ == 0; }

    // Whether removing `fill` (in the stack) or inserting it would change nothing visible: it lies
    // under the topmost opaque, unclipped layer.
    bool hiddenAbove(const FillStyle* fill) const;
    bool hiddenAboveInsertion(const FillStyle* fill) const {
        return topOpaque_ >= 0 && stack_[topOpaque_].orderKey >= fill->orderKey;
    }
    void insert(FillStyle* fill);
    void remove(FillStyle* fill);

    // The visible layers of the stack, top first, into `layers`: down to the first opaque one, or to
    // the destination. Past the capacity the bottom layer takes the last slot.
    int collect(StackEntry* layers, int capacity) const;

    // ---- Layer lists, for supersampled rows ----

    // At the first sub-scanline y of a pixel row: the lists stay from row to row while they are few and
    // all plain, so that the lists of the row above are hints for this one; otherwise they start anew.
    void startRow(int32_t y);
    // At each sub-scanline: the next span records a list whatever the stack did.
    void markDirty() { listDirty_ = true; }
    // Room for `most` more lists of the largest size, so that recording needs no check; false (and
    // checks per list) when memory runs out.
    bool reserveLists(size_t most);
    void dropReservation() { listsReserved_ = false; }
    // Whether the visible list may have changed since the last one was recorded; while it has not,
    // spans name currentList().
    bool listChanged() const { return listDirty_; }
    uint32_t currentList() const { return currentList_; }
    // Records the visible list of the changed stack: `hint` (a list seen nearby, or kNoList) when it
    // holds the same layers, else a new one; kNoList when nothing shows or memory runs out.
    uint32_t recordList(uint32_t hint);
    // Forgets every list.
    void dropLists() {
        layerCount_ = 0;
        listCount_ = 0;
    }

    LayerListView lists() const { return LayerListView{lists_, layerArena_}; }
    // Recorded lists that are not plain.
    size_t nonPlainLists() const { return nonPlainLists_; }
    // The first sub-scanline whose lists are kept: hints recorded before it name lists no longer there.
    int32_t listsSince() const { return listsSince_; }

  private:
    static constexpr size_t kKeptLists = 16384;

    bool showsInList(int index, int visible) const;
    int find(const FillStyle* fill) const;
    uint32_t newList(uint32_t hint);

    // The fills covering the scan position, highest order key first.
    StackEntry* stack_ = nullptr;
    int size_ = 0;
    int capacity_ = 0;
    int topOpaque_ = -1;      // index of the first opaque, unclipped layer
    int specialLayers_ = 0;   // clip layers and clipped layers in the stack
    int nonSolidLayers_ = 0;  // gradient and bitmap layers in the stack
    int clippedOpaque_ = 0;   // opaque layers with a clip link in the stack

    uint32_t currentList_ = kNoList;
    bool listDirty_ = true;       // the stack changed in a way that shows since currentList_ was recorded
    bool listsReserved_ = false;  // the sub-scanline's lists and layers have room
    FillStyle** layerArena_ = nullptr;
    size_t layerCount_ = 0;
    size_t layerCapacity_ = 0;
    LayerList* lists_ = nullptr;
    size_t listCount_ = 0;
    size_t listCapacity_ = 0;
    int32_t listsSince_ = 0;    // the sub-scanline from which the recorded lists are kept
    size_t nonPlainLists_ = 0;  // recorded lists that are not plain
};

// ---- The scan's part, in line ----

namespace fill_stack_detail {

constexpr int kShortStack = 8;

[[gnu::always_inline]] inline StackEntry stackEntryOf(FillStyle* fill) {
    uint8_t flags = 0;
    if (fill->transparent) flags |= StackEntry::kTransparent;
    if (!fill->transparent && !fill->clipLink) flags |= StackEntry::kHides;
    if (fill->kind == FillKind::Clip || fill->clipLink) flags |= StackEntry::kSpecial;
    if (fill->kind != FillKind::Solid) flags |= StackEntry::kNonSolid;
    return StackEntry{fill, fill->orderKey, flags};
}

// Moves the stack entries [from, from + count) by one place. A short move goes as one fixed block of
// kShortStack entries through registers, however many of them count: the stack keeps that much room
// past its last entry.
[[gnu::always_inline]] inline void shiftEntries(StackEntry* to, const StackEntry* from, int count) {
#if defined(__SSE2__)
    if (count <= kShortStack) {
        __m128i block[kShortStack];
        for (int i = 0; i < kShortStack; ++i) {
            block[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        }
        for (int i = 0; i < kShortStack; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), block[i]);
        return;
    }
#endif
    std::memmove(to, from, sizeof(StackEntry) * static_cast<size_t>(count));
}

// The first index whose key is below `key` (strict) or at most `key`; branch-free, since order keys
// are not predictable.
template <bool kAfterEqual>
inline int stackSearch(const StackEntry* stack, int size, uint32_t key) {
    if (size <= kShortStack) {
        // Shallow stacks, the usual ones: count the entries before, without a branch per entry.
        int at = 0;
        for (int i = 0; i < size; ++i) {
            uint32_t k = stack[i].orderKey;
            at += (kAfterEqual ? k >= key : k > key) ? 1 : 0;
        }
        return at;
    }
    const StackEntry* base = stack;
    int n = size;
    while (n > 1) {
        int half = n / 2;
        uint32_t k = base[half - 1].orderKey;
        bool before = kAfterEqual ? k >= key : k > key;
        base = before ? base + half : base;
        n -= half;
    }
    int at = static_cast<int>(base - stack);
    if (n == 1) {
        uint32_t k = base->orderKey;
        at += (kAfterEqual ? k >= key : k > key) ? 1 : 0;
    }
    return at;
}

}  // namespace fill_stack_detail

inline void FillStack::clear() {
    for (int i = 0; i < size_; ++i)
        stack_[i].fill->inside = 0;
    size_ = 0;
    topOpaque_ = -1;
    specialLayers_ = 0;
    nonSolidLayers_ = 0;
    clippedOpaque_ = 0;
}

[[gnu::always_inline]] inline int FillStack::find(const FillStyle* fill) const {
    int low = fill_stack_detail::stackSearch<false>(stack_, size_, fill->orderKey);
    for (int i = low; i < size_ && stack_[i].orderKey == fill->orderKey; ++i) {
        if (stack_[i].fill == fill) return i;
    }
    return -1;
}

[[gnu::always_inline]] inline bool FillStack::hiddenAbove(const FillStyle* fill) const {
    if (topOpaque_ < 0) return false;
    const StackEntry& top = stack_[topOpaque_];
    if (top.fill == fill || top.orderKey < fill->orderKey) return false;
    if (top.orderKey > fill->orderKey) return true;
    return find(fill) > topOpaque_;
}

// Whether a layer entering or leaving the stack at `index` changes the visible list of a stack without
// clips (`visible` layers down to the first opaque one, counted with the layer in place): not when it
// lies under the first opaque layer, nor when a full list drops it (between its 11th and bottom slots).
inline bool FillStack::showsInList(int index, int visible) const {
    if (topOpaque_ >= 0 && index > topOpaque_) return false;
    return index < kListLayers - 1 || index >= visible - 1;
}

[[gnu::always_inline]] inline void FillStack::insert(FillStyle* fill) {
    using namespace fill_stack_detail;
    if (size_ + kShortStack + 1 >= capacity_) [[unlikely]] {
        int grown = capacity_ ? capacity_ * 2 : 256;
        auto* bigger =
            static_cast<StackEntry*>(systemAllocate(sizeof(StackEntry) * static_cast<size_t>(grown)));
        if (!bigger) return;  // the layer goes undrawn on this scanline
        if (size_) std::memcpy(bigger, stack_, sizeof(StackEntry) * static_cast<size_t>(size_));
        systemFree(stack_);
        stack_ = bigger;
        capacity_ = grown;
    }
    int specialBefore = specialLayers_;
    // After every layer whose order key is at least its own.
    int low = stackSearch<true>(stack_, size_, fill->orderKey);
    shiftEntries(stack_ + low + 1, stack_ + low, size_ - low);
    StackEntry entry = stackEntryOf(fill);
    stack_[low] = entry;
    ++size_;
    if (topOpaque_ >= low) ++topOpaque_;
    if ((entry.flags & StackEntry::kHides) && (topOpaque_ < 0 || low < topOpaque_)) topOpaque_ = low;
    if (entry.flags & StackEntry::kSpecial) ++specialLayers_;
    if (entry.flags & StackEntry::kNonSolid) ++nonSolidLayers_;
    if (!fill->transparent && fill->clipLink) ++clippedOpaque_;
    if (specialBefore || specialLayers_ || showsInList(low, topOpaque_ >= 0 ? topOpaque_ + 1 : size_)) {
        listDirty_ = true;
    }
}

[[gnu::always_inline]] inline void FillStack::remove(FillStyle* fill) {
    int at = find(fill);
    if (at < 0) return;
    uint8_t flags = stack_[at].flags;
    if (specialLayers_ || showsInList(at, topOpaque_ >= 0 ? topOpaque_ + 1 : size_)) listDirty_ = true;
    fill_stack_detail::shiftEntries(stack_ + at, stack_ + at + 1, size_ - at - 1);
    --size_;
    if (at == topOpaque_) {
        topOpaque_ = -1;
        for (int i = at; i < size_; ++i) {
            if (stack_[i].flags & StackEntry::kHides) {
                topOpaque_ = i;
                break;
            }
        }
    } else if (at < topOpaque_) {
        --topOpaque_;
    }
    if (flags & StackEntry::kSpecial) --specialLayers_;
    if (flags & StackEntry::kNonSolid) --nonSolidLayers_;
    if (!fill->transparent && fill->clipLink) --clippedOpaque_;
}

[[gnu::always_inline]] inline uint32_t FillStack::recordList(uint32_t hint) {
    if (hint != kNoList && specialLayers_ == 0 && topOpaque_ >= 0 && topOpaque_ < kListLayers) {
        // The common case in line: a short list ending at an opaque layer, the one seen nearby.
        const LayerList& previous = lists_[hint];
        int count = topOpaque_ + 1;
        if (previous.count == count) {
            FillStyle* const* old = layerArena_ + previous.first;
            int i = 0;
            while (i < count && old[i] == stack_[i].fill)
                ++i;
            if (i == count) {
                currentList_ = hint;
                listDirty_ = false;
                return hint;
            }
        }
        hint = kNoList;  // compared already
    }
    uint32_t recorded = newList(hint);
    currentList_ = recorded;
    listDirty_ = false;
    return recorded;
}

}  // namespace brainmark
