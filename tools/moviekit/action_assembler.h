#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "script/action_table.h"

namespace brainmark {

// One item of a push action: a type byte and its payload.
struct PushItem {
    static PushItem string(std::string_view text);
    static PushItem float32(float value);
    static PushItem null();
    static PushItem undefined();
    static PushItem registerValue(uint8_t index);
    static PushItem boolean(bool value);
    static PushItem number(double value);
    static PushItem integer(int32_t value);
    // A constant-pool string: an 8-bit index below 256, a 16-bit one otherwise (or when `wide`).
    static PushItem constant(uint32_t index, bool wide = false);
    // Any type byte with any payload (types above 9, payloads cut short).
    static PushItem raw(uint8_t type, std::vector<uint8_t> payload = {});

    std::vector<uint8_t> bytes;
};

// Writes action records from readable mnemonics, so that tests read like small programs:
//   Actions a; a.push("x").push(3).setVariable().push("x").getVariable().trace();
// Every action of the table has a method named by its mnemonic that writes the bare code (an empty
// record for codes from 0x80, which is right only for those without operands); the actions with
// operands have overloads that write them. Jumps and ifs name labels; with-blocks and function bodies
// are nested programs.
class Actions {
  public:
#define BRAINMARK_ACTION_METHOD(code, name, mnemonic, form, result, first, second, third) \
    Actions& mnemonic() {                                                                 \
        return record(code, {});                                                          \
    }
    BRAINMARK_ACTIONS(BRAINMARK_ACTION_METHOD)
#undef BRAINMARK_ACTION_METHOD

    // One push record per call; a list pushes several items with one record.
    Actions& push(std::string_view text) {
        return push({PushItem::string(text)});
    }
    Actions& push(const char* text) {
        return push(std::string_view(text));
    }
    Actions& push(int32_t value) {
        return push({PushItem::integer(value)});
    }
    Actions& push(double value) {
        return push({PushItem::number(value)});
    }
    Actions& push(bool value) {
        return push({PushItem::boolean(value)});
    }
    Actions& push(std::initializer_list<PushItem> items);
    Actions& pushNull() {
        return push({PushItem::null()});
    }
    Actions& pushUndefined() {
        return push({PushItem::undefined()});
    }
    Actions& pushRegister(uint8_t index) {
        return push({PushItem::registerValue(index)});
    }
    Actions& pushConstant(uint32_t index) {
        return push({PushItem::constant(index)});
    }

    Actions& gotoFrame(uint16_t frame);
    Actions& getUrl(std::string_view url, std::string_view target);
    Actions& storeRegister(uint8_t index);
    Actions& constantPool(std::initializer_list<std::string_view> strings);
    Actions& strictMode(bool on);
    Actions& waitForFrame(uint16_t frame, uint8_t skip);
    Actions& setTarget(std::string_view path);
    Actions& gotoLabel(std::string_view label);
    Actions& waitForFramePopped(uint8_t skip);
    Actions& with(const Actions& block);
    // Flags: bit 7 load variables, bit 6 load into a target, the rest the method (1 GET, 2 POST).
    Actions& getUrlPopped(uint8_t flags);
    Actions& defineFunction(std::string_view name, std::initializer_list<std::string_view> parameters,
                            const Actions& body);
    // Goes to the popped frame, playing it when asked, with a frame bias when one is given.
    Actions& gotoFramePopped(bool play, int bias = -1);

    // Branches to a label defined before or after them in the same program.
    Actions& jump(std::string_view label);
    Actions& ifTrue(std::string_view label);
    Actions& label(std::string_view name);
    // Branches by a raw offset from the next record.
    Actions& jumpBy(int16_t offset);
    Actions& ifTrueBy(int16_t offset);

    // Any record: the code, and the operand bytes (with their length from code 0x80 on).
    Actions& record(uint8_t code, std::vector<uint8_t> operands);
    // Bytes as they are, for records that lie about their length.
    Actions& raw(std::vector<uint8_t> bytes);
    Actions& append(const Actions& other);

    // The records with their branches resolved (a missing label stops the program with a message).
    std::vector<uint8_t> code() const;
    // The same, ended by an End action: a complete action list.
    std::vector<uint8_t> bytes() const;

  private:
    struct Branch {
        size_t offsetAt;  // where the s16 goes; the next record starts two bytes later
        std::string label;
    };
    Actions& branch(uint8_t code, std::string_view label);

    std::vector<uint8_t> code_;
    std::vector<std::pair<std::string, size_t>> labels_;
    std::vector<Branch> branches_;
};

}  // namespace brainmark
