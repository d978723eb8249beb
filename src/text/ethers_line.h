#pragma once
// One line of an ethers(5) file, read by the C library's own parser: an address of six
// hexadecimal bytes (one or two digits each) separated by colons, or by hyphens as other
// readers of the format take them too, white space, a host name, and anything after white
// space or a '#' ignored.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/text.h"

// Longer lines are refused unread: the C library copies the host name with no bound.
constexpr std::size_t EthersLineCapacity = 1024;

// True for a line that holds an entry; the host name's first 255 bytes go to name, as they
// are. False for a comment, a blank line, a malformed one, a line holding a NUL, and one
// longer than EthersLineCapacity. White space before the address is allowed.
bool ParseEthersLine(std::string_view line, uint8_t address[6], FixedString<255>& name);
