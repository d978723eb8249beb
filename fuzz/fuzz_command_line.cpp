// Arbitrary bytes as a command line (arguments split at NUL bytes): nothing may crash, a fault
// is one printable line, and an accepted line gives options that keep every rule.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/options.h"
#include "traffic/frame_source.h"

namespace {

// The abort is what libFuzzer takes for a crash, so the input that broke the rule is reported; a
// plain return would let it pass.
void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "command line fuzz: %s\n", what);
    std::abort();
}

void CheckAccepted(const ProgramOptions& o) {
    const bool live = o.Source == SourceKind::Live;
    const bool file = o.Source == SourceKind::File;
    // Comparing the two flags tests both directions at once: live capture with an empty interface
    // fails, and so does an interface named for any other source.
    Check(live == !o.Interface.empty(), "an interface without live capture, or none with it");
    Check(file == !o.ReadPath.empty(), "a file without replay, or none with it");
    Check(o.BufferKiB >= 1 && o.BufferKiB <= MaxBufferKiB, "buffer size out of bounds");
    Check(o.LinkSpeedMbit <= MaxLinkSpeedMbit, "link speed out of bounds");
    Check(std::isfinite(o.Speed) && o.Speed >= MinReplaySpeed && o.Speed <= MaxReplaySpeed,
          "replay speed out of bounds");
    // A speed of exactly 1.0 counts as none chosen, so top speed may stand beside it but not
    // beside 2.0.
    Check(!(o.TopSpeed && o.Speed != 1.0), "both a speed and top speed");
    Check(file || (!o.TopSpeed && o.Speed == 1.0), "a replay speed without a file");
    Check(live || (o.BufferKiB == DefaultBufferKiB && o.Promiscuous), "capture settings, not live");
    if (o.Source == SourceKind::Synthetic)
        Check(o.Filter.empty() && o.LinkSpeedMbit == 0 && o.EthersPath.empty() &&
                  o.VendorsPath.empty() && !o.NoVendors,
              "a real source's setting on the synthetic one");
    Check(!(o.NoVendors && !o.VendorsPath.empty()), "vendors both named and refused");
    Check(o.MetricsPath.empty() || o.MetricsPath.ends_with(".prom"), "a metrics file not .prom");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"quorvane"};
    std::string current;
    // The bytes "a", NUL, "b" give the arguments quorvane, a and b. The cap ends the split at 64
    // arguments, whatever bytes remain.
    for (std::size_t i = 0; i < size && args.size() < 64; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    // The last argument has no NUL after it, so it is added here; input ending in NUL gets an
    // empty one. Empty input leaves the program name alone.
    if (size > 0) args.push_back(current);
    // These pointers reach into the strings of args, which must not grow or change from here on.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    ProgramOptions options;
    const ParseOutcome outcome =
        ParseProgramOptions(static_cast<int>(args.size()), argv.data(), options);
    if (outcome.action == ParseOutcome::UsageError) {
        Check(!outcome.message.empty(), "a fault with no message");
        // Without the cast, a byte such as 0xC3 would be negative where char is signed and fail as
        // a control character.
        for (const char c : outcome.message)
            Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F,
                  "a control character in a message");
        // A fault found late in the line must not leave settings from the arguments before it.
        Check(options == ProgramOptions{}, "options kept from a faulty line");
    } else {
        Check(outcome.message.empty(), "a message with no fault");
        if (outcome.action == ParseOutcome::Run)
            CheckAccepted(options);
        else
            Check(options == ProgramOptions{}, "options kept for an action");
    }
    return 0;
}
