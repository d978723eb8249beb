// Text from outside on its way to a terminal: every byte that could drive the terminal comes
// out as \xNN, and nothing else changes.
#include "text/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableText, EscapesWhatCouldDriveATerminalAndKeepsTheRest) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"/var/lib/quorvane.prom", "/var/lib/quorvane.prom"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x88", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x88"},
        {"back\\slash and ~", "back\\slash and ~"},
        // OSC (a window title, ended by BEL), CSI (clear the screen), a lone ESC.
        {"\x1b]0;PWN\x07\x1b[2J", "\\x1b]0;PWN\\x07\\x1b[2J"},
        {"a\x1b", "a\\x1b"},
        {std::string("nul\0!", 5), "nul\\x00!"},
        {"tab\tnew\nline\rcr\x7f", "tab\\x09new\\x0aline\\x0dcr\\x7f"},
        // C1 controls in UTF-8: U+009B is CSI to a terminal that takes 8-bit controls.
        {"\xC2\x9B"
         "2J\xC2\x85",
         "\\xc2\\x9b2J\\xc2\\x85"},
        {"\xC2\xA0", "\xC2\xA0"},  // U+00A0, just past them, is printable
        // Invalid UTF-8: stray bytes, an overlong form, a surrogate, a sequence cut short.
        {"\x80\xff", "\\x80\\xff"},
        {"\xC0\xAF", "\\xc0\\xaf"},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"end\xE2\x82", "end\\xe2\\x82"},
        // A right-to-left override would show what follows reversed.
        {"x\xE2\x80\xAEgpj.exe", "x\\xe2\\x80\\xaegpj.exe"},
        {"\xE2\x81\xA6i\xE2\x81\xA9", "\\xe2\\x81\\xa6i\\xe2\\x81\\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string got = PrintableText(c.in);
        EXPECT_EQ(got, c.out);
        // What comes out is itself printable: a second pass changes nothing.
        EXPECT_EQ(PrintableText(got), got);
        for (const char b : got) {
            const auto u = static_cast<unsigned char>(b);
            EXPECT_FALSE(u < 0x20 || u == 0x7F) << "raw control byte " << int(u);
        }
    }
}

TEST(PrintableText, ControlCharactersAreC0DelAndC1) {
    for (char32_t c = 0; c < 0x20; ++c) EXPECT_TRUE(IsControlCharacter(c)) << int(c);
    for (char32_t c = 0x7F; c <= 0x9F; ++c) EXPECT_TRUE(IsControlCharacter(c)) << int(c);
    for (const char32_t c : {U' ', U'~', U'\u00A0', U'\u00E9', U'\u2028', U'\U0001F408'})
        EXPECT_FALSE(IsControlCharacter(c)) << int(c);
}

}  // namespace
