// Arbitrary bytes as a capture file. Read one frame at a time and in batches, nothing may
// crash or overrun, both ways see the same frames (their errors too) and end the same way, and
// every frame's lengths and timestamp are sane. Replayed through the monitor at top speed on
// the headless console, the station table stays within bounds, its counts add up to the
// totals less the frames too short for a header, every frame is counted, its errors only as
// the capture told them, the end is told as the reading ended, and a second run counts the
// same again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.h"
#include "harness.h"
#include "monitor/monitor.h"
#include "shell/replay_source.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "traffic/console_waiter.h"
#include "ui/ui.h"

namespace {

// libpcap's largest snapshot length; no record may claim more.
constexpr uint32_t MaxCapturedLength = 262144;
// A batch of frames a pass, and a pause in the capture in parts of about a year of its time:
// a file that claims centuries between its frames still ends within the budget.
constexpr int MaxPasses = 512;
constexpr int PassesPerTick = 8;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "capture file fuzz: %s\n", what);
    std::abort();
}

// What both reading paths must agree on, and what the monitor must count.
struct Digest {
    uint64_t Count;
    uint64_t Sum;
    uint64_t Hash;
    uint64_t Bytes;
    uint64_t WithSender;  // 14 bytes or more: a station's frame
    uint64_t SenderBytes;
    uint64_t Broadcasts;
    uint64_t Fragments;  // too short for a header, or too long or short as the capture says
    uint64_t CrcErrors;
    uint64_t AlignErrors;
};

void Take(Digest& d, const CapturedPacket& p) {
    Check(p.CapturedLength <= MaxCapturedLength, "a captured length beyond any snapshot");
    Check(p.WireLength >= p.CapturedLength, "a wire length shorter than the captured one");
    Check(p.Nanoseconds >= 0 && p.Nanoseconds < 1000000000, "nanoseconds out of range");
    Check(p.CapturedLength == 0 || p.Data != nullptr, "captured bytes with no data");
    uint64_t h = d.Hash ^ static_cast<uint64_t>(p.Seconds) * 0x9E3779B97F4A7C15u;
    h = (h ^ static_cast<uint64_t>(p.Nanoseconds)) * 0x100000001B3u;
    Check((p.Errors & ~(PacketCrcError | PacketLengthError | PacketAlignError)) == 0,
          "an error no capture tells");
    h = (h ^ p.WireLength) * 0x100000001B3u;
    h = (h ^ p.Errors) * 0x100000001B3u;
    // Every byte is read, so that one past the buffer shows under AddressSanitizer.
    for (uint32_t i = 0; i < p.CapturedLength; ++i) h = (h ^ p.Data[i]) * 0x100000001B3u;
    d.Hash = h;
    d.Sum += p.CapturedLength;
    d.Bytes += p.WireLength;
    ++d.Count;
    const bool header = p.CapturedLength >= 14;
    if (header) {
        ++d.WithSender;
        d.SenderBytes += p.WireLength;
        bool all = true;
        for (int i = 0; i < 6; ++i) all = all && p.Data[i] == 0xFF;
        d.Broadcasts += all;
    }
    d.Fragments += !header || (p.Errors & PacketLengthError) != 0;
    d.CrcErrors += (p.Errors & PacketCrcError) != 0;
    d.AlignErrors += (p.Errors & PacketAlignError) != 0;
}

void TakeBatch(void* user, const CapturedPacket& p) {
    Take(*static_cast<Digest*>(user), p);
}

struct RunCounts {
    bool Finished;
    int64_t Packets;
    int64_t Bytes;
    int64_t Broadcasts;
    int64_t Fragments;
    int64_t CrcErrors;
    int64_t AlignErrors;
    uint16_t Stations;
};

// The monitor over a table of its own, as the program makes them.
struct MonitorRig {
    explicit MonitorRig(const Ui& ui)
        : grid(ui.screen, ui.ColourScheme, stations), monitor(ui.con, ui, stations, grid, &names) {}
    Stations stations;
    SystemNames names;
    GridView grid;
    Monitor monitor;

    int64_t StationBytes() const {
        int64_t bytes = 0;
        for (uint32_t i = 1; i <= stations.Count; ++i) bytes += stations.Table[i].ByteCount - 999;
        return bytes;
    }

    // One monitor run of the replay, passes up to the budget, with ticks now and then so that
    // the grid and the status line are drawn too. The frames too short for a header are in the
    // totals but no station's.
    RunCounts ReplayRun(ReplaySource& replay, const Digest& read) {
        // A station's bytes run on from run to run; its packets start again.
        const int64_t bytesBefore = StationBytes();
        monitor.BeginMonitorRun(replay);
        for (int pass = 0; pass < MaxPasses && !monitor.Run.SourceFinished; ++pass) {
            if (pass % PassesPerTick == 0) harness::FireTicks(1);
            monitor.MonitorPass();
        }
        harness::FireTicks(1);
        monitor.MonitorPass();
        const NetworkTotals& n = monitor.Totals;
        const TotalsSnapshot totals = n.ReadTotals();
        const RunCounts counts{monitor.Run.SourceFinished,
                               totals.packets,
                               totals.bytes,
                               n.Broadcasts,
                               n.Fragments,
                               n.CrcErrors,
                               n.AlignErrors,
                               stations.Count};
        const int64_t headerless = static_cast<int64_t>(read.Count - read.WithSender);
        const int64_t headerlessBytes = static_cast<int64_t>(read.Bytes - read.SenderBytes);

        Check(stations.Count <= MaxStations, "more stations than the table holds");
        int64_t packets = 0;
        for (uint32_t i = 1; i <= stations.Count; ++i) {
            const StationRecord& s = stations.Table[i];
            Check(s.PacketCount >= 0, "a station with a negative count");
            Check(stations.FindStation(s.Address) == i, "a station not found where it is");
            packets += s.PacketCount;
        }
        const int64_t bytes = StationBytes() - bytesBefore;
        // A full table counts the frames of stations it has no room for in the totals only.
        if (stations.Count < MaxStations && counts.Finished) {
            Check(packets == totals.packets - headerless,
                  "the stations' packets do not add up to the total");
            Check(bytes == totals.bytes - 999 - headerlessBytes,
                  "the stations' bytes do not add up to the total");
        } else {
            Check(packets <= totals.packets, "the stations counted more than the total");
        }
        monitor.EndMonitorRun();
        return counts;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    harness::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    CaptureOpenResult one = OpenCaptureMemory(data, size);
    if (one.Handle == nullptr) {
        Check(one.Error != CaptureOpenError::None, "no handle and no error");
        Check(!one.Message.empty(), "a failure with no message");
        return 0;
    }
    Check(one.Error == CaptureOpenError::None, "a handle with an error");
    Digest single{};
    int status = 0;
    CapturedPacket packet{};
    // A record takes at least 16 bytes of the file, so a longer run than this is a loop.
    for (;;) {
        status = NextPacket(one.Handle, packet);
        if (status != 1) break;
        Take(single, packet);
        Check(single.Count <= size / 16 + 1, "more frames than the bytes can hold");
    }
    Check(status == CaptureEnd || status == CaptureFailed, "a file that said 'none now'");
    Check((status == CaptureFailed) == !CaptureErrorText(one.Handle).empty(),
          "a failure without a text, or a text without a failure");
    for (const char c : CaptureErrorText(one.Handle))
        Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control byte in a message");
    const bool cutShort = CaptureCutShort(one.Handle);
    Check(!cutShort || status == CaptureFailed, "cut short, yet not failed");
    const int linkType = CaptureLinkType(one.Handle);
    CloseCapture(one.Handle);

    CaptureOpenResult batch = OpenCaptureMemory(data, size);
    Check(batch.Handle != nullptr, "the same bytes did not open again");
    Digest batched{};
    int last = 0;
    for (int round = 0; round <= static_cast<int>(size / 16) + 1; ++round) {
        last = DispatchPackets(batch.Handle, 3, TakeBatch, &batched);
        if (last <= 0) break;
        Check(last <= 3, "a batch larger than asked for");
    }
    CloseCapture(batch.Handle);
    Check(last == status, "the two ways ended differently");
    Check(batched.Count == single.Count && batched.Hash == single.Hash &&
              batched.Sum == single.Sum && batched.Bytes == single.Bytes,
          "the two ways read different frames");

    // The monitor's own path, from a fresh console and table (the headless console's key
    // polls are counted, and would run out over a long campaign).
    harness::Start();
    const auto rig = std::make_unique<MonitorRig>(harness::TheUi());
    ConsoleWaiter waiter(harness::TheConsole());
    ReplaySource replay(waiter);
    ReplaySourceOptions options;
    options.Path = "fuzz.pcap";
    options.TopSpeed = true;
    std::string error;
    const bool opened = replay.OpenMemory(std::vector<uint8_t>(data, data + size), options, error);
    Check(opened == (linkType == LinkTypeEthernet), "the replay refused an Ethernet capture");
    if (!opened) {
        Check(!error.empty(), "a refusal with no message");
        return 0;
    }
    const RunCounts first = rig->ReplayRun(replay, single);
    if (first.Finished) {
        Check(first.Packets == static_cast<int64_t>(single.Count),
              "the monitor did not count every frame");
        Check(first.Bytes - 999 == static_cast<int64_t>(single.Bytes),
              "the monitor's bytes are not the frames'");
        Check(first.Broadcasts == static_cast<int64_t>(single.Broadcasts),
              "the monitor's broadcasts are not the frames'");
        Check(first.Fragments == static_cast<int64_t>(single.Fragments),
              "the monitor's fragments are not the capture's");
        Check(first.CrcErrors == static_cast<int64_t>(single.CrcErrors) &&
                  first.AlignErrors == static_cast<int64_t>(single.AlignErrors),
              "the monitor's errors are not the capture's");
        const std::string_view end = status != CaptureFailed ? "file end"
                                     : cutShort              ? "truncated"
                                                             : "read err";
        Check(replay.Condition() == end, "the end of the file told wrongly");
        const RunCounts second = rig->ReplayRun(replay, single);
        Check(second.Finished && second.Packets == first.Packets && second.Bytes == first.Bytes &&
                  second.Stations == first.Stations && second.Fragments == first.Fragments,
              "a second run counted differently");
    }
    replay.Close();
    return 0;
}
