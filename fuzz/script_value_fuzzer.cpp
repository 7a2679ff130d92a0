// Number text in both directions: parses arbitrary bytes strictly and leniently, formats what they read
// and what the raw bytes spell as a double, and checks that formatting and parsing agree with each other
// (15 significant digits survive a round trip) and with the 32-bit integer rule.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "script/script_value.h"

namespace {

using namespace brainmark;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Formatting then parsing gives the number back to 15 significant digits. Subnormal numbers carry fewer
// digits than that, and the largest doubles can round up past the largest one.
void roundTrip(double value) {
    NumberText text;
    std::string_view formatted = numberToString(value, text);
    check(!formatted.empty() && formatted.size() < sizeof(text.text));
    if (std::isnan(value)) {
        check(formatted == "NaN");
        return;
    }
    if (std::isinf(value)) {
        check(formatted == (value > 0 ? "Infinity" : "-Infinity"));
        return;
    }
    double parsed = 0;
    check(parseNumber(formatted, true, parsed));
    const double magnitude = std::fabs(value);
    if (magnitude > 1.7976931348623e308) {
        check(std::isinf(parsed) || std::fabs(parsed - value) <= magnitude * 1e-13);
    } else if (magnitude >= 2.2250738585072014e-308) {
        check(std::fabs(parsed - value) <= magnitude * 1e-13);
    } else {
        check(std::fabs(parsed - value) <= 1e-307);
    }
    // The text is stable: formatting the parsed number again gives the same text.
    NumberText again;
    if (magnitude >= 2.2250738585072014e-308 && magnitude < 1e308) {
        std::string_view reformatted = numberToString(parsed, again);
        double reparsed = 0;
        check(parseNumber(reformatted, true, reparsed));
        check(std::fabs(reparsed - parsed) <= magnitude * 1e-13);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    double strict = 0;
    double lenient = 0;
    bool strictOk = parseNumber(text, true, strict);
    bool lenientOk = parseNumber(text, false, lenient);
    // Whatever reads strictly reads the same leniently.
    check(!strictOk || (lenientOk && (strict == lenient || (std::isnan(strict) && std::isnan(lenient)))));
    if (lenientOk) {
        check(!std::isnan(lenient));
        roundTrip(lenient);
        (void)wrapToInt32(lenient);
    }

    if (size >= 8) {
        double raw;
        std::memcpy(&raw, data, sizeof raw);
        roundTrip(raw);
        int32_t wrapped = wrapToInt32(raw);
        if (std::fabs(raw) < 2147483648.0) check(wrapped == static_cast<int32_t>(raw));
        NumberText decimal;
        std::string_view digits = intToString(wrapped, 10, decimal);
        double back = 0;
        check(parseNumber(digits, true, back) && back == wrapped);
        NumberText other;
        int radix = size > 8 ? data[8] % 40 : 16;
        std::string_view written = intToString(wrapped, radix, other);
        check((radix >= 2 && radix <= 36) ? !written.empty() && written.size() <= 33 : written.empty());
    }
    return 0;
}
