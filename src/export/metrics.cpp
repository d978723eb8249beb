#include "export/metrics.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "console/files.h"
#include "console/keys.h"
#include "stations/system_names.h"
#include "text/printable.h"
#include "text/utf8.h"
#include "traffic/engine.h"

// Where the text goes: a caller's buffer (counting what would not fit) or a save in progress
// (stopping at the first failure).
struct MetricsSink {
    char* out = nullptr;
    std::size_t capacity = 0;
    std::size_t length = 0;
    OutputFile* file = nullptr;
    int16_t code = FileOk;

    void Put(std::string_view s) {
        if (file != nullptr) {
            if (code == FileOk) code = WriteText(*file, s);
            return;
        }
        if (length < capacity) {
            const std::size_t n = std::min(s.size(), capacity - length);
            std::memcpy(out + length, s.data(), n);
        }
        length += s.size();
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
        char digits[24];
        const auto r = std::to_chars(digits, digits + sizeof digits, value);
        Add(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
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

// A station's name as the screen shows it, in UTF-8, without the blanks at its end.
std::size_t NameLabel(const StationName& name, char (&out)[3 * StationName::capacity]) {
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

void StationSamples(MetricsSink& sink, std::string_view metric, const MetricsRecord& record,
                    bool bytes) {
    const std::string_view source(record.Source, record.SourceLength);
    for (uint16_t i = 0; i < record.StationCount; ++i) {
        const MetricsStation& s = record.Stations[i];
        Line line;
        line.Add(metric);
        line.Add("{source=\"");
        line.Add(source);
        line.Add("\",address=\"");
        char name[3 * StationName::capacity];
        std::size_t nameLength = 0;
        if (s.Other) {
            line.Add("other");
        } else {
            AddAddress(line, s.Address);
            nameLength = NameLabel(s.Name, name);
        }
        line.Add("\",name=\"");
        line.Add(std::string_view(name, nameLength));
        line.Add("\"} ");
        line.AddNumber(bytes ? s.Bytes : s.Packets);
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
    for (const Counter& c : counters) {
        Family(sink, c.name, "counter", c.help);
        Sample(sink, c.name, source, c.value);
    }
    Family(sink, "quorvane_stations", "gauge", "Stations in the station table.");
    Sample(sink, "quorvane_stations", source, record.StationGauge);
    Family(sink, "quorvane_packets_per_second", "gauge", "Frames counted in the last second.");
    Sample(sink, "quorvane_packets_per_second", source, record.PacketsPerSecond);

    Family(sink, "quorvane_station_packets_total", "counter",
           "Frames from the station since Quorvane started.");
    StationSamples(sink, "quorvane_station_packets_total", record, false);
    Family(sink, "quorvane_station_bytes_total", "counter",
           "Bytes in the frames from the station since Quorvane started.");
    StationSamples(sink, "quorvane_station_bytes_total", record, true);
}

// The stations gathered so far by address, twins (an address found twice) made one series:
// their counts added, the name of the first found kept. The gathering found each address
// once, as the table and the ledger hold it; should one slip in twice, a repeated series
// would make the scraper reject the whole file.
void SortAndMerge(MetricsRecord& record, std::size_t n) {
    MetricsStation* stations = record.Stations;
    std::sort(stations, stations + n, [](const MetricsStation& a, const MetricsStation& b) {
        if (a.Address != b.Address) return a.Address < b.Address;
        return a.Order < b.Order;
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (kept > 0 && stations[kept - 1].Address == stations[i].Address) {
            MetricsStation& twin = stations[kept - 1];
            twin.Packets = AddCount(twin.Packets, stations[i].Packets);
            twin.Bytes = AddCount(twin.Bytes, stations[i].Bytes);
            continue;
        }
        if (kept != i) stations[kept] = stations[i];
        ++kept;
    }
    record.StationCount = static_cast<uint16_t>(kept);
}

MetricsStation& NextStation(MetricsRecord& record, std::size_t& n) {
    MetricsStation& x = record.Stations[n];
    x.Order = static_cast<uint16_t>(n);
    x.Other = false;
    ++n;
    return x;
}

}  // namespace

std::size_t FormatMetricsRecord(const MetricsRecord& record, char* out, std::size_t capacity) {
    MetricsSink sink;
    sink.out = out;
    sink.capacity = out == nullptr ? 0 : capacity;
    Emit(record, sink);
    return sink.length;
}

int16_t WriteMetricsRecord(OutputFile& file, std::string_view path, const MetricsRecord& record) {
    // Only a regular file (or none) may stand at the path; the name is the system's own bytes.
    int16_t code = CreateForSaving(file, path, SaveTarget::RegularFile, FileNameFrom::System);
    if (code != FileOk) {
        AbandonSaving(file);
        return code;
    }
    MetricsSink sink;
    sink.file = &file;
    Emit(record, sink);
    if (sink.code != FileOk) {
        AbandonSaving(file);
        return sink.code;
    }
    return FinishSaving(file);
}

Metrics::Metrics(const Stations& stations, CounterLedger& ledger)
    : stations_(stations), ledger_(ledger) {}

void Metrics::GatherRecord(const MetricsSnapshot& snapshot, MetricsRecord& out) {
    MakeSourceLabel(snapshot.Source, out);
    out.Network = ledger_.NetworkCountsSinceStart(snapshot.Network, snapshot.CaptureDrops);
    out.StationGauge = stations_.Count;
    out.PacketsPerSecond = snapshot.PacketsPerSecond;

    // The live stations with what the ledger kept for them, then the retired ones.
    if (++pass_ == 0) pass_ = 1;  // entries start at mark 0
    std::size_t n = 0;
    for (uint32_t i = 1; i <= stations_.Count; ++i) {
        const StationRecord& s = stations_.Table[i];
        MetricsStation& x = NextStation(out, n);
        x.Address = station_keys::AddressValue(s.Address);
        x.Packets = s.PacketCount > 0 ? s.PacketCount : 0;
        x.Bytes = CountedBytes(s.ByteCount);
        x.Name = s.Name;
        if (LedgerEntry* e = ledger_.FindLedgerEntry(x.Address)) {
            x.Packets = AddCount(x.Packets, e->Packets);
            x.Bytes = AddCount(x.Bytes, e->Bytes);
            e->Mark = pass_;
        }
    }
    const LedgerEntry* entries = ledger_.Entries();
    for (uint32_t i = 1; i <= ledger_.EntryCount(); ++i) {
        const LedgerEntry& e = entries[i];
        if (e.Mark == pass_) continue;
        MetricsStation& x = NextStation(out, n);
        x.Address = e.Address;
        x.Packets = e.Packets;
        x.Bytes = e.Bytes;
        x.Name = e.Name;
    }
    SortAndMerge(out, n);
    if (ledger_.OtherUsed()) {
        MetricsStation& x = out.Stations[out.StationCount++];
        x = MetricsStation{0, ledger_.OtherPackets(), ledger_.OtherBytes(), {}, true, 0};
    }
}

void Metrics::GatherEngineRecord(std::string_view source, const EngineView& view,
                                 int64_t packetsPerSecond, const SystemNames* names,
                                 MetricsRecord& out) {
    MakeSourceLabel(source, out);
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

    std::size_t n = 0;
    for (uint32_t i = 1; i <= view.StationCount; ++i) {
        const EngineStation& s = view.Stations[i];
        MetricsStation& x = NextStation(out, n);
        x.Address = station_keys::AddressValue(s.Address);
        x.Packets = s.Packets > 0 ? s.Packets : 0;
        x.Bytes = s.Bytes;  // the engine's counts are true ones
        if (const uint16_t live = stations_.FindStation(s.Address)) {
            x.Name = stations_.Table[live].Name;
        } else if (const LedgerEntry* e = ledger_.FindLedgerEntry(x.Address)) {
            x.Name = e->Name;
        } else {
            x.Name =
                names != nullptr ? names->NameForNewStation(s.Address) : PlaceholderName(s.Address);
        }
    }
    // After the engine's, so that a twin keeps the engine's counts and the table's name.
    for (uint32_t i = 1; i <= stations_.Count; ++i) {
        const StationRecord& s = stations_.Table[i];
        MetricsStation& x = NextStation(out, n);
        x.Address = station_keys::AddressValue(s.Address);
        x.Packets = 0;
        x.Bytes = 0;
        x.Name = s.Name;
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
