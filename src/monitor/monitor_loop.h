#pragma once
// One monitor run: counts synthetic traffic into the totals and the grid until Esc.

void RunMonitor();

// True while the error tone sounds; false at program start, kept across runs.
extern bool SpeakerOn;
