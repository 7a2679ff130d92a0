#include "render/fill_style.h"

namespace brainmark {

FillStyle* FillStyle::outermostClip() {
    static FillStyle sentinel;
    return &sentinel;
}

}  // namespace brainmark
