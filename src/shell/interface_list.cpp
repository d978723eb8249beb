// The interfaces a capture can open, as tcpdump -D lists them: a number, the name, what libpcap
// knows of it, and whether it is up.
#include "shell/interface_list.h"

#include <string>
#include <vector>

#include "capture/interfaces.h"
#include "text/printable.h"

int ListInterfacesForUser(std::FILE* out) {
    std::string error;
    const std::vector<InterfaceInfo> interfaces = ListInterfaces(error);
    if (!error.empty()) {
        std::fprintf(stderr, "quorvane: cannot list the interfaces: %s\n",
                     PrintableText(error).c_str());
        return 1;
    }
    int number = 0;
    // An interface's name may hold any byte but '/', ':' and blanks, an escape sequence too.
    for (const InterfaceInfo& i : interfaces) {
        std::fprintf(out, "%d.%s", ++number, PrintableText(i.Name).c_str());
        if (!i.Description.empty())
            std::fprintf(out, " (%s)", PrintableText(i.Description).c_str());
        std::fprintf(out, " [%s%s]\n", i.Up ? "Up" : "Down", i.Loopback ? ", Loopback" : "");
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(stderr, "quorvane: cannot write the list of interfaces\n");
        return 1;
    }
    return 0;
}
