#include "core/key_codes.h"
#include "core/player.h"

namespace brainmark {

// Pointer and key routing; buttons, focus and text fields answer these.
void Player::mouseMove(int x, int y, bool pressed) {
    static_cast<void>(pressed);
    if (!started) return;
    mouse = Point{x, y};
}

void Player::mouseDown(int x, int y) {
    if (!started) return;
    mouse = Point{x, y};
}

void Player::mouseUp(int x, int y) {
    if (!started) return;
    mouse = Point{x, y};
}

void Player::mouseLeave() {
    if (!started) return;
    mouseState = -1;
}

void Player::captureLost() {
    panning = false;
    mouseState = 0;
}

void Player::keyDown(int virtualKey, int character) {
    static_cast<void>(virtualKey);
    static_cast<void>(character);
}

void Player::keyUp(int virtualKey, int character) {
    static_cast<void>(virtualKey);
    static_cast<void>(character);
}

void Player::keyPress(int code, int modifiers) {
    static_cast<void>(code);
    static_cast<void>(modifiers);
}

}  // namespace brainmark
