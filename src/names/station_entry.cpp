#include "names/station_entry.h"

#include "console/keys.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "names/prompt_area.h"
#include "stations/counter_ledger.h"
#include "ui/colours.h"

bool StationTableFullShown = false;

namespace {

constexpr int NameLength = 12;

struct KeptStation {
    StationAddress Address;
    StationName Name;
};
// The stations a deletion inserts again; one less than the table holds.
KeptStation g_kept[MaxStations - 1];

int HexValue(uint8_t c) {
    return c <= '9' ? c - 48 : c - 55;
}

bool IsHexDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

void EraseLastEcho() {
    PutChar(KeyBackspace);
    PutChar(' ');
    PutChar(KeyBackspace);
}

}  // namespace

StationAddress HexTextToAddress(std::string_view text) {
    auto at = [&](std::size_t i) -> uint8_t {
        return i < text.size() ? static_cast<uint8_t>(text[i]) : '0';
    };
    StationAddress address;
    for (std::size_t i = 0; i < 6; ++i) {
        // The low byte of the sum, also when a character that is no digit made it negative.
        address.Append(static_cast<char>(
            static_cast<uint8_t>(16 * HexValue(at(2 * i)) + HexValue(at(2 * i + 1)))));
    }
    return address;
}

void PutHexAddress(const StationAddress& address) {
    for (std::size_t i = 0; i < address.Size(); ++i) {
        char hex[2];
        FormatHexByte(hex, address[i]);
        PutText(std::string_view(hex, 2));
    }
}

bool EnterHexAddress(FixedString<12>& text) {
    const OpenPrompt prompt;  // an address may be pasted
    text.Clear();
    for (;;) {
        uint8_t c = ReadKey();
        c = AsciiUpper(c);
        if (c == KeyEsc) return false;
        if (c == KeyBackspace) {
            if (!text.Empty()) {
                EraseLastEcho();
                --text.length;
            }
        } else if (IsHexDigit(c)) {
            if (text.Append(static_cast<char>(c))) PutChar(c);
        } else if (c == KeyEnter) {
            if (text.Empty() || text.Size() == 12) return text.Size() == 12;
        }
    }
}

bool AddOrRenameStation(uint16_t index) {
    StationTableFullShown = false;
    if (index > StationCount) return false;
    ClearPromptArea();
    PutText("Station Address in Hex: ");
    StationAddress address;
    if (index == 0) {
        FixedString<12> text;
        if (!EnterHexAddress(text)) {
            ClearPromptArea();
            return false;
        }
        address = HexTextToAddress(text);
    } else {
        address = StationTable[index].Address;
        PutHexAddress(address);
    }

    MoveTo(2, 23);
    PutText("Station Name (1 - ");
    PutNumber(NameLength);
    PutText(" characters): ");
    bool escaped = false;
    const FixedString<255> name = LineInput(0, NameLength, false, escaped);
    if (name.Empty()) {
        ClearPromptArea();
        return false;
    }

    const uint16_t station = index == 0 ? FindStation(address) : index;
    if (station != 0) {
        StationTable[station].Name = name.View();
    } else if (StationCount >= MaxStations || InsertStation(address, name, false) == 0) {
        ClearPromptArea();
        // Shown before the beep so that the two come together.
        MoveTo(2, 23);
        PutText("Station table full");
        Beep();
        StationTableFullShown = true;
        return false;
    }
    ClearPromptArea();
    return true;
}

void DeleteStation(uint16_t index) {
    if (index == 0 || index > StationCount) return;
    ClearPromptArea();
    PutText("Delete station ");
    PutHexAddress(StationTable[index].Address);
    PutText(" (y/n) ? ");
    bool escaped = false;
    const char answer = AskYesNo(escaped);
    if (escaped) return;
    PutChar(static_cast<uint8_t>(answer));
    PutLine();
    if (answer == 'Y') {
        int kept = 0;
        for (uint16_t i = 1; i <= StationCount; ++i) {
            if (i == index) continue;
            g_kept[kept].Address = StationTable[i].Address;
            g_kept[kept].Name = StationTable[i].Name;
            ++kept;
        }
        ClearAllStations();
        // Their counters start afresh, so they are not seen until traffic from them is counted.
        for (int i = 0; i < kept; ++i) InsertStation(g_kept[i].Address, g_kept[i].Name, false);
    }
    ClearPromptArea();
}

void ClearAllStations() {
    RetireStationTable();  // the exported counters since the start keep what the table had
    ClearStationTable();
    ClearPromptArea();
}
