/*
 * Turns a numeric result code into a short English message through one switch, with no state and
 * no allocation. The texts are string literals, so a returned view stays valid for the whole run
 * and the caller owns nothing. Codes without a case share one fallback text, so the result is
 * never empty.
 */
#include "text/error_text.h"

std::string_view ErrorText(int16_t code) {
    // The numbering has gaps: 153, 155 and 157, for instance, have no case and end at the default.
    switch (code) {
        case 2:
            return "File not found";
        case 3:
            return "Path not found";
        case 4:
            return "Too many open files";
        case 5:
            return "File access denied";
        case 100:
            return "Disk read error";
        case 101:
            return "Disk full";
        case 102:
            return "File not assigned";
        case 103:
            return "File not open";
        case 104:
            return "File not open for input";
        case 105:
            return "File not open for output";
        case 150:
            return "Disk is write protected";
        case 151:
            return "Unknown unit";
        case 152:
            return "Drive not ready";
        case 154:
            return "CRC error in data -- disk media may be bad";
        case 156:
            return "Disk seek error";
        case 158:
            return "Sector not found";
        case 159:
            return "Printer out of paper";
        case 160:
            return "Device write fault";
        case 161:
            return "Device read fault";
        case 162:
            return "Hardware failure";
        case 200:
            return "Divide by zero";
        case 201:
            return "Range check";
        case 202:
            return "Stack overflow";
        case 203:
            return "Heap overflow -- remove memory resident program(s)";
        case 204:
            return "Invalid pointer";
        case 205:
            return "Floating point overflow";
        case 206:
            return "Floating point underflow";
        case 207:
            return "Invalid floating point operation";
        case 255:
            return "Aborted by user (Ctrl C or Ctrl Break)";
        // Zero and negative codes land here too, so a caller has to tell success from failure
        // before asking for a text.
        default:
            return "Cause unknown";
    }
}
