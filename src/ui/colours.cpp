#include "ui/colours.h"

bool ColourMode = true;
ColourSchemeRecord ColourScheme;
char HexDigits[17] = "0123456789ABCDEF";
Cell ScreenBuffer[ScreenBufferCells];

void SetColourScheme() {
    if (ColourMode) {
        ColourScheme = {
            .WindowFrame = {14, 1},
            .Highlight = {1, 7},
            .WindowText = {15, 1},
            .TitleBar = {1, 3},
            .KeyLegend = {15, 1},
            .Heading = {1, 7},
            .ScreenBody = {0, 7},
        };
    } else {
        ColourScheme = {
            .WindowFrame = {15, 0},
            .Highlight = {0, 7},
            .WindowText = {15, 0},
            .TitleBar = {0, 7},
            .KeyLegend = {0, 7},
            .Heading = {7, 0},
            .ScreenBody = {0, 7},
        };
    }
}
