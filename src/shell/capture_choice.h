#pragma once
// Which path counts a live interface's frames: the kernel's (an eBPF program counting on the
// interface, every frame at almost no cost) when it can be loaded and no filter is given,
// else libpcap's; --capture forces one.

#include <string>
#include <vector>

#include "shell/kernel_source.h"
#include "shell/live_source.h"
#include "shell/options.h"

// Opens the path the options choose for -i. The source opened, or null with `error` saying
// why in one line. notices gets the lines to tell on standard error at once (why the kernel
// path was not taken when it might have been).
FrameSource* OpenLiveCounting(const ProgramOptions& options, const LiveSourceOptions& live,
                              KernelSource& kernel, LiveSource& pcap, std::string& error,
                              std::vector<std::string>& notices);
