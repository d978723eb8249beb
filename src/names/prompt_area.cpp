/*
 * Clears the two prompt rows, writes the command prompt and fits text into the rest of a row. The
 * functions work through the screen's cursor. ClearPromptArea leaves it at column 2 of row 22, and
 * PromptRoom measures from wherever it stands.
 */
#include "names/prompt_area.h"

#include "console/screen.h"
#include "stations/station_table.h"
#include "ui/glyphs.h"
#include "ui/ui.h"

PromptArea::PromptArea(const Ui& ui, const Stations& stations)
    : screen(ui.screen), ColourScheme(ui.ColourScheme), stations_(stations) {}

void PromptArea::ClearPromptArea() {
    screen.SetWindow(PromptLeft, 22, PromptRight, 23);
    screen.SetColours(ColourScheme.WindowText);
    screen.ClearWindow();
    screen.FullWindow();
    screen.MoveTo(2, 22);
}

void PromptArea::ShowCommandPrompt() {
    screen.MoveTo(2, 22);
    screen.SetColours(ColourScheme.WindowText);
    if (stations_.Count > 0) {
        screen.PutRepeated(' ', 10);
        screen.PutText("Choose Name Using ");
        screen.PutChar(glyph::ArrowUp);
        screen.PutChar(glyph::ArrowDown);
        screen.PutText(" PgUp PgDn ");
        screen.PutText("& Enter or Select Function");
    } else {
        screen.PutRepeated(' ', 32);
        screen.PutText("SELECT FUNCTION");
    }
    screen.MoveTo(2, 22);
}

// At column 79 one column is left; further right the result is 0, not a negative width.
int PromptArea::PromptRoom() const {
    const int room = PromptRight - screen.CursorX() + 1;
    return room > 0 ? room : 0;
}

void PromptArea::PutShortened(std::string_view text, int width) {
    if (width <= 0) return;
    const std::size_t w = static_cast<std::size_t>(width);
    if (text.size() <= w) {
        screen.PutText(text);
        return;
    }
    // Width 10 and 15 characters give "..." and the last 7; in 3 columns the dots would leave no
    // room for text.
    if (w > 3) {
        screen.PutText("...");
        screen.PutText(text.substr(text.size() - (w - 3)));
    } else {
        screen.PutText(text.substr(text.size() - w));
    }
}
