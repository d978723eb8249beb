#pragma once
// The program's options, decided from the command line before the terminal is taken.

#include <cstdint>
#include <string>
#include <string_view>

enum class SourceKind : uint8_t { Synthetic, Live, File };
// How -i counts: in the kernel when it can (Auto), or as --capture forces.
enum class CaptureChoice : uint8_t { Auto, Kernel, Pcap };

constexpr uint32_t DefaultBufferKiB = 32768;
// The byte count must fit libpcap's int; a gibibyte is far more than any screen stall needs.
constexpr uint32_t MaxBufferKiB = 1048576;
constexpr double MinReplaySpeed = 0.001;
constexpr double MaxReplaySpeed = 1000000.0;

struct ProgramOptions {
    SourceKind Source = SourceKind::Synthetic;
    std::string Interface;  // Live
    std::string ReadPath;   // File; "-" is standard input
    std::string Filter;     // pcap filter syntax; empty: every frame
    uint32_t BufferKiB = DefaultBufferKiB;
    bool Promiscuous = true;
    uint32_t LinkSpeedMbit = 0;  // 0: what the interface reports
    double Speed = 1.0;          // replay rate against the recorded times
    bool TopSpeed = false;       // replay without waiting
    std::string EthersPath;      // empty: the default
    std::string VendorsPath;     // empty: the default
    bool NoVendors = false;
    std::string MetricsPath;       // empty: no metrics file
    std::string MetricsListen;     // ADDRESS:PORT of the HTTP endpoint; empty: none
    uint32_t MetricsStations = 0;  // series for the first N stations seen; 0: for every one
    std::string RunAsUser;         // -Z: who to become, started as root; empty: see privileges.h
    CaptureChoice Capture = CaptureChoice::Auto;
    bool Headless = false;  // no terminal: count, keep the metrics, log to stderr

    bool operator==(const ProgramOptions&) const = default;
};

struct ParseOutcome {
    // InterfaceList: -D (named apart from the capture layer's ListInterfaces, which it would
    // shadow).
    enum Action { Run, Help, Version, InterfaceList, UsageError } action;
    // For UsageError: what is wrong, one line without the program's name.
    std::string message;
};

// Fills `out` from the command line (from the defaults; on anything but Run, `out` is left at the
// defaults). -h, -V and -D act whatever else is given, unless the line cannot be read at all.
ParseOutcome ParseProgramOptions(int argc, char** argv, ProgramOptions& out);

std::string_view UsageText();
std::string_view VersionText();
