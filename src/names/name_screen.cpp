#include "names/name_screen.h"

#include <algorithm>

#include "console/keys.h"
#include "console/screen.h"
#include "console/screen_kit.h"
#include "names/names_file.h"
#include "names/prompt_area.h"
#include "names/station_entry.h"
#include "stations/grid_layout.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "ui/colours.h"
#include "ui/popup.h"

namespace {

constexpr int ListX = 28;
constexpr int ListY = 8;
constexpr int ListWidth = 27;
constexpr int ListRows = 12;
constexpr int PageStep = 11;

void OpenNameWindow() {
    OpenTitledWindow(ListX, ListY, ListWidth, ListRows, "Name Assignments");
}

// The station at a list position.
uint16_t StationAt(int position) {
    return StationTable[position].DisplayOrder;
}

}  // namespace

void DrawNameList(int16_t x, int16_t y, int16_t rows, int16_t count, int16_t selection,
                  int16_t& first) {
    SetCursorHidden(true);
    if (selection < first) first = std::max<int16_t>(selection, 1);
    if (selection - first >= rows) first = static_cast<int16_t>(selection - rows + 1);

    SetColours(ColourScheme.WindowText);
    MoveTo(x - 2, y);
    PutChar(first > 1 ? 30 : ' ');
    MoveTo(x - 2, y + rows - 1);
    PutChar(count > 0 && count - first >= rows ? 31 : ' ');

    int shown = 0;
    const int last = std::min(static_cast<int>(count), first + rows - 1);
    for (int p = first; p <= last; ++p) {
        ++shown;
        const int row = y + p - first;
        MoveTo(x, row);
        SetColours(p == selection ? ColourScheme.Highlight : ColourScheme.WindowText);
        const StationRecord& station = StationTable[StationAt(p)];
        PutHexAddress(station.Address);
        PutChar(' ');
        PutGlyphs(station.Name.View());  // a name from a file may hold control codes
        PutRepeated(' ', 12 - static_cast<int>(station.Name.Size()));
    }

    SetColours(ColourScheme.WindowText);
    for (int i = shown + 1; i <= rows; ++i) {
        MoveTo(x, y + i - 1);
        PutRepeated(' ', ListWidth);
    }
    SetCursorHidden(false);
}

void RunNameAssignment() {
    SetCursorHidden(true);
    IdMode = 2;
    const ColourPair frame = ColourScheme.WindowFrame;
    ExplodeWindow(1, 21, 80, 24, 10, frame.fg, frame.bg);
    ClearPromptArea();
    MoveTo(1, 25);
    SetColours(ColourScheme.KeyLegend);
    ClearToLineEnd();
    PutText(" F2-Add Name  F3-Del Name  F4-Sort Addr  F5-Sort Name  F6-Load  F7-Save  F8-Clr");
    SetColours(7, 0);

    bool exitFlag = false;
    int16_t selection = 1;
    int16_t first = 1;
    OpenNameWindow();
    ClearPromptArea();
    ShowCommandPrompt();

    while (!exitFlag) {
        const int16_t count = static_cast<int16_t>(StationCount);
        if (count > 0) selection = std::clamp<int16_t>(selection, 1, count);
        DrawNameList(ListX, ListY, ListRows, count, selection, first);

        SetCursorHidden(true);
        uint8_t key = ReadKey();
        if (key == 0) key = ReadKey();
        SetCursorHidden(false);

        // The code alone decides: "<" acts as F2, "A" as F7, "H" as Up.
        switch (key) {
            case KeyEnter:
                if (count > 0) {
                    AddOrRenameStation(StationAt(selection));
                    ClearPromptArea();
                    ShowCommandPrompt();
                }
                break;
            case KeyEsc:
                exitFlag = true;
                break;
            case ScanF2:
                if (AddOrRenameStation(0)) selection = static_cast<int16_t>(StationCount);
                if (!StationTableFullShown) ClearPromptArea();
                ShowCommandPrompt();
                break;
            case ScanF3:
                if (count > 0) {
                    DeleteStation(StationAt(selection));
                    if (selection > StationCount) selection = static_cast<int16_t>(StationCount);
                    ClearPromptArea();
                    ShowCommandPrompt();
                }
                break;
            case ScanF4:
            case ScanF5:
                ClearPromptArea();
                if (key == ScanF4) {
                    SortByAddress();
                } else {
                    SortByName();
                }
                ShowCommandPrompt();
                selection = 1;
                first = 1;
                break;
            case ScanF6:
                if (LoadNames()) {
                    ShowCommandPrompt();
                    selection = 1;
                    first = 1;
                }
                break;
            case ScanF7:
                if (SaveNames()) ShowCommandPrompt();
                break;
            case ScanF8:
                ClearPromptArea();
                ClearAllStations();
                OpenNameWindow();
                ShowCommandPrompt();
                break;
            case ScanUp:
                selection = static_cast<int16_t>(std::max(selection - 1, 1));
                break;
            case ScanPgUp:
                selection = static_cast<int16_t>(std::max(selection - PageStep, 1));
                break;
            case ScanDown:
                selection = static_cast<int16_t>(std::min<int>(selection + 1, StationCount));
                break;
            case ScanPgDn:
                selection = static_cast<int16_t>(std::min<int>(selection + PageStep, StationCount));
                break;
            default:
                break;
        }
        SetCursorHidden(true);
    }
}
