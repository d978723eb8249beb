// The interfaces -i can watch (those libpcap captures Ethernet frames on), as tcpdump -D lists
// them: a number, the name, its description, and libpcap's flags in tcpdump's words.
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
    // Only what -i can watch; numbered as listed.
    int number = 0;
    // An interface's name may hold any byte but '/', ':' and blanks, an escape sequence too.
    for (const InterfaceInfo& i : interfaces) {
        if (!i.Ethernet) continue;
        std::fprintf(out, "%d.%s", ++number, PrintableText(i.Name).c_str());
        if (!i.Description.empty())
            std::fprintf(out, " (%s)", PrintableText(i.Description).c_str());
        if (!i.Status.empty()) std::fprintf(out, " [%s]", i.Status.c_str());
        std::fputc('\n', out);
    }
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::fprintf(stderr, "quorvane: cannot write the list of interfaces\n");
        return 1;
    }
    return 0;
}
