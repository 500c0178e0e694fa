#!/usr/bin/env python3
"""Writes the seed corpus of the mp4_plan and index_journal fuzz targets,
and the hand-made inputs that once broke the readers (regressions/).
Run from anywhere; needs ffmpeg. The files are committed: rerun only to
change them."""
import os
import struct
import subprocess
import tempfile

here = os.path.dirname(os.path.abspath(__file__))


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def top_boxes(data):
    pos, out = 0, []
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
        if size < 8 or pos + size > len(data):
            break
        out.append((kind, pos, size))
        pos += size
    return out


def journal(data, recording_id=b"0123456789abcdef"):
    boxes = top_boxes(data)
    moov = next(d for k, o, s in boxes for d in [data[o:o + s]] if k == b"moov")
    retag = [o for k, o, s in boxes if k in (b"moov", b"moof")]
    mdats = [(o, s) for k, o, s in boxes if k == b"mdat"]
    tail = mdats[-1][0] + mdats[-1][1]
    body = b"VRCIDX2\n" + recording_id + struct.pack(">QI", tail, len(retag))
    body += b"".join(struct.pack(">Q", o) for o in retag)
    body += struct.pack(">Q", len(moov)) + moov
    return body + bytes(32)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def fragmented(args, suffix):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "f." + suffix)
        subprocess.run(["ffmpeg", "-v", "error", "-y"] + args + [
            "-movflags", "frag_keyframe+empty_moov+default_base_moof",
            "-frag_duration", "500000", out], check=True)
        with open(out, "rb") as f:
            return f.read()


video = fragmented(["-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=8000", "-t", "1.2", "-c:v", "libx264", "-preset",
                    "ultrafast", "-g", "5", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "16k"],
                   "mp4")
sound = fragmented(["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t", "1.2",
                    "-c:a", "aac", "-b:a", "16k"], "m4a")

corpus = os.path.join(here, "corpus")
write(os.path.join(corpus, "mp4_plan"), "video.mp4", video)
write(os.path.join(corpus, "mp4_plan"), "sound.m4a", sound)
# Cut short in the last fragment, as a killed recording leaves it.
write(os.path.join(corpus, "mp4_plan"), "cut.mp4", video[:len(video) * 3 // 4])
for name, data in (("video", video), ("sound", sound)):
    write(os.path.join(corpus, "index_journal"), name,
          struct.pack(">I", len(data)) + data + journal(data))

regressions = os.path.join(here, "regressions")
ftyp = box(b"ftyp", b"isom\0\0\2\0isomiso2")
# 100,000 moov boxes nested in each other: the box reader once recursed
# once per level and overflowed the stack.
nested = b""
for _ in range(100000):
    nested = struct.pack(">I", 8 + len(nested)) + b"moov" + nested
write(os.path.join(regressions, "mp4_plan"), "deep-nesting.mp4", ftyp + nested + box(b"mdat", b"x"))

# A trun claiming 0xffffffff samples without per-sample fields: the planner
# once kept a table entry for each (gigabytes) before checking the data.
vboxes = top_boxes(video)
moov = next(video[o:o + s] for k, o, s in vboxes if k == b"moov")
tfhd = box(b"tfhd", struct.pack(">II", 0x020000, 1))
trun = box(b"trun", struct.pack(">II", 0, 0xffffffff))
moof = box(b"moof", box(b"mfhd", struct.pack(">II", 0, 1)) + box(b"traf", tfhd + trun))
write(os.path.join(regressions, "mp4_plan"), "huge-sample-count.mp4",
      ftyp + moov + moof + box(b"mdat", b"\0" * 64))

# A tfdt near 2^64 after a first fragment, and a base offset near 2^64 plus
# a data offset: signed overflow in the fragment reader.
tfdt0 = box(b"tfdt", struct.pack(">IQ", 1 << 24, 0))
tfdt1 = box(b"tfdt", struct.pack(">IQ", 1 << 24, 0xfffffffffffffff0))
run1 = box(b"trun", struct.pack(">IIiI", 0x000201, 1, 8, 4))
frag0 = box(b"moof", box(b"mfhd", struct.pack(">II", 0, 1))
            + box(b"traf", box(b"tfhd", struct.pack(">II", 0x020000, 1)) + tfdt0 + run1))
frag1 = box(b"moof", box(b"mfhd", struct.pack(">II", 0, 2))
            + box(b"traf", box(b"tfhd", struct.pack(">II", 0x020000, 1)) + tfdt1 + run1))
write(os.path.join(regressions, "mp4_plan"), "huge-decode-time.mp4",
      ftyp + moov + frag0 + box(b"mdat", b"abcd") + frag1 + box(b"mdat", b"abcd"))
base = box(b"tfhd", struct.pack(">IIQ", 0x000001, 1, 0x7ffffffffffffff0))
run2 = box(b"trun", struct.pack(">IIiI", 0x000201, 1, 0x7fffffff, 4))
frag2 = box(b"moof", box(b"mfhd", struct.pack(">II", 0, 1)) + box(b"traf", base + run2))
write(os.path.join(regressions, "mp4_plan"), "huge-base-offset.mp4",
      ftyp + moov + frag2 + box(b"mdat", b"abcd"))

# Version-1 mvhd and mdhd with payloads too short for their 64-bit fields.
def short_v1(data, kind):
    at = data.index(kind) - 4
    size = struct.unpack(">I", data[at:at + 4])[0]
    return at, size

for kind in (b"mvhd", b"mdhd"):
    at, size = short_v1(moov, kind)
    cut = box(kind, b"\1\0\0\0" + b"\0" * 16)
    shrunk = moov[:at] + cut + moov[at + size:]
    # Parents of the shrunk box lose the same number of bytes.
    delta = size - len(cut)
    shrunk = bytearray(shrunk)
    for parent in (b"moov", b"trak", b"mdia"):
        i = bytes(shrunk).find(parent)
        while i >= 4:
            p = i - 4
            psize = struct.unpack(">I", shrunk[p:p + 4])[0]
            if p < at < p + psize:
                struct.pack_into(">I", shrunk, p, psize - delta)
            i = bytes(shrunk).find(parent, i + 4)
    rest = b"".join(video[o:o + s] for k, o, s in vboxes if k in (b"moof", b"mdat"))
    write(os.path.join(regressions, "mp4_plan"), "short-v1-" + kind.decode() + ".mp4",
          ftyp + bytes(shrunk) + rest)
