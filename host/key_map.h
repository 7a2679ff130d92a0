#pragma once

#include <QString>
#include <Qt>
#include <vector>

namespace brainmark {

// What one keyboard event becomes for the player: key downs and ups carry a virtual key and its
// character, key presses a key code or character and the modifier bits.
struct KeyStroke {
    enum class Kind { Down, Up, Press };
    Kind kind = Kind::Down;
    int code = 0;      // the virtual key (Down, Up) or the key-press code or character (Press)
    int argument = 0;  // the character (Down, Up) or the modifiers (Press)
    bool operator==(const KeyStroke&) const = default;
};

// Turns Qt key events into the player's key operations, as a United States keyboard gives them: the
// virtual key of the unshifted key, a key press for the special keys, and the typed text as character
// presses. Caps Lock is not part of a Qt key event, so the map follows it from what letters type.
class KeyMap {
  public:
    // The virtual key of a Qt key (shifted symbols give their unshifted key), 0 when there is none.
    static int virtualKey(int qtKey);

    std::vector<KeyStroke> pressed(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);
    std::vector<KeyStroke> released(int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);

    bool capsLock() const { return capsLock_; }

  private:
    void followCapsLock(int virtualKey, bool shift, const QString& text);

    bool capsLock_ = false;
};

// The Windows-1252 byte of a character typed, 0 when that code page has none.
int westernCharacter(char32_t character);

}  // namespace brainmark
