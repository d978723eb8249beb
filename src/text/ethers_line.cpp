#include "text/ethers_line.h"

#include <netinet/ether.h>

#include <cstring>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// ether_line takes a character after the last byte's two digits as a separator, so that
// "0:1:2:3:4:567 host" would pass as ...:56; the address must be exactly six groups of one or
// two digits, ended by white space.
bool AddressIsWellFormed(std::string_view s) {
    std::size_t i = 0;
    for (int group = 0; group < 6; ++group) {
        if (group > 0) {
            if (i >= s.size() || s[i] != ':') return false;
            ++i;
        }
        int digits = 0;
        while (i < s.size() && IsHexDigit(s[i]) && digits < 3) ++i, ++digits;
        if (digits == 0 || digits > 2) return false;
    }
    return i < s.size() && IsSpace(s[i]);
}

}  // namespace

bool ParseEthersLine(std::string_view line, uint8_t address[6], FixedString<255>& name) {
    name.Clear();
    if (line.size() > EthersLineCapacity || line.find('\0') != std::string_view::npos) return false;
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    if (!AddressIsWellFormed(line)) return false;

    char text[EthersLineCapacity + 1];
    std::memcpy(text, line.data(), line.size());
    text[line.size()] = '\0';
    // The host name is a part of the line, so a buffer as long as the line holds it.
    char host[EthersLineCapacity + 1];
    ether_addr parsed;
    if (ether_line(text, &parsed, host) != 0) return false;
    std::memcpy(address, parsed.ether_addr_octet, 6);
    name = std::string_view(host);
    return true;
}
