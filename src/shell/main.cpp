// Quorvane: a full-screen Ethernet station monitor for the terminal.
#include <cstdio>
#include <string>
#include <string_view>

#include "console/terminal.h"
#include "shell/interface_list.h"
#include "shell/options.h"
#include "shell/program.h"
#include "shell/sources.h"

namespace {

int WriteToStdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "quorvane: cannot write to standard output\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Everything the command line decides is settled before the terminal is taken, so that a
    // refusal leaves the user's screen as it was.
    const ParseOutcome outcome = ParseProgramOptions(argc, argv, Options);
    switch (outcome.action) {
        case ParseOutcome::Help:
            return WriteToStdout(UsageText());
        case ParseOutcome::Version:
            return WriteToStdout(VersionText());
        case ParseOutcome::ListInterfaces:
            return ListInterfacesForUser(stdout);
        case ParseOutcome::UsageError: {
            const std::string_view usage = UsageText();
            std::fprintf(stderr, "quorvane: %s\n%.*s", outcome.message.c_str(),
                         static_cast<int>(usage.size()), usage.data());
            return 2;
        }
        case ParseOutcome::Run:
            break;
    }

    std::string error;
    if (const int code = PrepareSources(Options, error); code != 0) {
        std::fprintf(stderr, "quorvane: %s\n", error.c_str());
        return code;
    }
    // A capture on standard input has been read whole; the keys come from the terminal.
    if (Options.Source == SourceKind::File && Options.ReadPath == "-" &&
        !TakeKeysFromControllingTerminal(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (!StartTerminalConsole(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int code = RunProgram();
    StopTerminalConsole();
    FinishMetrics();
    for (const std::string& line : MessagesAfterExit()) std::fprintf(stderr, "%s\n", line.c_str());
    return code;
}
