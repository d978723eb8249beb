#pragma once
// Names for the stations of a real network, from the system's own files: the host names of an
// ethers file and the vendors of the IEEE registries. Loaded once at start-up; looked up
// only when a station is new, never per frame.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/files.h"
#include "stations/station_table.h"
#include "stations/vendor_word.h"
#include "text/text.h"

// The bad lines of an ethers file that are told one by one; the rest are counted.
constexpr int ReportedBadLines = 5;

struct SystemNamesReport {
    int16_t Result = FileOk;   // file-layer code: FileOk when the whole file was read
    bool NotRegistry = false;  // its first line is not the IEEE registry's header: nothing taken
    int SkippedLines = 0;      // lines (registry rows) that were not understood
    int Entries = 0;           // names of the kind now held
    // Ethers: the numbers, from 1, of the first skipped lines (as many as SkippedLines, up to
    // ReportedBadLines).
    int FirstSkipped[ReportedBadLines] = {};
};

// The names a real network's stations get. The shell owns one, loads it once before the
// terminal is taken, and hands it to the monitor for its real sources.
class SystemNames {
  public:
    SystemNames() = default;
    SystemNames(const SystemNames&) = delete;
    SystemNames& operator=(const SystemNames&) = delete;

    // Each Load replaces the names of its kind with those of the file, as far as it could be
    // read (none when it could not be opened). Where two lines give one address, the first
    // counts. The file must be a regular one of at most MaxTableFileBytes (files.h); a line
    // longer than its reader takes (EthersLineCapacity, a registry row's 4096 bytes) is a bad
    // line.
    //
    // Ethers: "address name" lines of ethers(5), the address's bytes separated by colons or
    // by hyphens. A name longer than 12 characters is cut to its first label, when it has
    // one (pi4.lab.example.com gives pi4), and to 12; its UTF-8 characters are turned into
    // code page 437 ('?' where it has none), other bytes kept as they are.
    SystemNamesReport LoadEthersFile(std::string_view path);
    // An IEEE registry CSV (oui.csv, mam.csv, oui36.csv, iab.csv; RFC 4180 quoting), whose
    // first line must be its header, Registry,Assignment,Organization Name,Organization Address:
    // a file that starts otherwise is refused whole (NotRegistry). MA-L rows (six hexadecimal
    // digits: 24 bits), MA-M (seven: 28 bits), MA-S and IAB (nine: 36 bits) are used, others
    // passed over; a row with fewer than three fields, or one whose assignment is not as many
    // hexadecimal digits as its registry's, is skipped and counted. The IEEE Registration
    // Authority names no vendor: its blocks are handed out in the smaller assignments.
    //
    // Add takes a registry's assignments beside those held. The most specific assignment of an
    // address names it; of one assignment listed twice, the first read.
    SystemNamesReport LoadVendorRegistry(std::string_view path);
    SystemNamesReport AddVendorRegistry(std::string_view path);
    // The same from bytes in memory.
    SystemNamesReport LoadEthersText(std::string_view text);
    SystemNamesReport LoadVendorText(std::string_view text);
    SystemNamesReport AddVendorText(std::string_view text);
    void ClearSystemNames();
    // Every name of the two, as when names read afresh replace those in use.
    void Swap(SystemNames& other) {
        ethers_.swap(other.ethers_);
        blocks_.swap(other.blocks_);
        medium_.swap(other.medium_);
        small_.swap(other.small_);
    }

    // The name a new station of a real frame source gets: its ethers name; else, for a group
    // address (broadcast or multicast, which no station sends from), "Bogus-" and the last
    // three bytes in hexadecimal; else, for a locally administered address, "Local-" and those
    // bytes; else its vendor's word, "-" and those bytes; else PlaceholderName.
    StationName NameForNewStation(const StationAddress& address) const;
    // The registries' word for the vendor of an address (the one its name would carry), or
    // empty: a group or locally administered address, or one no registry assigns.
    FixedString<VendorWordLength> VendorWordFor(const StationAddress& address) const;

    struct EthersEntry {
        uint64_t Key;  // the address as a number, first byte most significant
        StationName Name;
    };
    // A 24-bit block: its MA-L vendor (or none), and whether smaller assignments lie in it.
    struct VendorBlock {
        uint32_t Oui;
        uint8_t Finer;  // FinerMedium, FinerSmall
        FixedString<VendorWordLength> Word;
    };
    // A 28- or 36-bit assignment: the address's first bits as a number.
    struct FineVendor {
        uint64_t Prefix;
        FixedString<VendorWordLength> Word;
    };
    static constexpr uint8_t FinerMedium = 1;
    static constexpr uint8_t FinerSmall = 2;

  private:
    SystemNamesReport ReadVendors(std::string_view path, bool replace);
    SystemNamesReport TakeVendorText(std::string_view text, bool replace);
    int VendorCount() const;

    // Each sorted by key, one entry a key. A block holding smaller assignments is in blocks_,
    // with no word when the MA-L registry gives it none.
    std::vector<EthersEntry> ethers_;
    std::vector<VendorBlock> blocks_;
    std::vector<FineVendor> medium_;  // MA-M
    std::vector<FineVendor> small_;   // MA-S and IAB
    // The file being loaded: 4 KB of buffer, kept off the stack.
    InputFile file_;
};

// "Name?-" and the last three address bytes in upper-case hexadecimal, e.g. Name?-3A4F12.
StationName PlaceholderName(const StationAddress& address);

// A station new to the table, inserted as seen and named as every new station is: from names
// when given (a real network's source), else by PlaceholderName (the generator's). Its index,
// or 0 when the table is full.
uint16_t InsertNewStation(Stations& stations, const StationAddress& address,
                          const SystemNames* names);

// An ethers host name as a station name (see LoadEthersFile).
StationName EthersStationName(std::string_view host);

// For standard error, before the terminal is taken: "quorvane: /etc/ethers:7: not an ethers
// line" for each line of FirstSkipped, then how many more there were; nothing when none.
std::vector<std::string> BadEthersLineMessages(std::string_view path,
                                               const SystemNamesReport& report);
// Why a registry file is refused for its first line, as an error line without the program's
// name.
std::string NotRegistryError(std::string_view path);
// For standard error once the terminal is restored: "quorvane: oui.csv: 3 bad lines skipped";
// empty when n is 0.
std::string SkippedLinesMessage(std::string_view path, int n);
