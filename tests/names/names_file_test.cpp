// The names file: Save writes every station byte for byte, Load merges a file back by its
// reading rules, and every failure leaves its message in row 23 and the old file as it was.
#include "names/names_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "console/files.h"
#include "harness.h"
#include "names/station_entry.h"
#include "names_screen_fixtures.h"
#include "stations/station_table.h"
#include "temp_dir.h"

namespace {

using harness::Key;

// Each line takes 19 bytes besides the name: 12 digits, four quotes, a comma, CR and LF. A name of
// one letter thus makes 20, the divisor used where the whole lines of a buffer are counted.
std::string Line(const std::string& hex, const std::string& name) {
    return "\"" + hex + "\",\"" + name + "\"\r\n";
}

// The address of the i-th of many stations, and a file of count of them, each named "n".
std::string NumberedAddress(unsigned i) {
    // Room for 12 digits and the closing zero. The index gets four hex digits, so it must stay
    // below 65 536 or snprintf would cut the address.
    char hex[13];
    std::snprintf(hex, sizeof hex, "0000C000%04X", i);
    return hex;
}
std::string NumberedLines(unsigned count) {
    std::string lines;
    for (unsigned i = 0; i < count; ++i) lines += Line(NumberedAddress(i), "n");
    return lines;
}

// Fills or cuts to the 78 columns of a prompt row, counting bytes. Text in PC codes has one byte a
// column, so it is padded before harness::Utf8 widens it.
std::string Padded(std::string text) {
    text.resize(78, ' ');
    return text;
}

// The helpers queue the answers first and then call LoadNames or SaveNames, which read them inside
// the call. When the keys run out, harness::OutOfKeys is thrown, and some tests use that to stop
// at a prompt and read it.
class NamesFileTest : public ::testing::Test, protected names_fixtures::NamesWorld {
  protected:
    // Injected failures are not part of the fixture, so they are cleared on both sides, and one
    // that was not used up cannot reach the next test.
    void SetUp() override { ClearFileFailures(); }
    void TearDown() override { ClearFileFailures(); }

    // Hides the Add of the base class. Returns the index of the station in the table, which counts
    // from 1; 0 means that it was not inserted.
    uint16_t Add(const std::string& hex, const std::string& name, bool seen = false) {
        return stations.InsertStation(HexTextToAddress(hex), name, seen);
    }
    static std::string Hex(const StationAddress& address) {
        std::string text;
        for (int i = 0; i < 6; ++i) {
            // Through uint8_t first, so that a byte such as 0xC0 shifts to 12; from a signed char
            // the shift would give a negative index.
            const uint8_t byte = static_cast<uint8_t>(address.text[i]);
            text += "0123456789ABCDEF"[byte >> 4];
            text += "0123456789ABCDEF"[byte & 15];
        }
        return text;
    }
    // The table in index order, each station as its address, a blank and its name.
    std::vector<std::string> Table() const {
        // Index order is the order the stations were added in, not the list order kept in
        // DisplayOrder, so a test sees where a load appended.
        std::vector<std::string> rows;
        for (uint32_t i = 1; i <= stations.Count; ++i)
            rows.push_back(Hex(stations.Table[i].Address) + " " +
                           std::string(stations.Table[i].Name.View()));
        return rows;
    }

    bool Load(const std::string& typed) {
        harness::PushText(typed);
        harness::PushKey(Key::Enter);
        return file.LoadNames();
    }
    // The name typed at the prompt, then the answer to the overwrite question if one is given.
    bool Save(const std::string& typed, char answer = 0) {
        harness::PushText(typed);
        harness::PushKey(Key::Enter);
        // Zero pushes nothing, so a question that a test does not expect runs out of keys instead
        // of being answered. The answer goes in as a raw code, which lets a test send Esc (0x1B).
        if (answer != 0) harness::PushCodes({static_cast<uint8_t>(answer)});
        return file.SaveNames();
    }

    // Columns 2 to 79 of a prompt area row.
    static std::string Prompt(int row) { return harness::TextAt(2, row, 78); }
    static bool PromptAreaBlank() { return Prompt(22) == Padded("") && Prompt(23) == Padded(""); }
    static int Beeps() {
        int n = 0;
        for (const harness::ToneEvent& tone : harness::Tones()) n += tone.hz == 1000;
        return n;
    }

    // Marks every cell around the prompt area (the command window's frame, the key legend)
    // and tells whether they are all still there.
    class Frame {
      public:
        Frame() {
            for (int y = 21; y <= 25; ++y)
                for (int x = 1; x <= 80; ++x)
                    if (!Inside(x, y))
                        TheScreen().WriteCell(x, y, Cell{static_cast<uint8_t>('0' + x % 10), 0x1E});
        }
        bool Intact() const {
            for (int y = 1; y <= 25; ++y)
                for (int x = 1; x <= 80; ++x) {
                    if (Inside(x, y)) continue;
                    const Cell c = TheScreen().ReadCell(x, y);
                    // Rows 1 to 20 are compared with blank cells in attribute 0x07, so a Frame has
                    // to be made while those rows are blank, as after harness::Start. The check
                    // stops at the first difference, so one stray row does not fill the log.
                    const Cell want =
                        y >= 21 ? Cell{static_cast<uint8_t>('0' + x % 10), 0x1E} : Cell{' ', 0x07};
                    if (c.ch != want.ch || c.attr != want.attr) {
                        ADD_FAILURE() << "cell " << x << "," << y << " was written";
                        return false;
                    }
                }
            return true;
        }

      private:
        static Screen& TheScreen() { return harness::TheConsole().screen; }
        static bool Inside(int x, int y) { return x >= 2 && x <= 79 && (y == 22 || y == 23); }
    };

    // The order of these two matters: members are built in the order they are declared, and here
    // takes its path from dir. Destruction runs the other way round, so here is gone before dir.
    harness::TempDir dir;
    harness::InDirectory here{dir.Path()};
};

TEST_F(NamesFileTest, SaveWritesEveryStationInTableOrderByteForByte) {
    Add("0000C0123456", "Zulu");
    Add("08002B0A0B0C", "Alpha station");  // cut to 12 by the table
    Add("FFFFFFFFFFFF", "");
    stations.SortByName();  // the list order is not the file's
    EXPECT_TRUE(Save("three.nam"));
    EXPECT_EQ(dir.Read("three.nam"), Line("0000C0123456", "Zulu") +
                                         Line("08002B0A0B0C", "Alpha statio") +
                                         Line("FFFFFFFFFFFF", ""));
    EXPECT_TRUE(PromptAreaBlank());
    EXPECT_EQ(file.NamesFileName.View(), "three.nam");

    stations.ClearStationTable();
    EXPECT_TRUE(Save("", 'y'));  // the remembered name again: the question comes, and y empties it
    EXPECT_EQ(dir.Read("three.nam"), "") << "an empty table gives an empty file";
}

TEST_F(NamesFileTest, SaveOffersNamesEnAndEnterUsesIt) {
    Add("0000C0123456", "Alpha");
    EXPECT_THROW(file.SaveNames(), harness::OutOfKeys);  // stopped at the prompt to read it
    EXPECT_EQ(Prompt(22), Padded("Save to what file (press Enter for NAMES.EN): "));
    EXPECT_EQ(file.NamesFileName.View(), "NAMES.EN");

    harness::Start();
    EXPECT_TRUE(Save(""));
    EXPECT_EQ(dir.Read("NAMES.EN"), Line("0000C0123456", "Alpha"));

    // The save left NAMES.EN as the remembered name, which an empty answer to Load picks up; with
    // nothing remembered the same answer fails.
    stations.ClearStationTable();
    EXPECT_TRUE(Load(""));
    EXPECT_EQ(Table(), std::vector<std::string>{"0000C0123456 Alpha"});
}

// Upper-casing the name would open another file, or none, on a case-sensitive file system.
TEST_F(NamesFileTest, FileNamesAreUsedAsTyped) {
    Add("0000C0123456", "Alpha");
    EXPECT_TRUE(Save("names.en"));
    EXPECT_EQ(file.NamesFileName.View(), "names.en");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"names.en"});
    EXPECT_EQ(Prompt(22), Padded("")) << "the prompt area is blank again";

    stations.ClearStationTable();
    EXPECT_TRUE(Load("names.en"));
    EXPECT_EQ(stations.Count, 1);
    EXPECT_FALSE(Load("NAMES.EN"));
    EXPECT_EQ(Prompt(23), Padded("Unable to open file \"NAMES.EN\" -- File not found"));
}

// Typed names are code page 437, as the screen shows them; the files are named in UTF-8.
TEST_F(NamesFileTest, FileNamesAreTheSystemsOwn) {
    dir.Write("café.en", Line("0000C0123456", "Alpha"));
    // In code page 437 0x82 is é and 0x90 is É. Each is one byte at the prompt and two in the
    // UTF-8 file name.
    EXPECT_TRUE(Load("caf\x82.en"));
    EXPECT_EQ(Table(), std::vector<std::string>{"0000C0123456 Alpha"});
    EXPECT_TRUE(Save("CAF\x90.EN"));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"café.en", "CAFÉ.EN"}));
    EXPECT_EQ(file.NamesFileName.View(), "CAF\x90.EN") << "the name stays as shown";
    EXPECT_FALSE(Load("na\x8Fve.en"));
    EXPECT_EQ(Prompt(23),
              harness::Utf8(Padded("Unable to open file \"na\x8Fve.en\" -- File not found")));
}

TEST_F(NamesFileTest, AnExistingFileIsReplacedOnlyAfterYes) {
    const std::string old = Line("111111111111", "Old");
    dir.Write("NAMES.EN", old);
    Add("0000C0123456", "Alpha");

    harness::PushText("NAMES.EN");
    harness::PushKey(Key::Enter);
    EXPECT_THROW(file.SaveNames(), harness::OutOfKeys);  // waiting for the answer
    EXPECT_EQ(Prompt(23), Padded("File already exsists.  Overwrite (y/n) ? "));

    for (const char answer : {'N', 'n', '\x1B'}) {
        SCOPED_TRACE(static_cast<int>(answer));
        harness::Start();
        // Declining is not a failure: SaveNames returns true, the file keeps its bytes and no
        // message is left.
        EXPECT_TRUE(Save("NAMES.EN", answer));
        EXPECT_EQ(dir.Read("NAMES.EN"), old);
        EXPECT_TRUE(PromptAreaBlank());
    }
    harness::PushText("NAMES.EN");
    harness::PushKey(Key::Enter);
    harness::PushCodes({'x', '\r', 'Y'});  // other keys are not an answer
    EXPECT_TRUE(file.SaveNames());
    EXPECT_EQ(dir.Read("NAMES.EN"), Line("0000C0123456", "Alpha"));
    EXPECT_TRUE(PromptAreaBlank());
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"NAMES.EN"});
}

TEST_F(NamesFileTest, EscAtThePromptChangesNothing) {
    Add("0000C0123456", "Alpha");
    // Text typed before Esc is dropped, neither remembered nor used as a file. For the load
    // further down a name is set beforehand, to see that Esc does not replace it.
    harness::PushText("other");
    harness::PushKey(Key::Esc);
    EXPECT_TRUE(file.SaveNames());
    EXPECT_EQ(file.NamesFileName.View(), "NAMES.EN")
        << "an empty name became the default before the prompt";
    EXPECT_TRUE(dir.Entries().empty());
    EXPECT_TRUE(PromptAreaBlank());

    file.NamesFileName = "kept.nam";
    harness::PushText("other");
    harness::PushKey(Key::Esc);
    EXPECT_TRUE(file.LoadNames());
    EXPECT_EQ(file.NamesFileName.View(), "kept.nam");
    EXPECT_EQ(Table(), std::vector<std::string>{"0000C0123456 Alpha"});
    EXPECT_TRUE(PromptAreaBlank());
}

TEST_F(NamesFileTest, ASavedTableLoadsBackTheSameIntoAnEmptyTable) {
    Add("0000C0123456", "Alpha", true);
    Add("08002B0A0B0C", "with \"quote", true);  // read back only up to the quote
    Add("FFFFFFFFFFFF", "", true);
    Add("000000000001", "twelve chars", true);
    // Counters and the Seen flag are set so that the load can show they are not in the file: the
    // stations come back with zero packets and unseen.
    stations.Table[1].PacketCount = 10;
    stations.Table[1].ByteCount = 6000;
    ASSERT_TRUE(Save("NAMES.EN"));

    stations.ClearStationTable();
    EXPECT_TRUE(Load("NAMES.EN"));
    EXPECT_EQ(Table(), (std::vector<std::string>{"0000C0123456 Alpha", "08002B0A0B0C with ",
                                                 "FFFFFFFFFFFF ", "000000000001 twelve chars"}));
    for (uint32_t i = 1; i <= stations.Count; ++i) {
        EXPECT_FALSE(stations.Table[i].Seen) << i;
        EXPECT_EQ(stations.Table[i].PacketCount, 0) << i;
        EXPECT_EQ(stations.Table[i].DisplayOrder, i) << "listed in file order";
    }
    EXPECT_TRUE(PromptAreaBlank());
}

TEST_F(NamesFileTest, LoadMergesNamesIntoTheStationsThereAndAppendsTheOthers) {
    Add("0000C0123456", "Mon 1", true);
    const uint16_t known = Add("08002B0A0B0C", "Mon 2", true);
    stations.Table[known].PacketCount = 42;
    stations.Table[known].ByteCount = 4200;
    // Kept to see that a merge changes the name alone and leaves the cell, counters and Seen flag.
    const uint16_t cellX = stations.Table[known].CellX;
    const uint16_t cellY = stations.Table[known].CellY;
    // The file names the known station twice, in between and after the new ones: the later name
    // wins, and neither line takes a new index, so New A and New B land at 3 and 4.
    dir.Write("merge.nam", Line("AAAAAAAAAAAA", "New A") + Line("08002B0A0B0C", "first") +
                               Line("BBBBBBBBBBBB", "New B") + Line("08002B0A0B0C", "Named"));
    EXPECT_TRUE(Load("merge.nam"));
    EXPECT_EQ(Table(), (std::vector<std::string>{"0000C0123456 Mon 1", "08002B0A0B0C Named",
                                                 "AAAAAAAAAAAA New A", "BBBBBBBBBBBB New B"}));
    EXPECT_EQ(stations.Table[known].PacketCount, 42);
    EXPECT_EQ(stations.Table[known].ByteCount, 4200);
    EXPECT_TRUE(stations.Table[known].Seen);
    EXPECT_EQ(stations.Table[known].CellX, cellX);
    EXPECT_EQ(stations.Table[known].CellY, cellY);
    EXPECT_FALSE(stations.Table[3].Seen);
}

TEST_F(NamesFileTest, LinesAreReadByTheReadingRules) {
    const std::string a = Line("0000C0123456", "Alpha");
    const std::string b = Line("08002B0A0B0C", "Bravo");
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> table;
    };
    // The address is read from characters 2 to 13 whatever they hold; the name runs from after the
    // first comma and quote to the next quote. In the case with a comma inside the address, the
    // pair of comma and quote gives (44 - 48) * 16 + (34 - 48) = -78, which is B2 in a byte; G and
    // H count as 16 and 17, so 273 leaves 11. A name of 245 letters starts at character 17, so its
    // closing quote is the 262nd, beyond the 255 kept.
    const Case cases[] = {
        {"an empty file", "", {}},
        {"a Ctrl-Z alone", "\x1A", {}},
        {"a last line without a line end",
         a + "\"08002B0A0B0C\",\"Bravo\"",
         {"0000C0123456 Alpha", "08002B0A0B0C Bravo"}},
        {"a Ctrl-Z between lines", a + "\x1A" + b, {"0000C0123456 Alpha"}},
        {"a Ctrl-Z inside a line ends it there",
         a + "\"08002B0A0B0C\",\"Br\x1A"
             "avo\"\r\n",
         {"0000C0123456 Alpha", "08002B0A0B0C "}},
        {"a name of 15 characters",
         Line("0000C0123456", "Fifteen chars!!"),
         {"0000C0123456 Fifteen char"}},
        {"no closing quote", "\"0000C0123456\",\"Alpha\r\n", {"0000C0123456 "}},
        {"anything after the closing quote",
         "\"0000C0123456\",\"Al\"pha\",x\r\n",
         {"0000C0123456 Al"}},
        {"a comma and quote inside the address",
         "\"AB,\"CDEFGHIJ\",\"x\"\r\n",
         {"ABB2CDEF1133 CDEFGHIJ"}},
        {"CR alone ends a line",
         "\"0000C0123456\",\"Alpha\"\r\"08002B0A0B0C\",\"Bravo\"\r",
         {"0000C0123456 Alpha", "08002B0A0B0C Bravo"}},
        {"LF alone ends a line",
         "\"0000C0123456\",\"Alpha\"\n\"08002B0A0B0C\",\"Bravo\"\n",
         {"0000C0123456 Alpha", "08002B0A0B0C Bravo"}},
        {"CR LF, LF and CR mixed",
         a + "\"08002B0A0B0C\",\"Bravo\"\n\"FFFFFFFFFFFF\",\"Charlie\"\r",
         {"0000C0123456 Alpha", "08002B0A0B0C Bravo", "FFFFFFFFFFFF Charlie"}},
        {"past 255 characters the rest of the line is skipped",
         "\"0000C0123456\",\"Alpha\"" + std::string(300, 'x') + "\r\n" + b,
         {"0000C0123456 Alpha", "08002B0A0B0C Bravo"}},
        {"a closing quote beyond the cut leaves the name empty",
         "\"0000C0123456\",\"" + std::string(245, 'n') + "\"\r\n",
         {"0000C0123456 "}},
        // No digit check: a lower-case second digit of a pair gives 32 more than its capital.
        {"a lower-case digit", Line("00000000000a", "lower"), {"00000000002A lower"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stations.ClearStationTable();
        harness::Start();
        dir.Write("rules.nam", c.bytes);
        EXPECT_TRUE(Load("rules.nam"));
        EXPECT_EQ(Table(), c.table);
        EXPECT_TRUE(PromptAreaBlank());
        EXPECT_EQ(Beeps(), 0);
    }
}

// A names file edited where lines end in LF loads whole, not as one line cut to 255.
TEST_F(NamesFileTest, AFileWithLfLineEndsLoadsEveryStation) {
    // 10 + i keeps the last two digits from 10 to 49, so each address has its full 12. The file
    // comes to 830 bytes; the assertion makes sure that taking it as one line would lose stations.
    std::string bytes;
    for (int i = 0; i < 40; ++i)
        bytes += "\"0000C01234" + std::to_string(10 + i) + "\",\"n" + std::to_string(i) + "\"\n";
    ASSERT_GT(bytes.size(), 255u);
    dir.Write("unix.nam", bytes);
    EXPECT_TRUE(Load("unix.nam"));
    ASSERT_EQ(stations.Count, 40);
    EXPECT_EQ(Table().front(), "0000C0123410 n0");
    EXPECT_EQ(Table().back(), "0000C0123449 n39");
    EXPECT_TRUE(PromptAreaBlank());

    // An empty line is a bad line, whichever line end made it.
    stations.ClearStationTable();
    // CR LF ends the first line once, and the lone LF after it makes the empty line. Alpha, merged
    // before it, stays; Bravo after it is not read.
    dir.Write("gap.nam", Line("0000C0123456", "Alpha") + "\n" + Line("08002B0A0B0C", "Bravo"));
    EXPECT_FALSE(Load("gap.nam"));
    EXPECT_EQ(Table(), std::vector<std::string>{"0000C0123456 Alpha"});
    EXPECT_EQ(Prompt(23), Padded("BAD INPUT ENCOUNTERED: "));
}

// A load that would go on and on looks at the keyboard as it reads: Esc stops it, keeping
// what was merged so far, with the prompt area blank as after a load that ends well.
TEST_F(NamesFileTest, EscStopsALongLoad) {
    const std::string lines = NumberedLines(1000);
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"one endless line", std::string(1 << 20, 'x')},
        {"a thousand stations", lines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        harness::Start();
        stations.ClearStationTable();
        dir.Write("long.nam", c.bytes);
        harness::PushText("long.nam");
        harness::PushKey(Key::Enter);
        harness::PushKeys({Key::F2, Key::Esc});  // the F2 is dropped; Esc stops the load
        EXPECT_TRUE(file.LoadNames());
        // Both keys are gone, so the load took the F2 as well and did not leave the Esc for its
        // caller.
        EXPECT_EQ(harness::PendingKeyCodes(), 0u);
        EXPECT_TRUE(PromptAreaBlank());
        EXPECT_EQ(Beeps(), 0);
        // Shows that the load stopped early. Where exactly is not fixed, so the loop below only
        // asks for an unbroken run from the first station on.
        EXPECT_LT(stations.Count, 1000);
        const std::vector<std::string> table = Table();
        for (std::size_t i = 0; i < table.size(); ++i)
            ASSERT_EQ(table[i], NumberedAddress(static_cast<unsigned>(i)) + " n");
        // The endless line is not completed before the Esc, so only the file of stations, which
        // starts with a quote, must have merged some.
        if (c.bytes[0] == '"') {
            EXPECT_GT(stations.Count, 0) << "what came before the Esc stays";
        }
    }
}

// A pipe whose writer sends a little and then nothing: the load waits, looking at the keyboard.
TEST_F(NamesFileTest, EscStopsALoadThatWaitsForAPipe) {
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // O_RDWR lets the open succeed with no reader yet, where a nonblocking open for writing alone
    // would fail. While this end stays open the reader gets no end of file, so it is closed only
    // after Esc has ended the load.
    const int writer = open((dir / "pipe").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string first = Line("0000C0123456", "Alpha");
    ASSERT_EQ(write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    harness::PushText("pipe");
    harness::PushKey(Key::Enter);
    harness::PushKey(Key::Esc);
    EXPECT_TRUE(file.LoadNames());
    close(writer);
    EXPECT_EQ(Table(), std::vector<std::string>{"0000C0123456 Alpha"});
    EXPECT_TRUE(PromptAreaBlank());
}

TEST_F(NamesFileTest, AClosingQuoteMissingClearsTheNameOfAStationThere) {
    Add("0000C0123456", "Alpha");
    // A missing closing quote means an empty name, not a skipped line, so Alpha is overwritten
    // rather than kept.
    dir.Write("clear.nam", "\"0000C0123456\",\"Beta\r\n");
    EXPECT_TRUE(Load("clear.nam"));
    EXPECT_EQ(Table(), std::vector<std::string>{"0000C0123456 "});
}

TEST_F(NamesFileTest, ABadLineStopsTheLoadWithTwoBeepsAndTheLine) {
    // The message takes 23 columns from column 2, which leaves 78 - 23 = 55 for the line. The
    // address of 11 digits puts the closing quote and the comma one character early, and such a
    // line is refused instead of read with a shifted address.
    struct Case {
        const char* what;
        std::string bytes;
        std::string shown;  // what follows the message, columns 25 to 79
        std::size_t stations;
    };
    const std::string good = Line("0000C0123456", "Alpha") + Line("08002B0A0B0C", "Bravo");
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += static_cast<char>('A' + i % 26);
    const Case cases[] = {
        {"the third line empty", good + "\r\n" + Line("FFFFFFFFFFFF", "Never"), "", 2},
        // Cut to 56, and then to the 55 columns that the prompt area has left.
        {"80 characters", good + eighty + "\r\n", eighty.substr(0, 55), 2},
        {"too short", "\"0000C0123456\",\r\n", "\"0000C0123456\",", 0},
        {"no comma", "\"0000C0123456\";\"Alpha\"\r\n", "\"0000C0123456\";\"Alpha\"", 0},
        {"an address of 11 digits", "\"0000C012345\",\"Alpha\"\r\n", "\"0000C012345\",\"Alpha\"",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stations.ClearStationTable();
        harness::Start();
        const Frame frame;
        dir.Write("bad.nam", c.bytes);
        EXPECT_FALSE(Load("bad.nam"));
        EXPECT_EQ(stations.Count, c.stations);
        EXPECT_EQ(Prompt(23), Padded("BAD INPUT ENCOUNTERED: " + c.shown));
        EXPECT_TRUE(frame.Intact());
        // Two beeps tell a bad line from a full table, which gives one. The file did open, so its
        // name stays remembered although the load failed.
        EXPECT_EQ(Beeps(), 2);
        EXPECT_EQ(file.NamesFileName.View(), "bad.nam");
    }
}

// Long names, typed or remembered, never push the prompts or the messages out of the prompt
// area; the name itself stays whole for the file operation.
TEST_F(NamesFileTest, NothingIsWrittenOutsideThePromptArea) {
    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += static_cast<char>('a' + i % 26);
    const std::string typed = seventy.substr(0, 62);  // what fits after "Load what file: "
    {
        SCOPED_TRACE("a load of a name typed to the end of its row");
        const Frame frame;
        EXPECT_FALSE(Load(seventy));
        EXPECT_EQ(file.NamesFileName.View(), "") << "a failed load forgets the name";
        EXPECT_EQ(Prompt(22), "Load what file: " + typed);
        // The message is exactly 78 wide: 21 columns before the name, three dots and the last 35
        // characters of it, and 19 after. The cut is for showing only.
        EXPECT_EQ(Prompt(23), Padded("Unable to open file \"..." + typed.substr(62 - 35) +
                                     "\" -- File not found"));
        EXPECT_TRUE(frame.Intact());
    }
    {
        SCOPED_TRACE("a save to a long remembered name");
        harness::Start();
        const Frame frame;
        file.NamesFileName = typed;
        Add("0000C0123456", "Alpha");
        // 24 columns are left to type in: the rest of a longer name is not taken.
        EXPECT_TRUE(Save(""));
        EXPECT_EQ(dir.Read(typed), Line("0000C0123456", "Alpha"));
        harness::PushText(seventy);
        harness::PushKey(Key::Esc);
        EXPECT_TRUE(file.SaveNames());
        EXPECT_EQ(Prompt(22), Padded(""));
        EXPECT_TRUE(frame.Intact());

        harness::Start();
        const Frame again;
        harness::PushText(seventy);
        EXPECT_THROW(file.SaveNames(), harness::OutOfKeys);
        // The question takes 35 + 3 + 13 + 3 = 54 columns with the name cut to its last 13
        // characters, which leaves 24 for typing.
        EXPECT_EQ(Prompt(22), "Save to what file (press Enter for ..." + typed.substr(62 - 13) +
                                  "): " + seventy.substr(0, 24));
        EXPECT_TRUE(again.Intact());
    }
    {
        SCOPED_TRACE("a failed save of a long name");
        harness::Start();
        const Frame frame;
        // 15 and 9 characters make 24, as many as the prompt took above. The message with it needs
        // 21 + 24 + 19 = 64 columns, so the name shows whole.
        const std::string name = "no-such-folder/" + seventy.substr(0, 9);
        file.NamesFileName = name;
        harness::PushText(name);
        harness::PushKey(Key::Enter);
        EXPECT_FALSE(file.SaveNames());
        EXPECT_EQ(file.NamesFileName.View(), name);
        EXPECT_EQ(Prompt(23), Padded("Unable to open file \"" + name + "\" -- Path not found"));
        EXPECT_TRUE(frame.Intact());
    }
}

// A bad line can hold bytes the screen would take as cursor moves: they show as glyphs and
// the rest of the screen stays as it was.
TEST_F(NamesFileTest, ABadLineCannotMoveOffItsRow) {
    // Rows 24 and 25 get their own fill, since a control code acted upon could move the writing
    // out of row 23.
    for (int x = 1; x <= 80; ++x) {
        ui.screen.WriteCell(x, 24, Cell{'=', 0x1E});
        ui.screen.WriteCell(x, 25, Cell{'-', 0x1F});
    }
    // Line ends end the line; the other control codes stay in it.
    dir.Write("ctl.nam", std::string("ab\b\b\b\a\t\x1B cd\r\n"));
    EXPECT_FALSE(Load("ctl.nam"));
    EXPECT_EQ(harness::TextAt(2, 23, 23), "BAD INPUT ENCOUNTERED: ");
    const uint8_t shown[] = {'a', 'b', 8, 8, 8, 7, 9, 27, ' ', 'c', 'd'};
    // CharAt gives the raw codes, so each control byte is checked in its own column from 25 on.
    // Had the three backspaces moved the cursor, the bytes after them would be out of place.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(harness::CharAt(25 + i, 23), shown[i]) << i;
    EXPECT_EQ(harness::RowText(24), std::string(80, '='));
    EXPECT_EQ(harness::RowText(25), std::string(80, '-'));
}

TEST_F(NamesFileTest, AFileThatCannotBeOpenedNamesItselfAndItsCause) {
    std::filesystem::create_directory(dir.Path() / "folder");
    dir.Write("plain", "");
    struct Case {
        std::string typed;
        std::string message;
    };
    // A plain file used as a folder counts as a missing path, and opening a folder as access
    // denied.
    const Case cases[] = {
        {"nofile.nam", "Unable to open file \"nofile.nam\" -- File not found"},
        {"no-such-folder/NAMES.EN",
         "Unable to open file \"no-such-folder/NAMES.EN\" -- Path not found"},
        {"plain/NAMES.EN", "Unable to open file \"plain/NAMES.EN\" -- Path not found"},
        {"folder", "Unable to open file \"folder\" -- File access denied"},
        // Enter with nothing remembered: there is no name to open.
        {"", "Unable to open file \"\" -- File not found"},
    };
    Add("0000C0123456", "Alpha");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        harness::Start();
        EXPECT_FALSE(Load(c.typed));
        EXPECT_EQ(Prompt(23), Padded(c.message));
        // A failed open forgets the name, so a plain Enter at the next load does not try it again;
        // a load that fails after opening keeps it.
        EXPECT_TRUE(file.NamesFileName.Empty());
        EXPECT_EQ(Table(), std::vector<std::string>{"0000C0123456 Alpha"});
    }
    // Injected, as permissions cannot be denied to root by chmod.
    dir.Write("NAMES.EN", Line("FFFFFFFFFFFF", "x"));
    InjectFileFailure(FileStep::Open, EACCES);
    EXPECT_FALSE(Load("NAMES.EN"));
    EXPECT_EQ(Prompt(23), Padded("Unable to open file \"NAMES.EN\" -- File access denied"));
    EXPECT_EQ(stations.Count, 1);
}

TEST_F(NamesFileTest, AReadFailureShowsItsCauseAloneAndKeepsTheStationsReadBefore) {
    const std::string bytes = NumberedLines(400);
    dir.Write("big.nam", bytes);
    // 400 lines of 20 bytes make 8000, which has to exceed FileBufferSize so that a second read is
    // needed; the last argument lets the first one pass.
    InjectFileFailure(FileStep::Read, EIO, 1);  // the first buffer arrives
    EXPECT_FALSE(Load("big.nam"));
    EXPECT_EQ(Prompt(23), Padded("Disk read error"));
    // The integer division drops the line that the end of the buffer cuts in two.
    EXPECT_EQ(stations.Count, FileBufferSize / 20) << "every whole line of the first buffer";
    EXPECT_EQ(file.NamesFileName.View(), "big.nam");
}

TEST_F(NamesFileTest, AFullTableStopsTheLoad) {
    char hex[13];
    // Stops one short of MaxStations, leaving one free place. The first line of the file takes it,
    // the second renames a station although the table is full, the third needs room and stops the
    // load, so the fourth is not read.
    for (int i = 1; i < MaxStations; ++i) {
        std::snprintf(hex, sizeof hex, "00000000%04X", i);
        ASSERT_NE(Add(hex, "m"), 0);
    }
    dir.Write("more.nam", Line("AAAAAAAAAAAA", "fits") + Line("000000000001", "renamed") +
                              Line("BBBBBBBBBBBB", "no room") + Line("000000000002", "unread"));
    EXPECT_FALSE(Load("more.nam"));
    EXPECT_EQ(stations.Count, MaxStations);
    EXPECT_EQ(Table().back(), "AAAAAAAAAAAA fits");
    EXPECT_EQ(std::string(stations.Table[1].Name.View()), "renamed");
    EXPECT_EQ(std::string(stations.Table[2].Name.View()), "m");
    EXPECT_EQ(Prompt(23), Padded("Station table full"));
    EXPECT_EQ(Beeps(), 1);
}

TEST_F(NamesFileTest, AFailedSaveLeavesTheOldFileAndKeepsTheName) {
    const std::string old = Line("111111111111", "Old");
    Add("0000C0123456", "Alpha");
    struct Case {
        FileStep step;
        int err;
        const char* cause;
    };
    // A failure at creating, writing or renaming must leave the old bytes, which holds only if the
    // new file is written apart and renamed over the old one at the end.
    const Case cases[] = {
        {FileStep::Write, ENOSPC, "Disk full"},
        {FileStep::Write, EIO, "Device write fault"},
        {FileStep::Create, EROFS, "Disk is write protected"},
        {FileStep::Create, EACCES, "File access denied"},
        {FileStep::Rename, EACCES, "File access denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        harness::Start();
        // The old file is put in place for each case, so the overwrite question comes and the Y
        // below answers it.
        dir.Write("a", old);
        InjectFileFailure(c.step, c.err);
        EXPECT_FALSE(Save("a", 'Y'));
        // Only the message: nothing of the longer question is left beside it.
        EXPECT_EQ(Prompt(23), Padded(std::string("Unable to open file \"a\" -- ") + c.cause));
        EXPECT_EQ(dir.Read("a"), old);
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"a"});
        EXPECT_EQ(file.NamesFileName.View(), "a");
        // TearDown clears only after the last case, so without this a failure left over could
        // reach the next one under the wrong cause.
        ClearFileFailures();
    }
}

TEST_F(NamesFileTest, ASaveToWhereNoFileCanBeFails) {
    std::filesystem::create_directory(dir.Path() / "folder");
    Add("0000C0123456", "Alpha");
    struct Case {
        std::string typed;
        char answer;
        std::string message;
    };
    // The answer is 0 where no question comes, for a missing path or a folder. /dev/full exists,
    // so there the question is asked, and writing to it fails for lack of space.
    const Case cases[] = {
        {"no-such-folder/NAMES.EN", 0,
         "Unable to open file \"no-such-folder/NAMES.EN\" -- Path not found"},
        {"folder", 0, "Unable to open file \"folder\" -- File access denied"},
        {"/dev/full", 'Y',
         "Unable to open file \"/dev/full\" -- Disk full"},  // a really full device
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        harness::Start();
        EXPECT_FALSE(Save(c.typed, c.answer));
        EXPECT_EQ(Prompt(23), Padded(c.message));
        EXPECT_EQ(file.NamesFileName.View(), c.typed);
    }
    // A failed save leaves nothing new behind, neither beside the folder nor inside it.
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"folder"});
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "folder"));
}

}  // namespace
