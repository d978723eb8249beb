/*
 * Writes the number in decimal, then divides by 1000 and writes it again until digits, sign and
 * unit letter fit the room or the units run out. Both public functions reduce their value to a
 * magnitude and a sign for this one loop.
 */
#include "text/scaled_number.h"

#include <cstddef>

namespace {

// The decimal form of the magnitude, '-' first when negative; returns its length.
int Decimal(uint64_t magnitude, bool negative, char (&out)[20]) {
    // UINT64_MAX has 20 digits, and a negative int64_t at most 19 and its sign, so 20 bytes
    // suffice without a NUL.
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int length = 0;
    if (negative) out[length++] = '-';
    while (n > 0) out[length++] = digits[--n];
    return length;
}

ScaledNumber Scale(uint64_t magnitude, bool negative, int room) {
    ScaledNumber n{};
    int length = Decimal(magnitude, negative, n.text);
    char unit = 0;
    constexpr char Units[] = {'k', 'M', 'G', 'T', 'P', 'E'};
    // 12345 with room 4 has five digits, so it becomes 12 and then 12k, three characters.
    for (int u = 0; length + (unit != 0) > room && u < static_cast<int>(sizeof Units); ++u) {
        magnitude /= 1000;
        negative = negative && magnitude != 0;  // -999 in thousands is 0k, with no sign
        length = Decimal(magnitude, negative, n.text);
        unit = Units[u];
    }
    n.length = static_cast<uint8_t>(length);
    if (unit != 0) n.text[n.length++] = unit;
    return n;
}

}  // namespace

ScaledNumber ScaleNumber(int64_t value, int room) {
    // Negating as unsigned is defined even for INT64_MIN, whose magnitude int64_t cannot hold.
    const uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return Scale(magnitude, value < 0, room);
}

ScaledNumber ScaleUnsigned(uint64_t value, int room) {
    return Scale(value, false, room);
}
