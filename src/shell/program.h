#pragma once
// The program: what it owns from start to end, the start-up, the splash screen, the main menu
// and shutdown. main makes one Program and hands it the console; everything below gets what it
// uses from here, by reference.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/timer.h"
#include "export/counter_ledger.h"
#include "export/metrics.h"
#include "monitor/monitor.h"
#include "names/name_screen.h"
#include "names/names_file.h"
#include "shell/options.h"
#include "shell/sources.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "stations/system_names.h"
#include "ui/popup.h"
#include "ui/ui.h"

class Console;
class Program;

// The pace of the console's ticks: the PC timer's for the generator, as it always ran; the wall
// clock's for a real network, whose seconds must be seconds (console/timer.h).
TickPeriod TickPeriodFor(const ProgramOptions& options);

// The main menu's items, in their order on the screen.
enum class MenuChoice : uint8_t { AssignNames = 1, Monitor = 2, Quit = 3 };

// The screens and what they draw with. Made once the console shows the terminal: the Ui's
// colours are the display's.
struct Screens {
    explicit Screens(Program& program);
    Screens(const Screens&) = delete;
    Screens& operator=(const Screens&) = delete;

    Ui ui;
    GridView grid;
    NamesFile namesFile;
    NameScreen names;
    Monitor monitor;
};

// About a megabyte (the station table, the ledger, the exposition's buffers): main keeps it on
// the heap.
class Program {
  public:
    Program(Console& console, ProgramOptions options);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Before the terminal is taken: the sources and files the options name (see sources.h),
    // with every privilege given up as soon as the capture is open (privileges.h). 0, or the
    // exit status with `error` saying why in one line.
    int PrepareSources(std::string& error);
    const std::vector<std::string>& MessagesBeforeStart() const {
        return sources.MessagesBeforeStart();
    }

    // The whole program on an already started console; returns the exit code.
    int RunProgram();
    void ShowSplash();
    void RunMainMenu();
    static void FillMainMenu(PopupMenu& menu);

    // After PrepareSources: a real source's engine counts from here on. At the end it stops.
    void StartCounting() {
        sources.StartCounting();
        // A real source's stations come from a network: the table takes as many as it can hold.
        stations.Limit = sources.Engine() != nullptr ? RealStations : SyntheticStations;
    }
    void StopCounting() { sources.StopCounting(); }

    // After the counting stopped (and the terminal is given back): the last metrics write.
    // Empty, or why it failed.
    std::string FinishMetrics() { return sources.FinishMetrics(stations); }
    const std::vector<std::string>& MessagesAfterExit() const {
        return sources.MessagesAfterExit();
    }

    // Made at their first use, once the console shows the terminal.
    Screens& TheScreens();

    Console& con;
    const ProgramOptions Options;
    Stations stations;
    SystemNames systemNames;
    CounterLedger ledger;
    Metrics metrics;
    Sources sources;

  private:
    void StartUp();
    void ShutDown();
    void PaintMenuBackground();

    std::unique_ptr<Screens> screens_;
};
