// Quorvane: a full-screen Ethernet station monitor for the terminal.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/terminal.h"
#include "shell/headless.h"
#include "shell/interface_list.h"
#include "shell/options.h"
#include "shell/program.h"
#include "text/printable.h"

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
    ProgramOptions options;
    const ParseOutcome outcome = ParseProgramOptions(argc, argv, options);
    switch (outcome.action) {
        case ParseOutcome::Help:
            return WriteToStdout(UsageText());
        case ParseOutcome::Version:
            return WriteToStdout(VersionText());
        case ParseOutcome::InterfaceList:
            return ListInterfacesForUser(stdout);
        case ParseOutcome::UsageError: {
            const std::string_view usage = UsageText();
            std::fprintf(stderr, "quorvane: %s\n%.*s", PrintableText(outcome.message).c_str(),
                         static_cast<int>(usage.size()), usage.data());
            return 2;
        }
        case ParseOutcome::Run:
            break;
    }
    // A write to a pipe or FIFO that nobody reads (a metrics file, a names file) fails like
    // any other write, and is told as such; it never ends the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any thread: the headless loop takes its signals from a signalfd.
    if (options.Headless) BlockHeadlessSignals();

    // Made in this order so that they go in the reverse one: nothing the program owns outlives
    // the terminal it may draw on.
    Console con;
    std::unique_ptr<ConsoleBackend> terminal;
    const auto program = std::make_unique<Program>(con, std::move(options));
    std::string error;
    const int prepared = program->PrepareSources(error);
    // Paths, interface names, file contents and libpcap's words: nothing of theirs may drive
    // the terminal.
    for (const std::string& line : program->MessagesBeforeStart())
        std::fprintf(stderr, "%s\n", PrintableText(line).c_str());
    if (prepared != 0) {
        std::fprintf(stderr, "quorvane: %s\n", PrintableText(error).c_str());
        return prepared;
    }
    // Counting starts with the source: frames that come while the terminal is taken count too.
    program->StartCounting();
    // Without a screen: no terminal is touched, standard error is the log.
    if (program->Options.Headless) return RunHeadless(*program);
    // A capture on standard input is read from a descriptor of its own; the keys come from the
    // terminal.
    const ProgramOptions& o = program->Options;
    if (o.Source == SourceKind::File && o.ReadPath == "-" &&
        !TakeKeysFromControllingTerminal(error)) {
        std::fprintf(stderr, "%s\n", PrintableText(error).c_str());
        return 1;
    }
    con.ticks.SetTickPeriod(TickPeriodFor(o));
    terminal = StartTerminalConsole(error, con.ticks);
    if (terminal == nullptr) {
        std::fprintf(stderr, "%s\n", PrintableText(error).c_str());
        return 1;
    }
    con.SetBackend(*terminal);
    const int code = program->RunProgram();
    StopTerminalConsole(*terminal, con.ticks);
    program->StopCounting();
    program->FinishMetrics();  // a failure is among the messages below
    for (const std::string& line : program->MessagesAfterExit())
        std::fprintf(stderr, "%s\n", PrintableText(line).c_str());
    return code;
}
