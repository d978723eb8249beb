/*
 * Gives stations names of at most 12 characters, from a list of known addresses and from a CSV
 * registry of vendor prefixes. Input arrives in blocks or as one text and passes through a reader
 * that keeps its state between blocks, so a block may end anywhere. The entries gathered are then
 * sorted, freed of duplicates and swapped into the tables. Look-ups are binary searches and depend
 * on that order: an exact address comes first, then the address's flag bits, then the longest
 * vendor prefix, then a placeholder.
 */
#include "stations/system_names.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "console/files.h"
#include "console/keys.h"
#include "text/ethers_line.h"
#include "text/utf8.h"

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

using EthersEntry = SystemNames::EthersEntry;
using VendorBlock = SystemNames::VendorBlock;
using FineVendor = SystemNames::FineVendor;

// ---- Text ---------------------------------------------------------------------------------

bool IsAsciiSpace(char c) {
    // A fixed set rather than isspace, whose answer depends on the locale and which is undefined
    // for negative char values.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The result is a view into the caller's characters and lives no longer than they do.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && IsAsciiSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsAsciiSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Returns -1 for a character that is no hexadecimal digit; EndRow rejects the assignment on it.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(static_cast<uint8_t>(a[i])) != AsciiUpper(static_cast<uint8_t>(b[i])))
            return false;
    return true;
}

// Prefix (at most 6 characters) and the last three address bytes in hexadecimal.
StationName WithHexTail(std::string_view prefix, const StationAddress& address) {
    // Six prefix characters and six digits fill this exactly; a longer prefix would write past it.
    // "Local-" and an address ending in 10 A4 FF give "Local-10A4FF".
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
    // std::unique compares neighbours and keeps the first of a run, so it needs the sort before
    // it, and the sort has to be stable for that first one to be the earliest read.
    const auto end = std::unique(entries.begin(), entries.end(),
                                 [&](const Entry& a, const Entry& b) { return key(a) == key(b); });
    entries.erase(end, entries.end());
    entries.shrink_to_fit();
}

// The held entries (sorted, one a key) and the new ones: of equal keys the one held stays,
// then the one read first.
template <typename Entry, typename KeyOf>
void MergeKeepingFirst(std::vector<Entry>& held, std::vector<Entry>& added, KeyOf key) {
    const auto less = [&](const Entry& a, const Entry& b) { return key(a) < key(b); };
    std::stable_sort(added.begin(), added.end(), less);
    std::vector<Entry> merged;
    merged.reserve(held.size() + added.size());
    // On equal keys std::merge takes from the first range before the second, which is what lets
    // the held entry win: held 5:a with added 5:b and 7:c gives 5:a, 5:b, 7:c, and after unique
    // 5:a, 7:c.
    std::merge(held.begin(), held.end(), added.begin(), added.end(), std::back_inserter(merged),
               less);
    const auto end = std::unique(merged.begin(), merged.end(),
                                 [&](const Entry& a, const Entry& b) { return key(a) == key(b); });
    merged.erase(end, merged.end());
    merged.shrink_to_fit();
    held.swap(merged);
}

// The entries must be sorted by the same key. The pointer returned is into the vector and is
// invalid once the table is loaded, merged or cleared; nullptr means no such key.
template <typename Entry, typename Key, typename KeyOf>
const Entry* FindEntry(const std::vector<Entry>& entries, Key k, KeyOf key) {
    const auto it = std::lower_bound(entries.begin(), entries.end(), k,
                                     [&](const Entry& e, Key v) { return key(e) < v; });
    return it != entries.end() && key(*it) == k ? &*it : nullptr;
}

// Objects rather than functions, so that a look-up inlines its key.
constexpr auto EthersKey = [](const EthersEntry& e) { return e.Key; };
constexpr auto BlockKey = [](const VendorBlock& b) { return b.Oui; };
constexpr auto FineKey = [](const FineVendor& f) { return f.Prefix; };

// ---- Ethers lines ---------------------------------------------------------------------------

struct EthersReader {
    char line[EthersLineCapacity];
    std::size_t length = 0;
    bool overlong = false;
    bool blank = true;    // only white space so far
    char firstMark = 0;   // the line's first character other than white space
    bool inLine = false;  // bytes of an unfinished line have been taken
    int lineNumber = 0;   // of the lines ended so far
    SystemNamesReport report;
    std::vector<EthersEntry> entries;
};

// Blank and comment lines are counted in lineNumber too, so that the numbers reported match the
// file's own. They are neither entries nor skipped lines.
void EndEthersLine(EthersReader& r) {
    ++r.lineNumber;
    const bool comment = r.blank || r.firstMark == '#';
    if (!comment) {
        uint8_t bytes[6];
        FixedString<255> host;
        if (!r.overlong && ParseEthersLine(std::string_view(r.line, r.length), bytes, host)) {
            uint64_t key = 0;
            // First byte most significant, the same number that station_keys::AddressValue makes,
            // so a look-up can compare the two directly: 08 00 20 00 00 01 becomes 0x080020000001.
            for (uint8_t b : bytes) key = key << 8 | b;
            r.entries.push_back(EthersEntry{key, EthersStationName(host)});
        } else {
            // The array has room for the first ReportedBadLines numbers; the count goes on past
            // it, so the messages can still tell how many more there were.
            if (r.report.SkippedLines < ReportedBadLines)
                r.report.FirstSkipped[r.report.SkippedLines] = r.lineNumber;
            ++r.report.SkippedLines;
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
    // Noted before the capacity test, so an overlong comment is still known as a comment and is
    // not reported as a bad line.
    if (r.blank && !IsAsciiSpace(c)) {
        r.blank = false;
        r.firstMark = c;
    }
    if (r.length < EthersLineCapacity)
        r.line[r.length++] = c;
    else
        r.overlong = true;
}

// No content makes the rest of an ethers file useless, so this does not stop ReadFile, as
// TakeVendorBytes can.
bool TakeEthersBytes(EthersReader& r, const uint8_t* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) TakeEthersByte(r, data[i]);
    return true;
}

// A line cut short by a read failure is not judged.
SystemNamesReport FinishEthers(EthersReader& r, int16_t code, std::vector<EthersEntry>& ethers) {
    // A last line without a newline has not been ended yet; inLine tells it from a file that ended
    // right after one.
    if (r.inLine && code == FileOk) EndEthersLine(r);
    SortKeepingFirst(r.entries, EthersKey);
    // The earlier table is replaced whatever the code: after a read failure it holds the entries
    // from the lines ended before it, and after a failed open it is empty.
    ethers.swap(r.entries);
    r.report.Result = code;
    r.report.Entries = static_cast<int>(ethers.size());
    return r.report;
}

// ---- Registry rows (RFC 4180) ---------------------------------------------------------------

constexpr std::string_view RegistryHeader =
    "Registry,Assignment,Organization Name,Organization Address";
// The UTF-8 byte order mark, which some programs put before the first line.
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view RegistrationAuthority = "IEEE Registration Authority";

// A row longer than this is broken (an unclosed quote, most likely): it is counted and the
// reading goes on at the next line end.
constexpr std::size_t RowCapacity = 4096;

// QuoteInQuoted means that a quote was met inside a quoted field: the next character decides
// whether it was half of a doubled quote or the closing one. Skipping drops the rest of a row that
// grew too long.
enum class CsvState : uint8_t { FieldStart, Unquoted, Quoted, QuoteInQuoted, Skipping };
enum class HeaderState : uint8_t { Reading, Good, Bad };

// The first line is gathered and judged before any row is read. From then on the row fields hold
// the current row, while skipped and the three vectors gather results over the whole input.
struct VendorReader {
    HeaderState header = HeaderState::Reading;
    // The header has 58 characters; with a three-byte mark in front and a CR behind it is 62, so a
    // line that overflows 80 cannot be the right one.
    FixedString<80> firstLine;
    bool firstLineLong = false;

    CsvState state = CsvState::FieldStart;
    int field = 0;
    std::size_t rowBytes = 0;
    FixedString<16> registry;
    FixedString<16> assignment;
    // A field cut at its capacity could look like a valid value, so the cut is remembered and such
    // a registry or assignment is not used.
    bool registryLong = false;
    bool assignmentLong = false;
    FixedString<255> organization;  // its first words are near the start
    int skipped = 0;
    std::vector<VendorBlock> large;
    std::vector<FineVendor> medium;
    std::vector<FineVendor> small;
};

// The line must equal the header exactly, apart from a leading byte order mark and the CR of a CR
// LF line end.
void JudgeHeader(VendorReader& r) {
    std::string_view line = r.firstLine.View();
    if (line.substr(0, Utf8Bom.size()) == Utf8Bom) line.remove_prefix(Utf8Bom.size());
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    r.header = !r.firstLineLong && line == RegistryHeader ? HeaderState::Good : HeaderState::Bad;
}

// Leaves r.state alone: the callers set it, since a row may be followed by a new one or by
// skipping.
void ResetRow(VendorReader& r) {
    r.field = 0;
    r.rowBytes = 0;
    r.registry.Clear();
    r.assignment.Clear();
    r.registryLong = r.assignmentLong = false;
    r.organization.Clear();
}

// Appends what fits; false when some did not.
template <std::size_t N>
bool AppendAll(FixedString<N>& field, std::string_view chars) {
    const std::size_t room = N - field.Size();
    const std::size_t n = chars.size() < room ? chars.size() : room;
    // An empty view may hold a null pointer, which memcpy must not be given even for no bytes.
    if (n > 0) std::memcpy(field.text + field.length, chars.data(), n);
    field.length = static_cast<uint8_t>(field.length + n);
    return n == chars.size();
}

// The same choice of field as AddFieldChar, for a run of characters. From the fourth field on the
// text is dropped, though its bytes still count towards the row's length.
void AddFieldChars(VendorReader& r, std::string_view chars) {
    switch (r.field) {
        case 0:
            if (!AppendAll(r.registry, chars)) r.registryLong = true;
            break;
        case 1:
            if (!AppendAll(r.assignment, chars)) r.assignmentLong = true;
            break;
        case 2:
            AppendAll(r.organization, chars);
            break;
        default:
            break;
    }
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

// The number of hexadecimal digits of a registry's assignments; 0 for one not used.
std::size_t AssignmentDigits(std::string_view registry) {
    // A digit is four bits, so the prefixes are 24, 28 and 36 bits long; EndRow picks the table by
    // this number.
    if (registry == "MA-L") return 6;
    if (registry == "MA-M") return 7;
    if (registry == "MA-S" || registry == "IAB") return 9;
    return 0;
}

void EndRow(VendorReader& r) {
    if (r.rowBytes == 0) return ResetRow(r);  // an empty line
    // field counts the commas outside quotes, so fewer than two means that the row has no
    // organization column.
    if (r.field < 2) {
        ++r.skipped;
        return ResetRow(r);
    }
    const std::size_t digits = r.registryLong ? 0 : AssignmentDigits(Trimmed(r.registry.View()));
    // A row of some other registry is well formed but of no use here, so it is passed over without
    // being counted as skipped.
    if (digits == 0) return ResetRow(r);
    const std::string_view assignment = Trimmed(r.assignment.View());
    uint64_t prefix = 0;
    bool ok = !r.assignmentLong && assignment.size() == digits;
    for (std::size_t i = 0; ok && i < assignment.size(); ++i) {
        const int v = HexValue(assignment[i]);
        // At a bad digit v is -1 and prefix becomes meaningless, but ok ends the loop and the row
        // is dropped before prefix is used.
        ok = v >= 0;
        prefix = prefix << 4 | static_cast<uint64_t>(v);
    }
    if (!ok) {
        ++r.skipped;
        return ResetRow(r);
    }
    const std::string_view organization = Trimmed(r.organization.View());
    // Such a block is shared out in smaller assignments, so its row names no vendor. MergeVendors
    // still makes an entry for the block when one of those assignments is read.
    if (EqualIgnoringAsciiCase(organization, RegistrationAuthority)) return ResetRow(r);
    const FixedString<VendorWordLength> word = VendorWord(organization);
    if (!word.Empty()) {
        if (digits == 6)
            r.large.push_back(VendorBlock{static_cast<uint32_t>(prefix), 0, word});
        else if (digits == 7)
            r.medium.push_back(FineVendor{prefix, word});
        else
            r.small.push_back(FineVendor{prefix, word});
    }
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
        // Commas and line ends are plain text in here. The field "a, ""b""" is read as a, "b": the
        // outer quotes go and each doubled one becomes a single quote.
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
        // TakeVendorByte returns before coming here in this state; the case completes the switch.
        case CsvState::Skipping:
            break;
    }
}

inline void TakeVendorByte(VendorReader& r, uint8_t byte) {
    const char c = static_cast<char>(byte);
    const bool lineEnd = c == '\n' || c == '\r';
    if (r.state == CsvState::Skipping) {
        // Skipping ends at the next line end even if that lies inside quotes, because after a
        // broken row the quoting can no longer be relied on.
        if (lineEnd) {
            ResetRow(r);
            r.state = CsvState::FieldStart;
        }
        return;
    }
    // A line end straight after a closing quote finds QuoteInQuoted, not Quoted, and so ends the
    // row as it should.
    if (r.state != CsvState::Quoted && lineEnd) {
        // CR LF gives an empty line after the row, which counts for nothing.
        EndRow(r);
        r.state = CsvState::FieldStart;
        return;
    }
    // Quotes and commas count too. A row of 4,096 bytes is still taken; the next byte drops it and
    // counts it as one skipped row.
    if (++r.rowBytes > RowCapacity) {
        ++r.skipped;
        ResetRow(r);
        r.state = CsvState::Skipping;
        return;
    }
    TakeRowChar(r, c);
}

// False once the bytes are known not to be a registry: the rest is not read.
bool TakeVendorBytes(VendorReader& r, const uint8_t* data, std::size_t count) {
    std::size_t i = 0;
    // Goes on over several calls if the first line is split between blocks. Bytes after its
    // newline in the same block are left for the row loop below.
    while (r.header == HeaderState::Reading && i < count) {
        const char c = static_cast<char>(data[i++]);
        if (c == '\n') {
            JudgeHeader(r);
        } else if (!r.firstLine.Append(c)) {
            r.firstLineLong = true;
            JudgeHeader(r);
        }
    }
    if (r.header == HeaderState::Bad) return false;
    while (i < count) {
        // Inside a field only a quote, a comma or a line end can change the state: the bytes
        // up to it are taken at once, as far as the row may still grow.
        if (r.state == CsvState::Unquoted || r.state == CsvState::Quoted) {
            // A row of 4,090 bytes leaves room for 6. At 4,096 the room is 0, the run is empty,
            // and the next byte goes to TakeVendorByte, which drops the row there; the limit is
            // thus tested in one place.
            const std::size_t room = RowCapacity - std::min(r.rowBytes, RowCapacity);
            const std::size_t end = std::min(count, i + room);
            std::size_t j = i;
            if (r.state == CsvState::Quoted) {
                // Inside quotes only another quote matters, so memchr can pass over commas and
                // line ends.
                const void* quote = std::memchr(data + i, '"', end - i);
                j = quote != nullptr
                        ? static_cast<std::size_t>(static_cast<const uint8_t*>(quote) - data)
                        : end;
            } else {
                while (j < end && data[j] != ',' && data[j] != '\n' && data[j] != '\r') ++j;
            }
            AddFieldChars(r, std::string_view(reinterpret_cast<const char*>(data + i), j - i));
            r.rowBytes += j - i;
            i = j;
            // The run reached the block's end. The state stays as it is, and the next block
            // carries on in the same field.
            if (i == count) break;
        }
        // Takes the byte that stopped the run, and outside a run the bytes one at a time.
        TakeVendorByte(r, data[i++]);
    }
    return true;
}

// The last row may have no line end and is judged here. One that was being skipped has been
// counted already.
void FinishRows(VendorReader& r, bool whole) {
    if (!whole) {
        // A row cut short by a read failure is not judged.
    } else if (r.state == CsvState::Quoted) {
        ++r.skipped;  // a quote left open at the end
    } else if (r.state != CsvState::Skipping) {
        EndRow(r);
    }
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
        // When the reader refuses the rest, code stays FileOk: the reading itself did not fail,
        // and FinishVendors reports the cause from the header's state.
        if (!take(reader, data, static_cast<std::size_t>(count))) break;
    }
    // Reached on success, refusal and read failure alike, so an opened file is closed in each
    // case.
    CloseInput(file);
    return code;
}

template <typename Reader, typename Take>
void ReadText(std::string_view text, Reader& reader, Take take) {
    // The whole text is one block. The returned flag is not needed, as there is no further block
    // to hold back.
    take(reader, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

SystemNamesReport SystemNames::LoadEthersFile(std::string_view path) {
    EthersReader reader;
    const int16_t code = ReadFile(file_, path, reader, TakeEthersBytes);
    return FinishEthers(reader, code, ethers_);
}

SystemNamesReport SystemNames::LoadEthersText(std::string_view text) {
    EthersReader reader;
    ReadText(text, reader, TakeEthersBytes);
    return FinishEthers(reader, FileOk, ethers_);
}

SystemNamesReport SystemNames::LoadVendorRegistry(std::string_view path) {
    return ReadVendors(path, true);
}

SystemNamesReport SystemNames::AddVendorRegistry(std::string_view path) {
    return ReadVendors(path, false);
}

SystemNamesReport SystemNames::LoadVendorText(std::string_view text) {
    return TakeVendorText(text, true);
}

SystemNamesReport SystemNames::AddVendorText(std::string_view text) {
    return TakeVendorText(text, false);
}

namespace {

// Stable, in three passes of eight bits: a block's key is 24 bits. Several times as fast as a
// stable comparison sort of the 32,000 blocks of the registry.
void SortBlocks(std::vector<VendorBlock>& blocks) {
    std::vector<VendorBlock> sorted(blocks.size());
    // Lowest byte first: 0x0050C2 is placed by C2, then 50, then 00. A later pass keeps the order
    // of the earlier ones among equal bytes, which is what makes the final order right.
    for (int shift = 0; shift < 24; shift += 8) {
        std::size_t starts[257] = {};
        // Counted one place up, so that the running sum turns counts into first positions. For the
        // bytes 3, 3, 5 the sums give starts[3] = 0 and starts[5] = 2.
        for (const VendorBlock& b : blocks) ++starts[((b.Oui >> shift) & 255) + 1];
        for (std::size_t k = 1; k < 257; ++k) starts[k] += starts[k - 1];
        // Reading forwards and moving the start on by one keeps equal bytes in their order.
        for (const VendorBlock& b : blocks) sorted[starts[(b.Oui >> shift) & 255]++] = b;
        blocks.swap(sorted);
    }
}

void MergeVendors(VendorReader& r, bool replace, std::vector<VendorBlock>& blocks,
                  std::vector<FineVendor>& medium, std::vector<FineVendor>& small) {
    if (replace) {
        blocks.clear();
        medium.clear();
        small.clear();
    }
    // The blocks read: the MA-L vendors, and one for each block that holds a smaller
    // assignment, which a stable sort keeps behind a vendor of its prefix.
    std::vector<VendorBlock>& added = r.large;
    // Dropping a medium prefix's last digit, or a small one's last three, leaves its 24-bit block:
    // 0x1234567 >> 4 and 0x123456789 >> 12 are both 0x123456. The entry made has no word, just the
    // flag saying which finer table to search.
    for (const FineVendor& m : r.medium)
        added.push_back(
            VendorBlock{static_cast<uint32_t>(m.Prefix >> 4), SystemNames::FinerMedium, {}});
    for (const FineVendor& s : r.small)
        added.push_back(
            VendorBlock{static_cast<uint32_t>(s.Prefix >> 12), SystemNames::FinerSmall, {}});
    MergeKeepingFirst(medium, r.medium, FineKey);
    MergeKeepingFirst(small, r.small, FineKey);

    SortBlocks(added);
    std::vector<VendorBlock> merged;
    merged.reserve(blocks.size() + added.size());
    // Of equal blocks the held one comes first.
    std::merge(blocks.begin(), blocks.end(), added.begin(), added.end(), std::back_inserter(merged),
               [](const VendorBlock& a, const VendorBlock& b) { return a.Oui < b.Oui; });
    std::size_t out = 0;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        // Entries of one block become one: the flags are joined and the first word that is not
        // empty stays. A vendor's entry followed by a FinerMedium entry gives the vendor's word
        // with that flag; a held entry without a word takes one read later.
        if (out > 0 && merged[out - 1].Oui == merged[i].Oui) {
            merged[out - 1].Finer |= merged[i].Finer;
            if (merged[out - 1].Word.Empty()) merged[out - 1].Word = merged[i].Word;
        } else {
            // out does not run ahead of i, so the compaction in place overwrites nothing still to
            // be read.
            merged[out++] = merged[i];
        }
    }
    merged.resize(out);
    merged.shrink_to_fit();
    blocks.swap(merged);
}

// The rows read into the tables, which under replace hold nothing else. A read failure keeps
// the rows before it, as in an ethers file; a file that is no registry gives none.
SystemNamesReport FinishVendors(VendorReader& reader, int16_t code, bool replace,
                                std::vector<VendorBlock>& blocks, std::vector<FineVendor>& medium,
                                std::vector<FineVendor>& small) {
    SystemNamesReport report;
    report.Result = code;
    // A file of its header alone is a registry with nothing in it.
    if (reader.header == HeaderState::Reading && code == FileOk) JudgeHeader(reader);
    report.NotRegistry = reader.header == HeaderState::Bad;
    if (report.NotRegistry) {
        // The reader holds no rows here, so this just empties the tables. When adding, they are
        // left as they were.
        if (replace) MergeVendors(reader, true, blocks, medium, small);
        return report;
    }
    FinishRows(reader, code == FileOk);
    report.SkippedLines = reader.skipped;
    MergeVendors(reader, replace, blocks, medium, small);
    return report;
}

}  // namespace

SystemNamesReport SystemNames::ReadVendors(std::string_view path, bool replace) {
    VendorReader reader;
    const int16_t code =
        ReadFile(file_, path, reader, [](VendorReader& r, const uint8_t* data, std::size_t n) {
            return TakeVendorBytes(r, data, n);
        });
    SystemNamesReport report = FinishVendors(reader, code, replace, blocks_, medium_, small_);
    // The total now held, including what earlier registries brought, not the number read from this
    // one.
    report.Entries = VendorCount();
    return report;
}

SystemNamesReport SystemNames::TakeVendorText(std::string_view text, bool replace) {
    VendorReader reader;
    ReadText(text, reader, TakeVendorBytes);
    SystemNamesReport report = FinishVendors(reader, FileOk, replace, blocks_, medium_, small_);
    report.Entries = VendorCount();
    return report;
}

int SystemNames::VendorCount() const {
    std::size_t n = medium_.size() + small_.size();
    // A block without a word exists just to point to the finer tables and is not a vendor.
    for (const VendorBlock& b : blocks_) n += b.Word.Empty() ? 0 : 1;
    return static_cast<int>(n);
}

void SystemNames::ClearSystemNames() {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<EthersEntry>().swap(ethers_);
    std::vector<VendorBlock>().swap(blocks_);
    std::vector<FineVendor>().swap(medium_);
    std::vector<FineVendor>().swap(small_);
}

StationName SystemNames::NameForNewStation(const StationAddress& address) const {
    if (address.Size() != station_keys::AddressBytes) return PlaceholderName(address);
    const uint64_t value = station_keys::AddressValue(address);
    // Before the flag bits are looked at, so a listed address gets its name even if it is a group
    // or local one.
    if (const EthersEntry* e = FindEntry(ethers_, value, EthersKey)) return e->Name;
    // The lowest bit of the first byte marks a group address and the next one a locally
    // administered address; neither carries a vendor's prefix. With both set, as in 03, the name
    // begins with "Bogus-".
    if (address[0] & 0x01) return WithHexTail("Bogus-", address);
    if (address[0] & 0x02) return WithHexTail("Local-", address);
    const FixedString<VendorWordLength> word = VendorWordFor(address);
    if (word.Empty()) return PlaceholderName(address);
    // The word and its dash have to stay within the six characters that WithHexTail takes as a
    // prefix.
    char prefix[VendorWordLength + 1];
    std::size_t n = word.Size();
    for (std::size_t i = 0; i < n; ++i) prefix[i] = word.text[i];
    prefix[n++] = '-';
    return WithHexTail(std::string_view(prefix, n), address);
}

FixedString<VendorWordLength> SystemNames::VendorWordFor(const StationAddress& address) const {
    if (address.Size() != station_keys::AddressBytes || (address[0] & 0x03) != 0) return {};
    const uint64_t value = station_keys::AddressValue(address);
    // The shifts keep the top 24, 36 or 28 of the address's 48 bits. For 0x0011223AB456 the block
    // is 0x001122, the small prefix 0x0011223AB and the medium one 0x0011223.
    const VendorBlock* b = FindEntry(blocks_, static_cast<uint32_t>(value >> 24), BlockKey);
    if (b == nullptr) return {};
    const FineVendor* f = nullptr;
    // The longest prefix is tried first, and the flags save a search where the block has no finer
    // assignment. If neither finer table has the prefix, the block's own word is returned, which
    // may be empty.
    if (b->Finer & FinerSmall) f = FindEntry(small_, value >> 12, FineKey);
    if (f == nullptr && (b->Finer & FinerMedium)) f = FindEntry(medium_, value >> 20, FineKey);
    return f != nullptr ? f->Word : b->Word;
}

StationName PlaceholderName(const StationAddress& address) {
    return WithHexTail("Name?-", address);
}

uint16_t InsertNewStation(Stations& stations, const StationAddress& address,
                          const SystemNames* names) {
    // Inserted without a name first, so that no name is looked up when the table takes no more.
    // The address must not be in the table yet; 0 is returned when nothing was inserted.
    const uint16_t index = stations.InsertStation(address, std::string_view(), true);
    if (index != 0)
        stations.Table[index].Name =
            names != nullptr ? names->NameForNewStation(address) : PlaceholderName(address);
    return index;
}

StationName EthersStationName(std::string_view host) {
    // A fully qualified name that does not fit is known by its host's own label.
    if (host.size() > StationName::capacity) {  // no more characters than bytes
        std::size_t characters = 0;
        // Characters are counted, not bytes, because one of several bytes takes a single place in
        // the name.
        for (std::size_t i = 0; i < host.size(); i += DecodeUtf8(host, i).length) ++characters;
        const std::size_t dot = host.find('.');
        // "printserver.lab.local" has 21 characters and becomes "printserver". A leading dot would
        // leave nothing, so such a name stays whole and is cut at 12 below, as is a long one
        // without a dot.
        if (characters > StationName::capacity && dot != std::string_view::npos && dot > 0)
            host = host.substr(0, dot);
    }
    StationName name;
    for (std::size_t i = 0; i < host.size() && name.Size() < name.capacity;) {
        const Utf8Char ch = DecodeUtf8(host, i);
        if (ch.code < 0x80) {
            name.Append(host[i]);  // ASCII, or a byte that is no UTF-8: as it is
        } else {
            const int code = UnicodeToCp437(static_cast<char32_t>(ch.code));
            // One byte for each character, with '?' where code page 437 has none.
            name.Append(code > 0 ? static_cast<char>(code) : '?');
        }
        i += ch.length;
    }
    return name;
}

std::vector<std::string> BadEthersLineMessages(std::string_view path,
                                               const SystemNamesReport& report) {
    std::vector<std::string> lines;
    // SkippedLines can be larger than the array of line numbers, so the loop stops at what was
    // stored and one closing message counts the rest.
    const int told = std::min(report.SkippedLines, ReportedBadLines);
    for (int i = 0; i < told; ++i)
        lines.push_back("quorvane: " + std::string(path) + ":" +
                        std::to_string(report.FirstSkipped[i]) + ": not an ethers line");
    const int more = report.SkippedLines - told;
    if (more > 0)
        lines.push_back("quorvane: " + std::string(path) + ": " + std::to_string(more) +
                        (more == 1 ? " more bad line skipped" : " more bad lines skipped"));
    return lines;
}

std::string NotRegistryError(std::string_view path) {
    // Quotes the same constant that JudgeHeader compares with, so the message and the test agree.
    return std::string(path) + ": not an IEEE registry CSV file (its first line is not \"" +
           std::string(RegistryHeader) + "\")";
}

std::string SkippedLinesMessage(std::string_view path, int n) {
    // An empty string means that there is nothing to tell.
    if (n <= 0) return std::string();
    std::string message = "quorvane: ";
    message.append(path);
    message += ": ";
    message += std::to_string(n);
    message += n == 1 ? " bad line skipped" : " bad lines skipped";
    return message;
}
