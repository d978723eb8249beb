// Placeholder until the monitor lands.
#include "monitor/monitor_loop.h"
bool SpeakerOn = false;
void RunMonitor() {}
