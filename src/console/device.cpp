/*
 * Switches the whole process between ending on SIGINT and ignoring it.
 */
#include "console/device.h"

#include <csignal>

void SetBreakChecking(bool on) {
    std::signal(SIGINT, on ? SIG_DFL : SIG_IGN);
}
