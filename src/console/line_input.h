#pragma once
// Line input, yes/no questions and the beep, at the cursor in the current colours.

#include <string_view>

#include "console/console.h"
#include "text/text.h"

// Edits a line of minLength to maxLength characters from the keys 8, 13, 27 and 32..197.
// Esc empties it and sets escaped. With upcase the result's letters are upper case.
FixedString<255> LineInput(Console& console, int minLength, int maxLength, bool upcase,
                           bool& escaped);
// 'Y' or 'N'; Esc answers 'N' and sets escaped. Nothing is echoed.
char AskYesNo(Console& console, bool& escaped);
// 1000 Hz for 200 ms.
void Beep(Console& console);
