# Shared by the bench scripts, sourced after they set build (the build folder).

# tool NAME: a program of the build, at its top (or in the folder of its sources).
tool() {
    local folder
    for folder in "" bench/ tests/tools/; do
        [ -x "$build/$folder$1" ] && { echo "$build/$folder$1"; return; }
    done
    echo "$build/$1"
}
