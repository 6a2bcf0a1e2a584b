#include "velkaro/files/coerce.h"

#include <cmath>
#include <cstdint>

#include "velkaro/figure/annotation.h"
#include "velkaro/base/utf8.h"

namespace velkaro {
namespace {

int clamp_dim(long long v) {
    return v < kMinGridSide ? kMinGridSide : (v > kMaxGridSide ? kMaxGridSide : static_cast<int>(v));
}

}  // namespace

int _parse_layout_dim(const Value& raw, int default_value) {
    if (raw.is_null() || raw.is_discarded() || raw.is_boolean()) return default_value;
    if (raw.is_number_integer()) {
        if (raw.is_number_unsigned()) {
            const auto u = raw.get<std::uint64_t>();
            return u > static_cast<std::uint64_t>(kMaxGridSide) ? kMaxGridSide
                                                           : clamp_dim(static_cast<long long>(u));
        }
        return clamp_dim(raw.get<std::int64_t>());
    }
    if (raw.is_number_float()) {
        const double d = raw.get<double>();
        if (!std::isfinite(d)) return default_value;
        const double t = std::trunc(d);
        // Compare as doubles first so that huge values cannot overflow the conversion.
        if (t < kMinGridSide) return kMinGridSide;
        if (t > kMaxGridSide) return kMaxGridSide;
        return static_cast<int>(t);
    }

    const std::string text = trim(value_text(raw));
    if (text.empty()) return default_value;
    // The first run of decimal digits of any script, with a "-" directly before it.
    std::size_t i = 0;
    bool prev_minus = false;
    while (i < text.size()) {
        char32_t cp;
        const std::size_t n = decode_utf8(text, i, cp);
        if (decimal_digit_value(cp) >= 0) break;
        prev_minus = cp == U'-';
        i += n;
    }
    if (i >= text.size()) return default_value;
    // The value saturates just above the upper bound, so a run of any length is fine.
    long long value = 0;
    while (i < text.size()) {
        char32_t cp;
        const std::size_t n = decode_utf8(text, i, cp);
        const int d = decimal_digit_value(cp);
        if (d < 0) break;
        value = value > kMaxGridSide ? value : value * 10 + d;
        i += n;
    }
    return clamp_dim(prev_minus ? -value : value);
}

bool _coerce_bool_setting(const Value& v, bool default_value) {
    if (v.is_null() || v.is_discarded()) return default_value;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number_integer())
        return v.is_number_unsigned() ? v.get<std::uint64_t>() != 0 : v.get<std::int64_t>() != 0;
    if (v.is_number_float()) return v.get<double>() != 0.0;  // NaN counts as non-zero
    std::string s = trim(value_text(v));
    // Only ASCII words are recognised, so ASCII lower-casing decides as well as full Unicode would.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (s.empty() || s == "0" || s == "false" || s == "no" || s == "off") return false;
    if (s == "1" || s == "true" || s == "yes" || s == "on") return true;
    return default_value;
}

std::string _corner_from_settings(const Value& v, const std::string& default_label) {
    std::string s = _nonempty_str(v, default_label);
    for (std::string_view corner : CORNERS)
        if (s == corner) return s;
    return default_label;
}

}  // namespace velkaro
