// "Any value": what a settings file or a caller may hand to a coercion (none, truth value,
// integer, real, text, list or object). A JSON value models exactly that set; null is none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velkaro {

using Value = nlohmann::json;

// The value's text form: a text is itself; an integer its decimal digits; a real number a
// decimal text that always shows a point or an exponent (80.0); truth values True and False;
// none "None"; lists and objects their compact JSON text.
std::string value_text(const Value& v);

// Non-empty text rule: none gives the default; otherwise the text form trimmed at both ends,
// or the default when nothing is left.
std::string _nonempty_str(const Value& v, const std::string& default_text);

// White space removed at both ends (Unicode white space of the UTF-8 text included).
std::string trim(std::string_view s);

// Whole-number reading: blanks at both ends ignored, a decimal integer with an optional sign
// and nothing else; anything else (empty, 2.5, 1e3) is not a whole number. Values beyond the
// range of long long saturate, so a huge length still reads as huge.
std::optional<long long> parse_whole_number(std::string_view s);

}  // namespace velkaro
