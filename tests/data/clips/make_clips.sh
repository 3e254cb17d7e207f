#!/usr/bin/env bash
# Makes the small video clips the tests read, with ffmpeg's own encoders and lavfi's test
# sources: OUT/ holds one clip per container the program reads, clips that show a fault
# (black first second, a turned portrait clip, no sound, truncated, damaged, an unknown
# codec, a forged running time, no bytes), and a Live-Photo style pair.
#   make_clips.sh OUT
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
src=(-f lavfi -i "testsrc2=size=160x120:rate=25:duration=2" -f lavfi -i "sine=frequency=440:duration=2")
h264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25)

# One clip of each container, two seconds with sound, recorded 2021-06-05 10:20:30 UTC.
when=(-metadata creation_time=2021-06-05T10:20:30Z)
ff "${src[@]}" "${h264[@]}" -c:a aac -shortest "${when[@]}" container.mp4
ff "${src[@]}" "${h264[@]}" -c:a aac -shortest "${when[@]}" container.mov
ff "${src[@]}" "${h264[@]}" -c:a aac -shortest "${when[@]}" -f mp4 container.m4v
ff "${src[@]}" "${h264[@]}" -c:a aac -ar 16000 -ac 1 -shortest "${when[@]}" container.3gp
ff "${src[@]}" "${h264[@]}" -c:a aac -shortest "${when[@]}" container.mkv
ff "${src[@]}" -c:v libvpx -b:v 200k -c:a libvorbis -shortest "${when[@]}" container.webm
ff "${src[@]}" -c:v mpeg4 -q:v 5 -c:a mp3 -shortest container.avi
ff "${src[@]}" "${h264[@]}" -c:a aac -shortest -f mpegts container.mts
# The same container in capitals, as cameras name their files.
cp container.mov CAPITALS.MOV

# Three seconds at 320x240 whose first second is black, then the test picture: the
# representative frame is the first that is not black. One key frame only, so the search
# decodes its way forward.
ff -f lavfi -i "color=black:size=320x240:rate=30:duration=1[b];testsrc2=size=320x240:rate=30:duration=2[t];[b][t]concat=n=2:v=1:a=0" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 300 black_start.mp4

# A portrait clip as phones record one: stored 320x240 with the display matrix an iPhone
# held upright writes (a quarter turn clockwise to show it; ffmpeg 5.1's "rotate" tag of
# 270 writes that matrix), QuickTime's local creation date with its offset.
ff -f lavfi -i "testsrc2=size=320x240:rate=30:duration=2" "${h264[@]}" stored_landscape.mp4
ff -i stored_landscape.mp4 -c copy -metadata:s:v:0 rotate=270 \
    -metadata "com.apple.quicktime.creationdate=2022-03-04T05:06:07+0100" \
    -movflags use_metadata_tags portrait.mov
rm stored_landscape.mp4

# Twenty seconds that move from the first frame, for a player watched from outside: long
# enough to be playing still after a slow start on a busy machine, in the view and then on
# in full screen.
ff -f lavfi -i "testsrc2=size=320x240:rate=25:duration=20" -f lavfi -i "sine=duration=20" \
    "${h264[@]}" -c:a aac -shortest moving.mp4

# No sound at all.
ff -f lavfi -i "testsrc2=size=160x120:rate=25:duration=2" "${h264[@]}" silent.mp4

# Broken clips. The moov box of a plain MP4 comes last: half the file has no headers.
ff "${src[@]}" "${h264[@]}" -c:a aac -shortest whole.mp4
head -c "$(($(stat -c %s whole.mp4) / 2))" whole.mp4 > truncated.mp4
# Headers first, then the file cut in the middle: it opens, and its end is missing.
ff "${src[@]}" "${h264[@]}" -c:a aac -shortest -movflags +faststart whole_faststart.mp4
head -c "$(($(stat -c %s whole_faststart.mp4) * 6 / 10))" whole_faststart.mp4 > truncated_headers_first.mp4
rm whole.mp4 whole_faststart.mp4
: > empty.mp4
printf 'This is a text file that only has the name of a clip.\n' > not_a_clip.mov
ff -f lavfi -i "sine=frequency=440:duration=2" -c:a aac sound_only.mp4
ff -f lavfi -i "testsrc2=size=160x120:rate=25:duration=2" "${h264[@]}" -movflags +faststart source.mp4
python3 - source.mp4 <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
# A codec nobody knows: the sample entry's four letters renamed.
unknown = bytearray(data)
at = unknown.index(b"avc1", unknown.index(b"stsd"))
unknown[at:at + 4] = b"kvx9"
open("unknown_codec.mp4", "wb").write(unknown)
# A running time of many years in every header that declares one (version 0 boxes).
huge = bytearray(data)
for box, offset in ((b"mvhd", 16), (b"tkhd", 20), (b"mdhd", 16)):
    start = 0
    while (at := huge.find(box, start)) >= 0:
        struct.pack_into(">I", huge, at + 4 + offset, 0xFFFFFFF0)
        start = at + 4
open("huge_duration.mp4", "wb").write(huge)
PY
rm source.mp4

# A Live-Photo style pair: a still and a clip of the same name.
ff -f lavfi -i "testsrc2=size=320x240:rate=30:duration=2" -frames:v 1 -q:v 3 IMG_0042.JPG
ff -f lavfi -i "testsrc2=size=320x240:rate=30:duration=2" -f lavfi -i "sine=duration=2" \
    "${h264[@]}" -c:a aac -shortest \
    -metadata "com.apple.quicktime.creationdate=2023-07-08T09:10:11+0200" \
    -movflags use_metadata_tags IMG_0042.MOV
touch made
