/*
 * Converts between UTF-8 bytes and code points, keeping no state between calls. Decoding takes the
 * sequence length and the range of the second byte from the lead byte, then gathers six bits from
 * each following byte; encoding takes the length from the size of the value.
 */
#include "text/utf8.h"

Utf8Char DecodeUtf8(std::string_view s, std::size_t i) {
    const uint8_t lead = static_cast<uint8_t>(s[i]);
    if (lead < 0x80) return {lead, 1};
    int follow;
    int32_t code;
    // The bounds of the second byte, narrowed where a lead allows more than it may.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    // C0 and C1 could only start overlong forms of ASCII, so they go to the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        follow = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        follow = 2;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        follow = 3;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return {-1, 1};
    }
    for (int k = 1; k <= follow; ++k) {
        // A text ending in E2 82 gives -1 for E2 and, on the next call, -1 for 82.
        if (i + k >= s.size()) return {-1, 1};
        const uint8_t b = static_cast<uint8_t>(s[i + k]);
        if (b < low || b > high) return {-1, 1};
        // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
        low = 0x80;
        high = 0xBF;
        // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
        code = code << 6 | (b & 0x3F);
    }
    return {code, static_cast<uint8_t>(follow + 1)};
}

// No NUL is written, so out needs room for the encoded bytes only, four at most.
std::size_t EncodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

void AppendUtf8(std::string& out, char32_t c) {
    char bytes[4];
    out.append(bytes, EncodeUtf8(c, bytes));
}
