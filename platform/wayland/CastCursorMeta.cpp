#include "platform/wayland/CastCursorMeta.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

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
            const uint32_t w = bitmap.size.width;
            const uint32_t h = bitmap.size.height;
            if (bitmap.offset == 0 || w == 0 || h == 0) {
                // The pointer is hidden (a null shape).
            } else {
                const QImage::Format format = bitmapFormat(bitmap.format);
                if (format == QImage::Format_Invalid || w > uint32_t(kCastCursorMaxSide)
                    || h > uint32_t(kCastCursorMaxSide) || bitmap.stride < int32_t(w * 4)
                    || bitmap.offset < sizeof(spa_meta_bitmap))
                    return false;
                const size_t room = size - meta.bitmap_offset;
                const size_t last = size_t(bitmap.offset) + size_t(bitmap.stride) * (h - 1) + size_t(w) * 4;
                if (bitmap.offset > room || last > room)
                    return false;
                const uint8_t *pixels = block + meta.bitmap_offset + bitmap.offset;
                // A deep copy: the block goes back to the stream after this call.
                shape = QImage(pixels, int(w), int(h), bitmap.stride, format)
                            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
                hotspot = QPoint(meta.hotspot.x, meta.hotspot.y);
            }
        }
    }
    cursor.known = true;
    cursor.inStream = true;
    cursor.position = origin + QPoint(meta.position.x, meta.position.y);
    if (newShape) {
        cursor.shape = shape;
        cursor.hotspot = hotspot;
        ++cursor.shapeSerial;
    }
    return true;
}
