#pragma once

#include <cstdint>
#include <string_view>

namespace brainmark {

// Every action code the interpreter runs. This list is the single source of the codes: the enum, the
// names, the operand descriptors, the record forms, the interpreter's dispatch, the assembler's
// mnemonics and the fuzzers' dictionary all come from it.
//   X(code, Name, mnemonic, form, result, first, second, third)
// form: how the operand bytes of the record are laid out (None: a code below 0x80, no length).
// result and first .. third: the descriptor; operands are popped top first and converted, and the
// result is pushed by its kind.
#define BRAINMARK_ACTIONS(X)                                                             \
    X(0x04, NextFrame, nextFrame, None, Nothing, None, None, None)                       \
    X(0x05, PreviousFrame, previousFrame, None, Nothing, None, None, None)               \
    X(0x06, Play, play, None, Nothing, None, None, None)                                 \
    X(0x07, Stop, stop, None, Nothing, None, None, None)                                 \
    X(0x08, ToggleQuality, toggleQuality, None, Nothing, None, None, None)               \
    X(0x09, StopSounds, stopSounds, None, Nothing, None, None, None)                     \
    X(0x0A, Add, add, None, Number, Number, Number, None)                                \
    X(0x0B, Subtract, subtract, None, Number, Number, Number, None)                      \
    X(0x0C, Multiply, multiply, None, Number, Number, Number, None)                      \
    X(0x0D, Divide, divide, None, Number, Number, Number, None)                          \
    X(0x0E, NumericEquals, equals, None, Boolean, Number, Number, None)                  \
    X(0x0F, NumericLess, less, None, Boolean, Number, Number, None)                      \
    X(0x10, And, logicalAnd, None, Boolean, Boolean, Boolean, None)                      \
    X(0x11, Or, logicalOr, None, Boolean, Boolean, Boolean, None)                        \
    X(0x12, Not, logicalNot, None, Boolean, Boolean, None, None)                         \
    X(0x13, StringEquals, stringEquals, None, Boolean, String, String, None)             \
    X(0x14, StringLength, stringLength, None, Number, String, None, None)                \
    X(0x15, Substring, substring, None, Built, Number, Number, String)                   \
    X(0x17, Pop, pop, None, Nothing, Any, None, None)                                    \
    X(0x18, ToInteger, toInteger, None, Number, Number, None, None)                      \
    X(0x1C, GetVariable, getVariable, None, Built, String, None, None)                   \
    X(0x1D, SetVariable, setVariable, None, Nothing, Any, String, None)                  \
    X(0x20, SetTargetPopped, setTargetPopped, None, Nothing, String, None, None)         \
    X(0x21, StringConcatenate, concatenate, None, Built, String, String, None)           \
    X(0x22, GetProperty, getProperty, None, Built, Number, String, None)                 \
    X(0x23, SetProperty, setProperty, None, Nothing, Any, Number, String)                \
    X(0x24, DuplicateClip, duplicateClip, None, Nothing, Number, String, String)         \
    X(0x25, RemoveClip, removeClip, None, Nothing, String, None, None)                   \
    X(0x26, Trace, trace, None, Nothing, String, None, None)                             \
    X(0x27, StartDrag, startDrag, None, Nothing, String, Number, Number)                 \
    X(0x28, StopDrag, stopDrag, None, Nothing, None, None, None)                         \
    X(0x29, StringLess, stringLess, None, Boolean, String, String, None)                 \
    X(0x30, Random, random, None, Number, Number, None, None)                            \
    X(0x31, CharacterLength, characterLength, None, Number, String, None, None)          \
    X(0x32, ByteCode, byteCode, None, Number, String, None, None)                        \
    X(0x33, ByteCharacter, byteCharacter, None, Built, Number, None, None)               \
    X(0x34, GetTime, getTime, None, Number, None, None, None)                            \
    X(0x35, CharacterSubstring, characterSubstring, None, Built, Number, Number, String) \
    X(0x36, CharacterCode, characterCode, None, Number, String, None, None)              \
    X(0x37, CodeCharacter, codeCharacter, None, Built, Number, None, None)               \
    X(0x38, NoOperation, noOperation, None, Number, None, None, None)                    \
    X(0x3A, DeleteMember, deleteMember, None, Boolean, String, Any, None)                \
    X(0x3B, DeleteVariable, deleteVariable, None, Boolean, String, None, None)           \
    X(0x3C, DefineLocal, defineLocal, None, Nothing, Any, String, None)                  \
    X(0x3D, CallFunction, callFunction, None, Nothing, String, Number, None)             \
    X(0x3E, Return, returnValue, None, Nothing, None, None, None)                        \
    X(0x3F, Modulo, modulo, None, Number, Number, Number, None)                          \
    X(0x40, NewObject, newObject, None, Nothing, String, Number, None)                   \
    X(0x41, DeclareLocal, declareLocal, None, Nothing, String, None, None)               \
    X(0x42, InitArray, initArray, None, Built, Number, None, None)                       \
    X(0x43, InitObject, initObject, None, Built, Number, None, None)                     \
    X(0x44, TypeOf, typeOf, None, Built, Any, None, None)                                \
    X(0x45, TargetPath, targetPath, None, Built, Any, None, None)                        \
    X(0x46, Enumerate, enumerate, None, Nothing, String, None, None)                     \
    X(0x47, TypedAdd, typedAdd, None, Built, Primitive, Primitive, None)                 \
    X(0x48, TypedLess, typedLess, None, Built, Primitive, Primitive, None)               \
    X(0x49, TypedEquals, typedEquals, None, Boolean, Primitive, Primitive, None)         \
    X(0x4A, ToNumber, toNumber, None, Number, Number, None, None)                        \
    X(0x4B, ToString, toString, None, Built, String, None, None)                         \
    X(0x4C, Duplicate, duplicate, None, Built, None, None, None)                         \
    X(0x4D, Swap, swap, None, Nothing, Any, Any, None)                                   \
    X(0x4E, GetMember, getMember, None, Built, String, Any, None)                        \
    X(0x4F, SetMember, setMember, None, Nothing, Any, String, Any)                       \
    X(0x50, Increment, increment, None, Number, Number, None, None)                      \
    X(0x51, Decrement, decrement, None, Number, Number, None, None)                      \
    X(0x52, CallMethod, callMethod, None, Nothing, String, Any, Number)                  \
    X(0x53, NewMethod, newMethod, None, Nothing, String, Any, Number)                    \
    X(0x60, BitAnd, bitAnd, None, Number, Number, Number, None)                          \
    X(0x61, BitOr, bitOr, None, Number, Number, Number, None)                            \
    X(0x62, BitXor, bitXor, None, Number, Number, Number, None)                          \
    X(0x63, ShiftLeft, shiftLeft, None, Number, Number, Number, None)                    \
    X(0x64, ShiftRight, shiftRight, None, Number, Number, Number, None)                  \
    X(0x65, UnsignedShiftRight, unsignedShiftRight, None, Number, Number, Number, None)  \
    X(0x81, GotoFrame, gotoFrame, Frame, Nothing, None, None, None)                      \
    X(0x83, GetUrl, getUrl, UrlAndTarget, Nothing, None, None, None)                     \
    X(0x87, StoreRegister, storeRegister, Register, Nothing, None, None, None)           \
    X(0x88, ConstantPool, constantPool, Strings, Nothing, None, None, None)              \
    X(0x89, StrictMode, strictMode, Flag, Nothing, None, None, None)                     \
    X(0x8A, WaitForFrame, waitForFrame, FrameAndSkip, Nothing, None, None, None)         \
    X(0x8B, SetTarget, setTarget, Text, Nothing, None, None, None)                       \
    X(0x8C, GotoLabel, gotoLabel, Text, Nothing, None, None, None)                       \
    X(0x8D, WaitForFramePopped, waitForFramePopped, Skip, Nothing, String, None, None)   \
    X(0x94, With, with, BlockLength, Nothing, Any, None, None)                           \
    X(0x96, Push, push, PushItems, Nothing, None, None, None)                            \
    X(0x99, Jump, jump, Branch, Nothing, None, None, None)                               \
    X(0x9A, GetUrlPopped, getUrlPopped, UrlFlags, Nothing, String, String, None)         \
    X(0x9B, DefineFunction, defineFunction, Function, Nothing, None, None, None)         \
    X(0x9D, If, ifTrue, Branch, Nothing, Boolean, None, None)                            \
    X(0x9E, CallFrame, callFrame, Empty, Nothing, String, None, None)                    \
    X(0x9F, GotoFramePopped, gotoFramePopped, FrameFlags, Nothing, String, None, None)

enum class ActionCode : uint8_t {
    End = 0x00,
#define BRAINMARK_ACTION_ENUM(code, name, mnemonic, form, result, first, second, third) name = code,
    BRAINMARK_ACTIONS(BRAINMARK_ACTION_ENUM)
#undef BRAINMARK_ACTION_ENUM
};

// The operand layouts of action records (all integers little-endian, strings NUL-terminated).
enum class ActionForm : uint8_t {
    None,          // below 0x80: no length, no operands
    Empty,         // a length of 0
    Frame,         // u16 frame
    UrlAndTarget,  // string url, string target
    Register,      // u8 register
    Strings,       // u16 count, count strings
    Flag,          // u8 flag
    FrameAndSkip,  // u16 frame, u8 skip count
    Text,          // string
    Skip,          // u8 skip count
    BlockLength,   // u16 length of the block after the record
    PushItems,     // typed items to the end of the record
    Branch,        // s16 offset from the next record
    UrlFlags,      // u8 flags
    Function,      // string name, u16 count, count strings, u16 body length; the body follows
    FrameFlags,    // u8 flags, then u16 bias when flag bit 1 is set
};

// How an operand is converted as it is popped: toBoolean, toNumber, toString, as it is, toPrimitive.
enum class OperandKind : uint8_t { None = 0, Boolean = 1, Number = 2, String = 3, Any = 4, Primitive = 5 };
// What is pushed after the action: nothing, a boolean, a number, or a value the action builds.
enum class ResultKind : uint8_t { Nothing = 0, Boolean = 1, Number = 2, Built = 4 };

// The 16-bit descriptor: bits 0-3, 4-7 and 8-11 the first, second and third operand, 12-14 the result.
constexpr uint16_t actionDescriptor(ResultKind result, OperandKind first, OperandKind second,
                                    OperandKind third) {
    return static_cast<uint16_t>(static_cast<uint16_t>(first) | (static_cast<uint16_t>(second) << 4) |
                                 (static_cast<uint16_t>(third) << 8) | (static_cast<uint16_t>(result) << 12));
}
constexpr OperandKind descriptorOperand(uint16_t descriptor, int index) {
    return static_cast<OperandKind>((descriptor >> (4 * index)) & 0xF);
}
constexpr ResultKind descriptorResult(uint16_t descriptor) {
    return static_cast<ResultKind>((descriptor >> 12) & 0x7);
}

struct ActionInfo {
    std::string_view mnemonic;  // empty for codes without a case
    ActionForm form = ActionForm::None;
    uint16_t descriptor = 0;
};

namespace detail {
struct ActionInfoTable {
    ActionInfo entries[256];
    constexpr ActionInfoTable() : entries{} {
#define BRAINMARK_ACTION_INFO(code, name, mnemonic, form, result, first, second, third) \
    entries[code] = ActionInfo{                                                         \
        #mnemonic, ActionForm::form,                                                    \
        actionDescriptor(ResultKind::result, OperandKind::first, OperandKind::second, OperandKind::third)};
        BRAINMARK_ACTIONS(BRAINMARK_ACTION_INFO)
#undef BRAINMARK_ACTION_INFO
    }
};
inline constexpr ActionInfoTable kActionInfo{};
}  // namespace detail

// What the table says about a code; codes without a case have an empty mnemonic and no descriptor.
constexpr const ActionInfo& actionInfo(uint8_t code) {
    return detail::kActionInfo.entries[code];
}

}  // namespace brainmark
