#pragma once
// The command line read with getopt_long, GNU style: short options may be clustered ("-pi eth0",
// "-ieth0"), long ones take "--name value" or "--name=value" and may be shortened to any unique
// prefix, and "--" ends the options. Other arguments may come anywhere and are kept in order.
// What the options mean is left to the caller.

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct OptionRule {
    int Id;                // what the scan reports for this option
    char ShortName;        // 0: long form only
    const char* LongName;  // nullptr: short form only
    bool TakesValue;
};

struct GivenOption {
    int Id;
    std::string Value;     // empty for an option that takes none
    std::string Spelling;  // "-i" or "--interface" (whole, even when shortened), for messages
};

struct CommandLine {
    std::vector<GivenOption> Options;   // in the order given
    std::vector<std::string> Operands;  // the other arguments, in order
    // One line, without the program's name; empty when the line is well formed. The scan stops
    // at the first fault, so Options and Operands then hold only what came before it.
    std::string Error;
};

// Scans argv[1] .. argv[argc - 1]; argv itself is left as it was. Safe to call any number of
// times, including after a scan that stopped at a fault.
CommandLine ScanCommandLine(int argc, char* const* argv, std::span<const OptionRule> rules);

// The argument fit to quote in a message: control characters and broken UTF-8 become \xNN
// (PrintableText), so that a message never carries an escape sequence to the terminal.
std::string PrintableArgument(std::string_view argument);
