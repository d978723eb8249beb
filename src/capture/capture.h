#pragma once
// Frame sources over libpcap: a live capture on one interface, or a capture file (pcap or
// pcapng) read from disk, a pipe or FIFO, standard input or memory. Frames come in
// non-blocking batches or one at a time; nothing on the reading path allocates.
//
// This header holds no system types, so the layers above can use it as it is.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "capture/packet.h"
#include "text/printable.h"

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
// "-" reads standard input. Timestamps keep the file's nanoseconds. A regular file's header is
// read here, and a fault in it told. A pipe, a FIFO or standard input is a stream: opened
// without waiting for a writer, it is read as it comes, and its header may come later (until
// it has, CaptureLinkType gives -1 and a read 0, nothing yet). A filter is compiled here.
//
// In a pcapng file, interfaces that are not Ethernet are left out with their frames
// (CaptureSkippedFrames); a file with no Ethernet interface is not a capture for this.
CaptureOpenResult OpenCaptureFile(std::string_view path, std::string_view filter);
// The bytes must stay put until CloseCapture. name stands for them in messages.
CaptureOpenResult OpenCaptureMemory(const uint8_t* data, std::size_t size,
                                    std::string_view filter = {}, std::string_view name = {});
void CloseCapture(CaptureHandle* capture);  // null is fine

// An interface that went away and is there again under its name (made anew, with an index of
// its own) is captured again on the capture already open: its packet socket is bound to the
// new interface, and made promiscuous there again unless the capture was opened without. Only
// making a packet socket takes CAP_NET_RAW, binding one takes nothing, so this works after
// the privileges are given up. The ring, the filter, the snapshot length and the link type
// stay as they were: an interface that libpcap would not give as Ethernet is refused.
enum class CaptureRebind : uint8_t {
    Bound,      // bound to the new interface: its frames come from now on (message: a warning)
    Unchanged,  // still bound to the interface of that name, or not a live capture
    Gone,       // no interface of that name
    Refused,    // there, but it cannot be captured (message: why)
};
CaptureRebind RebindLiveCapture(CaptureHandle* capture, std::string& message);

// For poll(): a live capture's or a stream's descriptor; -1 for files, always ready.
int CaptureSelectableFd(CaptureHandle* capture);
// -1 until a stream's header has come.
int CaptureLinkType(CaptureHandle* capture);
bool CaptureIsStream(CaptureHandle* capture);
// Whether a stream's header has come (reading what it can): 1 yes (and for every other
// capture), 0 not yet, CaptureFailed when it is no capture (the text in CaptureErrorText).
int CaptureReady(CaptureHandle* capture);

enum CaptureReadStatus : int {
    CaptureEnd = -2,     // the end of a file
    CaptureFailed = -1,  // e.g. the interface went away: the text is in CaptureErrorText
};

// Hands up to maxPackets frames to handler and returns how many; <= 0 takes all there are (for
// a file: all the rest of it). 0: nothing waiting now (a live capture, or a stream that has no
// more yet). Frames handed over before a failure count all the same, though the call returns
// CaptureFailed.
//
// A file's frame comes as the capture tells it: one that carries its FCS (a pcap file whose
// link-type field says so, a pcapng interface's if_fcslen or a block's flags) comes without
// it, with PacketCrcError when it does not match; a pcapng block's link-layer error flags
// come in Errors.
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
// The frame's time as libpcap stamped it, Unix nanoseconds: the header's seconds, then its
// fraction in the capture's unit (CaptureFractionScale nanoseconds).
inline int64_t FrameTimeNsOf(const pcap_pkthdr* header, int32_t fractionScale) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(header);
    long seconds;
    long fraction;
    std::memcpy(&seconds, at, sizeof seconds);
    std::memcpy(&fraction, at + sizeof seconds, sizeof fraction);
    return static_cast<int64_t>(seconds) * 1'000'000'000 +
           static_cast<int64_t>(fraction) * fractionScale;
}
// 1 where the capture's times are in nanoseconds, 1000 where in microseconds.
int32_t CaptureFractionScale(const CaptureHandle* capture);
// The same as DispatchPackets, each frame handed to callback as libpcap gives it.
int DispatchFrames(CaptureHandle* capture, int maxPackets, FrameCallback callback,
                   unsigned char* user);
// One frame: 1 with out filled, 0 none waiting now (live only), CaptureEnd or CaptureFailed.
// A file cut short in the middle of a record fails with a text that says so.
int NextPacket(CaptureHandle* capture, CapturedPacket& out);
// Names the interface or file; empty before any failure. libpcap's own words, made printable:
// a control character in them, or in a file's name, shows as \xNN.
std::string_view CaptureErrorText(CaptureHandle* capture);
// The failure was a file that ends inside a record.
bool CaptureCutShort(CaptureHandle* capture);

// Frames of a pcapng file's interfaces that are not Ethernet, left out so far; how many such
// interfaces, and their link types (up to four).
struct CaptureSkipped {
    uint64_t Frames;
    uint32_t Interfaces;
    int LinkTypes[4];
    int LinkTypeCount;
};
CaptureSkipped CaptureSkippedFrames(CaptureHandle* capture);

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
// read (at once for files, not for a stream). The kernel hands a part-filled block over only on its
// own timer, so dispatch at every tick whether or not this said so.
bool WaitForPackets(CaptureHandle* capture, int timeoutMs);
