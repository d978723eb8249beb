/*
 * Turns result codes into words, on the screen or as returned text, with ErrorText behind both.
 */
#include "console/error_text.h"

#include "console/files.h"
#include "console/screen.h"
#include "text/error_text.h"

void ShowError(Screen& screen, int16_t code) {
    screen.PutText(ErrorText(code));
    screen.PutLine();
}

std::string_view FileErrorText(int16_t code) {
    switch (code) {
        case FileIsDirectory:
            return "a directory, not a regular file";
        case FileIsFifo:
            return "a FIFO, not a regular file";
        case FileIsSocket:
            return "a socket, not a regular file";
        case FileIsDevice:
            return "a device, not a regular file";
        case FileTooLarge:
            // The text below spells the limit out, so changing the constant alone stops the build:
            // 256 << 20 is 268435456 bytes.
            static_assert(MaxTableFileBytes == int64_t{256} << 20);
            return "larger than 256 MiB";
        default:
            return ErrorText(code);
    }
}
