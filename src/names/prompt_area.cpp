#include "names/prompt_area.h"

#include "console/screen.h"
#include "stations/station_table.h"
#include "ui/colours.h"

void ClearPromptArea() {
    SetWindow(2, 22, 79, 23);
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
