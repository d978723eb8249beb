/*
 * Turns the command line into a ProgramOptions and an outcome that tells main whether to run,
 * print something or refuse. ScanCommandLine splits the arguments by the Rules table;
 * ParseProgramOptions then indexes the first use of each option, takes the values, settles the
 * source, adds the trailing operands as the filter and checks the combinations. The helpers report
 * a fault as a string, empty when there is none, and the first fault ends the parse as a
 * UsageError. The order of these steps matters, since the later checks read the Source and Filter
 * that the earlier steps have set.
 */
#include "shell/options.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include "export/metrics_endpoint.h"
#include "stations/station_table.h"
#include "text/command_line.h"
#include "traffic/frame_source.h"

namespace {

// The values are array indexes: both Rules and the FirstGiven table are subscripted with them.
// They must therefore run from 0 without gaps, with OptionCount last as the size.
enum OptionId : int {
    InterfaceOption,
    ReadOption,
    FilterOption,
    BufferSizeOption,
    NoPromiscuousOption,
    LinkSpeedOption,
    SpeedOption,
    TopSpeedOption,
    EthersOption,
    VendorsOption,
    NoVendorsOption,
    MetricsFileOption,
    MetricsListenOption,
    MetricsStationsOption,
    RelinquishOption,
    CaptureOption,
    HeadlessOption,
    ListInterfacesOption,
    HelpOption,
    VersionOption,
    OptionCount
};

// Rows stand in the order of OptionId, because ParseProgramOptions reads
// Rules[given.Id].TakesValue directly. A new option goes in at the same place in both lists. A 0
// in the second field marks an option with no short letter.
constexpr OptionRule Rules[] = {
    {InterfaceOption, 'i', "interface", true},
    {ReadOption, 'r', "read", true},
    {FilterOption, 'f', "filter", true},
    {BufferSizeOption, 'B', "buffer-size", true},
    {NoPromiscuousOption, 'p', "no-promiscuous", false},
    {LinkSpeedOption, 0, "link-speed", true},
    {SpeedOption, 0, "speed", true},
    {TopSpeedOption, 0, "topspeed", false},
    {EthersOption, 0, "ethers", true},
    {VendorsOption, 0, "vendors", true},
    {NoVendorsOption, 0, "no-vendors", false},
    {MetricsFileOption, 0, "metrics-file", true},
    {MetricsListenOption, 0, "metrics-listen", true},
    {MetricsStationsOption, 0, "metrics-stations", true},
    {RelinquishOption, 'Z', "relinquish-privileges", true},
    {CaptureOption, 0, "capture", true},
    {HeadlessOption, 0, "headless", false},
    {ListInterfacesOption, 'D', "list-interfaces", false},
    {HelpOption, 'h', "help", false},
    {VersionOption, 'V', "version", false},
};
// Catches an option added to only one of the two lists. It compares the counts alone, so the order
// of the rows is still for the editor to keep.
static_assert(std::size(Rules) == OptionCount);

// Which real source an option is for; anything else goes with every source.
enum class Needs : uint8_t { Any, Source, Live, File };

// An option not listed here falls to the default and is accepted with every source, the synthetic
// one included, so a new option tied to one kind of source needs its own case.
constexpr Needs Requirement(int id) {
    switch (id) {
        case FilterOption:
        case LinkSpeedOption:
        case EthersOption:
        case VendorsOption:
        case NoVendorsOption:
        case HeadlessOption:
            return Needs::Source;
        case BufferSizeOption:
        case NoPromiscuousOption:
        case CaptureOption:
            return Needs::Live;
        case SpeedOption:
        case TopSpeedOption:
            return Needs::File;
        default:
            return Needs::Any;
    }
}

// With the line that goes before it on a fault, it fits an 80 x 25 terminal whole.
constexpr std::string_view Usage =
    "Usage: quorvane [-i IFACE | -r FILE] [options] [filter expression]\n"
    "With neither -i nor -r, Quorvane monitors traffic of its own making.\n"
    "  -i, --interface IFACE    capture live from IFACE (needs CAP_NET_RAW)\n"
    "  -r, --read FILE          replay a pcap or pcapng file (- for standard input)\n"
    "  -D, --list-interfaces    list the interfaces to capture from, and exit\n"
    "  -f, --filter EXPR        count only frames matching EXPR (or EXPR at the end)\n"
    "  -B, --buffer-size KiB    capture buffer for -i (default 32768)\n"
    "  -p, --no-promiscuous     leave the interface out of promiscuous mode\n"
    "      --link-speed MBIT    link speed when the interface reports none\n"
    "      --speed X            replay X times as fast as recorded (default 1)\n"
    "      --topspeed           replay as fast as the file can be read\n"
    "      --ethers FILE        station names from an ethers(5) file (/etc/ethers)\n"
    "      --vendors FILE       vendor names from an IEEE registry CSV file\n"
    "                           (/usr/share/ieee-data/{oui,mam,oui36,iab}.csv)\n"
    "      --no-vendors         no vendor names for new stations\n"
    "      --metrics-file PATH  keep Prometheus counters in PATH (ending in .prom)\n"
    "      --metrics-listen ADDRESS:PORT  serve them at http://ADDRESS:PORT/metrics\n"
    "      --metrics-stations N  series for the first N stations only (default all)\n"
    "  -Z, --relinquish-privileges=USER  started as root, become USER once open\n"
    "      --capture MODE       kernel or pcap: how -i counts (kernel if it can)\n"
    "      --headless           no terminal: count into the metrics, log to stderr\n"
    "  -h, --help | -V, --version  show this help | the version, and exit\n"
    "Exit status: 0 done; 1 a source, file, port or terminal that fails; 2 usage.\n";

constexpr std::string_view Version = "Quorvane 1.0\n";

std::string Quoted(std::string_view text) {
    std::string quoted = PrintableArgument(text);
    quoted.insert(quoted.begin(), '\'');
    quoted += '\'';
    return quoted;
}

// Decimal digits only, from 1 to max.
bool ParseCount(std::string_view text, uint32_t max, uint32_t& out) {
    // Wider than the result, so that a number past 32 bits is compared with max instead of
    // wrapping: 4294967297 is refused, where a 32-bit cast would have made it 1. Past 64 bits,
    // from_chars itself reports the overflow in ec.
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The test on ptr demands that the whole text was a number: for "12k" the parse stops at the k
    // and the value is refused. A sign or a leading blank fails as well, since from_chars takes
    // neither for an unsigned type. On a refusal `out` keeps what it had.
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || value > max) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// A plain decimal ("2", "0.5", ".25"), read the same in every locale.
bool ParseFactor(std::string_view text, double& out) {
    double value = 0;
    const char* end = text.data() + text.size();
    // The fixed format leaves exponents out: "1e3" stops after the 1, and the leftover text
    // refuses it. from_chars does read "inf" and "nan", hence the isfinite test; a NaN would
    // otherwise pass, as it compares false with both bounds.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) ||
        value < MinReplaySpeed || value > MaxReplaySpeed)
        return false;
    out = value;
    return true;
}

bool Blank(std::string_view text) {
    // True for an empty text too, as nothing is found in it either.
    return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// Takes one option's value into `out`; the fault's text, or empty.
std::string TakeValue(const GivenOption& given, ProgramOptions& out) {
    const std::string& value = given.Value;
    const std::string& name = given.Spelling;
    // Called once for each option on the line, in the order given. Flags only set a fixed value,
    // so repeating one changes nothing.
    switch (given.Id) {
        case InterfaceOption:
            if (Blank(value)) return name + " wants an interface name";
            out.Interface = value;
            return {};
        case ReadOption:
            // Only an empty name is refused, not a blank one: a file may be named with spaces
            // alone.
            if (value.empty()) return name + " wants a file name (- for standard input)";
            out.ReadPath = value;
            return {};
        case FilterOption:
            if (Blank(value)) return name + " wants a filter expression";
            out.Filter = value;
            return {};
        case BufferSizeOption:
            if (!ParseCount(value, MaxBufferKiB, out.BufferKiB))
                return name + " wants a size in KiB from 1 to " + std::to_string(MaxBufferKiB) +
                       ", not " + Quoted(value);
            return {};
        case NoPromiscuousOption:
            out.Promiscuous = false;
            return {};
        case LinkSpeedOption:
            if (!ParseCount(value, MaxLinkSpeedMbit, out.LinkSpeedMbit))
                return name + " wants Mbit/s from 1 to " + std::to_string(MaxLinkSpeedMbit) +
                       ", not " + Quoted(value);
            return {};
        case SpeedOption:
            // The bounds in this message are written out, while ParseFactor tests MinReplaySpeed
            // and MaxReplaySpeed; a change to either constant must be made here too.
            if (!ParseFactor(value, out.Speed))
                return name + " wants a factor from 0.001 to 1000000, not " + Quoted(value);
            return {};
        case TopSpeedOption:
            out.TopSpeed = true;
            return {};
        case EthersOption:
            if (value.empty()) return name + " wants a file name";
            out.EthersPath = value;
            return {};
        case VendorsOption:
            if (value.empty()) return name + " wants a file name";
            out.VendorsPath = value;
            return {};
        case NoVendorsOption:
            out.NoVendors = true;
            return {};
        case HeadlessOption:
            out.Headless = true;
            return {};
        case MetricsFileOption:
            // The node exporter's textfile collector reads only *.prom.
            if (!value.ends_with(".prom"))
                return name + " wants a file name ending in .prom, not " + Quoted(value);
            out.MetricsPath = value;
            return {};
        case MetricsListenOption: {
            ListenAddress address;
            std::string why;
            // Parsed here only to refuse a bad address early: the parsed form is dropped and the
            // text itself is kept. `why` is put straight after the option's name, so it has to
            // read on from there.
            if (!ParseListenAddress(value, address, why))
                return name + " " + why + ", not " + Quoted(value);
            out.MetricsListen = value;
            return {};
        }
        case MetricsStationsOption:
            if (!ParseCount(value, RealStations, out.MetricsStations))
                return name + " wants a number of stations from 1 to " +
                       std::to_string(RealStations) + ", not " + Quoted(value);
            return {};
        case RelinquishOption:
            if (Blank(value)) return name + " wants a user name";
            out.RunAsUser = value;
            return {};
        case CaptureOption:
            if (value == "kernel") {
                out.Capture = CaptureChoice::Kernel;
            } else if (value == "pcap") {
                out.Capture = CaptureChoice::Pcap;
            } else {
                return name + " wants kernel or pcap, not " + Quoted(value);
            }
            return {};
        // The list, help and version options have nothing to store; ParseProgramOptions has
        // returned before this for them. An option added without a case would also end here,
        // accepted but without effect.
        default:
            return {};
    }
}

std::string JoinOperands(const std::vector<std::string>& operands) {
    std::string joined;
    for (const std::string& operand : operands) {
        // The space goes in only once there is text before it: "tcp", "port", "80" become "tcp
        // port 80", and a leading empty operand adds nothing.
        if (!joined.empty()) joined += ' ';
        joined += operand;
    }
    return joined;
}

ParseOutcome Refuse(std::string message) {
    return {ParseOutcome::UsageError, std::move(message)};
}

// The first of each option given, for the wording of the faults.
using FirstGiven = const GivenOption* [OptionCount];

// The operands left after the options, as the filter; the fault's text, or empty.
std::string TakeOperands(const CommandLine& line, const FirstGiven& first, ProgramOptions& parsed) {
    if (line.Operands.empty()) return {};
    const std::string expression = JoinOperands(line.Operands);
    if (first[FilterOption])
        return "filter given twice: with " + first[FilterOption]->Spelling + " and as " +
               Quoted(expression);
    if (parsed.Source == SourceKind::Synthetic)
        return "a filter expression (" + Quoted(expression) + ") needs -i or -r";
    // Operands can be present and still say nothing, such as a single quoted blank.
    if (Blank(expression)) return "empty filter expression";
    parsed.Filter = expression;
    return {};
}

// Each option against the source it is for, and the pairs that exclude each other; the
// fault's text, or empty.
std::string CheckRequirements(const CommandLine& line, const FirstGiven& first,
                              const ProgramOptions& parsed) {
    const GivenOption* live = first[InterfaceOption];
    const GivenOption* file = first[ReadOption];
    // Goes in command-line order, so the fault names the first option that does not fit.
    for (const GivenOption& given : line.Options) {
        const std::string& name = given.Spelling;
        switch (Requirement(given.Id)) {
            case Needs::Any:
                break;
            case Needs::Source:
                if (parsed.Source == SourceKind::Synthetic) return name + " needs -i or -r";
                break;
            case Needs::Live:
                // Asked before the missing -i, so that with -r given the message names the
                // conflict rather than asking for an -i that would be refused as well.
                if (file) return name + " cannot be used with " + file->Spelling;
                if (!live) return name + " needs -i";
                break;
            case Needs::File:
                if (!file) return name + " needs -r";
                break;
        }
    }
    if (first[SpeedOption] && first[TopSpeedOption])
        return first[SpeedOption]->Spelling + " cannot be used with --topspeed";
    if (first[VendorsOption] && first[NoVendorsOption])
        return first[VendorsOption]->Spelling + " cannot be used with --no-vendors";
    // The kernel program counts every frame: a filter is libpcap's.
    if (parsed.Capture == CaptureChoice::Kernel && !parsed.Filter.empty())
        return "--capture kernel cannot be used with a filter (libpcap applies filters)";
    // With no screen, the metrics are all there is to show for the counting.
    const bool metrics = first[MetricsFileOption] || first[MetricsListenOption];
    if (first[HeadlessOption] && !metrics)
        return first[HeadlessOption]->Spelling + " needs --metrics-file or --metrics-listen";
    if (first[MetricsStationsOption] && !metrics)
        return first[MetricsStationsOption]->Spelling + " needs --metrics-file or --metrics-listen";
    return {};
}

}  // namespace

std::string_view UsageText() {
    return Usage;
}

std::string_view VersionText() {
    return Version;
}

// `out` holds the parsed options only when the outcome is Run; for every other outcome it is left
// at the defaults set on entry.
ParseOutcome ParseProgramOptions(int argc, char** argv, ProgramOptions& out) {
    out = ProgramOptions{};
    const CommandLine line = ScanCommandLine(argc, argv, Rules);
    if (!line.Error.empty()) return Refuse(line.Error);

    FirstGiven first = {};
    // The pointers lead into line.Options, so `line` must stay alive and unchanged while `first`
    // is in use.
    for (const GivenOption& given : line.Options)
        if (first[given.Id] == nullptr) first[given.Id] = &given;
    // Answered before any value is looked at, so "--speed abc --help" shows the help. Help wins
    // over the version, and the version over the interface list. A fault from the scan itself
    // still comes first.
    if (first[HelpOption]) return {ParseOutcome::Help, {}};
    if (first[VersionOption]) return {ParseOutcome::Version, {}};
    if (first[ListInterfacesOption]) return {ParseOutcome::InterfaceList, {}};

    ProgramOptions parsed;
    for (const GivenOption& given : line.Options) {
        // Compared by address, not by value: "-B 64 -B 64" is refused though both agree, while "-p
        // -p" passes because the flag takes no value.
        if (&given != first[given.Id] && Rules[given.Id].TakesValue)
            return Refuse(given.Spelling + " given more than once");
        std::string fault = TakeValue(given, parsed);
        if (!fault.empty()) return Refuse(std::move(fault));
    }

    const GivenOption* live = first[InterfaceOption];
    const GivenOption* file = first[ReadOption];
    if (live && file) {
        // Both point into line.Options: the later one is named as the one refused.
        const bool fileLater = file > live;
        return Refuse((fileLater ? file : live)->Spelling + " cannot be used with " +
                      (fileLater ? live : file)->Spelling);
    }
    // Must be set before the two checks below, which both test for the synthetic source.
    parsed.Source = live ? SourceKind::Live : file ? SourceKind::File : SourceKind::Synthetic;

    if (std::string fault = TakeOperands(line, first, parsed); !fault.empty())
        return Refuse(std::move(fault));
    // Runs after TakeOperands so that parsed.Filter is complete: --capture kernel is then refused
    // with a trailing expression just as with -f.
    if (std::string fault = CheckRequirements(line, first, parsed); !fault.empty())
        return Refuse(std::move(fault));
    out = std::move(parsed);
    return {ParseOutcome::Run, {}};
}
