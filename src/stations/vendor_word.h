#pragma once
// The short word that stands for a vendor in a station's name ("Cisco" in Cisco-3A4F12), made
// from the organization name of the IEEE registry.

#include <string_view>

#include "text/text.h"

// At most this many characters, so that the word, '-' and six hexadecimal digits fit a name.
constexpr std::size_t VendorWordLength = 5;

// The first distinctive word of an organization name, its letters and digits only, fitted to
// VendorWordLength characters.
//
// Words end at white space (Unicode spaces too), commas and parentheses. Legal forms and
// generic words (Co, Ltd, Inc, Corporation, Technology, Electronics, Communication ...) are
// passed over, and so are place names before the first distinctive word ("Zhejiang Dahua
// Technology" gives Dahua); when every word is one of those, the first word with a letter or
// digit is taken. Letters outside ASCII count where code page 437 has them, and are given in
// it. Empty when no word has a letter or digit.
//
// A word of six or seven characters is fitted by dropping, one at a time from its end, the
// second of a doubled consonant, then vowels after the first vowel group, and then the vowel
// of a word that has a single one ("TP-Link" TPLnk, "Hewlett" Hewlt, "Private" Privt). A
// word that cannot be fitted so, and a longer one, is cut ("Samsung" Samsu, "Raspberry" Raspb).
FixedString<VendorWordLength> VendorWord(std::string_view organization);
