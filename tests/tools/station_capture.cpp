// station_capture FILE STATIONS: writes a pcap file (Ethernet, microsecond times a millisecond
// apart from 2023-11-14 22:13:20 UTC) of one 64-byte frame from each of STATIONS stations,
// 02:00:00:00:00:01 up, every one to the broadcast address: a crowd far larger than a test
// could write quickly in the shell. Prints nothing; exit 1 when the file cannot be written.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: station_capture FILE STATIONS\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long stations = std::strtoul(argv[2], &end, 10);
    if (*end != '\0' || stations == 0 || stations > 0xFFFFFF) {
        std::fprintf(stderr, "station_capture: bad station count: %s\n", argv[2]);
        return 2;
    }
    constexpr uint32_t Frame = 64;
    std::vector<unsigned char> out;
    out.reserve(24 + stations * (16 + Frame));
    // Little-endian header: magic, version 2.4, zone 0, sigfigs 0, snaplen, Ethernet.
    Put32(out, 0xA1B2C3D4u);
    Put32(out, 2 | 4u << 16);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, Frame);
    Put32(out, 1);
    for (unsigned long n = 1; n <= stations; ++n) {
        const uint64_t us = 1'700'000'000ull * 1'000'000 + n * 1000;
        Put32(out, static_cast<uint32_t>(us / 1'000'000));
        Put32(out, static_cast<uint32_t>(us % 1'000'000));
        Put32(out, Frame);
        Put32(out, Frame);
        const unsigned char header[14] = {0xFF,
                                          0xFF,
                                          0xFF,
                                          0xFF,
                                          0xFF,
                                          0xFF,
                                          0x02,
                                          0x00,
                                          0x00,
                                          static_cast<unsigned char>(n >> 16),
                                          static_cast<unsigned char>(n >> 8),
                                          static_cast<unsigned char>(n),
                                          0x88,
                                          0xB5};
        out.insert(out.end(), header, header + sizeof header);
        out.insert(out.end(), Frame - sizeof header, 0);
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "station_capture: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "station_capture: %s: the write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
