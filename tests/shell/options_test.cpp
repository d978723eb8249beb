// The command line: what each valid line sets, the one-line message of each fault, the actions
// that override the rest, and that the scan starts afresh on every call.
#include "shell/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

// Command lines, given as lists of arguments, are parsed and the resulting action, message and
// options compared with what tables expect. Parse builds a fresh argv through Argv for each call,
// while Live, File and With build the expected options from the defaults plus the named changes.
// The table tests fill the options with leftovers before the call, so a field that the parser does
// not reset shows up as a difference. PrintTo stands outside the unnamed namespace because
// GoogleTest finds it through the type of its argument when it prints a failed comparison.
void PrintTo(const ProgramOptions& o, std::ostream* os) {
    *os << "{source " << static_cast<int>(o.Source) << ", interface '" << o.Interface << "', read '"
        << o.ReadPath << "', filter '" << o.Filter << "', buffer " << o.BufferKiB
        << ", promiscuous " << o.Promiscuous << ", link " << o.LinkSpeedMbit << ", speed "
        << o.Speed << ", topspeed " << o.TopSpeed << ", ethers '" << o.EthersPath << "', vendors '"
        << o.VendorsPath << "', no-vendors " << o.NoVendors << ", metrics '" << o.MetricsPath
        << "', capture " << static_cast<int>(o.Capture) << "}";
}

namespace {

using Args = std::vector<std::string>;

// argv as main gets it: the program's name first, then the arguments, then a null pointer.
struct Argv {
    // Owns the characters that pointers refers to, so it must not change once they are taken. A
    // copy of an Argv would still point into the original's strings.
    std::vector<std::string> storage;
    // Not const, because main's argv is not either; one entry longer than storage, for the null at
    // the end.
    std::vector<char*> pointers;
    // The name goes in before any pointer is taken. Inserting at the front moves the other
    // strings, and a short string may keep its characters inside the object itself, so pointers
    // taken earlier would no longer be valid.
    explicit Argv(const Args& args) : storage(args) {
        storage.insert(storage.begin(), "quorvane");
        for (std::string& s : storage) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    // Counts the program's name but not the closing null: for {"-i", "e"} it gives 3, while
    // pointers holds 4 entries.
    int argc() const { return static_cast<int>(storage.size()); }
    char** argv() { return pointers.data(); }
};

// The arguments come without the program's name, which Argv adds. The argv lives for this one
// call, so no parse sees the pointers of an earlier one.
ParseOutcome Parse(const Args& args, ProgramOptions& out) {
    Argv a(args);
    return ParseProgramOptions(a.argc(), a.argv(), out);
}

// The brackets keep empty and blank arguments visible in a failure's trace: {"-i", "e", "", " "}
// becomes "[-i] [e] [] [ ]".
std::string Joined(const Args& args) {
    std::string s;
    for (const std::string& a : args) s += (s.empty() ? "" : " ") + ("[" + a + "]");
    return s;
}

// Sets the source and the interface and leaves the rest at the defaults, so a comparison with it
// also tells when the parser touched an option that was not on the line.
ProgramOptions Live(std::string iface) {
    ProgramOptions o;
    o.Source = SourceKind::Live;
    o.Interface = std::move(iface);
    return o;
}

// The counterpart for -r. The path is kept as given, so "-" for standard input is expected as "-"
// too.
ProgramOptions File(std::string path) {
    ProgramOptions o;
    o.Source = SourceKind::File;
    o.ReadPath = std::move(path);
    return o;
}

// Takes the options by value and returns the changed copy, so a table row can be written as one
// expression. The change must take them by reference, or it would alter a copy of its own and be
// lost.
template <typename F>
ProgramOptions With(ProgramOptions o, F change) {
    change(o);
    return o;
}

// One accepted line and all that it should set; the outcome is the same for each row, Run with an
// empty message, and so is not in the table.
struct ValidLine {
    Args args;
    ProgramOptions expected;
};

// Rows cover the spellings of an option (short, joined to its value, long, with "=", cut to a
// unique beginning), the ends of the number ranges, and the pairs of options that may go together.
const std::vector<ValidLine>& ValidLines() {
    using O = ProgramOptions;
    // Built at the first call and kept until the program ends, which is what makes it right to
    // return a reference.
    static const std::vector<ValidLine> lines = {
        {{}, O{}},
        {{"-i", "eth0"}, Live("eth0")},
        {{"-ieth0"}, Live("eth0")},
        {{"--interface", "eth0"}, Live("eth0")},
        {{"--interface=eth0"}, Live("eth0")},
        {{"--inter", "eth0"}, Live("eth0")},
        {{"-pieth0"}, With(Live("eth0"), [](O& o) { o.Promiscuous = false; })},
        {{"-p", "-p", "--no-prom", "-i", "vb"},
         With(Live("vb"), [](O& o) { o.Promiscuous = false; })},
        {{"-B", "1", "-i", "e"}, With(Live("e"), [](O& o) { o.BufferKiB = 1; })},
        {{"--buffer-size=1048576", "-i", "e"},
         With(Live("e"), [](O& o) { o.BufferKiB = 1048576; })},
        {{"-B", "0064", "-i", "e"}, With(Live("e"), [](O& o) { o.BufferKiB = 64; })},
        {{"-i", "e", "--link-speed", "10000000"},
         With(Live("e"), [](O& o) { o.LinkSpeedMbit = 10000000; })},
        {{"-r", "a.pcap", "--link-speed=1"},
         With(File("a.pcap"), [](O& o) { o.LinkSpeedMbit = 1; })},
        {{"-r", "a.pcapng"}, File("a.pcapng")},
        {{"--read=-"}, File("-")},
        {{"-r", "-", "--topspeed"}, With(File("-"), [](O& o) { o.TopSpeed = true; })},
        {{"-r", "f", "--speed", "2.5"}, With(File("f"), [](O& o) { o.Speed = 2.5; })},
        {{"-r", "f", "--speed=.5"}, With(File("f"), [](O& o) { o.Speed = 0.5; })},
        {{"-r", "f", "--speed", "0.001"}, With(File("f"), [](O& o) { o.Speed = 0.001; })},
        {{"-r", "f", "--speed", "1000000"}, With(File("f"), [](O& o) { o.Speed = 1e6; })},
        // Filters: with -f, or the arguments left over, wherever they stand, joined by spaces.
        {{"-i", "e", "-f", "ether broadcast"},
         With(Live("e"), [](O& o) { o.Filter = "ether broadcast"; })},
        {{"-i", "e", "tcp", "port", "80"}, With(Live("e"), [](O& o) { o.Filter = "tcp port 80"; })},
        {{"ether", "-r", "f", "broadcast"},
         With(File("f"), [](O& o) { o.Filter = "ether broadcast"; })},
        // After "--" nothing is an option.
        {{"-i", "e", "--", "-p", "and", "--topspeed"},
         With(Live("e"), [](O& o) { o.Filter = "-p and --topspeed"; })},
        {{"-i", "e", "--"}, Live("e")},
        // An option's value may look like an option.
        {{"-i", "-p"}, Live("-p")},
        {{"--ethers", "/tmp/e", "--vendors", "/tmp/v", "-i", "e"},
         With(Live("e"),
              [](O& o) {
                  // Both files may be named on one line; what is refused is --vendors together
                  // with --no-vendors.
                  o.EthersPath = "/tmp/e";
                  o.VendorsPath = "/tmp/v";
              })},
        {{"-r", "f", "--no-vendors"}, With(File("f"), [](O& o) { o.NoVendors = true; })},
        // The metrics file goes with every source, the synthetic one too.
        {{"--metrics-file", "/var/lib/prometheus/node-exporter/quorvane.prom"},
         With(O{},
              [](O& o) { o.MetricsPath = "/var/lib/prometheus/node-exporter/quorvane.prom"; })},
        {{"-i", "e", "--metrics-file=q.prom"},
         With(Live("e"), [](O& o) { o.MetricsPath = "q.prom"; })},
        // The endpoint too, with or without the file; headless needs one of them.
        {{"--metrics-listen", "127.0.0.1:9877"},
         With(O{}, [](O& o) { o.MetricsListen = "127.0.0.1:9877"; })},
        {{"-i", "e", "--headless", "--metrics-listen=[::1]:9877"},
         With(Live("e"),
              [](O& o) {
                  o.Headless = true;
                  // The address is expected as one text, port and brackets included: the parser
                  // checks its form but does not split it in the options.
                  o.MetricsListen = "[::1]:9877";
              })},
        {{"-r", "f", "--metrics-listen", "0.0.0.0:1", "--metrics-file", "q.prom"},
         With(File("f"),
              [](O& o) {
                  // Port 1 is the lowest accepted; the row with 65535 below has the highest. 0 and
                  // 65536 are among the faults.
                  o.MetricsListen = "0.0.0.0:1";
                  o.MetricsPath = "q.prom";
              })},
        {{"--metrics-stations", "1", "--metrics-file", "q.prom"},
         With(O{},
              [](O& o) {
                  // The lower end of the range; a count of stations also needs a metrics file or
                  // an address to listen on, which is why each of these rows has one.
                  o.MetricsStations = 1;
                  o.MetricsPath = "q.prom";
              })},
        {{"--metrics-stations=65535", "--metrics-listen", "[::]:65535"},
         With(O{},
              [](O& o) {
                  // The upper end for the stations and, in the next line, for the port: 65535
                  // passes in both, 65536 in neither.
                  o.MetricsStations = 65535;
                  o.MetricsListen = "[::]:65535";
              })},
        // The user to become goes with every source; who that is, is looked up at the start.
        {{"-Z", "nobody", "-i", "e"}, With(Live("e"), [](O& o) { o.RunAsUser = "nobody"; })},
        {{"-Znobody"}, With(O{}, [](O& o) { o.RunAsUser = "nobody"; })},
        {{"--relinquish-privileges=alice", "-r", "f"},
         With(File("f"), [](O& o) { o.RunAsUser = "alice"; })},
        {{"--relinq", "bob"}, With(O{}, [](O& o) { o.RunAsUser = "bob"; })},
        // How -i counts: in the kernel where it can unless told.
        {{"-i", "e", "--capture", "kernel"},
         With(Live("e"), [](O& o) { o.Capture = CaptureChoice::Kernel; })},
        {{"--capture=pcap", "-i", "e", "-f", "tcp"},
         With(Live("e"),
              [](O& o) {
                  // A filter goes with pcap but is refused with kernel, so this row and the last
                  // of the fixed faults hold the two sides of one rule.
                  o.Capture = CaptureChoice::Pcap;
                  o.Filter = "tcp";
              })},
        // Headless: a real source and the metrics file.
        {{"--headless", "-i", "vb", "--metrics-file", "q.prom"},
         With(Live("vb"),
              [](O& o) {
                  // The order on the line does not matter: --headless stands before the source and
                  // the metrics file it needs, so the check has to wait until the whole line is
                  // read.
                  o.MetricsPath = "q.prom";
                  o.Headless = true;
              })},
        {{"-r", "day.pcap", "--topspeed", "--metrics-file", "day.prom", "--head"},
         With(File("day.pcap"),
              [](O& o) {
                  o.TopSpeed = true;
                  o.MetricsPath = "day.prom";
                  // "--head" is enough to tell --headless from --help; "--he" fits both and is
                  // among the faults as ambiguous.
                  o.Headless = true;
              })},
    };
    return lines;
}

TEST(ProgramOptionsParse, ValidLines) {
    for (const ValidLine& line : ValidLines()) {
        SCOPED_TRACE(Joined(line.args));
        // Leftovers of another source: the first row, an empty line, passes only if the parser
        // puts the source and the path back to their defaults.
        ProgramOptions out = File("left over");
        const ParseOutcome outcome = Parse(line.args, out);
        EXPECT_EQ(outcome.action, ParseOutcome::Run) << outcome.message;
        EXPECT_EQ(outcome.message, "");
        // Compares the options as a whole, so a row fails for a value set by mistake as well as
        // for one not set.
        EXPECT_EQ(out, line.expected);
    }
}

// The message is compared in full, so a change of wording in the parser needs the same change
// here.
struct FaultyLine {
    Args args;
    std::string message;
};

// Messages name an option the way it was given, "-i cannot be used with -r" but "--read cannot be
// used with --interface", with a shortened long name written out: "--headl" is told as --headless.
// In a conflict between two sources the later one on the line is named first.
TEST(ProgramOptionsParse, EachFaultHasItsMessage) {
    // Not const: the number faults are added to it further down, so that one loop checks them all.
    std::vector<FaultyLine> lines = {
        // Lines that cannot be read.
        {{"-x"}, "unknown option -x"},
        {{"-pxi", "e"}, "unknown option -x"},
        {{"--bogus=3"}, "unknown option --bogus"},
        {{"--no"}, "ambiguous option --no (--no-promiscuous, --no-vendors)"},
        {{"--he"}, "ambiguous option --he (--headless, --help)"},
        {{"-i"}, "option -i needs a value"},
        {{"-pi"}, "option -i needs a value"},
        {{"--read"}, "option --read needs a value"},
        {{"-r", "f", "--spee"}, "option --speed needs a value"},
        {{"--help=yes"}, "option --help takes no value"},
        {{"-r", "f", "--top=1"}, "option --topspeed takes no value"},
        // Sources.
        {{"-r", "f", "-i", "e"}, "-i cannot be used with -r"},
        {{"--interface", "e", "--read", "f"}, "--read cannot be used with --interface"},
        {{"-f", "tcp"}, "-f needs -i or -r"},
        {{"--link-speed", "100"}, "--link-speed needs -i or -r"},
        {{"--ethers", "/etc/ethers"}, "--ethers needs -i or -r"},
        {{"--vendors", "oui.csv"}, "--vendors needs -i or -r"},
        {{"--no-vendors"}, "--no-vendors needs -i or -r"},
        {{"-B", "64"}, "-B needs -i"},
        {{"-p"}, "-p needs -i"},
        {{"-r", "f", "--buffer-size", "64"}, "--buffer-size cannot be used with -r"},
        {{"--no-promiscuous", "-r", "f"}, "--no-promiscuous cannot be used with -r"},
        {{"--speed", "2"}, "--speed needs -r"},
        {{"-i", "e", "--topspeed"}, "--topspeed needs -r"},
        {{"-r", "f", "--speed", "2", "--topspeed"}, "--speed cannot be used with --topspeed"},
        {{"-i", "e", "--vendors", "v", "--no-vendors"},
         "--vendors cannot be used with --no-vendors"},
        {{"--headless", "--metrics-file", "q.prom"}, "--headless needs -i or -r"},
        {{"--headless"}, "--headless needs -i or -r"},
        {{"-i", "e", "--headless"}, "--headless needs --metrics-file or --metrics-listen"},
        {{"--headl", "-r", "f"}, "--headless needs --metrics-file or --metrics-listen"},
        {{"--metrics-stations", "10"},
         "--metrics-stations needs --metrics-file or --metrics-listen"},
        // The first fault on the line is the one told.
        {{"-p", "--speed", "2"}, "-p needs -i"},
        // Repeats of an option with a value.
        {{"-i", "a", "-i", "b"}, "-i given more than once"},
        {{"-r", "f", "--speed", "2", "--speed=3"}, "--speed given more than once"},
        // Filters.
        {{"tcp"}, "a filter expression ('tcp') needs -i or -r"},
        {{"eth0"}, "a filter expression ('eth0') needs -i or -r"},
        {{"-i", "e", "-f", "tcp", "port", "80"}, "filter given twice: with -f and as 'port 80'"},
        {{"-i", "e", "", " "}, "empty filter expression"},
        {{"-i", "e", "-f", " "}, "-f wants a filter expression"},
        // Values.
        {{"-i", ""}, "-i wants an interface name"},
        {{"-r", ""}, "-r wants a file name (- for standard input)"},
        {{"--ethers=", "-i", "e"}, "--ethers wants a file name"},
        {{"--vendors=", "-i", "e"}, "--vendors wants a file name"},
        {{"--metrics-file", "quorvane.txt"},
         "--metrics-file wants a file name ending in .prom, not 'quorvane.txt'"},
        {{"--metrics-file="}, "--metrics-file wants a file name ending in .prom, not ''"},
        {{"--metrics-stations", "0", "--metrics-file", "q.prom"},
         "--metrics-stations wants a number of stations from 1 to 65535, not '0'"},
        {{"--metrics-stations", "65536", "--metrics-file", "q.prom"},
         "--metrics-stations wants a number of stations from 1 to 65535, not '65536'"},
        {{"--metrics-stations", "-3", "--metrics-file", "q.prom"},
         "--metrics-stations wants a number of stations from 1 to 65535, not '-3'"},
        {{"--metrics-listen", "9877"},
         "--metrics-listen wants ADDRESS:PORT (an IPv6 address in brackets), not '9877'"},
        {{"--metrics-listen", "::1:9877"},
         "--metrics-listen wants ADDRESS:PORT (an IPv6 address in brackets), not '::1:9877'"},
        {{"--metrics-listen", "localhost:9877"},
         "--metrics-listen wants a numeric IPv4 address (an IPv6 one in brackets), not "
         "'localhost:9877'"},
        {{"--metrics-listen", "[::1]9877"},
         "--metrics-listen wants [IPv6 address]:PORT, not '[::1]9877'"},
        {{"--metrics-listen", "[127.0.0.1]:9877"},
         "--metrics-listen wants a numeric IPv6 address in brackets, not '[127.0.0.1]:9877'"},
        {{"--metrics-listen", "127.0.0.1:0"},
         "--metrics-listen wants a port from 1 to 65535, not '127.0.0.1:0'"},
        {{"--metrics-listen", "127.0.0.1:65536"},
         "--metrics-listen wants a port from 1 to 65535, not '127.0.0.1:65536'"},
        {{"--metrics-listen", "127.0.0.1:"},
         "--metrics-listen wants a port from 1 to 65535, not '127.0.0.1:'"},
        {{"--metrics-listen", "1.2.3:80"},
         "--metrics-listen wants a numeric IPv4 address (an IPv6 one in brackets), not "
         "'1.2.3:80'"},
        {{"-Z", " "}, "-Z wants a user name"},
        {{"--relinquish-privileges="}, "--relinquish-privileges wants a user name"},
        {{"-Z", "a", "-Z", "b"}, "-Z given more than once"},
        // Control characters and broken UTF-8 never reach the message raw.
        {{"--metrics-file", "\x1b[2J\x07x"},
         "--metrics-file wants a file name ending in .prom, not '\\x1b[2J\\x07x'"},
        {{"--metrics-file", "\xff\xc2\x9b"},
         "--metrics-file wants a file name ending in .prom, not '\\xff\\xc2\\x9b'"},
        {{"-\x1b"}, "unknown option -\\x1b"},
        // How -i counts.
        {{"--capture", "kernel"}, "--capture needs -i"},
        {{"-r", "f", "--capture", "pcap"}, "--capture cannot be used with -r"},
        {{"-i", "e", "--capture", "xdp"}, "--capture wants kernel or pcap, not 'xdp'"},
        {{"-i", "e", "--capture", "kernel", "tcp"},
         "--capture kernel cannot be used with a filter (libpcap applies filters)"},
    };
    // Numbers: plain decimal digits (a plain decimal for --speed) within the bounds.
    struct Number {
        // The line up to and including the option under test. The bad value is appended as its
        // last argument, so the option must stay at the end.
        Args line;
        // The start of the message, the same for each bad value of the option; the value itself is
        // added in the loop.
        const char* wants;
        // Texts rather than numbers, since many of them are no number at all.
        std::vector<std::string> bad;
    };
    // The values lie just outside each range (0 and 1048577 for -B) or are written in a form that
    // is not taken, such as a sign, a unit, a leading space or hexadecimal. 4294967297 is 2 to the
    // 32nd plus 1: cut to 32 bits it would be 1 and pass. "1e3" would be 1000, within the range
    // for --speed, and is refused for its form alone.
    const Number numbers[] = {
        {{"-i", "e", "-B"},
         "-B wants a size in KiB from 1 to 1048576",
         {"0", "1048577", "-5", "+5", "12k", "", " 64", "0x40", "1.5", "99999999999999999999999"}},
        {{"-i", "e", "--link-speed"},
         "--link-speed wants Mbit/s from 1 to 10000000",
         {"0", "10000001", "100M", "-1", "4294967297"}},
        {{"-r", "f", "--speed"},
         "--speed wants a factor from 0.001 to 1000000",
         {"0", "-1", "0.0009", "1000001", "inf", "nan", "1e3", "2,5", "", "0x2", "1.5x"}},
    };
    for (const Number& number : numbers) {
        for (const std::string& bad : number.bad) {
            // A copy, so that each bad value follows the same beginning and not the values tried
            // before it.
            Args args = number.line;
            args.push_back(bad);
            // For "12k" after -B this gives "-B wants a size in KiB from 1 to 1048576, not '12k'".
            // An empty value is told as ''.
            lines.push_back({args, std::string(number.wants) + ", not '" + bad + "'"});
        }
    }

    for (const FaultyLine& line : lines) {
        SCOPED_TRACE(Joined(line.args));
        // Leftovers of a live source, so that the comparison with the defaults below proves
        // something even for a line refused at its first argument.
        ProgramOptions out = Live("left over");
        const ParseOutcome outcome = Parse(line.args, out);
        EXPECT_EQ(outcome.action, ParseOutcome::UsageError);
        EXPECT_EQ(outcome.message, line.message);
        // A refused line leaves the defaults, not the options read before the fault: after "-r f
        // --speed 0" no file name remains.
        EXPECT_EQ(out, ProgramOptions{});
    }
}

// Help, version and the interface list answer whatever else is on the line, once it can be
// read at all; help before version before the list.
TEST(ProgramOptionsParse, ActionsOverrideTheRest) {
    // Two kinds of fault are told apart. A value out of range, a conflict or a repeat gives way to
    // an action, as "-B 0 -V" shows. An unknown option does not, whether it stands before the
    // action or after it: "-x -h" and "-h --bogus" are both usage errors.
    const struct {
        Args args;
        ParseOutcome::Action action;
    } lines[] = {
        {{"-h"}, ParseOutcome::Help},
        {{"--help"}, ParseOutcome::Help},
        {{"--hel"}, ParseOutcome::Help},
        {{"-V"}, ParseOutcome::Version},
        {{"--version"}, ParseOutcome::Version},
        {{"-D"}, ParseOutcome::InterfaceList},
        {{"--list-interfaces"}, ParseOutcome::InterfaceList},
        {{"-D", "-V", "-h"}, ParseOutcome::Help},
        {{"-D", "-V"}, ParseOutcome::Version},
        {{"-r", "f", "-i", "e", "-h"}, ParseOutcome::Help},
        {{"-B", "0", "-V"}, ParseOutcome::Version},
        {{"-i", "a", "-i", "b", "-D"}, ParseOutcome::InterfaceList},
        {{"tcp", "-h"}, ParseOutcome::Help},
        {{"-x", "-h"}, ParseOutcome::UsageError},
        {{"-h", "--bogus"}, ParseOutcome::UsageError},
        {{"--", "-h"}, ParseOutcome::UsageError},  // a filter, with no source
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(Joined(line.args));
        // Filled so that the check below shows the options being reset for an action as well, not
        // just for a fault.
        ProgramOptions out = Live("left over");
        const ParseOutcome outcome = Parse(line.args, out);
        EXPECT_EQ(outcome.action, line.action);
        // Both sides are true for an action and false for a usage error, so a message is there
        // exactly when there is a fault to tell.
        EXPECT_EQ(outcome.message.empty(), line.action != ParseOutcome::UsageError);
        // Even "-r f -i e -h" hands back neither the file nor the interface: with an action, the
        // options carry nothing from the line.
        EXPECT_EQ(out, ProgramOptions{});
    }
}

// glibc keeps its place inside a cluster of short options between calls; a scan that stopped
// there must not leak into the next one.
TEST(ProgramOptionsParse, EveryCallStartsAfresh) {
    // One object for all the calls, so that options left from an earlier line would show as well
    // as a scan that did not start over.
    ProgramOptions out;
    // The fault is at x, with i still unread in the same argument. The next line is a valid one of
    // another shape, which comes out right only if the scan begins at its first argument.
    EXPECT_EQ(Parse({"-xi", "eth0"}, out).action, ParseOutcome::UsageError);
    ASSERT_EQ(Parse({"-r", "f"}, out).action, ParseOutcome::Run);
    EXPECT_EQ(out, File("f"));
    // This one stops at the other end of a cluster: p is read, then B finds no value after it. A
    // -p that outlived the call would show in the options compared next.
    EXPECT_EQ(Parse({"-pB"}, out).action, ParseOutcome::UsageError);
    ASSERT_EQ(Parse({"-ieth1", "tcp"}, out).action, ParseOutcome::Run);
    EXPECT_EQ(out, With(Live("eth1"), [](ProgramOptions& o) { o.Filter = "tcp"; }));
    // An empty line after one with a filter: neither "tcp" nor eth1 may remain.
    ASSERT_EQ(Parse({}, out).action, ParseOutcome::Run);
    EXPECT_EQ(out, ProgramOptions{});
}

// Arguments anywhere are read in place, not by reordering argv, which stays as main got it.
TEST(ProgramOptionsParse, LeavesArgvAlone) {
    // Made here rather than through Parse, because the pointers have to be looked at after the
    // call. Filter words stand before, between and after the options, the layout that a reordering
    // scan would change.
    Argv a({"tcp", "-i", "e", "port", "-p", "80"});
    // Copies the pointers, not the strings, closing null included.
    const std::vector<char*> before = a.pointers;
    ProgramOptions out;
    ASSERT_EQ(ParseProgramOptions(a.argc(), a.argv(), out).action, ParseOutcome::Run);
    // The words keep their order although -p stands between "port" and "80". -p takes no value, so
    // the "80" after it belongs to the filter.
    EXPECT_EQ(out.Filter, "tcp port 80");
    // Compares addresses, so it shows that each entry is still in its place; the characters they
    // point to are not compared.
    EXPECT_EQ(a.pointers, before);
}

// The limits come from a terminal of 80 columns and 25 rows: 23 lines of usage, one for the fault
// and one for the prompt make 25.
TEST(ProgramOptionsText, UsageAndVersion) {
    EXPECT_EQ(VersionText(), "Quorvane 1.0\n");
    const std::string_view usage = UsageText();
    EXPECT_TRUE(usage.starts_with("Usage: quorvane "));
    EXPECT_TRUE(usage.ends_with("\n"));
    // Every option is in it, and no line is wider than the terminal.
    for (const char* name :
         {"--interface", "--read", "--filter", "--buffer-size", "--no-promiscuous", "--link-speed",
          "--speed", "--topspeed", "--ethers", "--vendors", "--no-vendors", "--metrics-file",
          "--capture", "--headless", "--list-interfaces", "--relinquish-privileges", "--help",
          "--version"})
        EXPECT_NE(usage.find(name), std::string_view::npos) << name;
    // A fault's line and the usage after it fit the 25 rows, with the shell's prompt below.
    EXPECT_LE(std::count(usage.begin(), usage.end(), '\n'), 23);
    // Walks the text line by line. It relies on the newline at the end, checked above: each search
    // then finds one, and after the last line start equals the size and the loop ends.
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        // The newline is not part of the width, so a line may fill all 80 columns. Bytes are
        // counted, which equals columns as long as the usage is plain ASCII.
        EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
        start = end + 1;
    }
}

}  // namespace
