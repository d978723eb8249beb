// The getopt_long wrapper on a small table of its own: how each form of an option is reported,
// what counts as an operand, and the wording of each fault.
#include "text/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The expected strings below hold these values as numbers, 0 for Alpha to 4 for ReadOnly, so a
// change of order breaks them.
enum { Alpha, Beta, Gamma, Read, ReadOnly };

// Beta has no long name and the last three no short one; only Beta and Gamma take a value. One
// long name begins another, read and readonly, to test abbreviations.
constexpr OptionRule Rules[] = {
    {Alpha, 'a', "alpha", false}, {Beta, 'b', nullptr, true},       {Gamma, 0, "gamma", true},
    {Read, 0, "read", false},     {ReadOnly, 0, "readonly", false},
};

// Builds what main would get: a program name first and a null pointer after the last argument,
// which the count leaves out. The pointers lead into args, so it must not change once they are
// taken.
CommandLine Scan(std::vector<std::string> args) {
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& s : args) argv.push_back(s.data());
    argv.push_back(nullptr);
    return ScanCommandLine(static_cast<int>(args.size()), argv.data(), Rules);
}

// Writes each option as id, spelling, = and value, then a bar and the operands: -b 6 x gives
// "1-b=6 | x". An empty operand shows only as a space after the bar.
std::string Describe(const CommandLine& line) {
    std::string s;
    for (const GivenOption& o : line.Options)
        s += std::to_string(o.Id) + o.Spelling + "=" + o.Value + " ";
    s += "|";
    for (const std::string& operand : line.Operands) s += " " + operand;
    return s;
}

// An abbreviation is reported by its full name. In -ab5, a takes no value, so b follows and takes
// the 5. In -b -- -- -a --, the first -- is the value of b, the second ends the options, and the
// rest are operands.
TEST(CommandLineScan, FormsAndOperands) {
    const struct {
        std::vector<std::string> args;
        const char* scanned;
    } lines[] = {
        {{}, "|"},
        {{"-a", "--alpha", "--al"}, "0-a= 0--alpha= 0--alpha= |"},
        {{"-ab5", "-b", "6"}, "0-a= 1-b=5 1-b=6 |"},
        {{"--gamma", "x", "--gamma=y", "--gamma="}, "2--gamma=x 2--gamma=y 2--gamma= |"},
        // An exact name wins over the longer one it begins.
        {{"--read", "--reado"}, "3--read= 4--readonly= |"},
        {{"x", "-", "-a", "y"}, "0-a= | x - y"},
        {{"-b", "--", "--", "-a", "--"}, "1-b=-- | -a --"},
        {{"", "-a"}, "0-a= | "},
    };
    for (const auto& line : lines) {
        const CommandLine scanned = Scan(line.args);
        EXPECT_EQ(scanned.Error, "");
        EXPECT_EQ(Describe(scanned), line.scanned);
    }
}

// What came before the fault is still reported: x -a -c y keeps x and -a but never reaches y.
TEST(CommandLineScan, FaultsStopTheScan) {
    const struct {
        std::vector<std::string> args;
        const char* error;
        const char* scanned;
    } lines[] = {
        {{"x", "-a", "-c", "y"}, "unknown option -c", "0-a= | x"},
        {{"-ac"}, "unknown option -c", "0-a= |"},
        {{"--delta"}, "unknown option --delta", "|"},
        {{"--delta=1"}, "unknown option --delta", "|"},
        {{"--=1"}, "unknown option --", "|"},
        {{"--re"}, "ambiguous option --re (--read, --readonly)", "|"},
        {{"-b"}, "option -b needs a value", "|"},
        {{"-a", "--gam"}, "option --gamma needs a value", "0-a= |"},
        {{"--alpha=1"}, "option --alpha takes no value", "|"},
        {{"--read=\x1b"}, "option --read takes no value", "|"},
        {{"--\x1b[m"}, "unknown option --\\x1b[m", "|"},
    };
    for (const auto& line : lines) {
        const CommandLine scanned = Scan(line.args);
        EXPECT_EQ(scanned.Error, line.error);
        EXPECT_EQ(Describe(scanned), line.scanned);
    }
}

// Control bytes, tab and 0x7F among them, become \x and two hex digits.
TEST(CommandLineScan, PrintableArgument) {
    EXPECT_EQ(PrintableArgument("plain text"), "plain text");
    EXPECT_EQ(PrintableArgument("\x1b]0;t\x07\t\x7f"), "\\x1b]0;t\\x07\\x09\\x7f");
    EXPECT_EQ(PrintableArgument("caf\xc3\xa9"), "caf\xc3\xa9");  // UTF-8 stays
}

}  // namespace
