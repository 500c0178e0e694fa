#!/usr/bin/env bash
# Stop-to-final-file time of a 10-minute 1080p30 recording. MP4 is written
# fragmented while recording; at stop it is copied into a plain MP4 with its
# index in front and renamed over the recording. This synthesises such a
# fragmented file (1080p30 H.264 ultrafast at 4.8 Mbit/s, the rate of a
# full-screen recording of a moving picture (18 MB in 30 s), + AAC, fragments
# of at most a second, as the recorder writes them), then times our finish step against
# `ffmpeg -c copy -movflags +faststart` on a copy of the same file, twice each.
#   bench/finish_bench.sh BUILD [MINUTES] [WORKDIR]
set -euo pipefail
build=${1:?build folder}
minutes=${2:-10}
work=${3:-$(mktemp -d /tmp/vantorec-finish.XXXXXX)}
mkdir -p "$work"
bin="$build/bench/vantorec_finish_bench"
[ -x "$bin" ] || { echo "build $bin first (cmake --build $build --target vantorec_finish_bench)" >&2; exit 1; }
seconds=$((minutes * 60))
source_file="$work/source.mp4"
if [ ! -s "$source_file" ]; then
    # 20 s encoded once, then repeated by stream copy: the size and packet
    # rate of a real recording without encoding ten minutes.
    echo "synthesising $minutes min of fragmented 1080p30 into $source_file ..."
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440:sample_rate=44100" \
        -t 20 -c:v libx264 -preset ultrafast -tune zerolatency -b:v 4800k -maxrate 4800k -bufsize 9600k \
        -g 20 -bf 0 -pix_fmt yuv420p \
        -c:a aac -b:a 128k -ac 2 "$work/part.mp4"
    ffmpeg -v error -y -stream_loop $((seconds / 20 - 1)) -i "$work/part.mp4" -c copy \
        -movflags frag_keyframe+empty_moov+default_base_moof -frag_duration 500000 "$source_file"
    rm -f "$work/part.mp4"
fi
echo "file: $(du -h "$source_file" | cut -f1), $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$source_file") s"
# The recorder counts the packets it writes; the bench counts them beforehand.
packets=$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$source_file" | paste -sd+ | bc)
echo "packets: $packets"
sync
ours=()
peer=()
for run in 1 2; do
    cp "$source_file" "$work/ours.mp4"
    sync
    ours+=("$("$bin" "$work/ours.mp4" "$packets" | sed -n 's/^finish_seconds=\([0-9.]*\).*/\1/p')")
    cp "$source_file" "$work/peer.mp4"
    sync
    start=$(date +%s.%N)
    ffmpeg -v error -y -i "$work/peer.mp4" -c copy -movflags +faststart "$work/peer-plain.mp4"
    end=$(date +%s.%N)
    peer+=("$(echo "$end - $start" | bc -l)")
    echo "run $run: ours ${ours[-1]} s, ffmpeg ${peer[-1]} s"
done
if ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/ours.mp4" >/dev/null; then
    echo "final file plays: $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$work/ours.mp4") s"
fi
mean() { echo "($1 + $2) / 2" | bc -l; }
o=$(mean "${ours[@]}")
p=$(mean "${peer[@]}")
printf 'stop-to-final-file: ours %.3f s, ffmpeg %.3f s, ratio %.2f (limit 2 s)\n' "$o" "$p" "$(echo "$o / $p" | bc -l)"
rm -f "$work/ours.mp4" "$work/peer.mp4" "$work/peer-plain.mp4"
