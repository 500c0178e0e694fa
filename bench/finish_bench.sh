#!/usr/bin/env bash
# Stop-to-final-file cost of long 1080p30 recordings: time and the peak extra
# disk room. MP4 is written fragmented while recording; at stop a short file
# is copied into a plain MP4 with its index in front, a long one gets its
# index written in place after the data. This synthesises such fragmented
# files (1080p30 H.264 ultrafast at 4.8 Mbit/s, the rate of a full-screen
# recording of a moving picture (18 MB in 30 s), + AAC, fragments of at most
# half a second, as the recorder writes them) and, per length, times the
# program's finish ("auto"), the byte copy behind the index ("front"), the
# remux with the index in front ("remux", the fallback) and
# `ffmpeg -c copy -movflags +faststart`, on copies of the same file.
#   bench/finish_bench.sh BUILD [MINUTES ...] [-- WORKDIR]    (default: 10 60 120)
# Needs about 3.3x the largest file free in WORKDIR (120 min: about 15 GB).
set -euo pipefail
build=${1:?build folder}
shift
lengths=()
work=""
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then work=${2:-}; break; fi
    lengths+=("$1")
    shift
done
[ ${#lengths[@]} -gt 0 ] || lengths=(10 60 120)
work=${work:-$(mktemp -d /tmp/vantorec-finish.XXXXXX)}
mkdir -p "$work"
bin="$build/bench/vantorec_finish_bench"
[ -x "$bin" ] || { echo "build $bin first (cmake --build $build --target vantorec_finish_bench)" >&2; exit 1; }

# Top-level boxes of an MP4: the one after ftyp, the last, and the count of each type.
boxes() {
    python3 - "$1" <<'PY'
import struct, sys, os
f = open(sys.argv[1], 'rb'); end = os.path.getsize(sys.argv[1]); pos = 0; out = []
while pos + 8 <= end:
    f.seek(pos); size, kind = struct.unpack('>I4s', f.read(8))
    if size == 1: size = struct.unpack('>Q', f.read(8))[0]
    elif size == 0: size = end - pos
    out.append(kind.decode('latin1'))
    if size < 8: break
    pos += size
# First and last box, then how many of each type.
from collections import Counter
counts = Counter(out)
print('first %s, last %s; %s' % (out[1] if len(out) > 1 else '-', out[-1], ' '.join('%s*%d' % kv for kv in sorted(counts.items()))))
PY
}

part="$work/part.mp4"
if [ ! -s "$part" ]; then
    # 20 s encoded once, then repeated by stream copy: the size and packet
    # rate of a real recording without encoding hours.
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
        -t 20 -c:v libx264 -preset ultrafast -tune zerolatency -b:v 4800k -maxrate 4800k -bufsize 9600k \
        -g 20 -bf 0 -pix_fmt yuv420p \
        -c:a aac -b:a 128k -ac 2 "$part"
fi
summary=()
for minutes in "${lengths[@]}"; do
    source_file="$work/source-$minutes.mp4"
    echo "== $minutes min: synthesising $source_file (df: $(df -h --output=avail "$work" | tail -1 | tr -d ' ') free)"
    ffmpeg -v error -y -stream_loop $((minutes * 3 - 1)) -i "$part" -c copy \
        -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 500000 "$source_file"
    bytes=$(stat -c %s "$source_file")
    # The recorder counts the packets it writes; the bench counts them beforehand.
    packets=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$source_file" | paste -sd+ | bc)
    echo "file: $((bytes / 1048576)) MiB, $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$source_file") s, $packets packets"
    for mode in auto auto front remux; do
        cp "$source_file" "$work/ours.mp4"
        sync
        line=$("$bin" "$work/ours.mp4" "$packets" "$mode")
        secs=$(sed -n 's/^finish_seconds=\([0-9.]*\).*/\1/p' <<<"$line")
        extra=$(sed -n 's/.*peak_extra_bytes=\([0-9]*\).*/\1/p' <<<"$line")
        duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/ours.mp4")
        layout=$(boxes "$work/ours.mp4")
        printf '%s: %.3f s, peak extra %.1f MiB, plays %s s, boxes: %s\n' "$mode" "$secs" \
            "$(echo "$extra / 1048576" | bc -l)" "$duration" "$layout"
        summary+=("$(printf '| %d min, %d MiB | %s | %.3f s | %.1f MiB |' "$minutes" $((bytes / 1048576)) "$mode" "$secs" \
            "$(echo "$extra / 1048576" | bc -l)")")
        rm -f "$work/ours.mp4"
    done
    cp "$source_file" "$work/peer.mp4"
    sync
    start=$(date +%s.%N)
    ffmpeg -v error -y -i "$work/peer.mp4" -c copy -movflags +faststart "$work/peer-plain.mp4"
    end=$(date +%s.%N)
    peer=$(echo "$end - $start" | bc -l)
    printf 'ffmpeg +faststart: %.3f s (a whole second copy)\n' "$peer"
    summary+=("$(printf '| %d min, %d MiB | ffmpeg +faststart | %.3f s | %d MiB |' "$minutes" $((bytes / 1048576)) "$peer" $((bytes / 1048576)))")
    rm -f "$work/peer.mp4" "$work/peer-plain.mp4" "$source_file"
done
rm -f "$part"
echo
echo "| recording | finish | time | peak extra room |"
echo "|---|---|---|---|"
printf '%s\n' "${summary[@]}"
