// Reading the cursor metadata block that a screen cast stream attaches to
// its buffers (struct spa_meta_cursor, optionally followed by a bitmap).
// The block comes from another process, so every offset and size in it is
// checked against the block before anything is read.
#pragma once

#include <QImage>
#include <QPoint>

#include <cstddef>
#include <cstdint>

// The pointer as the stream's metadata last described it.
struct CastCursor
{
    bool known = false; // a position has been received in this cast
    bool inStream = false; // over the cast monitor, so drawn
    QPoint position; // desktop coordinates (the monitor's origin + stream pixels)
    QImage shape; // premultiplied ARGB; null when the pointer is invisible
    QPoint hotspot;
    quint64 shapeSerial = 0; // changes whenever `shape` does
};

// The largest cursor bitmap taken (mutter offers only 384 x 384).
constexpr int kCastCursorMaxSide = 384;
// Room a buffer's cursor block needs for a bitmap of that size.
size_t castCursorMetaSize(int side);
// Farthest a pointer position, in stream pixels or on the desktop, may lie
// from 0 on either axis; a block placing it farther is malformed.
constexpr int64_t kCastCursorMaxCoordinate = int64_t(1) << 20;

// Updates `cursor` from one block of `size` bytes; `origin` is the cast
// monitor's place on the desktop. A block marked as carrying nothing new
// leaves the state alone, apart from the pointer having left the stream.
// Returns false for a malformed block (the state is then left alone): one
// that points outside itself, a bitmap not taken, or a position beyond
// kCastCursorMaxCoordinate. A hotspot off the bitmap is moved onto it.
bool applyCursorMeta(const uint8_t *block, size_t size, QPoint origin, CastCursor &cursor);
