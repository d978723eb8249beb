/*
 * Runs the program from opening its sources to clearing the screen on exit. PrepareSources comes
 * first, while errors can still go out as plain text; RunProgram then sets up, shows the splash,
 * loops in the main menu and shuts down. The screens are built at their first use and share one
 * station table with the ledger, the metrics and the sources. While the menu or a screen waits for
 * a key, idle work brings a real source's new stations into that table.
 */
#include "shell/program.h"

#include <array>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "console/console.h"
#include "console/device.h"
#include "console/keys.h"
#include "console/privileges.h"
#include "ui/glyphs.h"

// The members are built in the order the struct declares them, so ui comes first: the grid takes
// its screen and colours, and the monitor takes the finished grid.
Screens::Screens(Program& program)
    : ui(program.con, !program.con.MonoAdapterPresent()),
      grid(ui.screen, ui.ColourScheme, program.stations),
      namesFile(ui, program.stations),
      names(ui, program.stations, grid, namesFile, program.ledger),
      monitor(program.con, ui, program.stations, grid, &program.systemNames) {
    monitor.SetCounterResets(&program.ledger);
    monitor.SetSourceNotice(program.sources.Notice());
    if (MetricsExport* metricsExport = program.sources.Export()) metricsExport->Attach(monitor);
}

Program::Program(Console& console, ProgramOptions options)
    : con(console),
      Options(std::move(options)),
      ledger(stations),
      metrics(stations, ledger),
      sources(console, systemNames, metrics) {}

// Members go in reverse order of declaration: screens_ before the sources, ledger and stations its
// screens were built on.
Program::~Program() = default;

// A replayed file gets the wall clock's period just as a live capture does; only the generator
// runs at the PC's.
TickPeriod TickPeriodFor(const ProgramOptions& options) {
    return options.Source == SourceKind::Synthetic ? PcTickPeriod : WallTickPeriod;
}

int Program::PrepareSources(std::string& error) {
    // Only the live capture needs privileges (CAP_NET_RAW, or root). They go as soon as it is
    // open: before the files the command line names are opened, before the terminal is taken,
    // and before any other thread starts, since each thread holds capabilities of its own. For
    // the other sources that is at once.
    if (const int code = sources.OpenCapture(Options, error); code != 0) return code;
    PrivilegeRequest request;
    request.User = Options.RunAsUser;
    // getenv gives null for a variable that is not set; the request's field then keeps its
    // default.
    if (const char* uid = std::getenv("SUDO_UID")) request.SudoUid = uid;
    if (const char* gid = std::getenv("SUDO_GID")) request.SudoGid = gid;
    if (!GiveUpPrivileges(request, error)) return 1;
    return sources.PrepareSources(Options, error);
}

Screens& Program::TheScreens() {
    if (screens_ == nullptr) screens_ = std::make_unique<Screens>(*this);
    return *screens_;
}

void Program::StartUp() {
    Screens& s = TheScreens();
    s.namesFile.NamesFileName.Clear();
    sources.Synthetic().Generator.InitTrafficGenerator();
    SetBreakChecking(false);
    s.monitor.Run.SpeakerOn = false;
}

void Program::ShutDown() {
    Screen& screen = con.screen;
    screen.SetCursorHidden(false);
    con.LeaveScreen();
    screen.SetColours(7, 0);
    screen.FullWindow();
    screen.MoveTo(1, 1);
    screen.ClearWindow();
    screen.PutText("Exit from Quorvane");
    screen.PutLine();
    SetBreakChecking(true);
}

// Drawn again for every round of the menu, since the chosen screen has painted over it. Attribute
// 0x17 is light grey on blue, 0x07 light grey on black.
void Program::PaintMenuBackground() {
    const Ui& ui = TheScreens().ui;
    Screen& screen = con.screen;
    std::array<Cell, ScreenColumns * ScreenRows> shade;
    shade.fill(Cell{glyph::LightShade, static_cast<uint8_t>(ui.ColourMode ? 0x17 : 0x07)});
    screen.CopyScreenRect(1, 1, ScreenColumns, ScreenRows, shade, true);

    const ColourPair title = ui.ColourScheme.TitleBar;
    screen.SetWindow(1, 1, 80, 4);
    screen.SetColours(title);
    screen.ClearWindow();
    screen.FullWindow();
    screen.DrawBox(1, 1, 80, 4, 0, title.fg, title.bg);
    screen.WriteAt(19, 2, "Quorvane Release 1.0");
}

// Items[0] stands for MenuChoice 1 and so on: RunMainMenu casts the chosen number straight to the
// enum, so both orders must change together. The blanks pad each label to 21 characters.
void Program::FillMainMenu(PopupMenu& menu) {
    menu = PopupMenu{};
    menu.ItemCount = 3;
    menu.AnchorColumn = 30;
    menu.AnchorRow = 12;
    menu.Items[0] = "Assign Logical Names ";
    menu.Items[1] = "Monitor Traffic      ";
    menu.Items[2] = "Quit to DOS          ";
    menu.SelectedItem = static_cast<uint8_t>(MenuChoice::AssignNames);
}

void Program::ShowSplash() {
    const bool colour = TheScreens().ui.ColourMode;
    Screen& screen = con.screen;
    screen.SetCursorHidden(true);
    screen.SetTextBackground(0);
    screen.ClearWindow();
    con.random.SeedRandomFromClock();
    screen.SetTextColour(colour ? static_cast<int>(con.random.Random(6)) + 1 : 15);
    for (int column = 1; column <= 79; ++column) {
        for (int row = 1; row <= 24; ++row) {
            // The limit grows to the right and, three times faster, downwards, so the picture
            // thickens towards the bottom right. At column 1, row 1 it is 4 and k is always 0, a
            // blank; at column 79, row 24 it is 151, where draws from 76 up give full blocks.
            const uint32_t k = con.random.Random(static_cast<uint32_t>(3 * row + column)) / 38;
            uint8_t ch = k == 0 ? ' ' : k == 1 ? glyph::LightShade : glyph::FullBlock;
            if (column >= 75 && row >= 23) ch = glyph::FullBlock;
            screen.MoveTo(column, row);
            screen.PutChar(ch);
        }
    }

    screen.MoveTo(1, 1);
    screen.SetColours(15, 0);
    auto line = [&screen](int blanks, std::string_view text) {
        screen.PutRepeated(' ', blanks);
        screen.PutText(text);
        screen.PutLine();
    };
    // Double lines between single ends; a run of single lines alone has no ends.
    auto rule = [&screen](int blanks, int ends, int doubles) {
        screen.PutRepeated(' ', blanks);
        screen.PutRepeated(glyph::Horizontal, ends);
        screen.PutRepeated(glyph::DoubleHorizontal, doubles);
        if (doubles > 0) screen.PutRepeated(glyph::Horizontal, ends);
        screen.PutLine();
    };
    // Every row of the emblem is centred on column 13: 11 blanks and 3 characters here, 8 and 9
    // next. A new width needs new blanks.
    rule(11, 1, 1);
    rule(8, 2, 5);
    line(5, "K e l m a r t h");
    rule(4, 2, 13);
    rule(2, 21, 0);
    rule(0, 25, 0);
    screen.SetTextColour(7);

    // Thirty waits of 100 ms: about three seconds, or until a key.
    for (int i = 0; i < 30; ++i) {
        con.DelayMs(100);
        if (con.KeyWaiting()) {
            con.ReadKey();  // the whole key: an extended key's scan code never reaches the menu
            break;
        }
    }
    screen.SetCursorHidden(false);
}

// The table is emptied once, before the idle work starts, so stations that join later, and names
// given to them, last from one menu round to the next.
void Program::RunMainMenu() {
    Screens& s = TheScreens();
    PopupMenu mainMenu;
    s.grid.Ids = IdMode::Address;
    stations.SetGridGeometry();
    con.screen.ClearWindow();
    FillMainMenu(mainMenu);
    stations.ClearStationTable();
    // From here on, on every screen that waits for a key, a real source's new stations join
    // the table as they come, and the metrics file follows the engine's counts.
    const IdleWorkScope joining(
        con,
        sources.Engine() == nullptr
            ? nullptr
            : +[](void* program) {
                  // Stations join before the metrics tick, so that tick already finds them in the
                  // table.
                  Program& p = *static_cast<Program*>(program);
                  const bool joined = p.sources.JoinNewStations(p.stations);
                  p.sources.MetricsTick();
                  return joined;
              },
        this);

    for (;;) {
        PaintMenuBackground();
        // Zero is no MenuChoice: if it is still there after the menu, the switch does nothing and
        // the menu is drawn again.
        uint8_t choice = 0;
        ChooseFromMenu(s.ui, choice, mainMenu, "Available Options");
        con.screen.SetColours(7, 0);
        switch (static_cast<MenuChoice>(choice)) {
            case MenuChoice::AssignNames:
                s.names.RunNameAssignment();
                break;
            case MenuChoice::Monitor:
                s.monitor.RunMonitor(sources.ProgramSource());
                break;
            case MenuChoice::Quit:
                return;
        }
    }
}

int Program::RunProgram() {
    StartUp();
    ShowSplash();
    RunMainMenu();
    ShutDown();
    return 0;
}
