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
// two digits, all separated by colons or all by hyphens, ended by white space. Its length, or
// 0 when it is not so.
std::size_t AddressLength(std::string_view s) {
    std::size_t i = 0;
    char separator = 0;
    for (int group = 0; group < 6; ++group) {
        if (group > 0) {
            if (i >= s.size()) return 0;
            if (separator == 0 && (s[i] == ':' || s[i] == '-')) separator = s[i];
            if (s[i] != separator) return 0;
            ++i;
        }
        int digits = 0;
        while (i < s.size() && IsHexDigit(s[i]) && digits < 3) ++i, ++digits;
        if (digits == 0 || digits > 2) return 0;
    }
    return i < s.size() && IsSpace(s[i]) ? i : 0;
}

}  // namespace

bool ParseEthersLine(std::string_view line, uint8_t address[6], FixedString<255>& name) {
    name.Clear();
    if (line.size() > EthersLineCapacity || line.find('\0') != std::string_view::npos) return false;
    while (!line.empty() && IsSpace(line.front())) line.remove_prefix(1);
    const std::size_t addressLength = AddressLength(line);
    if (addressLength == 0) return false;

    char text[EthersLineCapacity + 1];
    std::memcpy(text, line.data(), line.size());
    text[line.size()] = '\0';
    // The C library reads colons only; hyphens are the form Windows and the IEEE write.
    for (std::size_t i = 0; i < addressLength; ++i)
        if (text[i] == '-') text[i] = ':';
    // The host name is a part of the line, so a buffer as long as the line holds it.
    char host[EthersLineCapacity + 1];
    ether_addr parsed;
    if (ether_line(text, &parsed, host) != 0) return false;
    std::memcpy(address, parsed.ether_addr_octet, 6);
    name = std::string_view(host);
    return true;
}
