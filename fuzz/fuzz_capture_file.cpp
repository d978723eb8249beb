// Arbitrary bytes as a capture file, read one frame at a time and in batches: nothing may crash
// or overrun, both ways see the same frames and end the same way, every frame's lengths and
// timestamp are sane, and the frames' source addresses fill the station table within bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "capture/capture.h"
#include "harness.h"
#include "stations/station_table.h"

namespace {

// libpcap's largest snapshot length; no record may claim more.
constexpr uint32_t MaxCapturedLength = 262144;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "capture file fuzz: %s\n", what);
    std::abort();
}

// What both reading paths must agree on.
struct Digest {
    uint64_t Count;
    uint64_t Sum;
    uint64_t Hash;
    uint64_t Bytes;
};

void Take(Digest& d, const CapturedPacket& p) {
    Check(p.CapturedLength <= MaxCapturedLength, "a captured length beyond any snapshot");
    Check(p.WireLength >= p.CapturedLength, "a wire length shorter than the captured one");
    Check(p.Nanoseconds >= 0 && p.Nanoseconds < 1000000000, "nanoseconds out of range");
    Check(p.CapturedLength == 0 || p.Data != nullptr, "captured bytes with no data");
    uint64_t h = d.Hash ^ static_cast<uint64_t>(p.Seconds) * 0x9E3779B97F4A7C15u;
    h = (h ^ static_cast<uint64_t>(p.Nanoseconds)) * 0x100000001B3u;
    h = (h ^ p.WireLength) * 0x100000001B3u;
    // Every byte is read, so that one past the buffer shows under AddressSanitizer.
    for (uint32_t i = 0; i < p.CapturedLength; ++i) h = (h ^ p.Data[i]) * 0x100000001B3u;
    d.Hash = h;
    d.Sum += p.CapturedLength;
    d.Bytes += p.WireLength;
    ++d.Count;

    if (p.CapturedLength < 12) return;
    const StationAddress address(std::string_view(reinterpret_cast<const char*>(p.Data) + 6, 6));
    uint16_t index = FindStation(address);
    if (index == 0) {
        const uint16_t before = StationCount;
        index = InsertStation(address, std::string_view(), true);
        Check(index != 0 || before == MaxStations, "a new station refused with room left");
        Check(index == 0 || StationCount == before + 1, "an insert that did not count one");
    }
    Check(StationCount <= MaxStations, "more stations than the table holds");
    if (index != 0) {
        Check(FindStation(address) == index, "a station not found where it was put");
        Check(StationTable[index].Address == address, "a station with another address");
        StationTable[index].PacketCount += 1;
    }
}

void TakeBatch(void* user, const CapturedPacket& p) {
    Take(*static_cast<Digest*>(user), p);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    harness::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ClearStationTable();
    CaptureOpenResult one = OpenCaptureMemory(data, size);
    if (one.Handle == nullptr) {
        Check(one.Error != CaptureOpenError::None, "no handle and no error");
        Check(!one.Message.empty(), "a failure with no message");
        return 0;
    }
    Check(one.Error == CaptureOpenError::None, "a handle with an error");
    Digest single{};
    int status = 0;
    CapturedPacket packet{};
    // A record takes at least 16 bytes of the file, so a longer run than this is a loop.
    for (;;) {
        status = NextPacket(one.Handle, packet);
        if (status != 1) break;
        Take(single, packet);
        Check(single.Count <= size / 16 + 1, "more frames than the bytes can hold");
    }
    Check(status == CaptureEnd || status == CaptureFailed, "a file that said 'none now'");
    Check((status == CaptureFailed) == !CaptureErrorText(one.Handle).empty(),
          "a failure without a text, or a text without a failure");
    const uint16_t stations = StationCount;
    CloseCapture(one.Handle);

    CaptureOpenResult batch = OpenCaptureMemory(data, size);
    Check(batch.Handle != nullptr, "the same bytes did not open again");
    Digest batched{};
    int last = 0;
    for (int round = 0; round <= static_cast<int>(size / 16) + 1; ++round) {
        last = DispatchPackets(batch.Handle, 3, TakeBatch, &batched);
        if (last <= 0) break;
        Check(last <= 3, "a batch larger than asked for");
    }
    CloseCapture(batch.Handle);
    Check(last == status, "the two ways ended differently");
    Check(batched.Count == single.Count && batched.Hash == single.Hash &&
              batched.Sum == single.Sum && batched.Bytes == single.Bytes,
          "the two ways read different frames");
    Check(StationCount == stations, "the second reading found new stations");
    return 0;
}
