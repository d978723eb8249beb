// Start-up, the splash, the exploding window, the menu chooser and the main menu.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/console.h"
#include "harness.h"
#include "shell/program.h"
#include "stations/grid_view.h"
#include "stations/station_table.h"
#include "ui/colours.h"
#include "ui/popup.h"
#include "ui/ui.h"

using harness::AttrAt;
using harness::CharAt;
using harness::TextAt;

namespace {

uint8_t Attr(ColourPair p) {
    return static_cast<uint8_t>(p.bg << 4 | p.fg);
}

// A program on the headless console with the options of a plain start, its screens made for a
// colour display or a monochrome one.
std::unique_ptr<Program> MakeProgram(bool colour = true) {
    harness::SetMonochrome(!colour);
    return std::make_unique<Program>(harness::TheConsole(), ProgramOptions{});
}

Screen& TheScreen() {
    return harness::TheConsole().screen;
}

}  // namespace

TEST(ColourScheme, BothColumnsOfTheTable) {
    const ColourSchemeRecord colour = SetColourScheme(true);
    EXPECT_EQ(Attr(colour.WindowFrame), 0x1E);
    EXPECT_EQ(Attr(colour.Highlight), 0x71);
    EXPECT_EQ(Attr(colour.WindowText), 0x1F);
    EXPECT_EQ(Attr(colour.TitleBar), 0x31);
    EXPECT_EQ(Attr(colour.KeyLegend), 0x1F);
    EXPECT_EQ(Attr(colour.Heading), 0x71);
    EXPECT_EQ(Attr(colour.ScreenBody), 0x70);
    const ColourSchemeRecord mono = SetColourScheme(false);
    EXPECT_EQ(Attr(mono.WindowFrame), 0x0F);
    EXPECT_EQ(Attr(mono.Highlight), 0x70);
    EXPECT_EQ(Attr(mono.WindowText), 0x0F);
    EXPECT_EQ(Attr(mono.TitleBar), 0x70);
    EXPECT_EQ(Attr(mono.KeyLegend), 0x70);
    EXPECT_EQ(Attr(mono.Heading), 0x07);
    EXPECT_EQ(Attr(mono.ScreenBody), 0x70);
}

class SplashTest : public ::testing::TestWithParam<bool> {};

TEST_P(SplashTest, PatternBannerAndWaits) {
    const bool colour = GetParam();
    const auto program = MakeProgram(colour);
    program->ShowSplash();

    EXPECT_EQ(harness::Delays(), std::vector<int>(30, 100));
    EXPECT_TRUE(TheScreen().IsCursorVisible());
    // The pattern: one foreground for all of it, only blank, light shade and full block, and
    // the fixed solid corner; column 80 and row 25 stay blank.
    const uint8_t fg = AttrAt(30, 20) & 0x0F;
    if (colour) {
        EXPECT_GE(fg, 1);
        EXPECT_LE(fg, 6);
    } else {
        EXPECT_EQ(fg, 15);
    }
    int blocks = 0;
    for (int x = 1; x <= 79; ++x) {
        for (int y = 7; y <= 24; ++y) {
            const uint8_t ch = CharAt(x, y);
            ASSERT_TRUE(ch == ' ' || ch == 176 || ch == 219) << x << "," << y;
            EXPECT_EQ(AttrAt(x, y), fg);
            blocks += ch == 219;
            // k = Random(3 row + column) div 38 cannot reach 2 before 3 row + column > 76.
            if (3 * y + x <= 76) {
                EXPECT_NE(ch, 219) << x << "," << y;
            }
            if (3 * y + x <= 38) {
                EXPECT_EQ(ch, ' ') << x << "," << y;
            }
        }
    }
    EXPECT_GT(blocks, 0);
    for (int x = 75; x <= 79; ++x) {
        EXPECT_EQ(CharAt(x, 23), 219);
        EXPECT_EQ(CharAt(x, 24), 219);
    }
    for (int y = 1; y <= 25; ++y) EXPECT_EQ(CharAt(80, y), ' ');
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(CharAt(x, 25), ' ');

    // Banner rows, white on black, over the pattern's first columns; the rest of each row keeps
    // its pattern (a banner written twice over shows as rule characters past its end).
    const std::string banner[6] = {
        "           ─═─",        "        ──═════──",       "     K e l m a r t h",
        "    ──═════════════──", "  ─────────────────────", "─────────────────────────",
    };
    const int bannerLength[6] = {14, 17, 20, 21, 23, 25};
    for (int y = 1; y <= 6; ++y) {
        SCOPED_TRACE(y);
        const int length = bannerLength[y - 1];
        EXPECT_EQ(TextAt(1, y, length), banner[y - 1]);
        for (int x = 1; x <= length; ++x) EXPECT_EQ(AttrAt(x, y), 0x0F) << x;
        for (int x = length + 1; x <= 79; ++x) {
            const uint8_t ch = CharAt(x, y);
            EXPECT_TRUE(ch == ' ' || ch == 176 || ch == 219) << x << ": " << int{ch};
            EXPECT_EQ(AttrAt(x, y), fg) << x;
        }
    }
    EXPECT_EQ(TheScreen().TextAttr() & 0x0F, 7);
}

INSTANTIATE_TEST_SUITE_P(ColourAndMono, SplashTest, ::testing::Values(true, false));

TEST(Splash, AKeyEndsItAndIsSwallowedWhole) {
    const auto program = MakeProgram();
    harness::PushKey(harness::Key::F6);  // an extended key: both of its codes go
    harness::PushText("q");
    program->ShowSplash();
    EXPECT_EQ(harness::Delays().size(), 1u);
    EXPECT_EQ(harness::TheConsole().ReadKey().Code, 'q');
}

TEST(ExplodeWindow, GrowsFromTheCentreWithShorteningWaits) {
    ExplodeWindow(harness::TheUi(), 28, 10, 52, 16, 15, 14, 1);
    EXPECT_EQ(harness::Delays(), (std::vector<int>{28, 26, 24, 22, 20}));
    EXPECT_EQ(CharAt(28, 10), 201);
    EXPECT_EQ(CharAt(52, 16), 188);
    EXPECT_EQ(CharAt(40, 13), ' ');
    EXPECT_EQ(AttrAt(40, 13), 0x1E);
    EXPECT_EQ(AttrAt(27, 13), 0x07);
    EXPECT_EQ(AttrAt(53, 13), 0x07);
    EXPECT_EQ(TheScreen().TextAttr(), 0x1E);
}

TEST(ExplodeWindow, AFullWidthWindowTakesNineSteps) {
    ExplodeWindow(harness::TheUi(), 1, 21, 80, 24, 10, 14, 1);
    const std::vector<int> waits = harness::Delays();
    ASSERT_EQ(waits.size(), 9u);
    EXPECT_EQ(waits.back(), 12);
    EXPECT_EQ(CharAt(1, 21), 213);
    EXPECT_EQ(CharAt(80, 24), 190);
}

class ChooserTest : public ::testing::Test {
  protected:
    PopupMenu menu{};
    void SetUp() override { Program::FillMainMenu(menu); }
    uint8_t Choose() {
        uint8_t choice = 0;
        ChooseFromMenu(harness::TheUi(), choice, menu, "Available Options");
        return choice;
    }
    int Highlighted() {
        for (int i = 1; i <= 3; ++i)
            if (AttrAt(31, 12 + i) == Attr(harness::TheUi().ColourScheme.Highlight)) return i;
        return 0;
    }
};

TEST_F(ChooserTest, WindowTitleItemsAndHighlight) {
    harness::PushKey(harness::Key::Enter);
    EXPECT_EQ(Choose(), 1);
    EXPECT_EQ(TextAt(32, 11, 17), "Available Options");
    EXPECT_EQ(CharAt(31, 11), ' ');
    EXPECT_EQ(TextAt(28, 12, 25), "╠═══════════════════════╣");
    EXPECT_EQ(CharAt(28, 10), 201);
    EXPECT_EQ(CharAt(52, 16), 188);
    EXPECT_EQ(CharAt(30, 13), 179);
    EXPECT_EQ(TextAt(31, 13, 21), "Assign Logical Names ");
    EXPECT_EQ(TextAt(31, 15, 21), "Quit to DOS          ");
    EXPECT_EQ(AttrAt(31, 13), 0x71);
    EXPECT_EQ(AttrAt(51, 13), 0x71);
    EXPECT_EQ(AttrAt(31, 14), 0x1F);
    EXPECT_EQ(AttrAt(29, 11), 0x1E);  // title row in the frame's colours
    EXPECT_TRUE(TheScreen().IsCursorVisible());
    EXPECT_EQ(menu.SelectedItem, 1);
}

TEST_F(ChooserTest, HotKeysInEitherCasePickAtOnce) {
    harness::PushText("m");
    EXPECT_EQ(Choose(), 2);
    EXPECT_EQ(menu.SelectedItem, 2);
    harness::PushText("Q");
    EXPECT_EQ(Choose(), 3);
    harness::PushText("a");
    EXPECT_EQ(Choose(), 1);
}

TEST_F(ChooserTest, ArrowsWrapAndOtherKeysOnlyRedraw) {
    harness::PushKey(harness::Key::Up);  // from item 1 to the last
    harness::PushKey(harness::Key::Esc);
    harness::PushText("7");
    harness::PushKey(harness::Key::F1);
    harness::PushKey(harness::Key::Enter);
    EXPECT_EQ(Choose(), 3);

    harness::PushKey(harness::Key::Down);  // from the last back to item 1
    harness::PushKey(harness::Key::Down);
    harness::PushKey(harness::Key::Enter);
    EXPECT_EQ(Choose(), 2);
}

TEST_F(ChooserTest, TheLastOfSeveralItemsWithOneFirstLetterWins) {
    menu.Items[0] = "Alpha";
    menu.Items[1] = "Beta ";
    menu.Items[2] = "Also ";
    harness::PushText("a");
    EXPECT_EQ(Choose(), 3);
}

TEST_F(ChooserTest, AnUnknownKeyRedrawsTheItems) {
    harness::PushKey(harness::Key::Down);
    harness::PushKey(harness::Key::Esc);
    harness::PushKey(harness::Key::Enter);
    EXPECT_EQ(Choose(), 2);
    EXPECT_EQ(Highlighted(), 2);
    EXPECT_THROW(Choose(), harness::OutOfKeys);  // Esc never leaves the chooser
}

TEST(MainMenu, BackgroundTitleBandAndQuit) {
    const auto program = MakeProgram();
    harness::PushText("q");
    program->RunMainMenu();
    EXPECT_EQ(CharAt(1, 5), 176);
    EXPECT_EQ(AttrAt(1, 5), 0x17);
    EXPECT_EQ(AttrAt(80, 25), 0x17);
    EXPECT_EQ(CharAt(1, 1), 218);
    EXPECT_EQ(CharAt(80, 4), 217);
    EXPECT_EQ(AttrAt(40, 3), 0x31);
    EXPECT_EQ(TextAt(19, 2, 20), "Quorvane Release 1.0");
    EXPECT_EQ(AttrAt(19, 2), 0x31);
    EXPECT_EQ(TextAt(2, 3, 78), std::string(78, ' '));
    EXPECT_EQ(std::string(HexDigits), "0123456789ABCDEF");
    EXPECT_EQ(program->stations.VisibleSlots, 80);
}

// Pasted letters pick nothing: "a" would open the names screen, "q" quit.
TEST(MainMenu, APasteIsNoChoice) {
    const auto program = MakeProgram();
    harness::PushPaste("aq\n");
    harness::PushKey(harness::Key::Down);
    harness::PushText("q");
    program->RunMainMenu();
    EXPECT_EQ(program->TheScreens().grid.Ids, IdMode::Address)
        << "the names screen was never opened";
    EXPECT_EQ(harness::PendingKeyCodes(), 0u);
}

TEST(MainMenu, MonochromeBackground) {
    const auto program = MakeProgram(false);
    harness::PushText("q");
    program->RunMainMenu();
    EXPECT_EQ(CharAt(1, 5), 176);
    EXPECT_EQ(AttrAt(1, 5), 0x07);
    EXPECT_EQ(AttrAt(40, 3), 0x70);
}

// The monitor takes keys only at its ticks: a fast real tick thread gives them.
TEST(MainMenu, TheHighlightComesBackOnTheItemChosenAndIdModeIsSetOnlyOnEntry) {
    const auto program = MakeProgram();
    TickTimer& ticks = harness::TheConsole().ticks;
    ticks.EnableTickThread(true, 2'000'000);
    harness::PushText("m");
    harness::PushKey(harness::Key::Esc);                       // ends the monitor run
    EXPECT_THROW(program->RunMainMenu(), harness::OutOfKeys);  // the menu waits again
    EXPECT_EQ(AttrAt(31, 14), 0x71);                           // "Monitor Traffic" highlighted
    EXPECT_EQ(AttrAt(31, 13), 0x1F);
    EXPECT_EQ(ticks.CurrentTickHandler().handler, nullptr);

    harness::PushText("a");
    harness::PushKey(harness::Key::Esc);  // leaves the names screen, which shows names from now on
    harness::PushText("q");
    program->RunMainMenu();
    EXPECT_EQ(program->TheScreens().grid.Ids, IdMode::Name);
    ticks.EnableTickThread(false);
}

TEST(Program, StartUpSplashMenuAndShutdown) {
    const auto program = MakeProgram();
    harness::PushText(" ");  // ends the splash
    harness::PushText("Q");
    EXPECT_EQ(program->RunProgram(), 0);
    EXPECT_TRUE(TheScreen().IsCursorVisible());
    EXPECT_EQ(TextAt(1, 1, 20), "Exit from Quorvane  ");
    EXPECT_EQ(AttrAt(1, 1), 0x07);
    EXPECT_EQ(TextAt(1, 2, 80), std::string(80, ' '));
    EXPECT_EQ(harness::TeletypeOutput(), "Exit from Quorvane\r\n");
}

TEST(Program, MonochromeDisplayGetsTheMonochromeScheme) {
    const auto program = MakeProgram(false);
    harness::PushText(" Q");
    program->RunProgram();
    const Ui& ui = program->TheScreens().ui;
    EXPECT_FALSE(ui.ColourMode);
    EXPECT_EQ(Attr(ui.ColourScheme.WindowFrame), 0x0F);
}

// The generator keeps the PC timer's pace (its clocks 0.036 % fast, as on the PC); a real
// network's ticks make seconds of the wall clock, a replay's at its recorded pace included.
TEST(Program, TheTicksOfARealNetworkFollowTheWallClock) {
    const struct {
        SourceKind source;
        TickPeriod period;
    } cases[] = {
        {SourceKind::Synthetic, PcTickPeriod},
        {SourceKind::Live, WallTickPeriod},
        {SourceKind::File, WallTickPeriod},
    };
    for (const auto& c : cases) {
        ProgramOptions o;
        o.Source = c.source;
        const TickPeriod p = TickPeriodFor(o);
        EXPECT_EQ(p.Ns, c.period.Ns) << static_cast<int>(c.source);
        EXPECT_EQ(p.Ticks, c.period.Ticks) << static_cast<int>(c.source);
    }
}
