#pragma once
// Frame sources over libpcap: a live capture on one interface, or a capture file (pcap or
// pcapng) read from disk, standard input or memory. Frames come in non-blocking batches or
// one at a time; nothing on the reading path allocates.
//
// This header holds no system types, so the layers above can use it as it is.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "capture/packet.h"

struct CaptureHandle;

// The link type of Ethernet (DLT_EN10MB), the only one the frame sources read.
constexpr int LinkTypeEthernet = 1;

struct LiveCaptureOptions {
    std::string_view Interface;
    std::string_view Filter;  // a capture filter expression; empty takes every frame
    // Kernel ring size: what absorbs a slow screen at line rate. 0 keeps libpcap's default.
    uint32_t BufferKiB = 32768;
    bool Promiscuous = true;
};

enum class CaptureOpenError {
    None,
    NoSuchDevice,
    PermissionDenied,
    BadFilter,
    NotACapture,
    MissingFile,
    Other
};

struct CaptureOpenResult {
    CaptureHandle* Handle;  // null on failure
    CaptureOpenError Error;
    // One line naming the interface or file and the cause. With Error None it may hold a
    // warning that did not stop the capture (e.g. promiscuous mode not supported).
    std::string Message;
};

// Snapshot length 64, a 50 ms block timeout, never immediate mode (it forces the slow ring
// format), non-blocking. Needs root or CAP_NET_RAW; open it before the terminal is taken.
CaptureOpenResult OpenLiveCapture(const LiveCaptureOptions& options);
// "-" reads standard input. Timestamps keep the file's nanoseconds.
CaptureOpenResult OpenCaptureFile(std::string_view path, std::string_view filter);
// The bytes must stay put until CloseCapture. name stands for them in messages.
CaptureOpenResult OpenCaptureMemory(const uint8_t* data, std::size_t size,
                                    std::string_view filter = {}, std::string_view name = {});
void CloseCapture(CaptureHandle* capture);  // null is fine

// For poll(): -1 for files, which are always ready.
int CaptureSelectableFd(CaptureHandle* capture);
int CaptureLinkType(CaptureHandle* capture);

enum CaptureReadStatus : int {
    CaptureEnd = -2,     // the end of a file
    CaptureFailed = -1,  // e.g. the interface went away: the text is in CaptureErrorText
};

// Hands up to maxPackets buffered frames to handler and returns how many; <= 0 takes all that
// are buffered (for a file: all the rest of it). 0: nothing waiting now (live only). Frames
// handed over before a failure count all the same, though the call returns CaptureFailed.
int DispatchPackets(CaptureHandle* capture, int maxPackets, PacketHandler handler, void* user);

// libpcap's header of one frame, seen only through FrameLengthsOf: a callback of libpcap's own
// type can be written above this layer, and runs with no step of ours between.
struct pcap_pkthdr;
using FrameCallback = void (*)(unsigned char* user, const pcap_pkthdr* header,
                               const unsigned char* bytes);
// Where the captured and the wire length lie in the header (checked against libpcap's own).
inline constexpr std::size_t FrameHeaderLengthsOffset = 2 * sizeof(long);
struct FrameLengths {
    uint32_t Captured;  // bytes at the callback's bytes: at most the snapshot length
    uint32_t Wire;      // as libpcap tells it; a broken file may give less than Captured
};
// Two loads, not one of both: libpcap has just stored them one by one, and a load that spans
// two stores waits for them to reach the cache instead of taking their values as they go.
inline FrameLengths FrameLengthsOf(const pcap_pkthdr* header) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(header);
    FrameLengths lengths;
    std::memcpy(&lengths.Captured, at + FrameHeaderLengthsOffset, 4);
    std::memcpy(&lengths.Wire, at + FrameHeaderLengthsOffset + 4, 4);
    return lengths;
}
// The same as DispatchPackets, each frame handed to callback as libpcap gives it.
int DispatchFrames(CaptureHandle* capture, int maxPackets, FrameCallback callback,
                   unsigned char* user);
// One frame: 1 with out filled, 0 none waiting now (live only), CaptureEnd or CaptureFailed.
// A file cut short in the middle of a record fails with a text that says so.
int NextPacket(CaptureHandle* capture, CapturedPacket& out);
// Names the interface or file; empty before any failure.
std::string_view CaptureErrorText(CaptureHandle* capture);

// Since the capture was opened, in 64-bit counts that do not wrap (libpcap's own are 32-bit).
// Dropped is what the kernel's ring and the interface dropped. Not Valid for files.
struct CaptureStats {
    uint64_t Received;
    uint64_t Dropped;
    bool Valid;
};
// Call it at least once every 2^32 frames (once a second is plenty) so that no wrap is missed.
CaptureStats ReadCaptureStats(CaptureHandle* capture);

// Waits at most timeoutMs for frames, an error or a hang-up; true when there is something to
// read (at once for files). The kernel hands a part-filled block over only on its own timer,
// so dispatch at every tick whether or not this said so.
bool WaitForPackets(CaptureHandle* capture, int timeoutMs);
