// Coercions of typed or loaded values: every value becomes a valid one with a fixed default.
#pragma once

#include <string>

#include "velkaro/base/value.h"

namespace velkaro {

// Cols and Rows run from 1 to this.
inline constexpr int kMinGridSide = 1;
inline constexpr int kMaxGridSide = 12;

// Cols/Rows: kMinGridSide..kMaxGridSide, or the default (see the implementation for the exact
// rules).
int _parse_layout_dim(const Value& raw, int default_value = 2);

bool _coerce_bool_setting(const Value& v, bool default_value);

// A corner label of CORNERS when the trimmed text equals one exactly, else the default.
std::string _corner_from_settings(const Value& v, const std::string& default_label);

}  // namespace velkaro
