#!/usr/bin/env bash
# The layers' rule, checked: a file under src/ includes only its own layer's headers and those of
# the layers below it, and a system header only where the table below allows that file it (the
# C++ standard library is everyone's). text/ is the lowest layer. capture/ is a platform layer
# beside console/: only the shell, which wires its frames to the frame source seam, reaches it.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(text console capture ui stations traffic monitor names export shell)
rank() {
    local i
    for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
    echo -1
}
# The C++ standard library's headers: <name> with no dot or slash, as <vector> or <cstdio>.
is_standard() { [[ "$1" =~ ^[a-z_0-9]+$ ]]; }

# The system headers each file may include, and no others.
declare -A allowed=(
    [src/text/command_line.cpp]="getopt.h"
    [src/text/ethers_line.cpp]="netinet/ether.h"
    [src/console/files.cpp]="fcntl.h poll.h signal.h sys/stat.h unistd.h"
    [src/console/presenter.cpp]="signal.h"
    [src/console/privileges.cpp]="cap-ng.h grp.h pwd.h sys/prctl.h unistd.h"
    [src/console/terminal.cpp]="curses.h fcntl.h langinfo.h linux/kd.h poll.h signal.h sys/ioctl.h term.h termios.h unistd.h"
    [src/console/console.cpp]="poll.h"
    [src/console/signal_end.cpp]="poll.h sys/eventfd.h unistd.h"
    [src/console/thread_wait.cpp]="poll.h pthread.h signal.h sys/eventfd.h unistd.h"
    [src/console/timer.cpp]="pthread.h signal.h sys/eventfd.h unistd.h"
    [src/export/metrics_endpoint.cpp]="arpa/inet.h microhttpd.h netinet/in.h signal.h sys/socket.h unistd.h"
    [src/shell/headless.cpp]="poll.h signal.h sys/signalfd.h systemd/sd-daemon.h unistd.h"
    [src/capture/capture.cpp]="arpa/inet.h fcntl.h linux/if_ether.h linux/if_packet.h net/if.h pcap/pcap.h poll.h sys/ioctl.h sys/socket.h sys/stat.h unistd.h"
    [src/capture/file_feed.cpp]="poll.h unistd.h"
    [src/capture/interfaces.cpp]="fcntl.h net/if.h pcap/pcap.h sys/stat.h unistd.h"
    [src/capture/kernel_counter.cpp]="bpf/bpf.h bpf/libbpf.h linux/capability.h linux/if_link.h net/if.h sys/ioctl.h sys/socket.h sys/syscall.h unistd.h"
    [src/capture/kernel_counter_maps.h]="linux/types.h"
)
may_include() { [[ " ${allowed[$1]:-} " == *" $2 "* ]]; }

status=0
while IFS= read -r file; do
    layer=${file#src/}
    layer=${layer%%/*}
    own=$(rank "$layer")
    while IFS= read -r line; do
        if [[ "$line" =~ ^#include\ \"([a-z_]+)/ ]]; then
            other=$(rank "${BASH_REMATCH[1]}")
            if [ "${BASH_REMATCH[1]}" = capture ] && [ "$layer" != capture ] && [ "$layer" != shell ]; then
                echo "$file: includes capture/ outside the shell: $line"
                status=1
            elif [ "$other" -lt 0 ] || [ "$other" -gt "$own" ]; then
                echo "$file: includes upward: $line"
                status=1
            fi
        elif [[ "$line" =~ ^#include\ \<([^>]+)\> ]]; then
            header=${BASH_REMATCH[1]}
            if ! is_standard "$header" && ! may_include "$file" "$header"; then
                echo "$file: a system header the table does not allow it: $line"
                status=1
            fi
        fi
    done < <(grep -E '^#include' "$file")
done < <(find src -name '*.cpp' -o -name '*.h' | sort)
# An entry the file no longer needs would let the header back in unseen.
for file in "${!allowed[@]}"; do
    for header in ${allowed[$file]}; do
        if ! grep -qE "^#include <${header//./\\.}>" "$file" 2>/dev/null; then
            echo "$file: allowed <$header> but does not include it"
            status=1
        fi
    done
done
[ "$status" = 0 ] && echo "layers: every include goes downward"
exit "$status"
