#include "render/fill_stack.h"

#include <algorithm>

#include "render/scratch_array.h"

namespace brainmark {

namespace {

// The layer stack must end at an opaque layer or at the destination; clip layers are never painted
// and a clipped layer shows only inside its whole clip chain.
bool clipChainInside(const FillStyle* style) {
    for (const FillStyle* clip = style->clipLink; clip && clip != FillStyle::outermostClip();
         clip = clip->clipLink) {
        if (clip->inside == 0) return false;
    }
    return true;
}

// A recorded list copies the top of the stack; pairs of entries go per operation.
[[gnu::always_inline]] inline void copyStackFills(const StackEntry* stack, FillStyle** out, int count) {
    int i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= count; i += 2) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stack + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stack + i + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(a, b));
    }
#endif
    for (; i < count; ++i)
        out[i] = stack[i].fill;
}

}  // namespace

FillStack::~FillStack() {
    systemFree(stack_);
    systemFree(layerArena_);
    systemFree(lists_);
}

int FillStack::collect(StackEntry* layers, int capacity) const {
    if (specialLayers_ == 0) {
        // No clips: the visible layers are the stack down to its first opaque layer.
        int visible = topOpaque_ >= 0 ? topOpaque_ + 1 : size_;
        if (visible <= capacity) {
            std::memcpy(layers, stack_, sizeof(StackEntry) * static_cast<size_t>(visible));
            return visible;
        }
        // Past the capacity the last slot is overwritten, so the bottom layer always ends the list.
        std::memcpy(layers, stack_, sizeof(StackEntry) * static_cast<size_t>(capacity - 1));
        layers[capacity - 1] = stack_[visible - 1];
        return capacity;
    }
    int count = 0;
    for (int i = 0; i < size_; ++i) {
        const StackEntry& l = stack_[i];
        if (l.fill->kind == FillKind::Clip) continue;
        if (l.fill->clipLink && !clipChainInside(l.fill)) continue;
        if (count == capacity - 1 && clippedOpaque_ == 0 && topOpaque_ >= i) {
            // The list is full and no clipped opaque layer can end it early: its bottom is the
            // topmost unclipped opaque layer.
            layers[count++] = stack_[topOpaque_];
            return count;
        }
        layers[count < capacity ? count++ : capacity - 1] = l;
        if (!(l.flags & StackEntry::kTransparent)) break;
    }
    return count;
}

void FillStack::startRow(int32_t y) {
    // Kept, an edge's list on the last sub-scanline of the row above is a hint for the first one of
    // this row, and a row that records no list that is not plain names none in its spans.
    if (listCount_ == 0 || listCount_ > kKeptLists || layerCount_ > kKeptLists * 4 || nonPlainLists_) {
        layerCount_ = 0;
        listCount_ = 0;
        listsSince_ = y;
        nonPlainLists_ = 0;
    }
}

bool FillStack::reserveLists(size_t most) {
    size_t layers = layerCount_ + most * kListLayers;
    listsReserved_ = reserveScratch(lists_, listCapacity_, listCount_, listCount_ + most) &&
                     reserveScratch(layerArena_, layerCapacity_, layerCount_, layers);
    return listsReserved_;
}

uint32_t FillStack::newList(uint32_t hint) {
    constexpr int kCap = kListLayers;
    if (!listsReserved_ && (!reserveScratch(layerArena_, layerCapacity_, layerCount_, layerCount_ + kCap) ||
                            !reserveScratch(lists_, listCapacity_, listCount_, listCount_ + 1))) {
        return kNoList;
    }
    FillStyle** layers = layerArena_ + layerCount_;
    int count = 0;
    bool transparent = false;
    bool solid = true;
    if (specialLayers_ == 0) {
        // Without clips the visible list is the stack down to its first opaque layer, the bottom one
        // taking the last slot when there are more: compare it in place with the list above.
        int visible = topOpaque_ >= 0 ? topOpaque_ + 1 : size_;
        if (visible == 0) return kNoList;
        count = std::min(visible, kCap);
        if (hint != kNoList) {
            const LayerList& previous = lists_[hint];
            if (previous.count == count) {
                FillStyle* const* old = layerArena_ + previous.first;
                int i = 0;
                while (i < count - 1 && old[i] == stack_[i].fill)
                    ++i;
                if (i == count - 1 && old[i] == stack_[visible - 1].fill) return hint;
            }
        }
        copyStackFills(stack_, layers, count - 1);
        layers[count - 1] = stack_[visible - 1].fill;
        // Every layer above the last is transparent, or the walk would have stopped there.
        transparent = count > 1 || (stack_[visible - 1].flags & StackEntry::kTransparent);
        if (nonSolidLayers_) {
            for (int i = 0; i < count; ++i)
                solid &= layers[i]->kind == FillKind::Solid;
        }
    } else {
        StackEntry entries[kCap];
        count = collect(entries, kCap);
        if (!count) return kNoList;
        uint8_t flags = 0;
        for (int i = 0; i < count; ++i) {
            layers[i] = entries[i].fill;
            flags |= entries[i].flags;
        }
        transparent = flags & StackEntry::kTransparent;
        solid = !(flags & StackEntry::kNonSolid);
        if (hint != kNoList) {
            const LayerList& previous = lists_[hint];
            size_t bytes = sizeof(FillStyle*) * static_cast<size_t>(count);
            if (previous.count == count && std::memcmp(layerArena_ + previous.first, layers, bytes) == 0) {
                return hint;
            }
        }
    }
    LayerList& list = lists_[listCount_];
    list.first = static_cast<uint32_t>(layerCount_);
    list.count = static_cast<uint8_t>(count);
    list.solid = solid;
    list.transparent = transparent;
    if (solid) {
        // Nearly every list is needed at some pixel; composing it now keeps resolving to plain loads.
        Lanes c = layers[count - 1]->lanes;
        for (int i = count - 2; i >= 0; --i)
            c = laneOver(layers[i]->lanes, c);
        list.color = c;
    } else {
        list.color = Lanes{};
    }
    const bool lanesInRange = ((list.color.blueGreen | list.color.redAlpha) & 0xFF00FF00) == 0;
    list.plain = solid && !layers[count - 1]->transparent && lanesInRange && laneAlpha(list.color) == 255;
    nonPlainLists_ += !list.plain;
    layerCount_ += static_cast<size_t>(count);
    return static_cast<uint32_t>(listCount_++);
}

}  // namespace brainmark
