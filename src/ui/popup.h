#pragma once
// Pop-up windows that open with an exploding frame, titled windows, and the menu chooser.

#include <cstdint>
#include <string_view>

#include "text/text.h"
#include "ui/ui.h"

struct PopupMenu {
    uint8_t ItemCount;
    uint8_t AnchorColumn;       // items are written from AnchorColumn + 1
    uint8_t AnchorRow;          // item i is on row AnchorRow + i
    FixedString<24> Items[10];  // numbered from 1 in the screens: Items[i - 1]
    uint8_t SelectedItem;       // 1-based; read on entry, written back on exit
};

void ExplodeWindow(const Ui& ui, int x1, int y1, int x2, int y2, int style, int fg, int bg);
void OpenTitledWindow(const Ui& ui, int x, int y, int width, int height, std::string_view title);
void DrawMenuItems(const Ui& ui, const PopupMenu& menu, uint8_t choice);
void ChooseFromMenu(const Ui& ui, uint8_t& choice, PopupMenu& menu, std::string_view title);
