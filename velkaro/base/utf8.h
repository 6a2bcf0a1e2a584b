// Small UTF-8 helpers shared by the settings code: strict validation, decoding and the decimal
// digit value of any script.
#pragma once

#include <cstddef>
#include <string_view>

namespace velkaro {

// True when s is well-formed UTF-8: no stray continuation bytes, no overlong forms, no encoded
// surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

// Decodes the code point that starts at s[i] and returns the number of bytes it uses. A byte that
// does not start a well-formed sequence decodes as U+FFFD and uses one byte.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp);

// Appends the UTF-8 form of cp (U+FFFD for surrogates and values above U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

// The digit value 0..9 of a decimal digit of any script (general category Nd), else -1.
int decimal_digit_value(char32_t cp);

}  // namespace velkaro
