#include "host/key_map.h"

#include <QList>

#include "core/key_codes.h"

namespace brainmark {

namespace {

// The unshifted keys of shifted symbols on a United States keyboard, which Qt reports by symbol.
int unshiftedKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Exclam:
            return '1';
        case Qt::Key_At:
            return '2';
        case Qt::Key_NumberSign:
            return '3';
        case Qt::Key_Dollar:
            return '4';
        case Qt::Key_Percent:
            return '5';
        case Qt::Key_AsciiCircum:
            return '6';
        case Qt::Key_Ampersand:
            return '7';
        case Qt::Key_Asterisk:
            return '8';
        case Qt::Key_ParenLeft:
            return '9';
        case Qt::Key_ParenRight:
            return '0';
        case Qt::Key_Colon:
            return vk::Semicolon;
        case Qt::Key_Plus:
            return vk::Equals;
        case Qt::Key_Less:
            return vk::Comma;
        case Qt::Key_Underscore:
            return vk::Minus;
        case Qt::Key_Greater:
            return vk::Period;
        case Qt::Key_Question:
            return vk::Slash;
        case Qt::Key_AsciiTilde:
            return vk::Grave;
        case Qt::Key_BraceLeft:
            return vk::LeftBracket;
        case Qt::Key_Bar:
            return vk::Backslash;
        case Qt::Key_BraceRight:
            return vk::RightBracket;
        case Qt::Key_QuoteDbl:
            return vk::Quote;
        default:
            return 0;
    }
}

// Backspace, Tab, Enter and Escape reach the player as key downs; the other control characters
// (Control with a letter types them) would read as the key codes 1 to 31 of special keys.
bool isControlCharacter(char32_t c) {
    return c < 32 || c == 127;
}

}  // namespace

int KeyMap::virtualKey(int qtKey) {
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return vk::F1 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
        case Qt::Key_Backspace:
            return vk::Back;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return vk::Tab;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return vk::Return;
        case Qt::Key_Shift:
            return vk::Shift;
        case Qt::Key_Control:
            return vk::Control;
        case Qt::Key_Alt:
            return vk::Alt;
        case Qt::Key_CapsLock:
            return vk::CapsLock;
        case Qt::Key_Escape:
            return vk::Escape;
        case Qt::Key_Space:
            return vk::Space;
        case Qt::Key_PageUp:
            return vk::Prior;
        case Qt::Key_PageDown:
            return vk::Next;
        case Qt::Key_End:
            return vk::End;
        case Qt::Key_Home:
            return vk::Home;
        case Qt::Key_Left:
            return vk::Left;
        case Qt::Key_Up:
            return vk::Up;
        case Qt::Key_Right:
            return vk::Right;
        case Qt::Key_Down:
            return vk::Down;
        case Qt::Key_Insert:
            return vk::Insert;
        case Qt::Key_Delete:
            return vk::Delete;
        case Qt::Key_Semicolon:
            return vk::Semicolon;
        case Qt::Key_Equal:
            return vk::Equals;
        case Qt::Key_Comma:
            return vk::Comma;
        case Qt::Key_Minus:
            return vk::Minus;
        case Qt::Key_Period:
            return vk::Period;
        case Qt::Key_Slash:
            return vk::Slash;
        case Qt::Key_QuoteLeft:
            return vk::Grave;
        case Qt::Key_BracketLeft:
            return vk::LeftBracket;
        case Qt::Key_Backslash:
            return vk::Backslash;
        case Qt::Key_BracketRight:
            return vk::RightBracket;
        case Qt::Key_Apostrophe:
            return vk::Quote;
        default:
            return unshiftedKey(qtKey);
    }
}

void KeyMap::followCapsLock(int virtualKey, bool shift, const QString& text) {
    if (virtualKey == vk::CapsLock) {
        capsLock_ = !capsLock_;
        return;
    }
    // A letter typed in upper case without Shift, or lower case with it, means Caps Lock is on.
    if (virtualKey >= 'A' && virtualKey <= 'Z' && text.size() == 1 && text[0].isLetter()) {
        capsLock_ = text[0].isUpper() != shift;
    }
}

std::vector<KeyStroke> KeyMap::pressed(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    std::vector<KeyStroke> strokes;
    int key = virtualKey(qtKey);
    // Escape belongs to the player's window (it leaves full screen), never to the movie.
    if (key == vk::Escape) return strokes;
    bool shift = modifiers & Qt::ShiftModifier;
    followCapsLock(key, shift, text);
    if (key) {
        strokes.push_back({KeyStroke::Kind::Down, key, translateKey(key, shift, capsLock_)});
        if (int code = keyPressCode(key)) {
            int bits =
                (shift ? kShiftModifier : 0) | (modifiers & Qt::ControlModifier ? kControlModifier : 0);
            strokes.push_back({KeyStroke::Kind::Press, code, bits});
        }
    }
    for (char32_t c : text.toUcs4()) {
        if (isControlCharacter(c)) continue;
        if (int byte = westernCharacter(c)) strokes.push_back({KeyStroke::Kind::Press, byte, 0});
    }
    return strokes;
}

std::vector<KeyStroke> KeyMap::released(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    static_cast<void>(text);
    int key = virtualKey(qtKey);
    if (!key || key == vk::Escape) return {};
    return {{KeyStroke::Kind::Up, key, translateKey(key, modifiers & Qt::ShiftModifier, capsLock_)}};
}

int westernCharacter(char32_t character) {
    // 0x80..0x9F of the code page, in order; 0 where it has no character.
    static constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (character == 0) return 0;
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<int>(character);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] && kHigh[i] == character) return 0x80 + i;
    return 0;
}

}  // namespace brainmark
