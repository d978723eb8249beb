// The files the command line names beside the source (--ethers, --vendors, --metrics-file),
// opened before the terminal is taken: a refusal in the system's own words, and what is told
// on standard error before the start and after the end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capture_files.h"
#include "harness.h"
#include "shell/options.h"
#include "shell/program.h"
#include "temp_dir.h"

namespace {

// Each test writes its input files into a temporary folder, names them in a set of options and has
// a Program prepare its sources, without starting the monitor. Replay gives options that are
// accepted as they stand, so a case needs to change just the file it is about. Prepare keeps the
// program and its error text in the fixture, where the tests read the messages and names after it
// returns.
constexpr const char* Header = "Registry,Assignment,Organization Name,Organization Address\r\n";

class CommandLineFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(harness::WritePcapFile(dir / "one.pcap", harness::SmallFixtureFrames()));
        dir.Write("ethers", "00:00:00:00:00:01 one\n");
        dir.Write("oui.csv", std::string(Header) + "MA-L,001B21,Intel Corporate,x\r\n");
    }

    // Options for a replay of one.pcap with the named files.
    ProgramOptions Replay() const {
        ProgramOptions o;
        o.Source = SourceKind::File;
        o.ReadPath = dir / "one.pcap";
        o.EthersPath = dir / "ethers";
        o.VendorsPath = dir / "oui.csv";
        return o;
    }

    // Returns 0 when the sources are ready and 1 for a refusal, whose text is then in error. The
    // program stays in the fixture after either, so its messages can still be read; the next call
    // replaces it.
    int Prepare(ProgramOptions options) {
        program = std::make_unique<Program>(harness::TheConsole(), std::move(options));
        return program->PrepareSources(error);
    }

    // Declared before program, so it is destroyed after it: the folder outlasts the program that
    // was given its paths.
    harness::TempDir dir;
    std::unique_ptr<Program> program;
    std::string error;
};

TEST_F(CommandLineFilesTest, RefusedInTheSystemsWords) {
    dir.Write("oui.txt",
              "OUI/MA-L                                                    Organization\n");
    const struct {
        const char* what;
        std::string ethers, vendors, metrics;
        std::string error;
    } cases[] = {
        {"a missing ethers file", dir / "none", "", "",
         dir / "none" + ": No such file or directory"},
        {"an ethers file in a missing directory", dir / "no/ethers", "", "",
         dir / "no/ethers" + ": No such file or directory"},
        {"a directory as the ethers file", dir.Path().string(), "", "",
         dir.Path().string() + ": a directory, not a regular file"},
        {"a missing registry", "", dir / "none.csv", "",
         dir / "none.csv" + ": No such file or directory"},
        {"the registry's text form", "", dir / "oui.txt", "",
         dir / "oui.txt" +
             ": not an IEEE registry CSV file (its first line is not \"Registry,Assignment,"
             "Organization Name,Organization Address\")"},
        {"a metrics file in a missing directory", "", "", dir / "no/q.prom",
         dir / "no/q.prom" + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramOptions o = Replay();
        // An empty path keeps Replay's good file, so each case has one fault. The metrics path
        // needs no such test: Replay names none.
        if (!c.ethers.empty()) o.EthersPath = c.ethers;
        if (!c.vendors.empty()) o.VendorsPath = c.vendors;
        o.MetricsPath = c.metrics;
        EXPECT_EQ(Prepare(std::move(o)), 1);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(CommandLineFilesTest, BadLinesAreToldBeforeTheStartSkippedRowsAfterTheEnd) {
    dir.Write("ethers", "00:00:00:00:00:01 one\nnonsense\n# fine\nb8-27-eb-11-22-33 pi\n12:34\n");
    // The row with the assignment 1 is the bad one. Registry rows are told as a count per file,
    // not line by line.
    dir.Write("oui.csv", std::string(Header) + "MA-L,001B21,Intel Corporate,x\r\nMA-L,1,Bad,x\r\n");
    ASSERT_EQ(Prepare(Replay()), 0) << error;
    const std::vector<std::string> before = {
        "quorvane: " + dir / "ethers" + ":2: not an ethers line",
        "quorvane: " + dir / "ethers" + ":5: not an ethers line",
    };
    EXPECT_EQ(program->MessagesBeforeStart(), before);
    const std::vector<std::string> after = {"quorvane: " + dir / "oui.csv" +
                                            ": 1 bad line skipped"};
    EXPECT_EQ(program->MessagesAfterExit(), after);
    EXPECT_EQ(
        program->systemNames
            .NameForNewStation(StationAddress(std::string_view("\xB8\x27\xEB\x11\x22\x33", 6)))
            .View(),
        "pi");

    // A bad line of the ethers file is told even when the start is refused for another file.
    ProgramOptions o = Replay();
    o.VendorsPath = dir / "none.csv";
    // This makes a new program, so the messages compared next are its own and not left over from
    // the accepted start.
    EXPECT_EQ(Prepare(std::move(o)), 1);
    EXPECT_EQ(program->MessagesBeforeStart(), before);
}

}  // namespace
