#include "platform/wayland/CastCursorMeta.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <algorithm>
#include <cstring>

size_t castCursorMetaSize(int side)
{
    return sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap) + size_t(side) * size_t(side) * 4;
}

namespace {

// The bitmap's layout as a QImage format; Invalid for layouts not taken.
// Portals hand out premultiplied pixels (mutter and KWin read them back from
// the GPU that way).
QImage::Format bitmapFormat(uint32_t format)
{
    switch (format) {
    case SPA_VIDEO_FORMAT_RGBA:
        return QImage::Format_RGBA8888_Premultiplied;
    case SPA_VIDEO_FORMAT_BGRA:
        // Bytes B, G, R, A are ARGB32 in a little-endian word.
        return QImage::Format_ARGB32_Premultiplied;
    default:
        return QImage::Format_Invalid;
    }
}

bool withinDesktop(int64_t v)
{
    return v >= -kCastCursorMaxCoordinate && v <= kCastCursorMaxCoordinate;
}

// The pointer's shape from a bitmap with pixels; false when the bitmap does
// not fit in the `room` bytes that follow its header's start (`base`).
// All sizes are worked out in 64 bits: every field is the other side's.
bool readShape(const uint8_t *base, uint64_t room, const spa_meta_bitmap &bitmap, QImage *shape)
{
    const QImage::Format format = bitmapFormat(bitmap.format);
    const uint64_t w = bitmap.size.width;
    const uint64_t h = bitmap.size.height;
    if (format == QImage::Format_Invalid || w > uint64_t(kCastCursorMaxSide)
        || h > uint64_t(kCastCursorMaxSide))
        return false;
    const uint64_t rowBytes = w * 4;
    // A negative stride (rows bottom up) is not something the portals send;
    // one longer than all the bytes after the header describes nothing there.
    if (bitmap.stride < 0 || uint64_t(bitmap.stride) < rowBytes || uint64_t(bitmap.stride) > room)
        return false;
    const uint64_t stride = uint64_t(bitmap.stride);
    if (bitmap.offset < sizeof(spa_meta_bitmap) || bitmap.offset > room)
        return false;
    // Where the last row ends: at most 2^32 + 384 * 2^31 + 1536, far inside 64 bits.
    const uint64_t end = uint64_t(bitmap.offset) + stride * (h - 1) + rowBytes;
    if (end > room)
        return false;
    // Rows copied into an image of our own: the block goes back to the stream
    // after this call, and its pixels need not be aligned for QImage.
    QImage image(int(w), int(h), format);
    if (image.isNull())
        return false;
    const uint8_t *pixels = base + bitmap.offset;
    for (uint64_t row = 0; row < h; ++row)
        std::memcpy(image.scanLine(int(row)), pixels + row * stride, size_t(rowBytes));
    *shape = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return !shape->isNull();
}

} // namespace

bool applyCursorMeta(const uint8_t *block, size_t size, QPoint origin, CastCursor &cursor)
{
    if (!block || size < sizeof(spa_meta_cursor))
        return false;
    spa_meta_cursor meta;
    std::memcpy(&meta, block, sizeof(meta));
    if (meta.id == 0) {
        // Nothing new; the desktops send this while the pointer is off the
        // cast monitor. The last position stays for mouse-follow.
        cursor.inStream = false;
        return true;
    }
    // Stream pixels and the monitor's origin are both bounded before they are
    // added, so the desktop position always fits an int.
    const int64_t x = int64_t(origin.x()) + meta.position.x;
    const int64_t y = int64_t(origin.y()) + meta.position.y;
    if (!withinDesktop(meta.position.x) || !withinDesktop(meta.position.y) || !withinDesktop(x)
        || !withinDesktop(y))
        return false;
    QImage shape;
    bool newShape = false;
    QPoint hotspot = cursor.hotspot;
    if (meta.bitmap_offset != 0) {
        if (meta.bitmap_offset < sizeof(spa_meta_cursor) || meta.bitmap_offset > size
            || size - meta.bitmap_offset < sizeof(spa_meta_bitmap))
            return false;
        spa_meta_bitmap bitmap;
        std::memcpy(&bitmap, block + meta.bitmap_offset, sizeof(bitmap));
        if (bitmap.format != 0) {
            newShape = true;
            if (bitmap.offset == 0 || bitmap.size.width == 0 || bitmap.size.height == 0) {
                // The pointer is hidden (a null shape).
            } else {
                if (!readShape(
                        block + meta.bitmap_offset, uint64_t(size - meta.bitmap_offset), bitmap, &shape))
                    return false;
                // A hotspot off the bitmap is pulled onto its nearest edge
                // (0 to the width or height, the far edge included) rather
                // than the block refused: a desktop that scales the sprite
                // may round it past, and the pointer should still be drawn.
                // Kept there, `position - hotspot` cannot overflow either.
                hotspot = QPoint(std::clamp<int32_t>(meta.hotspot.x, 0, shape.width()),
                    std::clamp<int32_t>(meta.hotspot.y, 0, shape.height()));
            }
        }
    }
    cursor.known = true;
    cursor.inStream = true;
    cursor.position = QPoint(int(x), int(y));
    if (newShape) {
        cursor.shape = shape;
        cursor.hotspot = hotspot;
        ++cursor.shapeSerial;
    }
    return true;
}
