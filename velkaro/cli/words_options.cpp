#include "velkaro/cli/words_options.h"

#include "velkaro/base/value.h"

namespace velkaro {

HeaderText parse_header_option(const std::string& flag, const std::string& value) {
    const auto h = parse_header_text(value);
    const bool columns = flag == "--column-header";
    if (!h) {
        throw UsageError(flag + " needs " + (columns ? "COLUMNS=TEXT, such as 1=DAPI or 2-3=Merge" : "ROWS=TEXT, such as 1=Control or 1-2=Treated") +
                         " (counted from 1, at most " + std::to_string(kMaxGridSpan) + "), not " + value);
    }
    return header_setting(h->span, h->text);
}

bool parse_row_headers_option(const std::string& value) {
    const std::string v = trim(value);
    if (v == "turned") return true;
    if (v == "level") return false;
    throw UsageError("--row-headers is level or turned, not " + value);
}

TextSize parse_text_size_option(const std::string& flag, const std::string& value) {
    const auto size = parse_text_size(value);
    if (!size) {
        throw UsageError(flag + " needs a size such as 8pt (above 0, at most 100 pt) or 40px (1 to " +
                         std::to_string(static_cast<int>(kMaxTextPx)) + " px), not " + value);
    }
    return *size;
}

TextOption parse_text_option(const std::string& value) {
    const std::size_t colon = value.find(':');
    const std::size_t eq = colon == std::string::npos ? std::string::npos : value.find('=', colon);
    const std::string letter = colon == std::string::npos ? std::string() : trim(value.substr(0, colon));
    const auto place = eq == std::string::npos ? std::nullopt : text_place_of(value.substr(colon + 1, eq - colon - 1));
    if (letter.empty() || !place) {
        throw UsageError("--text needs LETTER:PLACE=TEXT, such as \"A:bottom-left=10 min\" (places: top-left, top, "
                         "top-right, left, centre, right, bottom-left, bottom, bottom-right), not " + value);
    }
    return {letter, panel_text_setting(*place, value.substr(eq + 1))};
}

std::pair<std::string, std::vector<std::string>> parse_channel_names_option(const std::string& value) {
    const std::size_t eq = value.find('=');
    const std::string letter = eq == std::string::npos ? std::string() : trim(value.substr(0, eq));
    if (letter.empty()) throw UsageError("--channel-names needs LETTER=NAME,NAME…, such as A=DAPI,GFP, not " + value);
    std::vector<std::string> names;
    std::size_t start = eq + 1;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        names.push_back(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return {letter, channel_names_setting(std::move(names))};
}

std::string parse_scale_bar_panels_option(const std::string& value) {
    // The letters are checked against the largest grid here, against the figure's when it is known.
    if (!scale_bar_panels_setting(value, kMaxGridSpan * kMaxGridSpan)) {
        throw UsageError("--scale-bar-panels is all or panel letters such as A,C, not " + value);
    }
    return trim(value);
}

LetterStyle parse_letter_style_option(const std::string& value) {
    const auto style = letter_style_of(value);
    if (!style) throw UsageError("--letter-style is A, a, (a) or A., not " + value);
    return *style;
}

FontFamily parse_font_option(const std::string& value) {
    const auto family = font_family_of(value);
    if (!family) throw UsageError("--font is \"DejaVu Sans\" or \"Liberation Sans\", not " + value);
    return *family;
}

}  // namespace velkaro
