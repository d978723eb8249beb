// UTF-8 both ways: the decoder takes well-formed UTF-8 only and reports any other byte on its
// own, which is what lets each caller decide what such a byte becomes.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The codes of every character of s, read as the callers read a string: one after another.
std::vector<int32_t> Codes(std::string_view s) {
    std::vector<int32_t> codes;
    for (std::size_t i = 0; i < s.size();) {
        const Utf8Char ch = DecodeUtf8(s, i);
        EXPECT_GE(ch.length, 1);
        codes.push_back(ch.code);
        i += ch.length;
    }
    return codes;
}

TEST(Utf8, DecodesWellFormedTextAndReportsEveryOtherByteAlone) {
    const struct {
        std::string bytes;
        std::vector<int32_t> codes;
    } cases[] = {
        {"", {}},
        {"Az~", {'A', 'z', '~'}},
        {std::string("a\0b", 3), {'a', 0, 'b'}},  // NUL is a character
        {"\x7F\xC2\x80", {0x7F, 0x80}},
        {"\xDF\xBF\xE0\xA0\x80", {0x7FF, 0x800}},
        {"\xED\x9F\xBF\xEE\x80\x80", {0xD7FF, 0xE000}},  // either side of the surrogates
        {"\xEF\xBF\xBD\xEF\xBF\xBF", {0xFFFD, 0xFFFF}},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}},
        {"caf\xC3\xA9", {'c', 'a', 'f', 0xE9}},
        // Continuation bytes and leads that start nothing.
        {"\x80\xBF", {-1, -1}},
        {"x\xF5y\xFF", {'x', -1, 'y', -1}},
        // Overlong forms: the lead is refused and its followers read alone.
        {"\xC0\xAF", {-1, -1}},
        {"\xC1\xBF", {-1, -1}},
        {"\xE0\x9F\xBF", {-1, -1, -1}},
        {"\xF0\x8F\xBF\xBF", {-1, -1, -1, -1}},
        // Surrogates and past U+10FFFF.
        {"\xED\xA0\x80", {-1, -1, -1}},
        {"\xED\xBF\xBF", {-1, -1, -1}},
        {"\xF4\x90\x80\x80", {-1, -1, -1, -1}},
        // A follower missing in the middle: the bytes that were read resume as themselves.
        {"\xE2\x28\xA1", {-1, '(', -1}},
        {"\xE2\x82"
         "A",
         {-1, -1, 'A'}},
        {"\xF0\x9F\x98"
         "A",
         {-1, -1, -1, 'A'}},
        // Cut short by the end.
        {"ab\xC3", {'a', 'b', -1}},
        {"ab\xE2\x82", {'a', 'b', -1, -1}},
        {"\xF0\x9F\x98", {-1, -1, -1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Codes(c.bytes), c.codes) << testing::PrintToString(c.bytes);
}

TEST(Utf8, EndsWhereTheViewEndsEvenWhenTheBytesGoOn) {
    const std::string euro = "\xE2\x82\xAC";
    EXPECT_EQ(Codes(euro), std::vector<int32_t>{0x20AC});
    EXPECT_EQ(Codes(std::string_view(euro).substr(0, 2)), (std::vector<int32_t>{-1, -1}));
}

TEST(Utf8, EncodesTheShortestFormAtEachBoundary) {
    const struct {
        char32_t code;
        std::string bytes;
    } cases[] = {
        {0, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x2591, "\xE2\x96\x91"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        char out[4];
        const std::size_t n = EncodeUtf8(c.code, out);
        EXPECT_EQ(std::string(out, n), c.bytes) << std::hex << static_cast<uint32_t>(c.code);
        std::string appended = "x";
        AppendUtf8(appended, c.code);
        EXPECT_EQ(appended, "x" + c.bytes) << std::hex << static_cast<uint32_t>(c.code);
    }
}

TEST(Utf8, EveryCharacterComesBackAsItself) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        char out[4];
        const std::size_t n = EncodeUtf8(c, out);
        const Utf8Char back = DecodeUtf8(std::string_view(out, n), 0);
        if (back.code != static_cast<int32_t>(c) || back.length != n) {
            ADD_FAILURE() << std::hex << static_cast<uint32_t>(c) << " came back as " << back.code
                          << ", " << int{back.length} << " of " << n << " bytes";
            break;
        }
    }
}

}  // namespace
