#include "script/code_page.h"

namespace brainmark {

bool isLeadByte(CodePage page, uint8_t byte) {
    switch (page) {
        case CodePage::Japanese:
            return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        case CodePage::SimplifiedChinese:
        case CodePage::Korean:
        case CodePage::TraditionalChinese:
            return byte >= 0x81 && byte <= 0xFE;
        case CodePage::Western:
            break;
    }
    return false;
}

}  // namespace brainmark
