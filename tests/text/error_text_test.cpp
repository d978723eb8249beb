// The texts of file result codes.
#include "text/error_text.h"

#include <gtest/gtest.h>

// Checks ErrorText from both sides: this test compares each listed code with its exact wording,
// and the other feeds codes without a row and expects one shared fallback text. A reworded text, a
// lost row or a new row for one of the probed codes therefore fails here.
TEST(ErrorText, EveryCodeOfTheTableHasItsText) {
    const struct {
        int16_t code;
        const char* text;
    } table[] = {
        {2, "File not found"},
        {3, "Path not found"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Disk read error"},
        {101, "Disk full"},
        {102, "File not assigned"},
        {103, "File not open"},
        {104, "File not open for input"},
        {105, "File not open for output"},
        {150, "Disk is write protected"},
        {151, "Unknown unit"},
        {152, "Drive not ready"},
        {154, "CRC error in data -- disk media may be bad"},
        {156, "Disk seek error"},
        {158, "Sector not found"},
        {159, "Printer out of paper"},
        {160, "Device write fault"},
        {161, "Device read fault"},
        {162, "Hardware failure"},
        {200, "Divide by zero"},
        {201, "Range check"},
        {202, "Stack overflow"},
        {203, "Heap overflow -- remove memory resident program(s)"},
        {204, "Invalid pointer"},
        {205, "Floating point overflow"},
        {206, "Floating point underflow"},
        {207, "Invalid floating point operation"},
        {255, "Aborted by user (Ctrl C or Ctrl Break)"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed code names the row
    // that failed.
    for (const auto& row : table) EXPECT_EQ(ErrorText(row.code), row.text) << row.code;
}

// Many picks sit just beside a listed code, such as 6 after 5, 149 before 150 and 256 after 255,
// so a bound that is off by one shows.
TEST(ErrorText, CodesOutsideTheTableAreCauseUnknown) {
    // 153, 155 and 157 lie inside the device range without a row of their own.
    for (int16_t code : {0, 1, 6, 99, 106, 149, 153, 155, 157, 163, 199, 208, 254, 256, -1, -2,
                         -101, INT16_MIN, INT16_MAX})
        EXPECT_EQ(ErrorText(code), "Cause unknown") << code;
}
