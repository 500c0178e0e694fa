#!/usr/bin/env bash
# Two logins to the KDE test session on one configuration: the shortcut
# service keeps what the first run registered (kglobalshortcutsrc), and the
# program's keys must work at the second login as at the first.
# Usage: tests/wayland/kde-second-login.sh TEST_PROGRAM TEST_FUNCTION
set -euo pipefail
here=$(dirname "$0")
config=$(mktemp -d /tmp/vantorec-kde-config.XXXXXX)
trap 'rm -rf "$config"' EXIT
export VANTOREC_SESSION_CONFIG=$config
for login in first second; do
    echo "--- $login login"
    "$here/../with-kde-env.sh" "$@"
done
echo "--- shortcut components after two logins:"
grep '^\[' "$config/kglobalshortcutsrc" || true
