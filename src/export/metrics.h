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
#include <unordered_set>
#include <vector>

#include "console/files.h"
#include "export/counter_ledger.h"
#include "stations/station_table.h"
#include "stations/vendor_word.h"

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

// One station's series as written.
struct MetricsStation {
    uint64_t Address;  // station_keys::AddressValue
    int64_t Packets;   // sent
    int64_t Bytes;
    int64_t ReceivedPackets;  // unicast frames addressed to it
    int64_t ReceivedBytes;
    int64_t FirstSeenNs;  // Unix time; 0: not known, not written
    int64_t LastSeenNs;
    StationName Name;
    FixedString<VendorWordLength> Vendor;
    uint32_t Order;  // where the gathering found it: twins keep that order
};

// The stations a record holds before its list has to grow: the generator's table and the
// ledger. A real source's record grows once to the engine's table and keeps that room.
constexpr std::size_t MetricsRecordStations = LedgerCapacity + SyntheticStations + 1;

// Everything one write of the metrics holds, gathered on the thread that owns the counters.
// Its list of stations is allocated once and grows only when a gathering needs more room.
struct MetricsRecord {
    MetricsRecord() : Stations(MetricsRecordStations) {}

    char Source[MetricsSourceCapacity];  // the label's value, escaped
    uint16_t SourceLength = 0;
    NetworkSinceStart Network{};
    int64_t StationGauge = 0;  // stations in the table
    int64_t PacketsPerSecond = 0;
    // A real source's counts: received, seen times, untracked frames and the table's limit.
    bool Engine = false;
    int64_t StationLimit = 0;
    int64_t UntrackedPackets = 0;
    int64_t UntrackedBytes = 0;
    int8_t LinkUp = -1;  // 1 or 0 for a live interface; -1: not written
    // The stations without series of their own (beyond --metrics-stations, or beyond the
    // ledger's room), summed.
    bool OtherWritten = false;
    int64_t OtherPackets = 0;
    int64_t OtherBytes = 0;
    uint32_t StationCount = 0;  // Stations[0 .. StationCount), by address
    std::vector<MetricsStation> Stations;
};

// Writes the exposition text of a record into out and returns its length. When that is more
// than capacity, out holds as much as fits and the length returned is the one needed. Never
// allocates.
std::size_t FormatMetricsRecord(const MetricsRecord& record, char* out, std::size_t capacity);
// The text into out, replacing what it held; out's room is kept for the next, so a reader
// that keeps one string allocates only while the text grows.
void FormatMetricsRecord(const MetricsRecord& record, std::string& out);
// Formats the record straight into a save of path through file. Returns the file layer's
// code (ErrorText gives its text); on failure the file that was there is untouched and no
// temporary file is left.
int16_t WriteMetricsRecord(OutputFile& file, std::string_view path, const MetricsRecord& record);

// The gathering of one program run's records from its stations and ledger, owned by the
// shell.
class Metrics {
  public:
    Metrics(const Stations& stations, CounterLedger& ledger);

    // From the screens' table and the ledger, with the screen's totals and rate as snapshot
    // gives them (the generator's counts).
    void GatherRecord(const MetricsSnapshot& snapshot, MetricsRecord& out);
    // From a counting engine's view: its counts since the source was opened. A station's name
    // is the screens' table's; for one not in the table, the name the ledger kept (deleted on
    // the names screen), else the one it would get on joining (from names when given); its
    // vendor, the registries' word for it when first gathered. The table's stations the engine
    // has not seen (added on the names screen) are written with no counts, as the generator's
    // way writes them, unless the stations are capped.
    void GatherEngineRecord(std::string_view source, const EngineView& view,
                            int64_t packetsPerSecond, const SystemNames* names, MetricsRecord& out);

    // --metrics-stations: series for the first cap stations gathered, the rest summed as the
    // other stations; 0, every station. Members never change, so every series only grows.
    void SetStationCap(uint32_t cap) { cap_ = cap; }
    uint32_t StationCap() const { return cap_; }
    // Whether the engine's records carry the link's gauge (a live interface's).
    void SetLinkGauge(bool written) { linkGauge_ = written; }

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
    // Whether the generator's station has series of its own: a member already, or one that
    // joins while the cap has room.
    bool Member(uint64_t address);

    const Stations& stations_;
    CounterLedger& ledger_;
    uint32_t pass_ = 0;  // marks the ledger's entries found live; entries start at 0
    uint32_t cap_ = 0;
    bool linkGauge_ = false;
    // The generator's members under a cap, by address, in the order they joined.
    std::unordered_set<uint64_t> members_;
    // The vendor of each engine station (by its index in the view), looked up once.
    struct KnownVendor {
        StationAddress Address;
        FixedString<VendorWordLength> Vendor;
    };
    std::vector<KnownVendor> vendors_;
    // The table's stations found among the engine's in this gathering (marked with its pass).
    std::vector<uint32_t> tableMarks_;
    uint32_t tablePass_ = 0;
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

// Paces the gathering of records so that it takes at most a fiftieth of the thread that owns
// the counters: a few thousand stations' record is gathered at every tick, a full table's
// (some 12 ms) about twice a second. Due is true at its first call, then once Share times the
// last gathering's length has passed since it ended, and at once should the clock go back.
struct GatherPace {
    static constexpr int64_t Share = 49;
    int64_t LastEndNs = 0;
    int64_t NextNs = 0;
    bool Started = false;
    bool Due(int64_t nowNs) const { return !Started || nowNs >= NextNs || nowNs < LastEndNs; }
    void Gathered(int64_t startNs, int64_t endNs) {
        Started = true;
        LastEndNs = endNs;
        NextNs = endNs + Share * (endNs > startNs ? endNs - startNs : 0);
    }
};
