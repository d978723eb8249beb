/*
 * Picks between two fixed tables of colour pairs by the kind of display.
 */
#include "ui/colours.h"

ColourSchemeRecord SetColourScheme(bool colourMode) {
    if (colourMode) {
        return {
            .WindowFrame = {14, 1},
            .Highlight = {1, 7},
            .WindowText = {15, 1},
            .TitleBar = {1, 3},
            .KeyLegend = {15, 1},
            .Heading = {1, 7},
            .ScreenBody = {0, 7},
        };
    }
    // Only 0, 7 and 15 appear here, so parts differ by brightness or inversion, not hue.
    return {
        .WindowFrame = {15, 0},
        .Highlight = {0, 7},
        .WindowText = {15, 0},
        .TitleBar = {0, 7},
        .KeyLegend = {0, 7},
        .Heading = {7, 0},
        .ScreenBody = {0, 7},
    };
}
