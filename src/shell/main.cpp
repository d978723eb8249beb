// Quorvane: a full-screen Ethernet station monitor for the terminal.
#include <cstdio>
#include <string>

#include "console/terminal.h"
#include "shell/program.h"

int main() {
    std::string error;
    if (!StartTerminalConsole(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int code = RunProgram();
    StopTerminalConsole();
    return code;
}
