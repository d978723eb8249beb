// bpf_attached IFACE: the eBPF programs on an interface's TCX ingress chain, for the kernel
// counting tests, as one line "tcx N ID..." (iproute2 and this bpftool do not know TCX yet;
// `ip link` tells an XDP program). Exit 1 when the kernel cannot be asked (no such
// interface, no privilege, a kernel without TCX).
#include <linux/bpf.h>
#include <net/if.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Newer than the kernel headers of the build machines (Linux 6.6).
constexpr uint32_t TcxIngress = 46;

long Bpf(int command, bpf_attr& attr) {
    return syscall(SYS_bpf, command, &attr, sizeof attr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bpf_attached IFACE\n");
        return 2;
    }
    const unsigned ifindex = if_nametoindex(argv[1]);
    if (ifindex == 0) {
        std::fprintf(stderr, "bpf_attached: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    uint32_t ids[64] = {};
    bpf_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.query.target_fd = ifindex;  // the interface's index, for TCX
    attr.query.attach_type = TcxIngress;
    attr.query.prog_ids = reinterpret_cast<uintptr_t>(ids);
    attr.query.prog_cnt = 64;
    if (Bpf(BPF_PROG_QUERY, attr) != 0) {
        std::fprintf(stderr, "bpf_attached: tcx query: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("tcx %u", attr.query.prog_cnt);
    for (uint32_t i = 0; i < attr.query.prog_cnt && i < 64; ++i) std::printf(" %u", ids[i]);
    std::printf("\n");
    return 0;
}
