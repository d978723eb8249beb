/*
 * Paints stations as text cells: a 12-character identifier, then a 7-character counter, which with
 * the separator fill a 20-column grid column. RedrawGrid writes both parts of the cells on screen
 * and stores the percentage; RefreshChangedCells later rewrites just the counters of records
 * marked Changed, comparing against that stored percentage. A CellX of 0 means that a record has
 * no cell and is passed over. Positions are read from the records, so the layout has to be done
 * before drawing.
 */
#include "stations/grid_view.h"

#include <string_view>

#include "text/text.h"
#include "ui/glyphs.h"

namespace {

constexpr int IdentifierWidth = 12;
constexpr int CounterWidth = 7;

void SetIdentifierColours(Screen& screen, const ColourSchemeRecord& scheme) {
    screen.SetColours(scheme.ScreenBody.bg, scheme.ScreenBody.fg);
}
void SetCounterColours(Screen& screen, const ColourSchemeRecord& scheme) {
    screen.SetColours(scheme.ScreenBody);
}

void DrawIdentifier(Screen& screen, IdMode ids, const StationRecord& s, bool padName) {
    // Room for either form: six address bytes at two digits each, or a name, whose type holds at
    // most 12 characters.
    char text[IdentifierWidth];
    std::size_t length = 0;
    if (ids == IdMode::Name) {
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
    screen.MoveTo(s.CellX, s.CellY);
    screen.PutGlyphs(std::string_view(text, length));  // a name may hold any byte
}

int DecimalLength(int64_t v) {
    char digits[20];
    return FormatDecimal(v, digits);
}

// v right-aligned in the counter field, followed by the unit when there is one.
void FillField(char (&field)[CounterWidth], int64_t v, char unit) {
    for (char& c : field) c = ' ';
    int end = CounterWidth;
    // The unit takes the last place and moves the number's end one to the left: 42 with '%' puts
    // the digits at 4 and 5 and the sign at 6, after four spaces.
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
    // 9,999,999 packets still show in full; 10,000,000 becomes 10000k, and 1,000,000,000, whose
    // thousands have seven digits, becomes 1000m. A unit leaves six places for digits.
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
    // The unit is shown even for small counts, so six digits are the limit from the start:
    // 999,999,999 bytes give 999999K, one byte more gives 1000M. Division truncates, so 999 bytes
    // show as 0K.
    if (DecimalLength(kilobytes) <= CounterWidth - 1) {
        FillField(field, kilobytes, 'K');
    } else {
        const int64_t megabytes = kilobytes / 1000;
        FillField(field, DecimalLength(megabytes) <= CounterWidth - 1 ? megabytes : 999999, 'M');
    }
}

void PutCounterField(Screen& screen, const StationRecord& s, const char (&field)[CounterWidth]) {
    screen.MoveTo(s.CellX + IdentifierWidth, s.CellY);
    screen.PutText(std::string_view(field, CounterWidth));
}

}  // namespace

uint16_t GridView::StationShare(uint16_t index, int64_t totalPackets) const {
    if (totalPackets == 0) return 0;
    // Truncates: 1 packet of 3 gives 33, and a share under one percent gives 0.
    return static_cast<uint16_t>(stations_.Table[index].PacketCount * 100 / totalPackets);
}

void GridView::DrawGridSeparators() {
    const int width = stations_.ColumnWidth;
    for (int k = 1; k <= stations_.ColumnCount * 20; ++k) {
        // Fills one separator column of 20 rows before starting the next: k = 20 is column 20, row
        // 21, and k = 21 is column 40, row 2.
        screen.MoveTo((k - 1) / 20 * width + width, (k - 1) % 20 + 2);
        screen.PutChar(glyph::Vertical);
    }
}

void GridView::RedrawGrid(int64_t totalPackets) {
    for (uint32_t i = 1; i <= stations_.Count; ++i) {
        StationRecord& s = stations_.Table[i];
        if (s.CellX == 0) continue;
        SetIdentifierColours(screen, ColourScheme);
        // Padded, because the cell may still show a 12-digit address or a longer name, whose tail
        // would stay beside a shorter one.
        DrawIdentifier(screen, Ids, s, true);
        SetCounterColours(screen, ColourScheme);
        s.Percent = StationShare(i, totalPackets);
        char field[CounterWidth];
        if (!s.Seen) {
            // An unseen station gets blanks and a dash: the 0 that FillField puts in the last
            // place is overwritten.
            FillField(field, 0, 0);
            field[CounterWidth - 1] = '-';
        } else {
            switch (Counts) {
                case CountMode::Packets:
                    PacketField(field, s.PacketCount);
                    break;
                case CountMode::Kilobytes:
                    KilobyteField(field, s.ByteCount);
                    break;
                case CountMode::Percent:
                    FillField(field, s.Percent, '%');
                    break;
            }
        }
        PutCounterField(screen, s, field);
    }
}

void GridView::RefreshChangedCells(int64_t totalPackets) {
    for (uint32_t i = 1; i <= stations_.Count; ++i) {
        StationRecord& s = stations_.Table[i];
        // A changed station without a cell keeps its mark, so its counter is still due once it has
        // one.
        if (!s.Changed || s.CellX == 0) continue;
        s.Changed = false;
        char field[CounterWidth];
        switch (Counts) {
            case CountMode::Packets:
                PacketField(field, s.PacketCount);
                break;
            case CountMode::Kilobytes:
                KilobyteField(field, s.ByteCount);
                break;
            case CountMode::Percent: {
                const uint16_t share = StationShare(i, totalPackets);
                // An unchanged percentage is not written again. A new station starts with Percent
                // 0 and no counter drawn, so a share below 1 would compare equal; NewStationMark
                // lets one write through and is then cleared.
                if (share == s.Percent && !NewStationMark) continue;
                s.Percent = share;
                NewStationMark = false;
                FillField(field, s.Percent, '%');
                break;
            }
        }
        // The whole field: a text in larger units can be shorter than the one it replaces.
        SetCounterColours(screen, ColourScheme);
        PutCounterField(screen, s, field);
    }
}

void GridView::DrawNewStationCell(uint16_t index) {
    const StationRecord& s = stations_.Table[index];
    if (s.CellX == 0) return;
    SetIdentifierColours(screen, ColourScheme);
    DrawIdentifier(screen, Ids, s, false);
    SetCounterColours(screen, ColourScheme);
}

void GridView::ToggleIdMode(int64_t totalPackets) {
    Ids = Ids == IdMode::Address ? IdMode::Name : IdMode::Address;
    RedrawGrid(totalPackets);
}

void GridView::CycleCountMode(int64_t totalPackets) {
    switch (Counts) {
        case CountMode::Packets:
            Counts = CountMode::Kilobytes;
            break;
        case CountMode::Kilobytes:
            Counts = CountMode::Percent;
            break;
        case CountMode::Percent:
            Counts = CountMode::Packets;
            break;
    }
    RedrawGrid(totalPackets);
}
