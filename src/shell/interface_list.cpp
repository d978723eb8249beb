// Stand-in until the capture layer's own listing is wired in here: the names under
// /sys/class/net with their up and loopback flags, which needs no privilege.
#include "shell/interface_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// From <linux/if.h>, which this layer does not include.
constexpr unsigned long InterfaceUp = 0x1;
constexpr unsigned long InterfaceLoopback = 0x8;

unsigned long ReadFlags(const std::filesystem::path& dir) {
    std::ifstream in(dir / "flags");
    unsigned long flags = 0;
    in >> std::hex >> flags;
    return in ? flags : 0;
}

}  // namespace

int ListInterfacesForUser(std::FILE* out) {
    const std::filesystem::path root = "/sys/class/net";
    std::error_code ec;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) {
        std::fprintf(stderr, "quorvane: cannot list the interfaces: %s\n", ec.message().c_str());
        return 1;
    }
    std::sort(names.begin(), names.end());
    int number = 0;
    for (const std::string& name : names) {
        const unsigned long flags = ReadFlags(root / name);
        const char* state = (flags & InterfaceUp) ? "Up" : "Down";
        std::fprintf(out, "%d.%s [%s%s]\n", ++number, name.c_str(), state,
                     (flags & InterfaceLoopback) ? ", Loopback" : "");
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(stderr, "quorvane: cannot write the list of interfaces\n");
        return 1;
    }
    return 0;
}
