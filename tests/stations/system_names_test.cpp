// Names from the system's files for new stations of a real network: the order of the rules,
// the ethers lines, the registry CSV and the first word of a vendor's name.
#include "stations/system_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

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

TEST_F(SystemNamesTest, RulesApplyInOrderEthersLocalVendorPlaceholder) {
    ASSERT_EQ(names
                  .LoadEthersText("00:1b:21:0a:0b:0c gateway\n"
                                  "02:00:00:00:00:07 vm-seven\n"
                                  "00:00:0c:00:00:99 thirteen-chars\n"
                                  "00:00:0c:00:00:98 exactly12chr\n")
                  .Entries,
              4);
    ASSERT_EQ(names
                  .LoadVendorText("Registry,Assignment,Organization Name,Organization Address\n"
                                  "MA-L,00000C,\"Cisco Systems, Inc\",San Jose\n"
                                  "MA-L,001B21,Intel Corporate,Malaysia\n"
                                  "MA-L,00179A,D-Link Corporation,Taipei\n"
                                  "MA-L,00805F,Hewlett Packard,Palo Alto\n"
                                  "MA-L,0A0000,Local Vendor,nowhere\n"
                                  "MA-L,000001,--- ---,nowhere\n")
                  .Entries,
              5);
    const struct {
        uint64_t address;
        const char* name;
    } cases[] = {
        {0x001B210A0B0C, "gateway"},       // ethers, over its vendor
        {0x020000000007, "vm-seven"},      // ethers, over the local bit
        {0x00000C000099, "thirteen-cha"},  // cut to 12
        {0x00000C000098, "exactly12chr"}, {0x020000000003, "Local-000003"},
        {0x0A00003A4F12, "Local-3A4F12"},  // the local bit wins over a vendor row
        {0x0300000000FF, "Local-0000FF"},  // group bit as well: still local
        {0x00000C3A4F12, "Cisco-3A4F12"}, {0x001B21ABCDEF, "Intel-ABCDEF"},
        {0x00179A112233, "DLink-112233"}, {0x00805F112233, "Hewle-112233"},
        {0x000001123456, "Name?-123456"},  // its first word has no letter or digit
        {0x011B21ABCDEF, "Name?-ABCDEF"},  // group bit: another prefix, unknown
        {0x00AA00000001, "Name?-000001"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameOf(c.address), c.name) << std::hex << c.address;

    names.ClearSystemNames();
    EXPECT_EQ(NameOf(0x001B210A0B0C), "Name?-0A0B0C");
    EXPECT_EQ(NameOf(0x00000C3A4F12), "Name?-3A4F12");
    EXPECT_EQ(NameOf(0x020000000007), "Local-000007");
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
        {"00-11-22-33-44-55 dashes", 0, "", 1},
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

TEST_F(SystemNamesTest, RegistryCsv) {
    const SystemNamesReport report = names.LoadVendorText(
        "Registry,Assignment,Organization Name,Organization Address\r\n"
        "MA-L,00000C,\"Cisco Systems, Inc\",\"80 West Tasman Drive, San Jose\"\r\n"
        "MA-L,88BBCC,\"\"\"Acme\"\" Labs, Inc\",\"a \"\"quoted\"\" street\"\r\n"
        "MA-L,112233,Multi Line,\"first \"\"line\"\"\r\nsecond line, with a comma\"\r\n"
        "MA-L,445566,\"Quoted\"Tail Corp,x\r\n"
        "\r\n"
        "MA-L,a8cdef,lowercase,x\r\n"
        "MA-L, 448899 ,Spaced,x\r\n"
        "MA-L,010203,NoAddress\r\n"
        "MA-M,00000D,Medium Block,x\r\n"
        "IAB,00000E,Individual Block,x\r\n"
        "MA-L,00000C,Second Cisco,x\r\n"
        "MA-L,445567\r\n"               // a short row
        "just some text\r\n"            // one field
        "MA-L,12345,Five Digits,x\r\n"  // bad assignments
        "MA-L,1234567,Seven Digits,x\r\n"
        "MA-L,12345G,Not Hex,x\r\n"
        "MA-L,,Empty,x\r\n"
        "MA-L,A8CDEE,Last Row,no line end");
    EXPECT_EQ(report.Result, FileOk);
    EXPECT_EQ(report.SkippedLines, 6);
    EXPECT_EQ(report.Entries, 8);
    const struct {
        uint64_t address;
        const char* name;
    } cases[] = {
        {0x00000C000001, "Cisco-000001"},  // quoted comma; the first row of the prefix wins
        {0x88BBCC000001, "Acme-000001"},   // doubled quotes
        {0x112233000001, "Multi-000001"},  // a line end inside quotes
        {0x445566000001, "Quote-000001"},  // text after the closing quote is kept
        {0xA8CDEF000001, "lower-000001"},  // lower-case digits
        {0x448899000001, "Space-000001"},  // blanks around the digits
        {0x010203000001, "NoAdd-000001"},  // three fields are enough
        {0x00000D000001, "Name?-000001"},  // other registries are not used
        {0x00000E000001, "Name?-000001"},  // (IAB)
        {0x445567000001, "Name?-000001"},  // from the short row
        {0xA8CDEE000001, "Last-000001"},
    };
    for (const auto& c : cases) EXPECT_EQ(NameOf(c.address), c.name) << std::hex << c.address;
}

TEST_F(SystemNamesTest, RegistryRowsThatBreakTheQuoting) {
    // A quote left open at the end of the file.
    SystemNamesReport report =
        names.LoadVendorText("MA-L,000001,Good,x\nMA-L,000002,\"Open quote,x\n");
    EXPECT_EQ(report.SkippedLines, 1);
    EXPECT_EQ(report.Entries, 1);
    EXPECT_EQ(NameOf(0x000001000000), "Good-000000");

    // One that runs on past the row limit: counted, and reading resumes at a later line end.
    std::string text = "MA-L,000003,\"Runaway";
    for (int i = 0; i < 200; ++i)
        text += "\nfiller line without quotes, number " + std::to_string(i);
    text += "\nMA-L,000004,After,x\n";
    report = names.LoadVendorText(text);
    EXPECT_GE(report.SkippedLines, 1);
    EXPECT_EQ(NameOf(0x000004000000), "After-000000");
    EXPECT_EQ(NameOf(0x000003000000), "Name?-000000");
}

TEST(VendorWordRule, FirstWordLettersAndDigitsCutToFive) {
    const struct {
        const char* organization;
        const char* word;
    } cases[] = {
        {"Cisco Systems, Inc", "Cisco"},
        {"D-Link Corporation", "DLink"},
        {"Hewlett Packard", "Hewle"},
        {"Apple, Inc.", "Apple"},
        {"IBM Corp", "IBM"},
        {"3Com Europe Ltd", "3Com"},
        {"A Company", "A"},
        {"X", "X"},
        {"I-O DATA DEVICE", "IO"},
        {"A.B.C. Ltd", "ABC"},
        {"(Unknown) Maker", "Unkno"},
        {"   Mojo Networks, Inc.", "Mojo"},
        {"\tTabbed\tName", "Tabbe"},
        {"--- Dashes First", ""},
        {"& Co", ""},
        {"", ""},
        {"    ", ""},
        // Outside ASCII: letters of code page 437 are kept in it, Unicode spaces end words.
        {"Kr\xC3\xBCger &Gothe GmbH", "Kr\x81ge"},
        {"bioM\xC3\xA9rieux Italia", "bioM\x82"},
        {"Sichuan\xC2\xA0"
         "AI-Link",
         "Sichu"},
        {"Ab\xC2\xA0"
         "AI-Link",
         "Ab"},
        {"Sz\xE2\x80\x82TONG", "Sz"},
        {"\xE2\x80\x8B"
         "ASUNG TECHNO",
         "ASUNG"},
        {"\xE6\x9D\xAD\xE5\xB7\x9E\xEF\xBC\x88HangZhou Delan", "HangZ"},
        {"\xFF\xFE"
         "AB CD",
         "AB"},  // bytes that are no UTF-8 are dropped
        {"\xC3", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VendorWord(c.organization).View(), std::string_view(c.word)) << c.organization;
}

TEST_F(SystemNamesTest, FilesGiveTheirResultCodes) {
    harness::TempDir dir;
    dir.Write("ethers", "00:00:00:00:00:01 one\nbroken\n");
    dir.Write("oui.csv", "MA-L,000001,One,x\nMA-L,1,Broken,x\nMA-L,000002,Two,x\n");

    SystemNamesReport report = names.LoadEthersFile(dir / "ethers");
    EXPECT_EQ(report.Result, FileOk);
    EXPECT_EQ(report.SkippedLines, 1);
    EXPECT_EQ(report.Entries, 1);
    report = names.LoadVendorRegistry(dir / "oui.csv");
    EXPECT_EQ(report.Result, FileOk);
    EXPECT_EQ(report.SkippedLines, 1);
    EXPECT_EQ(report.Entries, 2);
    EXPECT_EQ(NameOf(0x000000000001), "one");
    EXPECT_EQ(NameOf(0x000002000001), "Two-000001");

    // A file that cannot be read leaves no names of its kind.
    report = names.LoadEthersFile(dir / "missing");
    EXPECT_EQ(report.Result, FileNotFound);
    EXPECT_EQ(report.Entries, 0);
    EXPECT_EQ(NameOf(0x000000000001), "Name?-000001");
    EXPECT_EQ(names.LoadVendorRegistry(dir / "no-such-dir/oui.csv").Result, PathNotFound);
    EXPECT_EQ(names.LoadVendorRegistry(dir.Path().string()).Result, FileIsDirectory);
    EXPECT_EQ(NameOf(0x000002000001), "Name?-000001");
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
    report = names.LoadVendorText("MA-L,000001,One,x\nMA-L,000002,Long " + longLine +
                                  ",x\nMA-L,000003,Three,x\n");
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
}

TEST_F(SystemNamesTest, TheInstalledRegistryReadsWhole) {
    const char* path = "/usr/share/ieee-data/oui.csv";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not installed (ieee-data)";
    const SystemNamesReport report = names.LoadVendorRegistry(path);
    EXPECT_EQ(report.Result, FileOk);
    EXPECT_EQ(report.SkippedLines, 0);
    EXPECT_GT(report.Entries, 30000);
    EXPECT_EQ(NameOf(0x00000C3A4F12), "Cisco-3A4F12");
    EXPECT_EQ(NameOf(0x001B21112233), "Intel-112233");
}

TEST(SkippedLines, MessageForStandardError) {
    EXPECT_EQ(SkippedLinesMessage("/etc/ethers", 3), "quorvane: /etc/ethers: 3 bad lines skipped");
    EXPECT_EQ(SkippedLinesMessage("oui.csv", 1), "quorvane: oui.csv: 1 bad line skipped");
    EXPECT_EQ(SkippedLinesMessage("/etc/ethers", 0), "");
}

}  // namespace
