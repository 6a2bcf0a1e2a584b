#include "velkaro/base/value.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "velkaro/base/utf8.h"

namespace velkaro {
namespace {

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Shortest round-trip text of a double, laid out as a decimal with a point or an exponent.
std::string real_text(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const auto epos = sci.find('e');
    std::string mant = sci.substr(0, epos);
    const int exp = std::stoi(sci.substr(epos + 1));
    std::string sign;
    if (!mant.empty() && mant[0] == '-') {
        sign = "-";
        mant.erase(0, 1);
    }
    std::string digits;
    for (char c : mant)
        if (c != '.') digits.push_back(c);
    if (exp >= -4 && exp < 16) {
        std::string out;
        if (exp < 0) {
            out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        } else if (static_cast<std::size_t>(exp) + 1 >= digits.size()) {
            out = digits + std::string(static_cast<std::size_t>(exp) + 1 - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, static_cast<std::size_t>(exp) + 1) + "." +
                  digits.substr(static_cast<std::size_t>(exp) + 1);
        }
        return sign + out;
    }
    std::string m = digits.substr(0, 1);
    if (digits.size() > 1) m += "." + digits.substr(1);
    std::string e = std::to_string(exp < 0 ? -exp : exp);
    if (e.size() < 2) e = "0" + e;
    return sign + m + "e" + (exp < 0 ? "-" : "+") + e;
}

}  // namespace

std::string trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        char32_t cp;
        const std::size_t n = decode_utf8(s, begin, cp);
        if (!is_space(cp)) break;
        begin += n;
    }
    std::size_t end = begin;
    std::size_t i = begin;
    while (i < s.size()) {
        char32_t cp;
        const std::size_t n = decode_utf8(s, i, cp);
        i += n;
        if (!is_space(cp)) end = i;
    }
    return std::string(s.substr(begin, end - begin));
}

std::string value_text(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded:
            return "None";
        case Value::value_t::boolean:
            return v.get<bool>() ? "True" : "False";
        case Value::value_t::string:
            return v.get_ref<const std::string&>();
        case Value::value_t::number_integer:
            return std::to_string(v.get<std::int64_t>());
        case Value::value_t::number_unsigned:
            return std::to_string(v.get<std::uint64_t>());
        case Value::value_t::number_float:
            return real_text(v.get<double>());
        default:
            return v.dump();
    }
}

std::string _nonempty_str(const Value& v, const std::string& default_text) {
    if (v.is_null() || v.is_discarded()) return default_text;
    std::string s = trim(value_text(v));
    return s.empty() ? default_text : s;
}

std::optional<long long> parse_whole_number(std::string_view text) {
    const std::string s = trim(text);
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i >= s.size()) return std::nullopt;
    constexpr long long kMax = std::numeric_limits<long long>::max();
    long long value = 0;
    bool saturated = false;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        const int d = s[i] - '0';
        if (!saturated && value > (kMax - d) / 10) saturated = true;
        if (!saturated) value = value * 10 + d;
    }
    if (saturated) return negative ? std::numeric_limits<long long>::min() : kMax;
    return negative ? -value : value;
}

}  // namespace velkaro
