#pragma once
// String clean-up for typed text (the screen kit's drawing is the Screen's own).

#include <string_view>

#include "console/screen.h"
#include "text/text.h"

// Flag 32: letters a to z become A to Z; everything else stays.
constexpr int CleanUpcase = 32;
FixedString<255> CleanString(std::string_view text, int flags);
