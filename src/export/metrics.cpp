#include "export/metrics.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>

#include "console/files.h"
#include "console/keys.h"
#include "stations/system_names.h"
#include "text/printable.h"
#include "text/utf8.h"
#include "traffic/engine.h"

// What a save is handed at a time, each in one write past the file layer's buffer: a table of
// 65 535 stations is tens of megabytes, and a write a mebibyte costs little more than the
// floor of one write of it all.
constexpr std::size_t SaveChunk = 16 * FileDirectWriteBytes;
static_assert(SaveChunk >= FileDirectWriteBytes);

// Where the text goes: a caller's buffer (counting what would not fit), a string, or a save
// in progress in chunks (stopping at the first failure).
struct MetricsSink {
    char* out = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 0;
    OutputFile* file = nullptr;
    std::string* text = nullptr;
    int16_t code = FileOk;

    void Put(std::string_view s) {
        if (file != nullptr) {
            // A line is far less than the room past a chunk (capacity - SaveChunk).
            std::memcpy(out + length, s.data(), std::min(s.size(), capacity - length));
            length += std::min(s.size(), capacity - length);
            if (length >= SaveChunk) Drain();
            return;
        }
        if (text != nullptr) {
            text->append(s);
            return;
        }
        if (length < capacity) {
            const std::size_t n = std::min(s.size(), capacity - length);
            std::memcpy(out + length, s.data(), n);
        }
        length += s.size();
    }
    // A save's chunk so far into the file.
    void Drain() {
        if (code == FileOk && length > 0) code = WriteText(*file, std::string_view(out, length));
        length = 0;
    }
};

namespace {

// One sample line at most: the name, the labels (source at its longest, a name of twelve
// three-byte glyphs) and a 19-digit value.
constexpr std::size_t LineCapacity = 512;

struct Line {
    char text[LineCapacity];
    std::size_t length = 0;

    void Add(std::string_view s) {
        const std::size_t n = std::min(s.size(), LineCapacity - length);
        std::memcpy(text + length, s.data(), n);
        length += n;
    }
    void Add(char c) {
        if (length < LineCapacity) text[length++] = c;
    }
    void AddNumber(int64_t value) {
        const auto r = std::to_chars(text + length, text + LineCapacity, value);
        if (r.ec == std::errc()) length = static_cast<std::size_t>(r.ptr - text);
    }
    // Unix nanoseconds as seconds, to the millisecond.
    void AddSeconds(int64_t ns) {
        AddNumber(ns / 1'000'000'000);
        const auto ms = static_cast<int>(ns % 1'000'000'000 / 1'000'000);
        Add('.');
        Add(static_cast<char>('0' + ms / 100));
        Add(static_cast<char>('0' + ms / 10 % 10));
        Add(static_cast<char>('0' + ms % 10));
    }
    std::string_view View() const { return std::string_view(text, length); }
};

// A label value character, escaped as the exposition format asks.
void AddLabelChar(char* out, std::size_t& n, char32_t c) {
    if (c == U'\\' || c == U'"' || c == U'\n') {
        out[n++] = '\\';
        out[n++] = c == U'\n' ? 'n' : static_cast<char>(c);
    } else {
        n += EncodeUtf8(c, out + n);
    }
}

constexpr char32_t Replacement = 0xFFFD;

// Whole characters only: a long source is cut before the first one that would not fit.
void MakeSourceLabel(std::string_view source, MetricsRecord& label) {
    label.SourceLength = 0;
    std::size_t i = 0;
    while (i < source.size()) {
        // A byte that starts no valid sequence is one U+FFFD, and so is a control character:
        // a label holding one (an escape sequence from a file's name, a NUL) would reach
        // whoever shows it raw, and would not survive most readers.
        const Utf8Char ch = DecodeUtf8(source, i);
        const char32_t c = ch.code >= 0 && !IsControlCharacter(static_cast<char32_t>(ch.code))
                               ? static_cast<char32_t>(ch.code)
                               : Replacement;
        const std::size_t used = ch.length;
        char piece[4];
        std::size_t n = 0;
        AddLabelChar(piece, n, c);
        if (label.SourceLength + n > MetricsSourceCapacity) break;
        std::memcpy(label.Source + label.SourceLength, piece, n);
        label.SourceLength = static_cast<uint16_t>(label.SourceLength + n);
        i += used;
    }
}

// A station's name (or vendor word) as the screen shows it, in UTF-8, without the blanks at
// its end. Code page 437 gives every control code a glyph: no raw line end gets through.
template <std::size_t N>
std::size_t NameLabel(const FixedString<N>& name, char (&out)[3 * N]) {
    std::size_t end = name.Size();
    while (end > 0 && Cp437ToUnicode(name[end - 1]) == U' ') --end;
    std::size_t n = 0;
    for (std::size_t i = 0; i < end; ++i) AddLabelChar(out, n, Cp437ToUnicode(name[i]));
    return n;
}

void AddAddress(Line& line, uint64_t address) {
    constexpr char Hex[] = "0123456789abcdef";
    char text[17];
    for (int i = 0; i < 6; ++i) {
        const auto b = static_cast<uint8_t>(address >> (40 - 8 * i));
        text[3 * i] = Hex[b >> 4];
        text[3 * i + 1] = Hex[b & 15];
        if (i < 5) text[3 * i + 2] = ':';
    }
    line.Add(std::string_view(text, sizeof text));
}

void Family(MetricsSink& sink, std::string_view name, std::string_view type,
            std::string_view help) {
    Line line;
    line.Add("# HELP ");
    line.Add(name);
    line.Add(' ');
    line.Add(help);
    line.Add("\n# TYPE ");
    line.Add(name);
    line.Add(' ');
    line.Add(type);
    line.Add('\n');
    sink.Put(line.View());
}

void Sample(MetricsSink& sink, std::string_view name, std::string_view source, int64_t value) {
    Line line;
    line.Add(name);
    line.Add("{source=\"");
    line.Add(source);
    line.Add("\"} ");
    line.AddNumber(value);
    line.Add('\n');
    sink.Put(line.View());
}

// A family whose one series is the source's own.
void SourceSeries(MetricsSink& sink, std::string_view source, std::string_view name,
                  std::string_view type, std::string_view help, int64_t value) {
    Family(sink, name, type, help);
    Sample(sink, name, source, value);
}

// The start of a station's lines of one family, the metric and the source, kept for every
// station: only the address and what follows are written per line.
void StationPrefix(Line& line, std::string_view metric, std::string_view source) {
    line.Add(metric);
    line.Add("{source=\"");
    line.Add(source);
    line.Add("\",address=\"");
}

enum class StationValue : uint8_t { Packets, Bytes, ReceivedPackets, ReceivedBytes };

int64_t ValueOf(const MetricsStation& s, StationValue value) {
    switch (value) {
        case StationValue::Packets:
            return s.Packets;
        case StationValue::Bytes:
            return s.Bytes;
        case StationValue::ReceivedPackets:
            return s.ReceivedPackets;
        case StationValue::ReceivedBytes:
            return s.ReceivedBytes;
    }
    return 0;
}

void StationSamples(MetricsSink& sink, std::string_view metric, const MetricsRecord& record,
                    StationValue value) {
    Line line;
    StationPrefix(line, metric, std::string_view(record.Source, record.SourceLength));
    const std::size_t prefix = line.length;
    for (uint32_t i = 0; i < record.StationCount; ++i) {
        const MetricsStation& s = record.Stations[i];
        line.length = prefix;
        AddAddress(line, s.Address);
        line.Add("\"} ");
        line.AddNumber(ValueOf(s, value));
        line.Add('\n');
        sink.Put(line.View());
    }
}

// The names, apart from the counters: a rename ends no counter's series.
void InfoSamples(MetricsSink& sink, const MetricsRecord& record) {
    Line line;
    StationPrefix(line, "quorvane_station_info",
                  std::string_view(record.Source, record.SourceLength));
    const std::size_t prefix = line.length;
    for (uint32_t i = 0; i < record.StationCount; ++i) {
        const MetricsStation& s = record.Stations[i];
        line.length = prefix;
        AddAddress(line, s.Address);
        char name[3 * StationName::capacity];
        line.Add("\",name=\"");
        line.Add(std::string_view(name, NameLabel(s.Name, name)));
        char vendor[3 * VendorWordLength];
        line.Add("\",vendor=\"");
        line.Add(std::string_view(vendor, NameLabel(s.Vendor, vendor)));
        line.Add("\"} 1\n");
        sink.Put(line.View());
    }
}

// The stations whose time is known; none for the generator.
void SeenSamples(MetricsSink& sink, std::string_view metric, const MetricsRecord& record,
                 bool last) {
    Line line;
    StationPrefix(line, metric, std::string_view(record.Source, record.SourceLength));
    const std::size_t prefix = line.length;
    for (uint32_t i = 0; i < record.StationCount; ++i) {
        const MetricsStation& s = record.Stations[i];
        const int64_t ns = last ? s.LastSeenNs : s.FirstSeenNs;
        if (ns <= 0) continue;
        line.length = prefix;
        AddAddress(line, s.Address);
        line.Add("\"} ");
        line.AddSeconds(ns);
        line.Add('\n');
        sink.Put(line.View());
    }
}

void Emit(const MetricsRecord& record, MetricsSink& sink) {
    const std::string_view source(record.Source, record.SourceLength);
    const NetworkSinceStart& n = record.Network;
    struct Counter {
        std::string_view name;
        std::string_view help;
        int64_t value;
    };
    const Counter counters[] = {
        {"quorvane_packets_total", "Frames counted since Quorvane started.", n.Packets},
        {"quorvane_bytes_total", "Bytes in the frames counted since Quorvane started.", n.Bytes},
        {"quorvane_broadcasts_total", "Broadcast frames since Quorvane started.", n.Broadcasts},
        {"quorvane_crc_errors_total", "Frames with a CRC error since Quorvane started.",
         n.CrcErrors},
        {"quorvane_alignment_errors_total",
         "Frames with an alignment error since Quorvane started.", n.AlignErrors},
        {"quorvane_fragments_total", "Fragments (runt frames) since Quorvane started.",
         n.Fragments},
        {"quorvane_capture_drops_total", "Frames the capture dropped since Quorvane started.",
         n.CaptureDrops},
    };
    for (const Counter& c : counters)
        SourceSeries(sink, source, c.name, "counter", c.help, c.value);
    if (record.Engine) {
        SourceSeries(sink, source, "quorvane_untracked_packets_total", "counter",
                     "Frames from stations the full station table had no room for.",
                     record.UntrackedPackets);
        SourceSeries(sink, source, "quorvane_untracked_bytes_total", "counter",
                     "Bytes in the frames from stations the full station table had no room for.",
                     record.UntrackedBytes);
    }
    SourceSeries(sink, source, "quorvane_stations", "gauge", "Stations in the station table.",
                 record.StationGauge);
    if (record.StationLimit > 0) {
        SourceSeries(sink, source, "quorvane_station_limit", "gauge",
                     "The most stations the station table holds.", record.StationLimit);
    }
    SourceSeries(sink, source, "quorvane_packets_per_second", "gauge",
                 "Frames counted in the last second.", record.PacketsPerSecond);
    if (record.LinkUp >= 0) {
        SourceSeries(sink, source, "quorvane_link_up", "gauge",
                     "1 while the interface's link is up, else 0.", record.LinkUp);
    }

    Family(sink, "quorvane_station_info", "gauge",
           "The station's name and vendor, 1 for every station with series.");
    InfoSamples(sink, record);
    Family(sink, "quorvane_station_packets_total", "counter",
           "Frames from the station since Quorvane started.");
    StationSamples(sink, "quorvane_station_packets_total", record, StationValue::Packets);
    Family(sink, "quorvane_station_bytes_total", "counter",
           "Bytes in the frames from the station since Quorvane started.");
    StationSamples(sink, "quorvane_station_bytes_total", record, StationValue::Bytes);
    if (record.Engine) {
        Family(sink, "quorvane_station_received_packets_total", "counter",
               "Unicast frames to the station since Quorvane started.");
        StationSamples(sink, "quorvane_station_received_packets_total", record,
                       StationValue::ReceivedPackets);
        Family(sink, "quorvane_station_received_bytes_total", "counter",
               "Bytes in the unicast frames to the station since Quorvane started.");
        StationSamples(sink, "quorvane_station_received_bytes_total", record,
                       StationValue::ReceivedBytes);
        Family(sink, "quorvane_station_first_seen_timestamp_seconds", "gauge",
               "When the station's first frame was counted (Unix time; a replay's own).");
        SeenSamples(sink, "quorvane_station_first_seen_timestamp_seconds", record, false);
        Family(sink, "quorvane_station_last_seen_timestamp_seconds", "gauge",
               "When the station's last frame was counted (Unix time; a replay's own).");
        SeenSamples(sink, "quorvane_station_last_seen_timestamp_seconds", record, true);
    }
    if (record.OtherWritten) {
        SourceSeries(sink, source, "quorvane_other_stations_packets_total", "counter",
                     "Frames from the stations without series of their own.", record.OtherPackets);
        SourceSeries(sink, source, "quorvane_other_stations_bytes_total", "counter",
                     "Bytes in the frames from the stations without series of their own.",
                     record.OtherBytes);
    }
}

// The stations gathered so far by address, twins (an address found twice) made one series:
// their counts added, the name of the first found kept. The gathering found each address
// once, as the table and the ledger hold it; should one slip in twice, a repeated series
// would make the scraper reject the whole file.
void SortAndMerge(MetricsRecord& record, std::size_t n) {
    MetricsStation* stations = record.Stations.data();
    std::sort(stations, stations + n, [](const MetricsStation& a, const MetricsStation& b) {
        if (a.Address != b.Address) return a.Address < b.Address;
        return a.Order < b.Order;
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (kept > 0 && stations[kept - 1].Address == stations[i].Address) {
            MetricsStation& twin = stations[kept - 1];
            const MetricsStation& other = stations[i];
            twin.Packets = AddCount(twin.Packets, other.Packets);
            twin.Bytes = AddCount(twin.Bytes, other.Bytes);
            twin.ReceivedPackets = AddCount(twin.ReceivedPackets, other.ReceivedPackets);
            twin.ReceivedBytes = AddCount(twin.ReceivedBytes, other.ReceivedBytes);
            if (other.FirstSeenNs > 0 &&
                (twin.FirstSeenNs <= 0 || other.FirstSeenNs < twin.FirstSeenNs))
                twin.FirstSeenNs = other.FirstSeenNs;
            if (other.LastSeenNs > twin.LastSeenNs) twin.LastSeenNs = other.LastSeenNs;
            continue;
        }
        if (kept != i) stations[kept] = stations[i];
        ++kept;
    }
    record.StationCount = static_cast<uint32_t>(kept);
}

// Room for n stations; the list only ever grows, and is kept.
void MakeRoom(MetricsRecord& record, std::size_t n) {
    if (record.Stations.size() < n) record.Stations.resize(n);
}

MetricsStation& NextStation(MetricsRecord& record, std::size_t& n) {
    MetricsStation& x = record.Stations[n];
    x = MetricsStation{};
    x.Order = static_cast<uint32_t>(n);
    ++n;
    return x;
}

void ResetRecord(MetricsRecord& out) {
    out.Engine = false;
    out.StationLimit = 0;
    out.UntrackedPackets = 0;
    out.UntrackedBytes = 0;
    out.LinkUp = -1;
    out.OtherWritten = false;
    out.OtherPackets = 0;
    out.OtherBytes = 0;
}

}  // namespace

std::size_t FormatMetricsRecord(const MetricsRecord& record, char* out, std::size_t capacity) {
    MetricsSink sink;
    sink.out = out;
    sink.capacity = out == nullptr ? 0 : capacity;
    Emit(record, sink);
    return sink.length;
}

void FormatMetricsRecord(const MetricsRecord& record, std::string& out) {
    out.clear();
    MetricsSink sink;
    sink.text = &out;
    Emit(record, sink);
}

int16_t WriteMetricsRecord(OutputFile& file, std::string_view path, const MetricsRecord& record) {
    // Only a regular file (or none) may stand at the path; the name is the system's own bytes.
    int16_t code = CreateForSaving(file, path, SaveTarget::RegularFile, FileNameFrom::System);
    if (code != FileOk) {
        AbandonSaving(file);
        return code;
    }
    // A chunk a thread, made at its first write (the first tick's, long before a signal's last
    // write) and kept: no write allocates after it.
    static thread_local const std::unique_ptr<char[]> chunk(new char[SaveChunk + 4096]);
    MetricsSink sink;
    sink.file = &file;
    sink.out = chunk.get();
    sink.capacity = SaveChunk + 4096;
    Emit(record, sink);
    sink.Drain();
    if (sink.code != FileOk) {
        AbandonSaving(file);
        return sink.code;
    }
    return FinishSaving(file);
}

Metrics::Metrics(const Stations& stations, CounterLedger& ledger)
    : stations_(stations), ledger_(ledger) {}

bool Metrics::Member(uint64_t address) {
    if (cap_ == 0 || members_.count(address) != 0) return true;
    if (members_.size() >= cap_) return false;
    members_.insert(address);
    return true;
}

void Metrics::GatherRecord(const MetricsSnapshot& snapshot, MetricsRecord& out) {
    MakeSourceLabel(snapshot.Source, out);
    ResetRecord(out);
    out.Network = ledger_.NetworkCountsSinceStart(snapshot.Network, snapshot.CaptureDrops);
    out.StationGauge = stations_.Count;
    out.PacketsPerSecond = snapshot.PacketsPerSecond;
    MakeRoom(out, std::size_t{stations_.Count} + ledger_.EntryCount());

    // The live stations with what the ledger kept for them, then the retired ones. Under a
    // cap, those that are not members are summed with the ledger's own bucket.
    if (++pass_ == 0) pass_ = 1;  // entries start at mark 0
    std::size_t n = 0;
    const auto other = [&out](int64_t packets, int64_t bytes) {
        out.OtherPackets = AddCount(out.OtherPackets, packets);
        out.OtherBytes = AddCount(out.OtherBytes, bytes);
    };
    for (uint32_t i = 1; i <= stations_.Count; ++i) {
        const StationRecord& s = stations_.Table[i];
        const uint64_t address = station_keys::AddressValue(s.Address);
        int64_t packets = s.PacketCount > 0 ? s.PacketCount : 0;
        int64_t bytes = CountedBytes(s.ByteCount);
        if (LedgerEntry* e = ledger_.FindLedgerEntry(address)) {
            packets = AddCount(packets, e->Packets);
            bytes = AddCount(bytes, e->Bytes);
            e->Mark = pass_;
        }
        if (!Member(address)) {
            other(packets, bytes);
            continue;
        }
        MetricsStation& x = NextStation(out, n);
        x.Address = address;
        x.Packets = packets;
        x.Bytes = bytes;
        x.Name = s.Name;
    }
    const LedgerEntry* entries = ledger_.Entries();
    for (uint32_t i = 1; i <= ledger_.EntryCount(); ++i) {
        const LedgerEntry& e = entries[i];
        if (e.Mark == pass_) continue;
        if (!Member(e.Address)) {
            other(e.Packets, e.Bytes);
            continue;
        }
        MetricsStation& x = NextStation(out, n);
        x.Address = e.Address;
        x.Packets = e.Packets;
        x.Bytes = e.Bytes;
        x.Name = e.Name;
    }
    SortAndMerge(out, n);
    if (ledger_.OtherUsed()) other(ledger_.OtherPackets(), ledger_.OtherBytes());
    out.OtherWritten = cap_ != 0 || ledger_.OtherUsed();
}

void Metrics::GatherEngineRecord(std::string_view source, const EngineView& view,
                                 int64_t packetsPerSecond, const SystemNames* names,
                                 MetricsRecord& out) {
    MakeSourceLabel(source, out);
    ResetRecord(out);
    const EngineTotals& t = view.Totals;
    out.Network = NetworkSinceStart{t.Packets,
                                    t.Bytes,
                                    t.Broadcasts,
                                    t.CrcErrors,
                                    t.AlignErrors,
                                    t.Fragments,
                                    static_cast<int64_t>(t.Drops)};
    out.StationGauge = stations_.Count;
    out.PacketsPerSecond = packetsPerSecond;
    out.Engine = true;
    out.StationLimit = view.StationLimit > 0 ? view.StationLimit : SyntheticStations;
    out.UntrackedPackets = t.UntrackedPackets > 0 ? t.UntrackedPackets : 0;
    out.UntrackedBytes = t.UntrackedBytes > 0 ? t.UntrackedBytes : 0;
    if (linkGauge_) {
        const std::string_view condition = view.ConditionText();
        out.LinkUp = condition == "link down" || condition == "link gone" ? 0 : 1;
    }
    out.OtherWritten = cap_ != 0;
    MakeRoom(out, std::size_t{view.StationCount} + stations_.Count);
    if (vendors_.size() < std::size_t{view.StationCount} + 1)
        vendors_.resize(view.StationCount + 1);
    if (tableMarks_.size() < std::size_t{stations_.Count} + 1)
        tableMarks_.resize(std::size_t{stations_.Count} + 1);
    if (++tablePass_ == 0) {  // a wrap: no mark may look current
        std::fill(tableMarks_.begin(), tableMarks_.end(), 0);
        tablePass_ = 1;
    }

    // The engine's stations are in the order first seen and stay where they are: the first
    // cap of them are the members.
    std::size_t n = 0;
    for (uint32_t i = 1; i <= view.StationCount; ++i) {
        const EngineStation& s = view.Stations[i];
        if (cap_ != 0 && i > cap_) {
            out.OtherPackets = AddCount(out.OtherPackets, s.Packets);
            out.OtherBytes = AddCount(out.OtherBytes, s.Bytes);
            continue;
        }
        MetricsStation& x = NextStation(out, n);
        x.Address = station_keys::AddressValue(s.Address);
        x.Packets = s.Packets > 0 ? s.Packets : 0;
        x.Bytes = s.Bytes;  // the engine's counts are true ones
        x.ReceivedPackets = s.ReceivedPackets > 0 ? s.ReceivedPackets : 0;
        x.ReceivedBytes = s.ReceivedBytes > 0 ? s.ReceivedBytes : 0;
        x.FirstSeenNs = s.FirstSeenNs;
        x.LastSeenNs = s.LastSeenNs;
        if (const uint16_t live = stations_.FindStation(s.Address)) {
            x.Name = stations_.Table[live].Name;
            tableMarks_[live] = tablePass_;
        } else if (const LedgerEntry* e = ledger_.FindLedgerEntry(x.Address)) {
            x.Name = e->Name;
        } else {
            x.Name =
                names != nullptr ? names->NameForNewStation(s.Address) : PlaceholderName(s.Address);
        }
        // The vendor as the registries had it when the station was first gathered, as its
        // name is made when it joins.
        KnownVendor& known = vendors_[i];
        if (!(known.Address == s.Address) || known.Address.Empty()) {
            known.Address = s.Address;
            known.Vendor = names != nullptr ? names->VendorWordFor(s.Address)
                                            : FixedString<VendorWordLength>{};
        }
        x.Vendor = known.Vendor;
    }
    // The table's stations the engine has not seen, with no counts. Under a cap only the
    // engine's members have series.
    for (uint32_t i = 1; cap_ == 0 && i <= stations_.Count; ++i) {
        if (tableMarks_[i] == tablePass_) continue;  // the engine's, written above
        const StationRecord& s = stations_.Table[i];
        MetricsStation& x = NextStation(out, n);
        x.Address = station_keys::AddressValue(s.Address);
        x.Name = s.Name;  // no vendor: looked up for the engine's stations only
    }
    SortAndMerge(out, n);
}

std::size_t Metrics::FormatMetrics(const MetricsSnapshot& snapshot, char* out,
                                   std::size_t capacity) {
    GatherRecord(snapshot, record_);
    return FormatMetricsRecord(record_, out, capacity);
}

int16_t Metrics::WriteMetricsFile(std::string_view path, const MetricsSnapshot& snapshot) {
    GatherRecord(snapshot, record_);
    return WriteMetricsRecord(file_, path, record_);
}

int16_t Metrics::CheckMetricsPath(std::string_view path) {
    if (path.empty()) return FileNotFound;
    const int16_t code =
        CreateForSaving(file_, path, SaveTarget::RegularFile, FileNameFrom::System);
    AbandonSaving(file_);
    return code;
}

bool MetricsSchedule::Due(int64_t nowMs) {
    if (Started && nowMs >= LastMs && nowMs - LastMs < MetricsIntervalMs) return false;
    Started = true;
    LastMs = nowMs;
    return true;
}
