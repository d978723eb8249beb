#!/usr/bin/env bash
# The Prometheus rules beside the program: `check` has promtool check them, `test` runs the
# unit tests beside them (quorvane.rules_test.yml). Ends SKIPPED (77) where promtool
# (Debian package prometheus) is missing.
#   tests/prometheus/promtool_rules.sh check|test CONTRIB_PROMETHEUS_DIR
set -euo pipefail
mode=$1
dir=$2
if ! command -v promtool >/dev/null 2>&1; then
    echo "SKIPPED: promtool (Debian package prometheus) is missing"
    exit 77
fi
cd "$dir"
case $mode in
    check) promtool check rules quorvane.rules.yml ;;
    test) promtool test rules quorvane.rules_test.yml ;;
    *) echo "usage: $0 check|test DIR" >&2; exit 2 ;;
esac
