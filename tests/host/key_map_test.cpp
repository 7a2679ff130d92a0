// Qt key events as the player's key downs, ups and presses.

#include "host/key_map.h"

#include <gtest/gtest.h>

#include "core/key_codes.h"

namespace brainmark {
namespace {

using Kind = KeyStroke::Kind;

KeyStroke down(int key, int character) {
    return {Kind::Down, key, character};
}
KeyStroke press(int code, int modifiers = 0) {
    return {Kind::Press, code, modifiers};
}

struct PressCase {
    const char* name;
    int qtKey;
    Qt::KeyboardModifiers modifiers;
    const char* text;
    std::vector<KeyStroke> expected;
};

TEST(KeyMap, PressesBecomeKeyDownsCodesAndCharacters) {
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier,
                                control = Qt::ControlModifier;
    const PressCase cases[] = {
        {"letter", Qt::Key_A, none, "a", {down('A', 'a'), press('a')}},
        {"shifted letter", Qt::Key_A, shift, "A", {down('A', 'A'), press('A')}},
        // Qt names the shifted symbol; the virtual key is the digit's.
        {"shift 1", Qt::Key_Exclam, shift, "!", {down('1', '!'), press('!')}},
        {"shift slash", Qt::Key_Question, shift, "?", {down(vk::Slash, '?'), press('?')}},
        {"tab", Qt::Key_Tab, none, "\t", {down(vk::Tab, 9), press(keycode::Tab)}},
        {"shift tab", Qt::Key_Backtab, shift, "", {down(vk::Tab, 9), press(keycode::Tab, kShiftModifier)}},
        {"enter", Qt::Key_Return, none, "\r", {down(vk::Return, 13), press(keycode::Enter)}},
        {"backspace", Qt::Key_Backspace, none, "\b", {down(vk::Back, 8), press(keycode::Backspace)}},
        {"control left",
         Qt::Key_Left,
         control,
         "",
         {down(vk::Left, 0), press(keycode::Left, kControlModifier)}},
        {"delete", Qt::Key_Delete, none, "\x7f", {down(vk::Delete, 0), press(keycode::Delete)}},
        // Control+A types character 1, which would read as the left-arrow code.
        {"control a", Qt::Key_A, control, "\x01", {down('A', 'a')}},
        {"escape", Qt::Key_Escape, none, "\x1b", {}},
        {"shift alone", Qt::Key_Shift, shift, "", {down(vk::Shift, 0)}},
        {"latin-1 text", Qt::Key_Eacute, none, "\xc3\xa9", {press(0xE9)}},
        {"euro sign", Qt::Key_unknown, none, "\xe2\x82\xac", {press(0x80)}},
        {"no code page byte", Qt::Key_unknown, none, "\xe4\xb8\xad", {}},
    };
    for (const PressCase& c : cases) {
        KeyMap keys;
        EXPECT_EQ(keys.pressed(c.qtKey, c.modifiers, QString::fromUtf8(c.text)), c.expected) << c.name;
    }
}

TEST(KeyMap, CapsLockIsFollowedFromTypedLetters) {
    KeyMap keys;
    keys.pressed(Qt::Key_CapsLock, Qt::NoModifier, {});
    EXPECT_TRUE(keys.capsLock());
    // With Caps Lock on, Shift+a types "a", and the key down's character says so too.
    EXPECT_EQ(keys.pressed(Qt::Key_A, Qt::ShiftModifier, QStringLiteral("a")),
              (std::vector<KeyStroke>{down('A', 'a'), press('a')}));
    // Caps Lock alone keeps capitals; digits ignore it.
    EXPECT_EQ(keys.pressed(Qt::Key_B, Qt::NoModifier, QStringLiteral("B")),
              (std::vector<KeyStroke>{down('B', 'B'), press('B')}));
    // Caps Lock switched off in another window: a lower-case letter without Shift shows it.
    EXPECT_EQ(keys.pressed(Qt::Key_C, Qt::NoModifier, QStringLiteral("c")),
              (std::vector<KeyStroke>{down('C', 'c'), press('c')}));
    EXPECT_FALSE(keys.capsLock());
}

TEST(KeyMap, ReleasesGiveKeyUpsExceptEscape) {
    KeyMap keys;
    EXPECT_EQ(keys.released(Qt::Key_Exclam, Qt::ShiftModifier, QStringLiteral("!")),
              (std::vector<KeyStroke>{{Kind::Up, '1', '!'}}));
    EXPECT_TRUE(keys.released(Qt::Key_Escape, Qt::NoModifier, {}).empty());
    EXPECT_TRUE(keys.released(Qt::Key_unknown, Qt::NoModifier, {}).empty());
}

TEST(KeyMap, VirtualKeys) {
    const std::pair<int, int> cases[] = {
        {Qt::Key_0, '0'},
        {Qt::Key_Z, 'Z'},
        {Qt::Key_F1, vk::F1},
        {Qt::Key_F12, vk::F1 + 11},
        {Qt::Key_PageUp, vk::Prior},
        {Qt::Key_PageDown, vk::Next},
        {Qt::Key_Enter, vk::Return},
        {Qt::Key_AsciiTilde, vk::Grave},
        {Qt::Key_BraceRight, vk::RightBracket},
        {Qt::Key_QuoteDbl, vk::Quote},
        {Qt::Key_Underscore, vk::Minus},
        {Qt::Key_unknown, 0},
    };
    for (auto [qtKey, expected] : cases)
        EXPECT_EQ(KeyMap::virtualKey(qtKey), expected) << std::hex << qtKey;
}

}  // namespace
}  // namespace brainmark
