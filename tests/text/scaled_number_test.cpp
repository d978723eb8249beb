// Numbers in narrow fields: whole while they fit, then cut to thousands, millions and on, at the
// first unit that fits with its letter.
#include "text/scaled_number.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ScaledNumber, SignedValuesInTheirRoom) {
    const struct {
        int64_t value;
        int room;
        const char* text;
    } cases[] = {
        {0, 1, "0"},
        {9, 1, "9"},
        {10, 1, "0E"},  // no unit lets it fit: scaled on to E all the same
        {999, 3, "999"},
        {1000, 3, "1k"},
        {9999, 4, "9999"},
        {10000, 4, "10k"},
        {99999, 5, "99999"},
        {100000, 5, "100k"},
        {999999, 6, "999999"},
        {1000000, 6, "1000k"},
        {999999999, 9, "999999999"},
        {1000000000, 9, "1000000k"},
        {999999999999, 8, "999999M"},  // cut, not rounded
        {1000000000000, 8, "1000000M"},
        {123456789012, 5, "123G"},
        {1234567890, 5, "1234M"},
        {INT64_MAX, 8, "9223372T"},
        {INT64_MAX, 19, "9223372036854775807"},
        {INT64_MAX, 4, "9E"},
        {INT64_MAX, 1, "9E"},
        // Negative values keep their sign in the room, and lose it where they cut to 0.
        {-1, 2, "-1"},
        {-999, 4, "-999"},
        {-1000, 4, "-1k"},
        {-999, 3, "0k"},
        {-12345, 4, "-12k"},
        {INT64_MIN, 20, "-9223372036854775808"},
        {INT64_MIN, 4, "-9E"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleNumber(c.value, c.room).View(), c.text) << c.value << " in " << c.room;
}

TEST(ScaledNumber, UnsignedValuesPastTheSignedRange) {
    const struct {
        uint64_t value;
        int room;
        const char* text;
    } cases[] = {
        {9999, 4, "9999"},
        {10000, 4, "10k"},
        {999999, 4, "999k"},
        {1000000, 4, "1M"},
        {uint64_t{INT64_MAX} + 1, 20, "9223372036854775808"},
        {uint64_t{INT64_MAX} + 1, 4, "9E"},
        {UINT64_MAX, 20, "18446744073709551615"},
        {UINT64_MAX, 19, "18446744073709551k"},
        {UINT64_MAX, 4, "18E"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScaleUnsigned(c.value, c.room).View(), c.text) << c.value << " in " << c.room;
}

}  // namespace
