// Arbitrary bytes as an ethers file, as one ethers line and as IEEE registry CSVs (with and
// without the header that lets them be read): nothing may crash or overrun, every name is 1 to
// 12 characters and follows the naming rules, the bad lines told are in order and in the file,
// and a line or a row put before the bytes, made from them, gives the name it should.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/files.h"
#include "stations/system_names.h"
#include "text/ethers_line.h"
#include "text/utf8.h"

namespace {

constexpr std::string_view Header =
    "Registry,Assignment,Organization Name,Organization Address\r\n";

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "system names fuzz: %s\n", what);
    std::abort();
}

constexpr char Hex[] = "0123456789ABCDEF";

std::string HexTail(const StationAddress& a) {
    std::string s;
    for (int i = 3; i < 6; ++i) {
        s += Hex[a[static_cast<std::size_t>(i)] >> 4];
        s += Hex[a[static_cast<std::size_t>(i)] & 15];
    }
    return s;
}

StationAddress AddressFrom(std::string_view bytes) {
    StationAddress a;
    for (std::size_t i = 0; i < 6; ++i) a.Append(i < bytes.size() ? bytes[i] : '\0');
    return a;
}

// The IEEE Registration Authority's name, as a row may write it.
bool IsAuthority(std::string_view organization) {
    auto space = [](char c) { return c == ' ' || (c >= 9 && c <= 13); };
    while (!organization.empty() && space(organization.front())) organization.remove_prefix(1);
    while (!organization.empty() && space(organization.back())) organization.remove_suffix(1);
    constexpr std::string_view Authority = "ieee registration authority";
    if (organization.size() != Authority.size()) return false;
    for (std::size_t i = 0; i < Authority.size(); ++i) {
        char c = organization[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != Authority[i]) return false;
    }
    return true;
}

bool IsWordCode(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 128 && c <= 154) || (c >= 160 && c <= 165) || c == 225;
}

// Without ethers names, a name is Bogus-, Local-, a vendor word or Name?-, then the hexadecimal
// tail.
void CheckRuleName(const SystemNames& names, const StationAddress& a) {
    const std::string name(names.NameForNewStation(a).View());
    const std::string tail = HexTail(a);
    Check(name.size() >= 8 && name.size() <= 12, "a rule name of the wrong length");
    Check(name.compare(name.size() - 7, 7, "-" + tail) == 0, "a rule name without its tail");
    const std::string head = name.substr(0, name.size() - 7);
    if (a[0] & 0x01) {
        Check(head == "Bogus", "a group address not named Bogus-");
    } else if (a[0] & 0x02) {
        Check(head == "Local", "a local address not named Local-");
    } else if (head != "Name?") {
        for (char c : head) Check(IsWordCode(static_cast<uint8_t>(c)), "a vendor word not a word");
    }
}

void CheckEthers(SystemNames& names, std::string_view bytes) {
    names.ClearSystemNames();
    SystemNamesReport report = names.LoadEthersText(bytes);
    Check(report.Result == FileOk && report.Entries >= 0 && report.SkippedLines >= 0,
          "an ethers report out of range");
    std::size_t lines = 1;
    for (char c : bytes) lines += c == '\n';
    Check(static_cast<std::size_t>(report.Entries + report.SkippedLines) <= lines,
          "more ethers lines judged than there are");
    for (int i = 0; i < report.SkippedLines && i < ReportedBadLines; ++i)
        Check(report.FirstSkipped[i] >= 1 &&
                  static_cast<std::size_t>(report.FirstSkipped[i]) <= lines &&
                  (i == 0 || report.FirstSkipped[i] > report.FirstSkipped[i - 1]),
              "a bad line told out of order or outside the file");
    Check(BadEthersLineMessages("f", report).size() ==
              static_cast<std::size_t>(std::min(report.SkippedLines, ReportedBadLines) +
                                       (report.SkippedLines > ReportedBadLines ? 1 : 0)),
          "bad lines told other than the first five and a count");
    for (std::size_t i = 0; i + 6 <= bytes.size() && i < 64; i += 3) {
        const StationName name = names.NameForNewStation(AddressFrom(bytes.substr(i)));
        Check(name.Size() >= 1 && name.Size() <= 12, "an ethers-file name of the wrong length");
    }

    // The bytes as one line: what parses formats back to a line that parses the same.
    uint8_t address[6];
    FixedString<255> host;
    if (ParseEthersLine(bytes, address, host)) {
        Check(!host.Empty(), "an ethers entry without a name");
        for (char c : host.View())
            Check(c != ' ' && c != '\t' && c != '\n' && c != '#' && c != '\0',
                  "a separator in an ethers name");
        char line[32];
        std::snprintf(line, sizeof line, "%x:%x:%x:%x:%x:%x ", address[0], address[1], address[2],
                      address[3], address[4], address[5]);
        uint8_t again[6];
        FixedString<255> hostAgain;
        Check(ParseEthersLine(std::string(line) + std::string(host.View()), again, hostAgain),
              "a formatted ethers line did not parse");
        for (int k = 0; k < 6; ++k) Check(again[k] == address[k], "an address parsed differently");
        Check(hostAgain == host, "a name parsed differently");
    }

    // A line made from the bytes, put first, names its address.
    std::string name;
    for (std::size_t i = 6; i < bytes.size() && name.size() < 100; ++i) {
        const char c = bytes[i];
        if (c != ' ' && (c < 9 || c > 13) && c != '#' && c != '\0') name += c;
    }
    if (name.empty()) name = "x";
    const StationAddress a = AddressFrom(bytes);
    char line[32];
    std::snprintf(line, sizeof line, "%02x:%02x:%02x:%02x:%02x:%02x\t", a[0], a[1], a[2], a[3],
                  a[4], a[5]);
    report = names.LoadEthersText(std::string(line) + name + "\n" + std::string(bytes));
    Check(report.Entries >= 1, "a well-formed first line was not taken");
    Check(names.NameForNewStation(a) == EthersStationName(name),
          "the first line's name was not given");
    // The same with hyphens.
    std::snprintf(line, sizeof line, "%x-%x-%x-%x-%x-%x ", a[0], a[1], a[2], a[3], a[4], a[5]);
    report = names.LoadEthersText(std::string(line) + name + "\n" + std::string(bytes));
    Check(names.NameForNewStation(a) == EthersStationName(name),
          "a hyphenated first line's name was not given");

    // A name longer than 12 characters with a first label is known by that label; a shorter
    // one is kept whole.
    const std::string_view asHost = bytes.substr(0, 300);
    const StationName shown = EthersStationName(asHost);
    Check(shown.Size() <= 12, "an ethers name longer than 12");
    const std::size_t dot = asHost.find('.');
    if (dot != std::string_view::npos && dot > 0) {
        std::size_t characters = 0;
        for (std::size_t i = 0; i < asHost.size(); i += DecodeUtf8(asHost, i).length) ++characters;
        if (characters > 12)
            Check(shown == EthersStationName(asHost.substr(0, dot)),
                  "a long name not cut to its first label");
        else
            Check(shown.Size() == characters, "a short name not kept whole");
    }
}

void CheckRegistry(SystemNames& names, std::string_view bytes) {
    names.ClearSystemNames();
    SystemNamesReport report = names.LoadVendorText(bytes);
    Check(report.Result == FileOk && report.Entries >= 0 && report.SkippedLines >= 0,
          "a registry report out of range");
    Check(!report.NotRegistry || (report.Entries == 0 && report.SkippedLines == 0),
          "a refused registry that gave names");
    if (bytes.substr(0, Header.size()) == Header) Check(!report.NotRegistry, "the header refused");
    if (!bytes.empty() && bytes[0] != 'R' && bytes[0] != '\xEF')
        Check(report.NotRegistry, "a file read that does not start with the header");
    // The bytes as rows after the header.
    report = names.AddVendorText(std::string(Header) + std::string(bytes));
    Check(!report.NotRegistry, "rows after the header refused");
    for (std::size_t i = 0; i + 6 <= bytes.size() && i < 64; i += 3)
        CheckRuleName(names, AddressFrom(bytes.substr(i)));

    // A row made from the bytes, put first, names its prefix by the organization's first word.
    std::string organization(bytes.substr(0, 200));
    std::string quoted;
    for (char c : organization) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    StationAddress a = AddressFrom(bytes);
    a.text[0] = static_cast<char>(a[0] & ~0x03);
    char assignment[8];
    std::snprintf(assignment, sizeof assignment, "%02X%02X%02x", a[0], a[1], a[2]);
    const std::string row = "MA-L," + std::string(assignment) + ",\"" + quoted + "\",x\r\n";
    names.LoadVendorText(std::string(Header) + row);
    // A row whose word is empty names nothing; the authority names nothing at all.
    const FixedString<VendorWordLength> word = VendorWord(organization);
    const bool named = !word.Empty() && !IsAuthority(organization);
    const std::string vendorName = std::string(word.View()) + "-" + HexTail(a);
    if (named)
        Check(names.NameForNewStation(a).View() == vendorName, "the row's vendor was not given");
    CheckRuleName(names, a);
    // Rows added after it: the held row wins over one of its prefix, a finer one may win.
    names.AddVendorText(std::string(Header) + std::string(bytes));
    CheckRuleName(names, a);

    // A 36-bit assignment in the block names its own addresses and leaves the others.
    char small[12];
    std::snprintf(small, sizeof small, "%s%01X%02X", assignment, a[3] >> 4,
                  static_cast<unsigned>((a[3] & 15) << 4 | a[4] >> 4));
    names.LoadVendorText(std::string(Header) + row);
    names.AddVendorText(std::string(Header) + "MA-S," + small + ",Narrow Maker,x\r\n");
    Check(names.NameForNewStation(a).View() == "Narow-" + HexTail(a),
          "a 36-bit assignment did not win");
    StationAddress other = a;
    other.text[3] = static_cast<char>(a[3] ^ 0x80);
    if (named)
        Check(names.NameForNewStation(other).View() ==
                  std::string(word.View()) + "-" + HexTail(other),
              "a 36-bit assignment took its whole block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SystemNames names;
    CheckEthers(names, bytes);
    CheckRegistry(names, bytes);
    return 0;
}
