#include "shell/program.h"

#include "console/device.h"
#include "console/keys.h"
#include "console/random.h"
#include "console/screen.h"
#include "console/screen_kit.h"
#include "console/timer.h"
#include "monitor/monitor_loop.h"
#include "names/name_screen.h"
#include "names/names_file.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "traffic/synthetic_source.h"
#include "traffic/traffic_generator.h"
#include "ui/colours.h"

int SavedTextMode = 3;
FrameSource* ProgramSource = &TheSyntheticSource;

namespace {

void StartUp() {
    SavedTextMode = CurrentTextMode();
    DetectAdapters();
    ColourMode = !MonoAdapterPresent;
    NamesFileName.Clear();
    InitTrafficGenerator();
    SetBreakChecking(false);
    MonitorRun.SpeakerOn = false;
    SetColourScheme();
    SetTextMode80x25();
}

void ShutDown() {
    SetCursorHidden(false);
    RestoreTextMode(SavedTextMode);
    SetColours(7, 0);
    FullWindow();
    MoveTo(1, 1);
    ClearWindow();
    PutText("Exit from Quorvane");
    PutLine();
    SetBreakChecking(true);
}

void PaintMenuBackground() {
    const Cell shade{176, static_cast<uint8_t>(ColourMode ? 0x17 : 0x07)};
    for (Cell& c : ScreenBuffer) c = shade;
    CopyScreenRect(1, 1, 80, 25, ScreenBuffer, true);

    const ColourPair title = ColourScheme.TitleBar;
    SetWindow(1, 1, 80, 4);
    SetColours(title);
    ClearWindow();
    FullWindow();
    DrawBox(1, 1, 80, 4, 0, title.fg, title.bg);
    WriteAt(19, 2, "Quorvane Release 1.0");
}

}  // namespace

void FillMainMenu(PopupMenu& menu) {
    menu = PopupMenu{};
    menu.ItemCount = 3;
    menu.AnchorColumn = 30;
    menu.AnchorRow = 12;
    menu.Items[0] = "Assign Logical Names ";
    menu.Items[1] = "Monitor Traffic      ";
    menu.Items[2] = "Quit to DOS          ";
    menu.SelectedItem = 1;
}

void ShowSplash() {
    SetCursorHidden(true);
    SetTextBackground(0);
    ClearWindow();
    SeedRandomFromClock();
    SetTextColour(ColourMode ? static_cast<int>(Random(6)) + 1 : 15);
    for (int column = 1; column <= 79; ++column) {
        for (int row = 1; row <= 24; ++row) {
            const uint32_t k = Random(static_cast<uint32_t>(3 * row + column)) / 38;
            uint8_t ch = k == 0 ? ' ' : k == 1 ? 176 : 219;
            if (column >= 75 && row >= 23) ch = 219;
            MoveTo(column, row);
            PutChar(ch);
        }
    }

    MoveTo(1, 1);
    SetColours(15, 0);
    auto line = [](int blanks, std::string_view text) {
        PutRepeated(' ', blanks);
        PutText(text);
        PutLine();
    };
    // Double lines between single ends; a run of single lines alone has no ends.
    auto rule = [](int blanks, int ends, int doubles) {
        PutRepeated(' ', blanks);
        PutRepeated(196, ends);
        PutRepeated(205, doubles);
        if (doubles > 0) PutRepeated(196, ends);
        PutLine();
    };
    rule(11, 1, 1);
    rule(8, 2, 5);
    line(5, "K e l m a r t h");
    rule(4, 2, 13);
    rule(2, 21, 0);
    rule(0, 25, 0);
    SetTextColour(7);

    for (int i = 0; i < 30; ++i) {
        DelayMs(100);
        if (KeyWaiting()) {
            // Swallow the whole key: an extended key's scan code must not reach the menu.
            if (ReadKey() == 0) ReadKey();
            break;
        }
    }
    SetCursorHidden(false);
}

void RunMainMenu() {
    PopupMenu mainMenu;
    IdMode = 1;
    SetGridGeometry();
    ClearWindow();
    FillMainMenu(mainMenu);
    for (int i = 0; i < 16; ++i) HexDigits[i] = "0123456789ABCDEF"[i];
    ClearStationTable();

    for (;;) {
        PaintMenuBackground();
        uint8_t choice = 0;
        ChooseFromMenu(choice, mainMenu, "Available Options");
        SetColours(7, 0);
        if (choice == 1) {
            RunNameAssignment();
        } else if (choice == 2) {
            RunMonitor(*ProgramSource);
        } else if (choice == 3) {
            return;
        }
    }
}

int RunProgram() {
    StartUp();
    ShowSplash();
    RunMainMenu();
    ShutDown();
    return 0;
}
