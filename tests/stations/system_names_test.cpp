// Names from the system's files for new stations of a real network: the order of the rules,
// the ethers lines and the registry CSVs.
#include "stations/system_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/files.h"
#include "station_fixtures.h"
#include "temp_dir.h"

namespace {

using stations_test::Address;

class SystemNamesTest : public ::testing::Test {
  protected:
    void SetUp() override { ClearFileFailures(); }
    void TearDown() override { ClearFileFailures(); }

    std::string NameOf(uint64_t address) const {
        return std::string(names.NameForNewStation(Address(address)).View());
    }

    SystemNames names;
};

constexpr const char* Header = "Registry,Assignment,Organization Name,Organization Address\r\n";

TEST_F(SystemNamesTest, RulesApplyInOrderEthersBogusLocalVendorPlaceholder) {
    ASSERT_EQ(names
                  .LoadEthersText("00:1b:21:0a:0b:0c gateway\n"
                                  "02:00:00:00:00:07 vm-seven\n"
                                  "00:00:0c:00:00:99 thirteen-chars\n"
                                  "00:00:0c:00:00:98 exactly12chr\n"
                                  "01:00:5e:00:00:fb mdns\n")
                  .Entries,
              5);
    ASSERT_EQ(
        names
            .LoadVendorText(std::string(Header) + "MA-L,00000C,\"Cisco Systems, Inc\",San Jose\n"
                                                  "MA-L,001B21,Intel Corporate,Malaysia\n"
                                                  "MA-L,00179A,D-Link Corporation,Taipei\n"
                                                  "MA-L,00805F,Hewlett Packard,Palo Alto\n"
                                                  "MA-L,0A0000,Local Vendor,nowhere\n"
                                                  "MA-L,01005E,Group Vendor,nowhere\n"
                                                  "MA-L,000001,--- ---,nowhere\n")
            .Entries,
        6);
    const struct {
        uint64_t address;
        const char* name;
    } cases[] = {
        {0x001B210A0B0C, "gateway"},       // ethers, over its vendor
        {0x020000000007, "vm-seven"},      // ethers, over the local bit
        {0x01005E0000FB, "mdns"},          // ethers, over the group bit: the user named it
        {0x00000C000099, "thirteen-cha"},  // cut to 12
        {0x00000C000098, "exactly12chr"}, {0x020000000003, "Local-000003"},
        {0x0A00003A4F12, "Local-3A4F12"},  // the local bit wins over a vendor row
        {0x01005E000001, "Bogus-000001"},  // a group address is no station's own: no vendor
        {0xFFFFFFFFFFFF, "Bogus-FFFFFF"},  // broadcast
        {0x0300000000FF, "Bogus-0000FF"},  // group and local bits
        {0x00000C3A4F12, "Cisco-3A4F12"}, {0x001B21ABCDEF, "Intel-ABCDEF"},
        {0x00179A112233, "DLink-112233"}, {0x00805F112233, "Hewlt-112233"},
        {0x000001123456, "Name?-123456"},  // its name has no letter or digit
        {0x00AA00000001, "Name?-000001"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameOf(c.address), c.name) << std::hex << c.address;

    names.ClearSystemNames();
    EXPECT_EQ(NameOf(0x001B210A0B0C), "Name?-0A0B0C");
    EXPECT_EQ(NameOf(0x00000C3A4F12), "Name?-3A4F12");
    EXPECT_EQ(NameOf(0x020000000007), "Local-000007");
    EXPECT_EQ(NameOf(0x01005E0000FB), "Bogus-0000FB");
}

TEST_F(SystemNamesTest, PlaceholderIsUpperCaseHexOfTheLastThreeBytes) {
    names.LoadEthersText("00:00:0c:ab:cd:ef known\n");
    EXPECT_EQ(PlaceholderName(Address(0x00000CABCDEF)).View(), "Name?-ABCDEF");
    EXPECT_EQ(PlaceholderName(Address(0x020000000003)).View(), "Name?-000003");
    // An address that is not six bytes long matches no file entry.
    EXPECT_EQ(names.NameForNewStation(Address({0x00, 0x00, 0x0c, 0xab, 0xcd})).View().substr(0, 6),
              "Name?-");
}

TEST_F(SystemNamesTest, EthersLines) {
    const std::string longName(2000, 'a');
    const struct {
        std::string line;
        uint64_t address;  // 0: the line gives no entry
        std::string name;
        int skipped;
    } cases[] = {
        {"00:1b:21:0a:0b:0c host", 0x001B210A0B0C, "host", 0},
        {"0:1b:21:a:b:c host", 0x001B210A0B0C, "host", 0},
        {"0:1:2:3:4:5 tiny", 0x000102030405, "tiny", 0},
        {"AA:BB:CC:DD:EE:FF upper", 0xAABBCCDDEEFF, "upper", 0},
        {"  00:11:22:33:44:55\thost  # comment", 0x001122334455, "host", 0},
        {"00:11:22:33:44:55 host#comment", 0x001122334455, "host", 0},
        {"00:11:22:33:44:55 host\r", 0x001122334455, "host", 0},
        {"00:11:22:33:44:55 first second", 0x001122334455, "first", 0},
        {"00:11:22:33:44:55 abcdefghijklmnopq", 0x001122334455, "abcdefghijkl", 0},
        {"00:11:22:33:44:55 pi4.lab.example.com", 0x001122334455, "pi4", 0},
        {"00:11:22:33:44:55 " + longName.substr(0, 900), 0x001122334455, "aaaaaaaaaaaa", 0},
        // UTF-8 to code page 437; a character it lacks is '?'; a byte that is no UTF-8 stays.
        {"00:11:22:33:44:55 caf\xC3\xA9", 0x001122334455, "caf\x82", 0},
        {"00:11:22:33:44:55 \xE2\x82\xAC"
         "5",
         0x001122334455, "?5", 0},
        {"00:11:22:33:44:55 \x82"
         "bc",
         0x001122334455,
         "\x82"
         "bc",
         0},
        {"00:11:22:33:44:55 abcdefghijk\xC3\xA9xyz", 0x001122334455, "abcdefghijk\x82", 0},
        {"# 00:11:22:33:44:55 commented", 0, "", 0},
        {"   # indented comment", 0, "", 0},
        {"#" + longName, 0, "", 0},
        {"", 0, "", 0},
        {" \t\r", 0, "", 0},
        {"00:11:22:33:44 five", 0, "", 1},
        {"00:11:22:33:44:55:66 seven", 0, "", 1},
        {"00:11:22:33:44:5g nonhex", 0, "", 1},
        {"00:11:22:33:44:555 three", 0, "", 1},
        {"001:11:22:33:44:55 three", 0, "", 1},
        {"00-11-22-33-44-55 dashes", 0x001122334455, "dashes", 0},
        {"b8-27-eb-1-2-3 pi", 0xB827EB010203, "pi", 0},
        {"00-11:22:33:44:55 mixed", 0, "", 1},
        {"00:11:22:33:44-55 mixed", 0, "", 1},
        {"00-11-22-33-44-555 three", 0, "", 1},
        {"00.11.22.33.44.55 dots", 0, "", 1},
        {"00:11::22:33:44 empty", 0, "", 1},
        {"00:11:22:33:44:55", 0, "", 1},
        {"00:11:22:33:44:55   ", 0, "", 1},
        {"00:11:22:33:44:55 # no name", 0, "", 1},
        {"00:11:22:33:44:55#name", 0, "", 1},
        {std::string("00:11:22:33:44:55 ho\0st", 23), 0, "", 1},
        {"00:11:22:33:44:55 " + longName, 0, "", 1},  // longer than the line limit
        {"hostname 00:11:22:33:44:55", 0, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.substr(0, 60));
        // The line before and after shows that reading goes on correctly around it.
        const std::string text =
            "00:00:00:00:00:01 before\n" + c.line + "\n00:00:00:00:00:02 after";
        const SystemNamesReport report = names.LoadEthersText(text);
        EXPECT_EQ(report.Result, FileOk);
        EXPECT_EQ(report.SkippedLines, c.skipped);
        if (c.skipped) {
            EXPECT_EQ(report.FirstSkipped[0], 2);
        }
        EXPECT_EQ(report.Entries, c.address ? 3 : 2);
        EXPECT_EQ(NameOf(0x000000000001), "before");
        EXPECT_EQ(NameOf(0x000000000002), "after");
        if (c.address) {
            EXPECT_EQ(NameOf(c.address), c.name);
        }
    }
}

TEST_F(SystemNamesTest, EthersFirstLineOfAnAddressWinsAndEachLoadReplaces) {
    const SystemNamesReport report = names.LoadEthersText(
        "00:00:00:00:00:05 first\r\n00:00:00:00:00:03 three\r\n0:0:0:0:0:5 second\r\nbad\r\n");
    EXPECT_EQ(report.Entries, 2);
    EXPECT_EQ(report.SkippedLines, 1);
    EXPECT_EQ(NameOf(5), "first");
    EXPECT_EQ(NameOf(3), "three");

    names.LoadEthersText("00:00:00:00:00:04 four\n");
    EXPECT_EQ(NameOf(4), "four");
    EXPECT_EQ(NameOf(5), "Name?-000005");
}

// Rows as oui.csv, mam.csv, oui36.csv and iab.csv write them, and the ways a row can be broken.
TEST_F(SystemNamesTest, RegistryCsv) {
    const SystemNamesReport report = names.LoadVendorText(
        std::string(Header) +
        "MA-L,00000C,\"Cisco Systems, Inc\",\"80 West Tasman Drive, San Jose\"\r\n"
        "MA-L,88BBCC,\"\"\"Acme\"\" Labs, Inc\",\"a \"\"quoted\"\" street\"\r\n"
        "MA-L,442233,Multi Line,\"first \"\"line\"\"\r\nsecond line, with a comma\"\r\n"
        "MA-L,445566,\"Quoted\"Tail Corp,x\r\n"
        "\r\n"
        "MA-L,a8cdef,lowercase,x\r\n"
        "MA-L, 448899 ,Spaced,x\r\n"
        "MA-L,020203,NoAddress\r\n"
        "MA-M,00000D1,Medium Block,x\r\n"
        "MA-S,00000E123,Small Block,x\r\n"
        "IAB,00000F456,Individual Block,x\r\n"
        "CID,00000A,Company Identifier,x\r\n"  // not an address block: passed over
        "MA-L,00000C,Second Cisco,x\r\n"
        "MA-L,445567\r\n"               // a short row
        "just some text\r\n"            // one field
        "MA-L,12345,Five Digits,x\r\n"  // bad assignments
        "MA-L,1234567,Seven Digits,x\r\n"
        "MA-M,123456,Six For Seven,x\r\n"
        "MA-S,1234567890,Ten For Nine,x\r\n"
        "MA-L,12345G,Not Hex,x\r\n"
        "MA-L,,Empty,x\r\n"
        "MA-L,A8CDEE,Last Row,no line end");
    EXPECT_EQ(report.Result, FileOk);
    EXPECT_FALSE(report.NotRegistry);
    EXPECT_EQ(report.SkippedLines, 8);
    EXPECT_EQ(report.Entries, 11);
    const struct {
        uint64_t address;
        const char* name;
    } cases[] = {
        {0x00000C000001, "Cisco-000001"},  // quoted comma; the first row of the prefix wins
        {0x88BBCC000001, "Acme-000001"},   // doubled quotes
        {0x442233000001, "Multi-000001"},  // a line end inside quotes
        {0x445566000001, "Quote-000001"},  // text after the closing quote is kept
        {0xA8CDEF000001, "lower-000001"},  // lower-case digits
        {0x448899000001, "Spacd-000001"},  // blanks around the digits
        {0x020203000001, "Local-000001"},  // (a locally administered prefix stays Local-)
        {0x00000D100001, "Medim-100001"},  // MA-M: 28 bits
        {0x00000D200001, "Name?-200001"}, {0x00000E123001, "Small-123001"},  // MA-S: 36 bits
        {0x00000E124001, "Name?-124001"}, {0x00000F456FFF, "Indiv-456FFF"},  // IAB: 36 bits too
        {0x00000A000001, "Name?-000001"}, {0x445567000001, "Name?-000001"},  // from the short row
        {0xA8CDEE000001, "Last-000001"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameOf(c.address), c.name) << std::hex << c.address;
}

TEST_F(SystemNamesTest, RegistryRowsThatBreakTheQuoting) {
    // A quote left open at the end of the file.
    SystemNamesReport report = names.LoadVendorText(
        std::string(Header) + "MA-L,000001,Good,x\nMA-L,000002,\"Open quote,x\n");
    EXPECT_EQ(report.SkippedLines, 1);
    EXPECT_EQ(report.Entries, 1);
    EXPECT_EQ(NameOf(0x000001000000), "Good-000000");

    // One that runs on past the row limit: counted, and reading resumes at a later line end.
    std::string text = std::string(Header) + "MA-L,000003,\"Runaway";
    for (int i = 0; i < 200; ++i)
        text += "\nfiller line without quotes, number " + std::to_string(i);
    text += "\nMA-L,000004,After,x\n";
    report = names.LoadVendorText(text);
    EXPECT_GE(report.SkippedLines, 1);
    EXPECT_EQ(NameOf(0x000004000000), "After-000000");
    EXPECT_EQ(NameOf(0x000003000000), "Name?-000000");
}

// Only a file that starts as the IEEE's CSV does is read; anything else (the registry's text
// form oui.txt, most often) is refused whole, so that no station is named from its lines.
TEST_F(SystemNamesTest, RegistryHeaderDecidesWhetherTheFileIsRead) {
    const std::string row = "MA-L,00000C,Cisco Systems,x\n";
    const struct {
        std::string firstLine;  // then a line end and the row
        bool registry;
    } cases[] = {
        {"Registry,Assignment,Organization Name,Organization Address", true},
        {"Registry,Assignment,Organization Name,Organization Address\r", true},
        {"\xEF\xBB\xBFRegistry,Assignment,Organization Name,Organization Address", true},
        {"OUI/MA-L                                                    Organization", false},
        {"00-00-0C   (hex)\t\tCisco Systems, Inc", false},
        {"registry,assignment,organization name,organization address", false},
        {"Registry,Assignment,Organization Name", false},
        {"Registry,Assignment,Organization Name,Organization Address,Extra", false},
        {" Registry,Assignment,Organization Name,Organization Address", false},
        {"\"Registry\",\"Assignment\",\"Organization Name\",\"Organization Address\"", false},
        {"MA-L,00000C,Cisco Systems,x", false},  // rows without the header
        {"", false},
        {std::string(5000, 'R'), false},  // a first line longer than any header
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine.substr(0, 60));
        names.LoadVendorText(std::string(Header) + "MA-L,001B21,Intel Corporate,x\n");
        const SystemNamesReport added = names.AddVendorText(c.firstLine + "\n" + row);
        EXPECT_EQ(added.NotRegistry, !c.registry);
        EXPECT_EQ(added.SkippedLines, 0);
        EXPECT_EQ(NameOf(0x00000C000001), c.registry ? "Cisco-000001" : "Name?-000001");
        EXPECT_EQ(NameOf(0x001B21000001), "Intel-000001");  // an Add keeps what was held

        const SystemNamesReport loaded = names.LoadVendorText(c.firstLine + "\n" + row);
        EXPECT_EQ(loaded.NotRegistry, !c.registry);
        EXPECT_EQ(loaded.Entries, c.registry ? 1 : 0);
        EXPECT_EQ(NameOf(0x001B21000001), "Name?-000001");  // a Load replaces
    }
    // The header alone, with or without its line end: a registry with nothing in it.
    EXPECT_FALSE(names.LoadVendorText(std::string(Header)).NotRegistry);
    EXPECT_FALSE(names.LoadVendorText("Registry,Assignment,Organization Name,Organization Address")
                     .NotRegistry);
    EXPECT_TRUE(names.LoadVendorText("").NotRegistry);
}

// The IEEE Registration Authority hands its own 24-bit blocks out in 28- and 36-bit
// assignments: an address is named by the most specific assignment that holds it.
TEST_F(SystemNamesTest, MostSpecificAssignmentWins) {
    names.LoadVendorText(std::string(Header) +
                         "MA-L,70B3D5,IEEE Registration Authority,445 Hoes Lane\r\n"
                         "MA-L,001BC5,IEEE REGISTRATION AUTHORITY,445 Hoes Lane\r\n"
                         "MA-L,A0B1C2,Wide Maker,x\r\n");
    names.AddVendorText(std::string(Header) +
                        "MA-M,A0B1C2D,Middle Maker,x\r\n"
                        "MA-M,9C0000A,Orphan Maker,x\r\n"  // no MA-L row for its block
                        "MA-M,70B3D5F,Later Medium,x\r\n");
    const SystemNamesReport report =
        names.AddVendorText(std::string(Header) +
                            "MA-S,70B3D5123,Amfitech ApS,Vejle\r\n"
                            "MA-S,A0B1C2D55,Narrow Maker,x\r\n"
                            "MA-S,001BC5000,IEEE Registration Authority,x\r\n"
                            "MA-S,70B3D5123,Second Amfitech,x\r\n"
                            "IAB,0050C2811,Open System Solutions Limited,Southampton\r\n");
    EXPECT_EQ(report.Entries, 7);  // one MA-L, three MA-M, three 36-bit
    const struct {
        uint64_t address;
        const char* name;
    } cases[] = {
        {0x70B3D5123001, "Amfit-123001"},  // MA-S in a block of the authority's
        {0x70B3D5124001, "Name?-124001"},  // the authority is never a vendor
        {0x70B3D5F00001, "Later-F00001"},  // MA-M in the same block
        {0x001BC5000001, "Name?-000001"},
        {0xA0B1C2D55001, "Narow-D55001"},  // MA-S over MA-M over MA-L
        {0xA0B1C2D00001, "Midle-D00001"},
        {0xA0B1C2000001, "Wide-000001"},
        {0x9C0000A00001, "Orphn-A00001"},
        {0x9C0000B00001, "Name?-B00001"},
        {0x0050C2811ABC, "Open-811ABC"},
        {0x0050C2812ABC, "Name?-812ABC"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameOf(c.address), c.name) << std::hex << c.address;

    // Of one assignment in two files, the first read.
    names.AddVendorText(std::string(Header) + "MA-L,A0B1C2,Other Wide,x\r\n");
    EXPECT_EQ(NameOf(0xA0B1C2000001), "Wide-000001");
    EXPECT_EQ(NameOf(0xA0B1C2D55001), "Narow-D55001");
}

TEST(EthersNames, LongNamesKeepTheirHostsLabel) {
    const struct {
        const char* host;
        const char* name;
    } cases[] = {
        {"pi4.lab.example.com", "pi4"},
        {"gateway.home", "gateway.home"},  // 12: whole
        {"printer.home.arpa", "printer"},
        {"fileserver-east.lab.example", "fileserver-e"},  // the label is too long as well
        {"thirteen-chars", "thirteen-cha"},               // no label to take
        {".hidden.example.org", ".hidden.exam"},          // none before the first dot
        {"caf\xC3\xA9.example", "caf\x82.example"},       // 12 characters in 13 bytes: whole
        {"caf\xC3\xA9.example.org", "caf\x82"},
        {"a", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(EthersStationName(c.host).View(), c.name) << c.host;
}

// Told before the terminal is taken, where the user can go and mend them: the first five by
// their line numbers, then how many more.
TEST_F(SystemNamesTest, BadEthersLinesAreToldByNumber) {
    const SystemNamesReport report = names.LoadEthersText(
        "# lab\r\n"                  // 1
        "\r\n"                       // 2
        "00:00:00:00:00:01 one\r\n"  // 3
        "bad one\r\n"                // 4
        "00:00:00:00:00 short\r\n"   // 5
        "   # indented\n"            // 6
        "00-00-00-00-00-02 two\n"    // 7
        "00:00:00:00:00:03\n"        // 8
        "x\n"                        // 9
        "y\n"                        // 10
        "z\n"                        // 11
        "00:00:00:00:00:04 four\n"   // 12
        "last without line end");    // 13
    EXPECT_EQ(report.Entries, 3);
    EXPECT_EQ(report.SkippedLines, 7);
    const int expected[ReportedBadLines] = {4, 5, 8, 9, 10};
    for (int i = 0; i < ReportedBadLines; ++i) EXPECT_EQ(report.FirstSkipped[i], expected[i]);

    const std::vector<std::string> lines = BadEthersLineMessages("/etc/ethers", report);
    const std::vector<std::string> expectedLines = {
        "quorvane: /etc/ethers:4: not an ethers line",
        "quorvane: /etc/ethers:5: not an ethers line",
        "quorvane: /etc/ethers:8: not an ethers line",
        "quorvane: /etc/ethers:9: not an ethers line",
        "quorvane: /etc/ethers:10: not an ethers line",
        "quorvane: /etc/ethers: 2 more bad lines skipped",
    };
    EXPECT_EQ(lines, expectedLines);

    SystemNamesReport few;
    few.SkippedLines = 1;
    few.FirstSkipped[0] = 6;
    EXPECT_EQ(BadEthersLineMessages("e", few),
              std::vector<std::string>{"quorvane: e:6: not an ethers line"});
    few.SkippedLines = 6;
    EXPECT_EQ(BadEthersLineMessages("e", few).back(), "quorvane: e: 1 more bad line skipped");
    EXPECT_TRUE(BadEthersLineMessages("e", SystemNamesReport{}).empty());
}

TEST_F(SystemNamesTest, FilesGiveTheirResultCodes) {
    harness::TempDir dir;
    dir.Write("ethers", "00:00:00:00:00:01 one\nbroken\n");
    dir.Write("oui.csv", std::string(Header) +
                             "MA-L,000002,One,x\nMA-L,1,Broken,x\n"
                             "MA-L,000004,Two,x\n");
    dir.Write("oui.txt", "OUI/MA-L    Organization\n00-00-04   (hex)\t\tTwo\n");

    SystemNamesReport report = names.LoadEthersFile(dir / "ethers");
    EXPECT_EQ(report.Result, FileOk);
    EXPECT_EQ(report.SkippedLines, 1);
    EXPECT_EQ(report.FirstSkipped[0], 2);
    EXPECT_EQ(report.Entries, 1);
    report = names.LoadVendorRegistry(dir / "oui.csv");
    EXPECT_EQ(report.Result, FileOk);
    EXPECT_EQ(report.SkippedLines, 1);
    EXPECT_EQ(report.Entries, 2);
    EXPECT_EQ(NameOf(0x000000000001), "one");
    EXPECT_EQ(NameOf(0x000004000001), "Two-000001");

    report = names.AddVendorRegistry(dir / "oui.txt");
    EXPECT_EQ(report.Result, FileOk);
    EXPECT_TRUE(report.NotRegistry);
    EXPECT_EQ(report.Entries, 2);
    EXPECT_EQ(NotRegistryError("oui.txt"),
              "oui.txt: not an IEEE registry CSV file (its first line is not "
              "\"Registry,Assignment,Organization Name,Organization Address\")");

    // A file that cannot be read leaves no names of its kind.
    report = names.LoadEthersFile(dir / "missing");
    EXPECT_EQ(report.Result, FileNotFound);
    EXPECT_EQ(report.Entries, 0);
    EXPECT_EQ(NameOf(0x000000000001), "Name?-000001");
    report = names.LoadVendorRegistry(dir / "no-such-dir/oui.csv");
    EXPECT_EQ(report.Result, PathNotFound);
    EXPECT_FALSE(report.NotRegistry);
    EXPECT_EQ(names.LoadVendorRegistry(dir.Path().string()).Result, FileIsDirectory);
    EXPECT_EQ(NameOf(0x000004000001), "Name?-000001");
    // An Add that cannot be read keeps the names held.
    names.LoadVendorRegistry(dir / "oui.csv");
    EXPECT_EQ(names.AddVendorRegistry(dir / "missing.csv").Result, FileNotFound);
    EXPECT_EQ(NameOf(0x000004000001), "Two-000001");
}

// The tables are read whole at start-up: only from a regular file, and one of bounded size, so
// that /dev/zero or a FIFO cannot keep the start-up reading for ever.
TEST_F(SystemNamesTest, OnlyARegularFileOfBoundedSizeIsRead) {
    harness::TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("fifo", dir.Path() / "to-fifo");
    dir.Write("ethers", "00:00:00:00:00:01 one\n");
    std::filesystem::create_symlink("ethers", dir.Path() / "to-ethers");
    // Sparse: larger than the limit without taking the room.
    {
        const int fd = open((dir / "huge").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, MaxTableFileBytes + 1), 0);
        close(fd);
    }
    // The name is the command line's: the system's bytes, as they are.
    dir.Write("\xC3\xA9t\xC3\xA9\xFF", "00:00:00:00:00:01 one\n");
    const struct {
        std::string path;
        int16_t code;
    } cases[] = {
        {dir / "to-ethers", FileOk},
        {dir / "\xC3\xA9t\xC3\xA9\xFF", FileOk},
        {dir / "fifo", FileIsFifo},
        {dir / "to-fifo", FileIsFifo},
        {"/dev/zero", FileIsDevice},
        {"/dev/null", FileIsDevice},
        {dir.Path().string(), FileIsDirectory},
        {dir / "huge", FileTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(names.LoadEthersFile(c.path).Result, c.code);
        EXPECT_EQ(names.LoadVendorRegistry(c.path).Result, c.code);
    }
}

// A line too long for its reader is one bad line; the lines around it are read.
TEST_F(SystemNamesTest, AnOverlongLineIsABadLine) {
    const std::string longLine(5000, 'x');
    SystemNamesReport report = names.LoadEthersText("00:00:00:00:00:01 one\n00:00:00:00:00:02 " +
                                                    longLine + "\n00:00:00:00:00:03 three\n");
    EXPECT_EQ(report.SkippedLines, 1);
    EXPECT_EQ(report.Entries, 2);
    EXPECT_EQ(NameOf(3), "three");
    report = names.LoadVendorText(
        "Registry,Assignment,Organization Name,Organization Address\nMA-L,000001,One,x\n"
        "MA-L,000002,Long " +
        longLine + ",x\nMA-L,000003,Three,x\n");
    EXPECT_EQ(report.SkippedLines, 1);
    EXPECT_EQ(report.Entries, 2);
    EXPECT_EQ(NameOf(0x000003000000), "Three-000000");
    EXPECT_EQ(NameOf(0x000002000000), "Name?-000000");
}

TEST_F(SystemNamesTest, ReadFailureKeepsTheWholeLinesBeforeIt) {
    harness::TempDir dir;
    // More than one read buffer, so that the second read can fail mid-line.
    std::string text;
    int lines = 0;
    while (text.size() < static_cast<std::size_t>(FileBufferSize) + 100) {
        char line[40];
        std::snprintf(line, sizeof line, "00:00:00:00:%02x:%02x host%d\n", lines >> 8, lines & 255,
                      lines);
        text += line;
        ++lines;
    }
    dir.Write("ethers", text);
    InjectFileFailure(FileStep::Read, EIO, 1);
    const SystemNamesReport report = names.LoadEthersFile(dir / "ethers");
    EXPECT_EQ(report.Result, DiskReadError);
    EXPECT_EQ(report.SkippedLines, 0);  // the line cut by the failure is not judged
    int whole = 0;
    for (int i = 0; i < FileBufferSize; ++i) whole += text[static_cast<std::size_t>(i)] == '\n';
    EXPECT_EQ(report.Entries, whole);
    EXPECT_EQ(NameOf(0), "host0");
    EXPECT_EQ(NameOf(static_cast<uint64_t>(whole - 1)), "host" + std::to_string(whole - 1));
    EXPECT_EQ(NameOf(static_cast<uint64_t>(whole)).substr(0, 6), "Name?-");

    // A registry whose first read fails is judged neither a registry nor not one.
    dir.Write("oui.csv", std::string(Header) + "MA-L,000002,One,x\n");
    InjectFileFailure(FileStep::Read, EIO, 0);
    const SystemNamesReport vendors = names.LoadVendorRegistry(dir / "oui.csv");
    EXPECT_EQ(vendors.Result, DiskReadError);
    EXPECT_FALSE(vendors.NotRegistry);
    EXPECT_EQ(vendors.Entries, 0);
}

// The registries of the ieee-data package, as the program reads them by default.
TEST_F(SystemNamesTest, TheInstalledRegistriesReadWhole) {
    const std::string dir = "/usr/share/ieee-data/";
    for (const char* file : {"oui.csv", "mam.csv", "oui36.csv", "iab.csv"})
        if (!std::filesystem::exists(dir + file))
            GTEST_SKIP() << dir << file << " is not installed (ieee-data)";
    SystemNamesReport report = names.LoadVendorRegistry(dir + "oui.csv");
    EXPECT_EQ(report.Result, FileOk);
    EXPECT_EQ(report.SkippedLines, 0);
    EXPECT_GT(report.Entries, 30000);
    for (const char* file : {"mam.csv", "oui36.csv", "iab.csv"}) {
        report = names.AddVendorRegistry(dir + file);
        EXPECT_EQ(report.Result, FileOk) << file;
        EXPECT_FALSE(report.NotRegistry) << file;
        EXPECT_EQ(report.SkippedLines, 0) << file;
    }
    EXPECT_GT(report.Entries, 40000);
    const struct {
        uint64_t address;
        const char* name;
    } cases[] = {
        {0x00000C3A4F12, "Cisco-3A4F12"}, {0x001B21112233, "Intel-112233"},
        {0xDCA632112233, "Raspb-112233"}, {0x70B3D5123001, "Amfit-123001"},  // oui36.csv
        {0x0055DAE00001, "Victo-E00001"},                                    // mam.csv
        {0x0050C2811001, "Open-811001"},                                     // iab.csv
    };
    for (const auto& c : cases) EXPECT_EQ(NameOf(c.address), c.name) << std::hex << c.address;

    // No station is named after the authority in any of its blocks.
    std::ifstream in(dir + "oui.csv");
    int blocks = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("IEEE Registration Authority") == std::string::npos) continue;
        const uint64_t oui = std::stoull(line.substr(5, 6), nullptr, 16);
        for (uint64_t low : {uint64_t{0}, uint64_t{0x123456}, uint64_t{0xFFFFFF}})
            EXPECT_NE(NameOf(oui << 24 | low).substr(0, 5), "IEEE-") << line;
        ++blocks;
    }
    EXPECT_GT(blocks, 200);
}

TEST(SkippedLines, MessageForStandardError) {
    EXPECT_EQ(SkippedLinesMessage("/etc/ethers", 3), "quorvane: /etc/ethers: 3 bad lines skipped");
    EXPECT_EQ(SkippedLinesMessage("oui.csv", 1), "quorvane: oui.csv: 1 bad line skipped");
    EXPECT_EQ(SkippedLinesMessage("/etc/ethers", 0), "");
}

}  // namespace
