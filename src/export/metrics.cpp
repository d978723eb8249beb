#include "export/metrics.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>

#include "console/files.h"
#include "console/keys.h"
#include "text/printable.h"
#include "text/utf8.h"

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

struct SourceLabel {
    char text[MetricsSourceCapacity];
    std::size_t length;
};

// Whole characters only: a long source is cut before the first one that would not fit.
void MakeSourceLabel(std::string_view source, SourceLabel& label) {
    label.length = 0;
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
        if (label.length + n > MetricsSourceCapacity) break;
        std::memcpy(label.text + label.length, piece, n);
        label.length += n;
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

void Sample(MetricsSink& sink, std::string_view name, const SourceLabel& source, int64_t value) {
    Line line;
    line.Add(name);
    line.Add("{source=\"");
    line.Add(std::string_view(source.text, source.length));
    line.Add("\"} ");
    line.AddNumber(value);
    line.Add('\n');
    sink.Put(line.View());
}

}  // namespace

// The live stations with what the ledger kept for them, then the retired ones, by address.
std::size_t Metrics::GatherStations() {
    if (++pass_ == 0) pass_ = 1;  // entries start at mark 0
    std::size_t n = 0;
    for (uint16_t i = 1; i <= stations_.Count; ++i) {
        const StationRecord& s = stations_.Table[i];
        ExportedStation& x = exported_[n++];
        x.Address = station_keys::AddressValue(s.Address);
        x.Packets = s.PacketCount > 0 ? s.PacketCount : 0;
        x.Bytes = CountedBytes(s.ByteCount);
        x.Name = &s.Name;
        if (LedgerEntry* e = ledger_.FindLedgerEntry(x.Address)) {
            x.Packets = AddCount(x.Packets, e->Packets);
            x.Bytes = AddCount(x.Bytes, e->Bytes);
            e->Mark = pass_;
        }
    }
    const LedgerEntry* entries = ledger_.Entries();
    for (uint16_t i = 1; i <= ledger_.EntryCount(); ++i) {
        const LedgerEntry& e = entries[i];
        if (e.Mark == pass_) continue;
        exported_[n++] = ExportedStation{e.Address, e.Packets, e.Bytes, &e.Name};
    }
    // Twins (below) keep table order: a name's place in the table breaks the tie.
    std::sort(exported_, exported_ + n, [](const ExportedStation& a, const ExportedStation& b) {
        if (a.Address != b.Address) return a.Address < b.Address;
        return std::less<const StationName*>()(a.Name, b.Name);
    });
    // The table holds each address once, as its callers search before they insert; should one
    // slip in twice, a repeated series would make the scraper reject the whole file.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (kept > 0 && exported_[kept - 1].Address == exported_[i].Address) {
            ExportedStation& twin = exported_[kept - 1];
            twin.Packets = AddCount(twin.Packets, exported_[i].Packets);
            twin.Bytes = AddCount(twin.Bytes, exported_[i].Bytes);
            continue;
        }
        exported_[kept++] = exported_[i];
    }
    n = kept;
    if (ledger_.OtherUsed())
        exported_[n++] = ExportedStation{0, ledger_.OtherPackets(), ledger_.OtherBytes(), nullptr};
    return n;
}

void Metrics::StationSamples(MetricsSink& sink, std::string_view metric, std::string_view source,
                             std::size_t count, bool bytes) const {
    for (std::size_t i = 0; i < count; ++i) {
        const ExportedStation& s = exported_[i];
        Line line;
        line.Add(metric);
        line.Add("{source=\"");
        line.Add(source);
        line.Add("\",address=\"");
        char name[3 * StationName::capacity];
        std::size_t nameLength = 0;
        if (s.Name == nullptr) {
            line.Add("other");
        } else {
            AddAddress(line, s.Address);
            nameLength = NameLabel(*s.Name, name);
        }
        line.Add("\",name=\"");
        line.Add(std::string_view(name, nameLength));
        line.Add("\"} ");
        line.AddNumber(bytes ? s.Bytes : s.Packets);
        line.Add('\n');
        sink.Put(line.View());
    }
}

void Metrics::Emit(const MetricsSnapshot& snapshot, MetricsSink& sink) {
    SourceLabel source;
    MakeSourceLabel(snapshot.Source, source);
    const NetworkSinceStart n =
        ledger_.NetworkCountsSinceStart(snapshot.Network, snapshot.CaptureDrops);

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
    Sample(sink, "quorvane_stations", source, stations_.Count);
    Family(sink, "quorvane_packets_per_second", "gauge", "Frames counted in the last second.");
    Sample(sink, "quorvane_packets_per_second", source, snapshot.PacketsPerSecond);

    const std::string_view label(source.text, source.length);
    const std::size_t count = GatherStations();
    Family(sink, "quorvane_station_packets_total", "counter",
           "Frames from the station since Quorvane started.");
    StationSamples(sink, "quorvane_station_packets_total", label, count, false);
    Family(sink, "quorvane_station_bytes_total", "counter",
           "Bytes in the frames from the station since Quorvane started.");
    StationSamples(sink, "quorvane_station_bytes_total", label, count, true);
}

Metrics::Metrics(const Stations& stations, CounterLedger& ledger)
    : stations_(stations), ledger_(ledger) {}

std::size_t Metrics::FormatMetrics(const MetricsSnapshot& snapshot, char* out,
                                   std::size_t capacity) {
    MetricsSink sink;
    sink.out = out;
    sink.capacity = out == nullptr ? 0 : capacity;
    Emit(snapshot, sink);
    return sink.length;
}

int16_t Metrics::WriteMetricsFile(std::string_view path, const MetricsSnapshot& snapshot) {
    int16_t code = CreateForSaving(file_, path, SaveTarget::RegularFile, FileNameFrom::System);
    if (code != FileOk) {
        AbandonSaving(file_);
        return code;
    }
    MetricsSink sink;
    sink.file = &file_;
    Emit(snapshot, sink);
    if (sink.code != FileOk) {
        AbandonSaving(file_);
        return sink.code;
    }
    code = FinishSaving(file_);
    return code;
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
