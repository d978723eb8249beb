#pragma once
// The names screen's prompt area: columns 2 to 79 of rows 22 and 23, inside the command window.
// Nothing is written outside it: the frame in columns 1 and 80 and on rows 21 and 24 stays.

#include <string_view>

class Screen;
class Stations;
struct ColourSchemeRecord;
struct Ui;

constexpr int PromptLeft = 2;
constexpr int PromptRight = 79;
constexpr int PromptWidth = PromptRight - PromptLeft + 1;

// Holds only references: each part of the names screen keeps one of its own.
class PromptArea {
  public:
    PromptArea(const Ui& ui, const Stations& stations);

    void ClearPromptArea();
    // The command prompt, which tells how to choose a station when there is one to choose.
    void ShowCommandPrompt();

    // Columns left on the cursor's row of the prompt area, up to column 79.
    int PromptRoom() const;
    // Writes text in at most width columns: whole when it fits, else "..." and as much of its
    // end as fits, which for a file name is the part that tells it apart.
    void PutShortened(std::string_view text, int width);

  private:
    Screen& screen;
    const ColourSchemeRecord& ColourScheme;
    const Stations& stations_;
};
