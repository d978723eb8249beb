#pragma once
// Quorvane without a screen (--headless), for probes and services: a real source counted by
// its engine from its opening, the metrics file kept as on the screens, and one line on
// standard error for each change of condition, each "quorvane: " and the source first. No
// terminal is opened or touched. SIGTERM and SIGINT end it (the last metrics write, exit 0),
// SIGHUP reads the names files again; a replayed file ends it at its end. Under systemd
// (NOTIFY_SOCKET) it says READY=1 once the source is open and the first metrics write done,
// pings the watchdog at half its interval, keeps STATUS= current and says STOPPING=1 at the
// end.
//
// The main thread waits on a signalfd with a timeout (a few times a second, to take the
// engine's view): it never spins, and uses no CPU in between.

class Program;

// Before any thread is made (every thread inherits the mask): SIGTERM, SIGINT and SIGHUP are
// blocked, to come through the headless loop's signalfd, and one that comes while the source
// is opened waits there.
void BlockHeadlessSignals();

// The whole headless run, after StartCounting; the exit code: 0, or 1 when the last metrics
// write failed or a signalfd cannot be made.
int RunHeadless(Program& program);
