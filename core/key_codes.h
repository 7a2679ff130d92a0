#pragma once

#include <cstdint>

namespace brainmark {

// Virtual-key codes as the host delivers them to key down and key up. Movies see these numbers through
// their key handlers, so they keep the values of the platform the format was made on.
namespace vk {
constexpr int Back = 0x08;
constexpr int Tab = 0x09;
constexpr int Return = 0x0D;
constexpr int Shift = 0x10;
constexpr int Control = 0x11;
constexpr int Alt = 0x12;
constexpr int CapsLock = 0x14;
constexpr int Escape = 0x1B;
constexpr int Space = 0x20;
constexpr int Prior = 0x21;
constexpr int Next = 0x22;
constexpr int End = 0x23;
constexpr int Home = 0x24;
constexpr int Left = 0x25;
constexpr int Up = 0x26;
constexpr int Right = 0x27;
constexpr int Down = 0x28;
constexpr int Insert = 0x2D;
constexpr int Delete = 0x2E;
// '0'..'9' and 'A'..'Z' are their ASCII codes; F1..F12 follow.
constexpr int F1 = 0x70;
constexpr int Semicolon = 0xBA;  // ;:
constexpr int Equals = 0xBB;     // =+
constexpr int Comma = 0xBC;      // ,<
constexpr int Minus = 0xBD;      // -_
constexpr int Period = 0xBE;     // .>
constexpr int Slash = 0xBF;      // /?
constexpr int Grave = 0xC0;      // `~
constexpr int LeftBracket = 0xDB;
constexpr int Backslash = 0xDC;
constexpr int RightBracket = 0xDD;
constexpr int Quote = 0xDE;
}  // namespace vk

// The codes key presses carry for special keys; printable characters arrive as themselves (32 and up).
namespace keycode {
constexpr int Left = 1;
constexpr int Right = 2;
constexpr int Home = 3;
constexpr int End = 4;
constexpr int Insert = 5;
constexpr int Delete = 6;
constexpr int Clear = 7;  // 7 and 9..12 have no key: the text context menu's edit commands use them
constexpr int Backspace = 8;
constexpr int Cut = 9;
constexpr int Copy = 10;
constexpr int Paste = 11;
constexpr int SelectAll = 12;
constexpr int Enter = 13;
constexpr int Up = 14;
constexpr int Down = 15;
constexpr int PageUp = 16;
constexpr int PageDown = 17;
constexpr int Tab = 18;
constexpr int Escape = 19;
}  // namespace keycode

// Modifier bits of a key press.
constexpr int kShiftModifier = 1;
constexpr int kControlModifier = 2;

// The key-press code of a virtual key, or 0 when it is not a special key.
constexpr int keyPressCode(int virtualKey) {
    switch (virtualKey) {
        case vk::Left:
            return keycode::Left;
        case vk::Right:
            return keycode::Right;
        case vk::Home:
            return keycode::Home;
        case vk::End:
            return keycode::End;
        case vk::Insert:
            return keycode::Insert;
        case vk::Delete:
            return keycode::Delete;
        case vk::Back:
            return keycode::Backspace;
        case vk::Return:
            return keycode::Enter;
        case vk::Up:
            return keycode::Up;
        case vk::Down:
            return keycode::Down;
        case vk::Prior:
            return keycode::PageUp;
        case vk::Next:
            return keycode::PageDown;
        case vk::Tab:
            return keycode::Tab;
        case vk::Escape:
            return keycode::Escape;
        default:
            return 0;
    }
}

// The character a virtual key gives with the modifier state, as on a United States keyboard: letters
// follow Shift and Caps Lock, and Shift maps digits and punctuation. 0 for keys without one.
constexpr int translateKey(int virtualKey, bool shift, bool capsLock) {
    int c = 0;
    if ((virtualKey >= '0' && virtualKey <= '9') || (virtualKey >= 'A' && virtualKey <= 'Z')) c = virtualKey;
    switch (virtualKey) {
        case vk::Back:
            c = 8;
            break;
        case vk::Tab:
            c = 9;
            break;
        case vk::Return:
            c = 13;
            break;
        case vk::Escape:
            c = 27;
            break;
        case vk::Space:
            c = ' ';
            break;
        case vk::Semicolon:
            c = ';';
            break;
        case vk::Equals:
            c = '=';
            break;
        case vk::Comma:
            c = ',';
            break;
        case vk::Minus:
            c = '-';
            break;
        case vk::Period:
            c = '.';
            break;
        case vk::Slash:
            c = '/';
            break;
        case vk::Grave:
            c = '`';
            break;
        case vk::LeftBracket:
            c = '[';
            break;
        case vk::Backslash:
            c = '\\';
            break;
        case vk::RightBracket:
            c = ']';
            break;
        case vk::Quote:
            c = '\'';
            break;
        default:
            break;
    }
    if (shift && !capsLock) {
        constexpr const char* from = "',-./0123456789;=[\\]`";
        constexpr const char* to = "\"<_>?)!@#$%^&*(:+{|}~";
        for (int i = 0; from[i]; ++i)
            if (c == from[i]) return to[i];
        return c;
    }
    if (shift == capsLock && c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    return c;
}

}  // namespace brainmark
