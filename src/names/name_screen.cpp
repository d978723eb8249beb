/*
 * Runs a full-screen list of stations in which keys move a selection and rename, add, delete,
 * sort, load, save or clear. RunNameAssignment draws the frame once, then loops: it fits the
 * selection to the table, draws the list, waits in ReadCommandKey and passes the key to OnKey,
 * which finds its action in KeyRules. The actions mostly change only the table, selection_ and the
 * prompt area, and the next pass shows the result in the list. While the loop waits, idle work can
 * redraw the list from the same selection_ and first_.
 */
#include "names/name_screen.h"

#include <algorithm>

#include "console/console.h"
#include "console/keys.h"
#include "console/screen.h"
#include "names/names_file.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "ui/colours.h"
#include "ui/glyphs.h"
#include "ui/popup.h"
#include "ui/ui.h"

namespace {

constexpr int ListX = 28;
constexpr int ListY = 8;
constexpr int ListWidth = 27;
constexpr int ListRows = 12;
// One less than ListRows, so that a page keeps a station in common with the one before: PgDn from
// 12 selects 23, and the list then shows 12 to 23.
constexpr int PageStep = 11;

// What marks more of the list above and below.
constexpr uint8_t MoreAbove = glyph::TriangleUp;
constexpr uint8_t MoreBelow = glyph::TriangleDown;

// Whether each twin of the key table is the character whose code is its command's.
template <typename Rules>
constexpr bool TwinsShareTheirCommands(const Rules& rules) {
    for (const auto& rule : rules) {
        if (rule.Twin != 0 && static_cast<uint8_t>(rule.Twin) != rule.Command) return false;
    }
    return true;
}

}  // namespace

// The code alone decides, so the plain character of each command's code acts as it: "<" as
// F2, "A" as F7, "H" as Up.
// clang-format off
constexpr NameScreen::KeyRule NameScreen::KeyRules[] = {
    // command  twin  action
    {KeyEnter,  0,    &NameScreen::RenameSelected},
    {KeyEsc,    0,    &NameScreen::Leave},
    {ScanF2,    '<',  &NameScreen::AddStation},
    {ScanF3,    '=',  &NameScreen::DeleteSelected},
    {ScanF4,    '>',  &NameScreen::SortAddresses},
    {ScanF5,    '?',  &NameScreen::SortNames},
    {ScanF6,    '@',  &NameScreen::Load},
    {ScanF7,    'A',  &NameScreen::Save},
    {ScanF8,    'B',  &NameScreen::ClearAll},
    {ScanUp,    'H',  &NameScreen::Up},
    {ScanPgUp,  'I',  &NameScreen::PageUp},
    {ScanDown,  'P',  &NameScreen::Down},
    {ScanPgDn,  'Q',  &NameScreen::PageDown},
};
// clang-format on

NameScreen::NameScreen(const Ui& ui, Stations& stations, GridView& grid, NamesFile& file,
                       CounterResets& resets)
    : ui_(ui),
      con_(ui.con),
      screen(ui.screen),
      ColourScheme(ui.ColourScheme),
      stations_(stations),
      grid_(grid),
      file_(file),
      prompt_(ui, stations),
      entry_(ui, stations, resets) {}

void NameScreen::OpenNameWindow() {
    OpenTitledWindow(ui_, ListX, ListY, ListWidth, ListRows, "Name Assignments");
}

// Turns a list position into a table index. DisplayOrder belongs to the position, not to the
// station in that record: a 7 in Table[3] means that the third station listed is number 7.
// Position must be from 1 to Count().
uint16_t NameScreen::StationAt(int position) const {
    return stations_.Table[position].DisplayOrder;
}

int32_t NameScreen::Count() const {
    return static_cast<int32_t>(stations_.Count);
}

// Both are set together, so that the list also scrolls back to its top. On an empty table the
// selection of 1 names no station, which is why the actions that need one check Count() first.
void NameScreen::SelectFirst() {
    selection_ = 1;
    first_ = 1;
}

void NameScreen::DrawNameList(int32_t x, int32_t y, int32_t rows, int32_t count, int32_t selection,
                              int32_t& first) {
    screen.SetCursorHidden(true);
    // Scrolls just far enough to show the selection: on 12 rows with first at 1, selection 13
    // makes first 2. The lower bound of 1 catches a selection of 0, since positions start at 1.
    // The caller's first is changed, so the scrolling lasts to the next draw.
    if (selection < first) first = std::max<int32_t>(selection, 1);
    if (selection - first >= rows) first = static_cast<int32_t>(selection - rows + 1);

    screen.SetColours(ColourScheme.WindowText);
    screen.MoveTo(x - 2, y);
    screen.PutChar(first > 1 ? MoreAbove : ' ');
    screen.MoveTo(x - 2, y + rows - 1);
    // With 20 stations on 12 rows, first at 8 still leaves station 20 below and shows the mark;
    // first at 9 does not.
    screen.PutChar(count > 0 && count - first >= rows ? MoreBelow : ' ');

    int shown = 0;
    const int last = std::min(static_cast<int>(count), first + rows - 1);
    for (int p = first; p <= last; ++p) {
        ++shown;
        screen.MoveTo(x, y + p - first);
        screen.SetColours(p == selection ? ColourScheme.Highlight : ColourScheme.WindowText);
        const StationRecord& station = stations_.Table[StationAt(p)];
        PutHexAddress(screen, station.Address);
        screen.PutChar(' ');
        screen.PutGlyphs(station.Name.View());  // a name from a file may hold control codes
        // Fills the name out to 12 columns, so that a short name wipes the end of a longer one
        // drawn there before and the highlight has the same width on each row.
        screen.PutRepeated(' ', 12 - static_cast<int>(station.Name.Size()));
    }

    // The last row drawn may have been the highlighted one, so the colours are set back before the
    // unused rows are blanked. With 5 stations on 12 rows these are rows 6 to 12, which may still
    // show stations since deleted.
    screen.SetColours(ColourScheme.WindowText);
    for (int i = shown + 1; i <= rows; ++i) {
        screen.MoveTo(x, y + i - 1);
        screen.PutRepeated(' ', ListWidth);
    }
    screen.SetCursorHidden(false);
}

void NameScreen::DrawScreen() {
    screen.SetCursorHidden(true);
    const ColourPair frame = ColourScheme.WindowFrame;
    ExplodeWindow(ui_, 1, 21, 80, 24, 10, frame.fg, frame.bg);
    prompt_.ClearPromptArea();
    screen.MoveTo(1, 25);
    screen.SetColours(ColourScheme.KeyLegend);
    screen.ClearToLineEnd();
    screen.PutText(
        " F2-Add Name  F3-Del Name  F4-Sort Addr  F5-Sort Name  F6-Load  F7-Save  F8-Clr");
    screen.SetColours(7, 0);
    OpenNameWindow();
    prompt_.ClearPromptArea();
    prompt_.ShowCommandPrompt();
}

Key NameScreen::ReadCommandKey() {
    screen.SetCursorHidden(true);
    // Stations that a counting engine finds while the list waits for a key show in it at once.
    struct Refresh {
        NameScreen* self;
        Console::IdleBinding previous;
    } refresh{this, con_.Idle()};
    // Captures nothing, because idle work is a plain function with a context pointer; the screen
    // and the earlier work come through refresh. The earlier work runs first, and the list is
    // redrawn only when it returns true.
    auto redraw = [](void* context) {
        const Refresh& r = *static_cast<Refresh*>(context);
        if (!r.previous.work(r.previous.context)) return false;
        NameScreen& s = *r.self;
        // The count may have changed during the wait, for instance from an empty table on which
        // Down had left the selection at 0.
        if (s.Count() > 0) s.selection_ = std::clamp<int32_t>(s.selection_, 1, s.Count());
        s.DrawNameList(ListX, ListY, ListRows, s.Count(), s.selection_, s.first_);
        return true;
    };
    // With no earlier work none is installed, as redraw calls the earlier one without checking it.
    // The scope is declared after refresh, so it is destroyed first and refresh outlives it.
    const IdleWorkScope scope(con_, refresh.previous.work != nullptr ? +redraw : nullptr, &refresh);
    const Key key = con_.ReadKey();
    screen.SetCursorHidden(false);
    return key;
}

void NameScreen::RunNameAssignment() {
    grid_.Ids = IdMode::Name;
    DrawScreen();
    SelectFirst();
    Handled handled = Handled::No;
    while (handled != Handled::Exit) {
        // An action or a counting engine may have changed the count since the last pass. An empty
        // table is left out, as clamp needs an upper bound no lower than 1.
        if (Count() > 0) selection_ = std::clamp<int32_t>(selection_, 1, Count());
        DrawNameList(ListX, ListY, ListRows, Count(), selection_, first_);
        handled = OnKey(ReadCommandKey());
        screen.SetCursorHidden(true);
    }
}

NameScreen::Handled NameScreen::OnKey(Key key) {
    // Checked inside a member because KeyRules is private. A twin whose code differs from its
    // command stops the build: '<' has code 60, so ScanF2 must be 60 too.
    static_assert(TwinsShareTheirCommands(KeyRules));
    const uint8_t command = key.Command();
    for (const KeyRule& rule : KeyRules) {
        if (rule.Command == command) return (this->*rule.Action)();
    }
    return Handled::No;
}

NameScreen::Handled NameScreen::RenameSelected() {
    if (Count() == 0) return Handled::Yes;
    // Passes the station's table index; AddStation passes 0 to the same call to ask for a new
    // station.
    entry_.AddOrRenameStation(StationAt(selection_));
    prompt_.ClearPromptArea();
    prompt_.ShowCommandPrompt();
    return Handled::Yes;
}

NameScreen::Handled NameScreen::Leave() {
    return Handled::Exit;
}

NameScreen::Handled NameScreen::AddStation() {
    if (entry_.AddOrRenameStation(0)) selection_ = Count();
    // A message that the table is full stays readable, with the prompt shown after it.
    if (!entry_.StationTableFullShown) prompt_.ClearPromptArea();
    prompt_.ShowCommandPrompt();
    return Handled::Yes;
}

NameScreen::Handled NameScreen::DeleteSelected() {
    if (Count() == 0) return Handled::Yes;
    entry_.DeleteStation(StationAt(selection_));
    // Deleting the last of 5 moves the selection up to 4; deleting the only station leaves it at
    // 0.
    if (selection_ > Count()) selection_ = Count();
    prompt_.ClearPromptArea();
    prompt_.ShowCommandPrompt();
    return Handled::Yes;
}

NameScreen::Handled NameScreen::SortAddresses() {
    prompt_.ClearPromptArea();
    stations_.SortByAddress();
    prompt_.ShowCommandPrompt();
    // After a sort the old position would name some other station, so the selection starts again
    // at the top.
    SelectFirst();
    return Handled::Yes;
}

NameScreen::Handled NameScreen::SortNames() {
    prompt_.ClearPromptArea();
    stations_.SortByName();
    prompt_.ShowCommandPrompt();
    SelectFirst();
    return Handled::Yes;
}

NameScreen::Handled NameScreen::Load() {
    // On false a message is on the screen, and showing the prompt could disturb it. Stations
    // merged before the failure stay in the table, and the next pass lists them with the selection
    // where it was.
    if (file_.LoadNames()) {
        prompt_.ShowCommandPrompt();
        SelectFirst();
    }
    return Handled::Yes;
}

NameScreen::Handled NameScreen::Save() {
    if (file_.SaveNames()) prompt_.ShowCommandPrompt();
    return Handled::Yes;
}

NameScreen::Handled NameScreen::ClearAll() {
    prompt_.ClearPromptArea();
    entry_.ClearAllStations();
    OpenNameWindow();
    prompt_.ShowCommandPrompt();
    return Handled::Yes;
}

NameScreen::Handled NameScreen::Up() {
    selection_ = static_cast<int32_t>(std::max(selection_ - 1, 1));
    return Handled::Yes;
}

NameScreen::Handled NameScreen::PageUp() {
    selection_ = static_cast<int32_t>(std::max(selection_ - PageStep, 1));
    return Handled::Yes;
}

NameScreen::Handled NameScreen::Down() {
    // Stops at the last station, and gives 0 on an empty table.
    selection_ = static_cast<int32_t>(std::min<int>(selection_ + 1, Count()));
    return Handled::Yes;
}

NameScreen::Handled NameScreen::PageDown() {
    // A short last page ends on the last station: from 12 of 20, the step to 23 is cut to 20.
    selection_ = static_cast<int32_t>(std::min<int>(selection_ + PageStep, Count()));
    return Handled::Yes;
}
