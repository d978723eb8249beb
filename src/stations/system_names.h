#pragma once
// Names for the stations of a real network, from the system's own files: the host names of an
// ethers file and the vendors of the IEEE MA-L registry. Loaded once at start-up; looked up
// only when a station is new, never per frame.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/files.h"
#include "stations/station_table.h"
#include "text/text.h"

struct SystemNamesReport {
    int16_t Result;    // file-layer code: FileOk when the whole file was read
    int SkippedLines;  // lines (registry rows) that were not understood
    int Entries;       // names now held from the file
};

// The names a real network's stations get. The shell owns one, loads it once before the
// terminal is taken, and hands it to the monitor for its real sources.
class SystemNames {
  public:
    SystemNames() = default;
    SystemNames(const SystemNames&) = delete;
    SystemNames& operator=(const SystemNames&) = delete;

    // Each replaces the names of its kind with those of the file, as far as it could be read
    // (none when it could not be opened). Where two lines give one address, the first counts.
    //
    // Ethers: "address name" lines of ethers(5); the name is cut to 12 characters, its UTF-8
    // characters turned into code page 437 ('?' where it has none), other bytes kept as they
    // are.
    SystemNamesReport LoadEthersFile(std::string_view path);
    // The IEEE registry CSV (Registry,Assignment,Organization Name,...; RFC 4180 quoting). Only
    // MA-L rows are used; a row with fewer than three fields, or an MA-L row whose assignment
    // is not six hexadecimal digits, is skipped and counted.
    SystemNamesReport LoadVendorRegistry(std::string_view path);
    // The same from bytes in memory.
    SystemNamesReport LoadEthersText(std::string_view text);
    SystemNamesReport LoadVendorText(std::string_view text);
    void ClearSystemNames();
    // Every name of the two, as when names read afresh replace those in use.
    void Swap(SystemNames& other) {
        ethers_.swap(other.ethers_);
        vendors_.swap(other.vendors_);
    }

    // The name a new station of a real frame source gets: its ethers name; else, for a locally
    // administered address, "Local-" and the last three bytes in hexadecimal; else its vendor's
    // word, "-" and those bytes; else PlaceholderName.
    StationName NameForNewStation(const StationAddress& address) const;

    struct EthersEntry {
        uint64_t Key;  // the address as a number, first byte most significant
        StationName Name;
    };
    struct VendorEntry {
        uint32_t Oui;
        FixedString<5> Word;
    };

  private:
    // Both sorted by key, one entry a key.
    std::vector<EthersEntry> ethers_;
    std::vector<VendorEntry> vendors_;
    // The file being loaded: 4 KB of buffer, kept off the stack.
    InputFile file_;
};

// "Name?-" and the last three address bytes in upper-case hexadecimal, e.g. Name?-3A4F12.
StationName PlaceholderName(const StationAddress& address);

// The first word of an organization name (words end at white space), its letters and digits
// only, cut to 5: "D-Link Corp" gives DLink. Letters outside ASCII count where code page 437
// has them, and are given in it. Empty when the first word has no letter or digit.
FixedString<5> VendorWord(std::string_view organization);
// An ethers host name as a station name (see LoadEthersFile).
StationName EthersStationName(std::string_view host);

// For standard error once the terminal is restored: "quorvane: /etc/ethers: 3 bad lines
// skipped"; empty when n is 0.
std::string SkippedLinesMessage(std::string_view path, int n);
