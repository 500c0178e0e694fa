#!/usr/bin/env python3
# Writes the seed inputs of fuzz_cursor_meta (corpus/cursor_meta) and its
# overflow regression (regressions/cursor_meta). An input is: a byte picking
# the monitor origin (low 4 bits x, high 4 bits y, indices into the table of
# CursorMetaFuzz.cpp), a byte of how much the second block lacks, then a
# spa_meta_cursor block as a desktop writes it.
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RGBA, BGRA = 11, 12  # SPA_VIDEO_FORMAT_*
CURSOR = 28  # sizeof(spa_meta_cursor)
BITMAP = 20  # sizeof(spa_meta_bitmap)


def cursor(id_, x, y, hx=0, hy=0, bitmap_offset=0):
    return struct.pack('<IIiiiiI', id_, 0, x, y, hx, hy, bitmap_offset)


def bitmap(fmt, w, h, stride, offset):
    return struct.pack('<IIIiI', fmt, w, h, stride, offset)


def sprite(fmt, side):
    # An arrow-ish triangle, premultiplied: opaque white inside, clear outside.
    rows = []
    for y in range(side):
        row = b''
        for x in range(side):
            row += b'\xff\xff\xff\xff' if x <= y else b'\x00\x00\x00\x00'
        rows.append(row)
    return b''.join(rows)


def write(folder, name, origin, cut, block):
    path = os.path.join(HERE, folder, 'cursor_meta', name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(bytes([origin, cut]) + block)


def main():
    # Origins: index 0 is (0, 0), 3 is x 1920, 14 is INT_MAX.
    write('corpus', 'position-only', 0x00, 0, cursor(1, 640, 360))
    write('corpus', 'position-second-monitor', 0x03, 0, cursor(1, 10, 20))
    write('corpus', 'bitmap-bgra-16', 0x00, 0,
          cursor(1, 100, 50, 3, 4, CURSOR) + bitmap(BGRA, 16, 16, 64, BITMAP) + sprite(BGRA, 16))
    write('corpus', 'bitmap-rgba-padded', 0x00, 8,
          cursor(1, 5, 5, 1, 1, CURSOR) + bitmap(RGBA, 4, 4, 24, BITMAP)
          + b''.join(sprite(RGBA, 4)[r * 16:(r + 1) * 16] + bytes(8) for r in range(4)))
    write('corpus', 'hidden-pointer', 0x00, 0, cursor(1, 7, 8, 0, 0, CURSOR) + bitmap(BGRA, 0, 0, 0, 0))
    write('corpus', 'id-0', 0x00, 0, cursor(0, 9999, 9999))
    # 100 pixels right of a monitor at INT_MAX - 100 and one at INT_MAX: the
    # desktop position once overflowed an int.
    write('regressions', 'origin-near-int-max', 0xCC, 0, cursor(1, 100, 100))
    write('regressions', 'huge-position-int-max-origin', 0xEE, 0, cursor(1, 0x7fffffff, 0x7fffffff))


if __name__ == '__main__':
    main()
