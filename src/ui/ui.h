#pragma once
// What every screen draws with: the console and its screen, and the colour scheme chosen at
// start-up. Made once by the shell and handed to the screens.

#include "console/console.h"
#include "ui/colours.h"

struct Ui {
    Ui(Console& console, bool colourMode)
        : con(console),
          screen(console.screen),
          ColourScheme(SetColourScheme(colourMode)),
          ColourMode(colourMode) {}

    Console& con;
    Screen& screen;
    ColourSchemeRecord ColourScheme;
    bool ColourMode;  // false on a monochrome display
};
