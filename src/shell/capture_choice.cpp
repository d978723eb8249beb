#include "shell/capture_choice.h"

#include "capture/interfaces.h"
#include "capture/kernel_counter.h"

FrameSource* OpenLiveCounting(const ProgramOptions& options, const LiveSourceOptions& live,
                              KernelSource& kernel, LiveSource& pcap, std::string& error,
                              std::vector<std::string>& notices) {
    const CaptureChoice choice = options.Capture;
    if (choice != CaptureChoice::Pcap) {
        if (!options.Filter.empty()) {
            // The kernel program counts every frame; a filter is libpcap's to apply. (The
            // command line refuses --capture kernel with one.)
            if (KernelCountingPermitted())
                notices.push_back(
                    "quorvane: a filter is applied by libpcap: counting through "
                    "libpcap, not in the kernel");
        } else if (choice == CaptureChoice::Kernel || KernelCountingPermitted()) {
            // The kernel program reads Ethernet headers: any other interface is refused as
            // libpcap's path refuses it.
            if (ReadInterfaceState(options.Interface, live.SysfsRoot) != InterfaceState::Gone &&
                !IsEthernetInterface(options.Interface, live.SysfsRoot)) {
                error = options.Interface + ": not an Ethernet interface";
                return nullptr;
            }
            KernelSourceOptions k;
            k.Interface = options.Interface;
            k.LinkSpeedMbit = options.LinkSpeedMbit;
            bool permission = false;
            std::string why;
            if (kernel.Open(k, why, permission)) return &kernel;
            if (choice == CaptureChoice::Kernel) {
                error = why;
                return nullptr;
            }
            // Root on a kernel that cannot take the program: libpcap as ever, and why.
            if (!pcap.Open(live, error)) return nullptr;
            if (!permission) notices.push_back("quorvane: " + why + "; counting through libpcap");
            return &pcap;
        }
    }
    if (!pcap.Open(live, error)) return nullptr;
    return &pcap;
}
