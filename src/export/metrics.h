#pragma once
// The counters in the Prometheus text exposition format, as a file for the node exporter's
// textfile collector. Counters run from the program's start: for a real source, the counting
// engine's own counts (traffic/engine.h), which never go down; for the generator, the screens'
// table and totals with what the ledger kept across their resets (see counter_ledger.h).
//
// A write is made in two steps, on two threads. The thread that owns the counters and the
// table (the main thread) gathers a MetricsRecord: plain data, every figure and name as it
// will be written. The metrics writer's thread (metrics_writer.h) formats the record straight
// into the file layer's save (a temporary file in the same directory renamed over it), so a
// scraper never reads half a file, a failed write leaves the last good one, and a slow or
// stuck file holds up nothing but that thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/files.h"
#include "export/counter_ledger.h"
#include "stations/station_table.h"

class SystemNames;
struct EngineView;

struct MetricsSnapshot {
    // The frames' origin: the interface, the capture file's base name, or "synthetic". Bytes
    // that are not UTF-8, and control characters, are written as U+FFFD; a long one is cut to
    // MetricsSourceCapacity.
    std::string_view Source;
    NetworkCounts Network;     // NetworkTotals as they stand
    int64_t CaptureDrops;      // since the capture was opened
    int64_t PacketsPerSecond;  // of the last timer second
};

// Bytes of the source label as written, escapes included.
constexpr std::size_t MetricsSourceCapacity = 192;
// The longest text FormatMetrics can produce (every ledger entry and station, longest names).
constexpr std::size_t MetricsTextCapacity =
    4096 + 16 * (MetricsSourceCapacity + 96) +
    (LedgerCapacity + MaxStations + 1) * 2 * (MetricsSourceCapacity + 160);
// The most station series a file holds: every live station, every retired one, "other"; a real
// source's gathering takes the engine's stations and the screens' table's before they merge.
constexpr std::size_t MetricsRecordStations = LedgerCapacity + 2 * std::size_t{RealStations} + 1;

// One station's series as written.
struct MetricsStation {
    uint64_t Address;  // station_keys::AddressValue
    int64_t Packets;
    int64_t Bytes;
    StationName Name;
    bool Other;      // the ledger's bucket of the stations it had no room for: no address
    uint16_t Order;  // where the gathering found it: twins keep that order
};

// Everything one write of the file holds, gathered on the thread that owns the counters.
// About 200 KB: its owners keep it on the heap.
struct MetricsRecord {
    char Source[MetricsSourceCapacity];  // the label's value, escaped
    uint16_t SourceLength;
    NetworkSinceStart Network;
    int64_t StationGauge;  // stations in the table
    int64_t PacketsPerSecond;
    uint16_t StationCount;  // Stations[0 .. StationCount), by address
    MetricsStation Stations[MetricsRecordStations];
};

// Writes the exposition text of a record into out and returns its length. When that is more
// than capacity, out holds as much as fits and the length returned is the one needed. Never
// allocates.
std::size_t FormatMetricsRecord(const MetricsRecord& record, char* out, std::size_t capacity);
// Formats the record straight into a save of path through file. Returns the file layer's
// code (ErrorText gives its text); on failure the file that was there is untouched and no
// temporary file is left.
int16_t WriteMetricsRecord(OutputFile& file, std::string_view path, const MetricsRecord& record);

// The gathering of one program run's records from its stations and ledger, owned by the
// shell. About 210 KB (a record of its own and a save's buffers): its owner keeps it on the
// heap.
class Metrics {
  public:
    Metrics(const Stations& stations, CounterLedger& ledger);

    // From the screens' table and the ledger, with the screen's totals and rate as snapshot
    // gives them (the generator's counts).
    void GatherRecord(const MetricsSnapshot& snapshot, MetricsRecord& out);
    // From a counting engine's view: its counts since the source was opened. A station's name
    // is the screens' table's; for one not in the table, the name the ledger kept (deleted on
    // the names screen), else the one it would get on joining (from names when given). The
    // table's stations the engine has not seen (added on the names screen) are written with
    // no counts, as the generator's way writes them.
    void GatherEngineRecord(std::string_view source, const EngineView& view,
                            int64_t packetsPerSecond, const SystemNames* names, MetricsRecord& out);

    // Both steps at once, on the calling thread, from the screens' table (GatherRecord).
    std::size_t FormatMetrics(const MetricsSnapshot& snapshot, char* out, std::size_t capacity);
    int16_t WriteMetricsFile(std::string_view path, const MetricsSnapshot& snapshot);

    // Before the terminal is taken: whether a metrics file can be saved at path (its directory
    // exists and takes a new file, no link on the way is one the file layer may not follow,
    // and what stands at path, if anything, is a regular file). Creates and removes a temporary
    // file there; the file at path itself is left alone.
    int16_t CheckMetricsPath(std::string_view path);
    // After a write or check refused for a symbolic link: the line that names it and says why
    // (LinkRefusalText); empty otherwise.
    std::string LinkRefusal() const { return LinkRefusalText(file_); }

  private:
    const Stations& stations_;
    CounterLedger& ledger_;
    uint32_t pass_ = 0;  // marks the ledger's entries found live; entries start at 0
    MetricsRecord record_;
    OutputFile file_;
};

constexpr int64_t MetricsIntervalMs = 5000;

// Paces the writes. Due is true at its first call, then once at least MetricsIntervalMs have
// passed since the last time it was true (a failed write waits its turn like a good one), and
// at once should the clock go back.
struct MetricsSchedule {
    int64_t LastMs = 0;
    bool Started = false;
    bool Due(int64_t nowMs);
};
