// applyCursorMeta over arbitrary cursor blocks and monitor origins.
// Input: byte 0 picks the origin (low 4 bits x, high 4 bits y, from the
// table below, which holds the ends of int); byte 1 is how many bytes the
// second block lacks at its end; the rest is the block. Each block is copied
// to a buffer of exactly its size, so a read past it is caught. The same
// state goes through both calls, as it does across a cast's buffers.
#include "platform/wayland/CastCursorMeta.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const int kOrigins[16] = { 0, 1, -1, 1920, -1920, 3840, -7680, 1 << 20, -(1 << 20), (1 << 20) + 1, 1 << 30,
    -(1 << 30), INT_MAX - 100, INT_MIN + 100, INT_MAX, INT_MIN };

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void apply(const uint8_t *data, size_t size, QPoint origin, CastCursor &cursor)
{
    const std::vector<uint8_t> block(data, data + size);
    const CastCursor before = cursor;
    const bool ok = applyCursorMeta(block.empty() ? nullptr : block.data(), block.size(), origin, cursor);
    if (!ok) {
        // A refused block changes nothing.
        check(cursor.known == before.known && cursor.inStream == before.inStream);
        check(cursor.position == before.position && cursor.hotspot == before.hotspot);
        check(cursor.shapeSerial == before.shapeSerial);
        return;
    }
    if (cursor.known) {
        check(qAbs(qint64(cursor.position.x())) <= kCastCursorMaxCoordinate);
        check(qAbs(qint64(cursor.position.y())) <= kCastCursorMaxCoordinate);
    }
    const QImage &shape = cursor.shape;
    if (shape.isNull())
        return;
    check(shape.width() <= kCastCursorMaxSide && shape.height() <= kCastCursorMaxSide);
    check(shape.format() == QImage::Format_ARGB32_Premultiplied);
    check(cursor.hotspot.x() >= 0 && cursor.hotspot.x() <= shape.width());
    check(cursor.hotspot.y() >= 0 && cursor.hotspot.y() <= shape.height());
    // Where the sprite's corner lands, as the painters work it out.
    const QPoint corner = cursor.position - cursor.hotspot;
    volatile int sink = corner.x() ^ corner.y();
    sink = sink ^ int(shape.pixel(0, 0)) ^ int(shape.pixel(shape.width() - 1, shape.height() - 1));
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const QPoint origin(kOrigins[data[0] & 15], kOrigins[data[0] >> 4]);
    const size_t cut = data[1];
    data += 2;
    size -= 2;
    CastCursor cursor;
    apply(data, size, origin, cursor);
    apply(data, cut < size ? size - cut : 0, origin, cursor);
    return 0;
}
