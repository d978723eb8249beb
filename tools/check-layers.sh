#!/usr/bin/env bash
# The layers' rule, checked: a file under src/ includes only its own layer's headers and those of
# the layers below it, and only console/ and capture/ include system headers (the C++ standard
# library is everyone's). capture/ is a platform layer beside console/: only the shell, which
# wires its frames to the frame source seam, reaches it.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(console capture ui stations traffic monitor names export shell)
rank() {
    local i
    for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
    echo -1
}
# The C++ standard library's headers: <name> with no dot or slash, as <vector> or <cstdio>.
is_standard() { [[ "$1" =~ ^[a-z_0-9]+$ ]]; }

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
            if ! is_standard "$header" && [ "$layer" != console ] && [ "$layer" != capture ]; then
                echo "$file: a system header outside console/ and capture/: $line"
                status=1
            fi
        fi
    done < <(grep -E '^#include' "$file")
done < <(find src -name '*.cpp' -o -name '*.h' | sort)
[ "$status" = 0 ] && echo "layers: every include goes downward"
exit "$status"
