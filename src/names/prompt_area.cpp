#include "names/prompt_area.h"

#include "console/screen.h"
#include "stations/station_table.h"
#include "ui/colours.h"

void ClearPromptArea() {
    SetWindow(PromptLeft, 22, PromptRight, 23);
    SetColours(ColourScheme.WindowText);
    ClearWindow();
    FullWindow();
    MoveTo(2, 22);
}

void ShowCommandPrompt() {
    MoveTo(2, 22);
    SetColours(ColourScheme.WindowText);
    if (StationCount > 0) {
        PutRepeated(' ', 10);
        PutText("Choose Name Using ");
        PutChar(24);
        PutChar(25);
        PutText(" PgUp PgDn ");
        PutText("& Enter or Select Function");
    } else {
        PutRepeated(' ', 32);
        PutText("SELECT FUNCTION");
    }
    MoveTo(2, 22);
}

int PromptRoom() {
    const int room = PromptRight - CursorX() + 1;
    return room > 0 ? room : 0;
}

void PutShortened(std::string_view text, int width) {
    if (width <= 0) return;
    const std::size_t w = static_cast<std::size_t>(width);
    if (text.size() <= w) {
        PutText(text);
        return;
    }
    if (w > 3) {
        PutText("...");
        PutText(text.substr(text.size() - (w - 3)));
    } else {
        PutText(text.substr(text.size() - w));
    }
}
