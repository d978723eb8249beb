#include "stations/grid_view.h"

#include <string_view>

#include "console/screen.h"
#include "stations/station_table.h"
#include "text/text.h"
#include "ui/colours.h"

int16_t IdMode = 1;
int16_t CountMode = 1;
bool NewStationMark = false;

namespace {

constexpr int IdentifierWidth = 12;
constexpr int CounterWidth = 7;

void SetIdentifierColours() {
    SetColours(ColourScheme.ScreenBody.bg, ColourScheme.ScreenBody.fg);
}
void SetCounterColours() {
    SetColours(ColourScheme.ScreenBody);
}

void DrawIdentifier(const StationRecord& s, bool padName) {
    char text[IdentifierWidth];
    std::size_t length = 0;
    if (IdMode == 2) {
        const std::string_view name = s.Name.View();
        for (char c : name) text[length++] = c;
        if (padName)
            while (length < IdentifierWidth) text[length++] = ' ';
    } else {
        for (std::size_t b = 0; b < s.Address.Size() && b < StationAddress::capacity; ++b) {
            FormatHexByte(text + length, s.Address[b]);
            length += 2;
        }
        while (length < IdentifierWidth) text[length++] = ' ';
    }
    MoveTo(s.CellX, s.CellY);
    PutGlyphs(std::string_view(text, length));  // a name may hold any byte
}

int DecimalLength(int64_t v) {
    char digits[20];
    return FormatDecimal(v, digits);
}

// v right-aligned in the counter field, followed by the unit when there is one.
void FillField(char (&field)[CounterWidth], int64_t v, char unit) {
    for (char& c : field) c = ' ';
    int end = CounterWidth;
    if (unit != 0) field[--end] = unit;
    char digits[20];
    const int n = FormatDecimal(v, digits);
    // The callers scale what would not fit; should it not, the low digits are what show.
    const int shown = n < end ? n : end;
    for (int i = 0; i < shown; ++i) field[end - shown + i] = digits[n - shown + i];
}

// A count too long for the field is shown in larger units, so nothing is ever written into the
// identifier or the separator next to it.
void PacketField(char (&field)[CounterWidth], int64_t packets) {
    if (DecimalLength(packets) <= CounterWidth) {
        FillField(field, packets, 0);
    } else if (DecimalLength(packets / 1000) <= CounterWidth - 1) {
        FillField(field, packets / 1000, 'k');
    } else {
        const int64_t millions = packets / 1000000;
        FillField(field, DecimalLength(millions) <= CounterWidth - 1 ? millions : 999999, 'm');
    }
}

void KilobyteField(char (&field)[CounterWidth], int64_t bytes) {
    const int64_t kilobytes = bytes / 1000;
    if (DecimalLength(kilobytes) <= CounterWidth - 1) {
        FillField(field, kilobytes, 'K');
    } else {
        const int64_t megabytes = kilobytes / 1000;
        FillField(field, DecimalLength(megabytes) <= CounterWidth - 1 ? megabytes : 999999, 'M');
    }
}

void PutCounterField(const StationRecord& s, const char (&field)[CounterWidth]) {
    MoveTo(s.CellX + IdentifierWidth, s.CellY);
    PutText(std::string_view(field, CounterWidth));
}

}  // namespace

uint16_t StationShare(uint16_t index, int64_t totalPackets) {
    if (totalPackets == 0) return 0;
    return static_cast<uint16_t>(StationTable[index].PacketCount * 100 / totalPackets);
}

void DrawGridSeparators() {
    for (int k = 1; k <= ColumnCount * 20; ++k) {
        MoveTo((k - 1) / 20 * ColumnWidth + ColumnWidth, (k - 1) % 20 + 2);
        PutChar(179);
    }
}

void RedrawGrid(int64_t totalPackets) {
    for (uint16_t i = 1; i <= StationCount; ++i) {
        StationRecord& s = StationTable[i];
        if (s.CellX == 0) continue;
        SetIdentifierColours();
        DrawIdentifier(s, true);
        SetCounterColours();
        s.Percent = StationShare(i, totalPackets);
        char field[CounterWidth];
        if (!s.Seen) {
            FillField(field, 0, 0);
            field[CounterWidth - 1] = '-';
        } else if (CountMode == 1) {
            PacketField(field, s.PacketCount);
        } else if (CountMode == 2) {
            KilobyteField(field, s.ByteCount);
        } else if (CountMode == 3) {
            FillField(field, s.Percent, '%');
        } else {
            continue;
        }
        PutCounterField(s, field);
    }
}

void RefreshChangedCells(int64_t totalPackets) {
    for (uint16_t i = 1; i <= StationCount; ++i) {
        StationRecord& s = StationTable[i];
        if (!s.Changed || s.CellX == 0) continue;
        s.Changed = false;
        char field[CounterWidth];
        if (CountMode == 1) {
            PacketField(field, s.PacketCount);
        } else if (CountMode == 2) {
            KilobyteField(field, s.ByteCount);
        } else if (CountMode == 3) {
            const uint16_t share = StationShare(i, totalPackets);
            if (share == s.Percent && !NewStationMark) continue;
            s.Percent = share;
            NewStationMark = false;
            FillField(field, s.Percent, '%');
        } else {
            continue;
        }
        // The whole field: a text in larger units can be shorter than the one it replaces.
        SetCounterColours();
        PutCounterField(s, field);
    }
}

void DrawNewStationCell(uint16_t index) {
    const StationRecord& s = StationTable[index];
    if (s.CellX == 0) return;
    SetIdentifierColours();
    DrawIdentifier(s, false);
    SetCounterColours();
}

void ToggleIdMode(int64_t totalPackets) {
    IdMode = static_cast<int16_t>(IdMode % 2 + 1);
    RedrawGrid(totalPackets);
}

void CycleCountMode(int64_t totalPackets) {
    CountMode = static_cast<int16_t>(CountMode % 3 + 1);
    RedrawGrid(totalPackets);
}
