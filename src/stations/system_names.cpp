#include "stations/system_names.h"

#include <algorithm>
#include <vector>

#include "console/files.h"
#include "console/keys.h"
#include "text/ethers_line.h"
#include "text/utf8.h"

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

using EthersEntry = SystemNames::EthersEntry;
using VendorEntry = SystemNames::VendorEntry;

// ---- Text ---------------------------------------------------------------------------------

// Registry names put no-break and other Unicode spaces between words too.
bool IsWordSeparator(int32_t c) {
    return c == ' ' || (c >= 9 && c <= 13) || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// The code page 437 code of a letter or digit, or -1.
int LetterOrDigitCode(int32_t c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return c;
    if (c < 0x80) return -1;
    const int code = UnicodeToCp437(static_cast<char32_t>(c));
    // Accented Latin letters and sharp s; the rest of the upper half is symbols and lines.
    if ((code >= 128 && code <= 154) || (code >= 160 && code <= 165) || code == 225) return code;
    return -1;
}

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Prefix (at most 6 characters) and the last three address bytes in hexadecimal.
StationName WithHexTail(std::string_view prefix, const StationAddress& address) {
    char text[12];
    std::size_t n = 0;
    for (char c : prefix) text[n++] = c;
    for (int i = 3; i < 6; ++i) {
        const uint8_t b = address[static_cast<std::size_t>(i)];
        text[n++] = Hex[b >> 4];
        text[n++] = Hex[b & 15];
    }
    return StationName(std::string_view(text, n));
}

// ---- Tables ---------------------------------------------------------------------------------

// Sorted, the first of equal keys kept: a file's earlier line wins, as in the C library's own
// ethers look-up.
template <typename Entry, typename KeyOf>
void SortKeepingFirst(std::vector<Entry>& entries, KeyOf key) {
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
    const auto end = std::unique(entries.begin(), entries.end(),
                                 [&](const Entry& a, const Entry& b) { return key(a) == key(b); });
    entries.erase(end, entries.end());
    entries.shrink_to_fit();
}

const EthersEntry* FindEthers(const std::vector<EthersEntry>& ethers, uint64_t key) {
    const auto it = std::lower_bound(ethers.begin(), ethers.end(), key,
                                     [](const EthersEntry& e, uint64_t k) { return e.Key < k; });
    return it != ethers.end() && it->Key == key ? &*it : nullptr;
}

const VendorEntry* FindVendor(const std::vector<VendorEntry>& vendors, uint32_t oui) {
    const auto it = std::lower_bound(vendors.begin(), vendors.end(), oui,
                                     [](const VendorEntry& e, uint32_t k) { return e.Oui < k; });
    return it != vendors.end() && it->Oui == oui ? &*it : nullptr;
}

// ---- Ethers lines ---------------------------------------------------------------------------

struct EthersReader {
    char line[EthersLineCapacity];
    std::size_t length = 0;
    bool overlong = false;
    bool blank = true;    // only white space so far
    char firstMark = 0;   // the line's first character other than white space
    bool inLine = false;  // bytes of an unfinished line have been taken
    int skipped = 0;
    std::vector<EthersEntry> entries;
};

void EndEthersLine(EthersReader& r) {
    const bool comment = r.blank || r.firstMark == '#';
    if (!comment) {
        uint8_t bytes[6];
        FixedString<255> host;
        if (!r.overlong && ParseEthersLine(std::string_view(r.line, r.length), bytes, host)) {
            uint64_t key = 0;
            for (uint8_t b : bytes) key = key << 8 | b;
            r.entries.push_back(EthersEntry{key, EthersStationName(host)});
        } else {
            ++r.skipped;
        }
    }
    r.length = 0;
    r.overlong = false;
    r.blank = true;
    r.firstMark = 0;
    r.inLine = false;
}

inline void TakeEthersByte(EthersReader& r, uint8_t byte) {
    if (byte == '\n') return EndEthersLine(r);
    r.inLine = true;
    const char c = static_cast<char>(byte);
    if (r.blank && !IsAsciiSpace(c)) {
        r.blank = false;
        r.firstMark = c;
    }
    if (r.length < EthersLineCapacity)
        r.line[r.length++] = c;
    else
        r.overlong = true;
}

// A line cut short by a read failure is not judged.
void FinishEthers(EthersReader& r, bool whole, std::vector<EthersEntry>& ethers) {
    if (r.inLine && whole) EndEthersLine(r);
    SortKeepingFirst(r.entries, [](const EthersEntry& e) { return e.Key; });
    ethers.swap(r.entries);
}

// ---- Registry rows (RFC 4180) ---------------------------------------------------------------

// A row longer than this is broken (an unclosed quote, most likely): it is counted and the
// reading goes on at the next line end.
constexpr std::size_t RowCapacity = 4096;

enum class CsvState : uint8_t { FieldStart, Unquoted, Quoted, QuoteInQuoted, Skipping };

struct VendorReader {
    CsvState state = CsvState::FieldStart;
    int field = 0;
    std::size_t rowBytes = 0;
    FixedString<16> registry;
    FixedString<16> assignment;
    bool registryLong = false;
    bool assignmentLong = false;
    FixedString<255> organization;  // its first word is near the start
    int skipped = 0;
    std::vector<VendorEntry> entries;
};

void ResetRow(VendorReader& r) {
    r.field = 0;
    r.rowBytes = 0;
    r.registry.Clear();
    r.assignment.Clear();
    r.registryLong = r.assignmentLong = false;
    r.organization.Clear();
}

void AddFieldChar(VendorReader& r, char c) {
    switch (r.field) {
        case 0:
            if (!r.registry.Append(c)) r.registryLong = true;
            break;
        case 1:
            if (!r.assignment.Append(c)) r.assignmentLong = true;
            break;
        case 2:
            r.organization.Append(c);
            break;
        default:
            break;
    }
}

void EndRow(VendorReader& r) {
    if (r.rowBytes == 0) return ResetRow(r);  // an empty line
    if (r.field < 2) {
        ++r.skipped;
        return ResetRow(r);
    }
    if (r.registryLong || Trimmed(r.registry.View()) != "MA-L") return ResetRow(r);
    const std::string_view assignment = Trimmed(r.assignment.View());
    uint32_t oui = 0;
    bool ok = !r.assignmentLong && assignment.size() == 6;
    for (std::size_t i = 0; ok && i < assignment.size(); ++i) {
        const int v = HexValue(assignment[i]);
        ok = v >= 0;
        oui = oui << 4 | static_cast<uint32_t>(v);
    }
    if (!ok) {
        ++r.skipped;
        return ResetRow(r);
    }
    const FixedString<5> word = VendorWord(r.organization.View());
    if (!word.Empty()) r.entries.push_back(VendorEntry{oui, word});
    ResetRow(r);
}

// A character of a row, by the quoting state it comes in.
inline void TakeRowChar(VendorReader& r, char c) {
    switch (r.state) {
        case CsvState::FieldStart:
            if (c == '"') {
                r.state = CsvState::Quoted;
            } else if (c == ',') {
                ++r.field;
            } else {
                AddFieldChar(r, c);
                r.state = CsvState::Unquoted;
            }
            break;
        case CsvState::Unquoted:
            if (c == ',') {
                ++r.field;
                r.state = CsvState::FieldStart;
            } else {
                AddFieldChar(r, c);
            }
            break;
        case CsvState::Quoted:
            if (c == '"')
                r.state = CsvState::QuoteInQuoted;
            else
                AddFieldChar(r, c);
            break;
        case CsvState::QuoteInQuoted:
            if (c == '"') {
                AddFieldChar(r, c);  // a doubled quote
                r.state = CsvState::Quoted;
            } else if (c == ',') {
                ++r.field;
                r.state = CsvState::FieldStart;
            } else {
                // Text after a closing quote: kept, as most readers do.
                AddFieldChar(r, c);
                r.state = CsvState::Unquoted;
            }
            break;
        case CsvState::Skipping:
            break;
    }
}

inline void TakeVendorByte(VendorReader& r, uint8_t byte) {
    const char c = static_cast<char>(byte);
    const bool lineEnd = c == '\n' || c == '\r';
    if (r.state == CsvState::Skipping) {
        if (lineEnd) {
            ResetRow(r);
            r.state = CsvState::FieldStart;
        }
        return;
    }
    if (r.state != CsvState::Quoted && lineEnd) {
        // CR LF gives an empty line after the row, which counts for nothing.
        EndRow(r);
        r.state = CsvState::FieldStart;
        return;
    }
    if (++r.rowBytes > RowCapacity) {
        ++r.skipped;
        ResetRow(r);
        r.state = CsvState::Skipping;
        return;
    }
    TakeRowChar(r, c);
}

void FinishVendors(VendorReader& r, bool whole, std::vector<VendorEntry>& vendors) {
    if (!whole) {
        // A row cut short by a read failure is not judged.
    } else if (r.state == CsvState::Quoted) {
        ++r.skipped;  // a quote left open at the end
    } else if (r.state != CsvState::Skipping) {
        EndRow(r);
    }
    SortKeepingFirst(r.entries, [](const VendorEntry& e) { return e.Oui; });
    vendors.swap(r.entries);
}

// ---- Loading --------------------------------------------------------------------------------

template <typename Reader, typename Take>
int16_t ReadFile(InputFile& file, std::string_view path, Reader& reader, Take take) {
    // Block reads: byte by byte, the reading alone took half the 50 ms start-up budget. Only a
    // regular file of bounded size: a FIFO or /dev/zero would keep the start-up reading.
    int16_t code = OpenRegularForReading(file, path, MaxTableFileBytes);
    if (code != FileOk) return code;
    for (;;) {
        const uint8_t* data = nullptr;
        int count = 0;
        bool atEnd = false;
        code = ReadBlock(file, data, count, atEnd);
        if (code != FileOk || atEnd) break;
        for (int i = 0; i < count; ++i) take(reader, data[i]);
    }
    CloseInput(file);
    return code;
}

template <typename Reader, typename Take>
void ReadText(std::string_view text, Reader& reader, Take take) {
    for (char c : text) take(reader, static_cast<uint8_t>(c));
}

}  // namespace

SystemNamesReport SystemNames::LoadEthersFile(std::string_view path) {
    EthersReader reader;
    const int16_t code =
        ReadFile(file_, path, reader, [](EthersReader& r, uint8_t b) { TakeEthersByte(r, b); });
    FinishEthers(reader, code == FileOk, ethers_);
    return {code, reader.skipped, static_cast<int>(ethers_.size())};
}

SystemNamesReport SystemNames::LoadVendorRegistry(std::string_view path) {
    VendorReader reader;
    const int16_t code =
        ReadFile(file_, path, reader, [](VendorReader& r, uint8_t b) { TakeVendorByte(r, b); });
    FinishVendors(reader, code == FileOk, vendors_);
    return {code, reader.skipped, static_cast<int>(vendors_.size())};
}

SystemNamesReport SystemNames::LoadEthersText(std::string_view text) {
    EthersReader reader;
    ReadText(text, reader, [](EthersReader& r, uint8_t b) { TakeEthersByte(r, b); });
    FinishEthers(reader, true, ethers_);
    return {FileOk, reader.skipped, static_cast<int>(ethers_.size())};
}

SystemNamesReport SystemNames::LoadVendorText(std::string_view text) {
    VendorReader reader;
    ReadText(text, reader, [](VendorReader& r, uint8_t b) { TakeVendorByte(r, b); });
    FinishVendors(reader, true, vendors_);
    return {FileOk, reader.skipped, static_cast<int>(vendors_.size())};
}

void SystemNames::ClearSystemNames() {
    std::vector<EthersEntry>().swap(ethers_);
    std::vector<VendorEntry>().swap(vendors_);
}

StationName SystemNames::NameForNewStation(const StationAddress& address) const {
    if (address.Size() != station_keys::AddressBytes) return PlaceholderName(address);
    if (const EthersEntry* e = FindEthers(ethers_, station_keys::AddressValue(address)))
        return e->Name;
    if (address[0] & 0x02) return WithHexTail("Local-", address);
    const uint32_t oui = static_cast<uint32_t>(address[0]) << 16 |
                         static_cast<uint32_t>(address[1]) << 8 | address[2];
    if (const VendorEntry* v = FindVendor(vendors_, oui)) {
        char prefix[6];
        std::size_t n = v->Word.Size();
        for (std::size_t i = 0; i < n; ++i) prefix[i] = v->Word.text[i];
        prefix[n++] = '-';
        return WithHexTail(std::string_view(prefix, n), address);
    }
    return PlaceholderName(address);
}

StationName PlaceholderName(const StationAddress& address) {
    return WithHexTail("Name?-", address);
}

FixedString<5> VendorWord(std::string_view organization) {
    FixedString<5> word;
    bool inWord = false;
    for (std::size_t i = 0; i < organization.size() && word.Size() < word.capacity;) {
        const Utf8Char ch = DecodeUtf8(organization, i);
        i += ch.length;
        if (IsWordSeparator(ch.code)) {
            if (inWord) break;
            continue;
        }
        inWord = true;
        const int code = LetterOrDigitCode(ch.code);
        if (code >= 0) word.Append(static_cast<char>(code));
    }
    return word;
}

StationName EthersStationName(std::string_view host) {
    StationName name;
    for (std::size_t i = 0; i < host.size() && name.Size() < name.capacity;) {
        const Utf8Char ch = DecodeUtf8(host, i);
        if (ch.code < 0x80) {
            name.Append(host[i]);  // ASCII, or a byte that is no UTF-8: as it is
        } else {
            const int code = UnicodeToCp437(static_cast<char32_t>(ch.code));
            name.Append(code > 0 ? static_cast<char>(code) : '?');
        }
        i += ch.length;
    }
    return name;
}

std::string SkippedLinesMessage(std::string_view path, int n) {
    if (n <= 0) return std::string();
    std::string message = "quorvane: ";
    message.append(path);
    message += ": ";
    message += std::to_string(n);
    message += n == 1 ? " bad line skipped" : " bad lines skipped";
    return message;
}
