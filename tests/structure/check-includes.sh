#!/usr/bin/env bash
# The arrows between the program's parts run one way:
#   ui -> engine, platform seams, app;  engine -> app;  platform -> engine seams;
# app (main.cpp aside) stands alone. Fails, naming each offending line, when
# a source file includes across those lines.
# Usage: check-includes.sh SOURCE_DIR
set -uo pipefail
root=${1:?source dir}
cd "$root" || exit 2
fail=0

# The engine headers platform code implements or fills: the grabber and its
# session, the cursor painting, the buffer pool, and the sound device seams.
seams='engine/video/BaseCapture\.h|engine/video/CaptureSession\.h|engine/video/CursorPainter\.h|engine/video/CursorEffects\.h|engine/video/LargeBuffers\.h|engine/audio/DeviceUtil\.h|engine/audio/AudioRecordStream\.h'

report() { # rule, grep output
    if [ -n "$2" ]; then
        echo "$1:"
        echo "$2" | sed 's/^/    /'
        fail=1
    fi
}

sources() { find "$@" -name '*.cpp' -o -name '*.h' 2>/dev/null; }

report "engine includes platform or ui" \
    "$(sources engine | xargs grep -nE '#include "(platform|ui)/' 2>/dev/null)"
report "platform includes app or ui" \
    "$(sources platform | xargs grep -nE '#include "(app|ui)/' 2>/dev/null)"
report "platform includes engine internals (beyond the seams)" \
    "$(sources platform | xargs grep -nE '#include "engine/' 2>/dev/null | grep -vE "#include \"($seams)\"")"
report "ui includes an X11 or Wayland layer" \
    "$(sources ui | xargs grep -nE '#include "platform/(x11|wayland)/' 2>/dev/null)"
report "app includes ui, engine or platform" \
    "$(sources app | grep -v '^app/main\.cpp$' | xargs grep -nE '#include "(ui|engine|platform)/' 2>/dev/null)"

if [ "$fail" = 0 ]; then
    echo "include arrows: all one way"
fi
exit "$fail"
