#pragma once
// The names screen's prompt area: columns 2 to 79 of rows 22 and 23, inside the command window.

void ClearPromptArea();
void ShowCommandPrompt();
