/*
 * Copies text to a new string one decoded character at a time, writing the bytes of those a
 * terminal might act on as \xNN. DecodeUtf8 sets the step, so a broken byte is escaped alone and
 * decoding resumes at the next one.
 */
#include "text/printable.h"

#include "text/utf8.h"

namespace {

// U+202A to U+202E (embeddings and overrides) and U+2066 to U+2069 (isolates).
bool IsBidiControl(int32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendEscaped(std::string& out, std::string_view bytes) {
    constexpr char Hex[] = "0123456789abcdef";
    for (const char c : bytes) {
        // Plain char may be signed, and 0x9B would then shift to a negative index into Hex.
        const auto b = static_cast<unsigned char>(c);
        out += "\\x";
        out += Hex[b >> 4];
        out += Hex[b & 15];
    }
}

}  // namespace

bool IsControlCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char ch = DecodeUtf8(text, i);
        const std::string_view bytes = text.substr(i, ch.length);
        // -1 needs its own test: cast to char32_t it is 0xFFFFFFFF, which is no control character.
        // U+009B comes in as C2 9B and goes out as \xc2\x9b.
        if (ch.code < 0 || IsControlCharacter(static_cast<char32_t>(ch.code)) ||
            IsBidiControl(ch.code)) {
            AppendEscaped(out, bytes);
        } else {
            out += bytes;
        }
        i += ch.length;
    }
    return out;
}
