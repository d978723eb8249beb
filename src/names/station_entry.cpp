/*
 * Lets the user add, rename and delete stations through prompts in rows 22 and 23. An address is
 * typed as hexadecimal text, turned into six bytes and looked up in the station table, so that a
 * listed station is renamed and a new one inserted. A deletion copies the other stations aside,
 * empties the table and inserts them again. Emptying goes through ClearAllStations, which has the
 * counts retired before they are lost.
 */
#include "names/station_entry.h"

#include "console/console.h"
#include "console/keys.h"
#include "console/line_input.h"
#include "console/screen.h"
#include "stations/counter_resets.h"
#include "ui/colours.h"
#include "ui/ui.h"

namespace {

constexpr int NameLength = 12;

// Takes upper-case digits only: 'A' is 65 and gives 10. EnterHexAddress upper-cases each key
// before it is stored.
int HexValue(uint8_t c) {
    return c <= '9' ? c - 48 : c - 55;
}

bool IsHexDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Two characters make a byte: "1F" gives 16 * 1 + 15 = 31. Characters missing at the end count as
// '0', so six bytes always come out.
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

void PutHexAddress(Screen& screen, const StationAddress& address) {
    for (std::size_t i = 0; i < address.Size(); ++i) {
        char hex[2];
        FormatHexByte(hex, address[i]);
        screen.PutText(std::string_view(hex, 2));
    }
}

StationEntry::StationEntry(const Ui& ui, Stations& stations, CounterResets& resets)
    : con_(ui.con),
      screen(ui.screen),
      prompt_(ui, stations),
      stations_(stations),
      resets_(resets) {}

void StationEntry::EraseLastEcho() {
    screen.PutChar(KeyBackspace);
    screen.PutChar(' ');
    screen.PutChar(KeyBackspace);
}

// Enter on an empty line gives up, as Esc does; with 1 to 11 digits it is ignored and the reading
// goes on. A digit is echoed only if it was stored, so what stands on the screen matches text and
// a backspace erases the right one.
bool StationEntry::EnterHexAddress(FixedString<12>& text) {
    const OpenPrompt prompt(con_);  // an address may be pasted
    text.Clear();
    for (;;) {
        // As everywhere, an extended key acts as the character of its code: F7 to F10 type A
        // to D.
        const uint8_t c = AsciiUpper(con_.ReadKey().Command());
        if (c == KeyEsc) return false;
        if (c == KeyBackspace) {
            if (!text.Empty()) {
                EraseLastEcho();
                --text.length;
            }
        } else if (IsHexDigit(c)) {
            if (text.Append(static_cast<char>(c))) screen.PutChar(c);
        } else if (c == KeyEnter) {
            if (text.Empty() || text.Size() == 12) return text.Size() == 12;
        }
    }
}

// True when a name was stored. The table counts from 1, which leaves index 0 free to mean a typed
// address. An empty name changes nothing.
bool StationEntry::AddOrRenameStation(uint16_t index) {
    StationTableFullShown = false;
    if (index > stations_.Count) return false;
    prompt_.ClearPromptArea();
    screen.PutText("Station Address in Hex: ");
    StationAddress address;
    if (index == 0) {
        FixedString<12> text;
        if (!EnterHexAddress(text)) {
            prompt_.ClearPromptArea();
            return false;
        }
        address = HexTextToAddress(text);
    } else {
        address = stations_.Table[index].Address;
        PutHexAddress(screen, address);
    }

    screen.MoveTo(2, 23);
    screen.PutText("Station Name (1 - ");
    screen.PutNumber(NameLength);
    screen.PutText(" characters): ");
    bool escaped = false;
    const FixedString<255> name = LineInput(con_, 0, NameLength, false, escaped);
    if (name.Empty()) {
        prompt_.ClearPromptArea();
        return false;
    }

    // A typed address that is already listed renames that station, so no second entry is made and
    // a full table does not matter.
    const uint16_t station = index == 0 ? stations_.FindStation(address) : index;
    if (station != 0) {
        stations_.Table[station].Name = name.View();
    } else if (stations_.Full() || stations_.InsertStation(address, name, false) == 0) {
        prompt_.ClearPromptArea();
        // Shown before the beep so that the two come together.
        screen.MoveTo(2, 23);
        screen.PutText("Station table full");
        Beep(con_);
        StationTableFullShown = true;
        return false;
    }
    prompt_.ClearPromptArea();
    return true;
}

void StationEntry::DeleteStation(uint16_t index) {
    if (index == 0 || index > stations_.Count) return;
    prompt_.ClearPromptArea();
    screen.PutText("Delete station ");
    PutHexAddress(screen, stations_.Table[index].Address);
    screen.PutText(" (y/n) ? ");
    bool escaped = false;
    const char answer = AskYesNo(con_, escaped);
    if (escaped) return;
    screen.PutChar(static_cast<uint8_t>(answer));
    screen.PutLine();
    if (answer == 'Y') {
        int kept = 0;
        // The counter is wider than 16 bits: with 65 535 stations a uint16_t would wrap to 0 and
        // the loop would not end.
        for (uint32_t i = 1; i <= stations_.Count; ++i) {
            if (i == index) continue;
            kept_[kept].Address = stations_.Table[i].Address;
            kept_[kept].Name = stations_.Table[i].Name;
            ++kept;
        }
        // The names and addresses must be in kept_ by now, as this empties the table they came
        // from.
        ClearAllStations();
        // Their counters start afresh, so they are not seen until traffic from them is counted.
        for (int i = 0; i < kept; ++i) {
            stations_.InsertStation(kept_[i].Address, kept_[i].Name, false);
        }
    }
    prompt_.ClearPromptArea();
}

// The counts must be retired first: once the table is cleared there is nothing left to take them
// from.
void StationEntry::ClearAllStations() {
    resets_.RetireStationTable();  // the exported counters since the start keep what it had
    stations_.ClearStationTable();
    prompt_.ClearPromptArea();
}
