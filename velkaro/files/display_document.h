// A panel's display settings in a figure file: one JSON object, written on one line,
//   {"z": 3, "t": 1, "channels": [{"active": true, "lut": "green", "window": [100, 4000],
//    "gamma": 1.0, "invert": false}, …]}
// and, for a projection of slices, "projection": {"method": "max", "slices": [3, 10]}.
// z, t, slices and the channels count from 1 in the file, as microscopy software shows them. "lut" is a
// table's name ("grays" … "hilo"), a colour "#rrggbb" (a ramp from black) or
// {"table": "<768 bytes as 1536 hex digits>"}; "window" null is the automatic window.
// "nan": "background" (written only then) shows NaN samples as the figure's background.
#pragma once

#include <string>
#include <vector>

#include "velkaro/image/display.h"
#include "velkaro/base/value.h"

namespace velkaro {

// The most channels a file's display may list; more are left out.
inline constexpr std::size_t kMaxDisplayChannels = 4096;

std::string display_settings_text(const DisplaySettings& settings);

// Reads what is usable; every value that is not becomes its default, with one sentence in
// problems each (beginning with `who`, such as "Panel B: "); none, with a sentence, when v is not
// an object. Never throws.
std::optional<DisplaySettings> read_display_settings(const Value& v, const std::string& who,
                                      std::vector<std::string>& problems);

// A table's name, "#rrggbb" or {"table": …}, as a JSON value's text.
std::string lut_text(const ChannelLut& lut);
// None when the value is none of those.
std::optional<ChannelLut> lut_from_value(const Value& v);

}  // namespace velkaro
