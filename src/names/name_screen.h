#pragma once
// The name assignment screen: the names list and its command loop.

#include <cstdint>

#include "console/keys.h"
#include "names/prompt_area.h"
#include "names/station_entry.h"

class Console;
class CounterResets;
class GridView;
class NamesFile;
class Screen;
class Stations;
struct ColourSchemeRecord;
struct Ui;

class NameScreen {
  public:
    // resets is told before the screen throws the table's counts away (deletion, F8).
    NameScreen(const Ui& ui, Stations& stations, GridView& grid, NamesFile& file,
               CounterResets& resets);
    NameScreen(const NameScreen&) = delete;
    NameScreen& operator=(const NameScreen&) = delete;

    // The screen until Esc; the grid shows names from then on.
    void RunNameAssignment();

    // What a key did.
    enum class Handled : uint8_t { No, Yes, Exit };
    // Carries out one key through the key table.
    Handled OnKey(Key key);

    // Lists stations from position first (moved so that the selection shows) on rows rows from
    // (x, y), the selection highlighted.
    void DrawNameList(int32_t x, int32_t y, int32_t rows, int32_t count, int32_t selection,
                      int32_t& first);

    StationEntry& Entry() { return entry_; }

  private:
    // The key table: the command code (Key::Command) a key acts on and its action. A plain
    // character with the same code acts alike, shown in the twin column.
    struct KeyRule {
        uint8_t Command;
        char Twin;  // the plain character with the same code; 0 for none
        Handled (NameScreen::*Action)();
    };
    static const KeyRule KeyRules[];

    void OpenNameWindow();
    void DrawScreen();
    Key ReadCommandKey();
    uint16_t StationAt(int position) const;
    int32_t Count() const;
    void SelectFirst();

    Handled RenameSelected();
    Handled Leave();
    Handled AddStation();
    Handled DeleteSelected();
    Handled SortAddresses();
    Handled SortNames();
    Handled Load();
    Handled Save();
    Handled ClearAll();
    Handled Up();
    Handled PageUp();
    Handled Down();
    Handled PageDown();

    const Ui& ui_;
    Console& con_;
    Screen& screen;
    const ColourSchemeRecord& ColourScheme;
    Stations& stations_;
    GridView& grid_;
    NamesFile& file_;
    PromptArea prompt_;
    StationEntry entry_;
    int32_t selection_ = 1;  // the list position chosen, from 1 (0 on an empty table)
    int32_t first_ = 1;      // the list position on the list's first row
};
