// What a screen cast stream hands the grabbers, without a desktop:
// - the cursor metadata as a desktop sends it: the block comes from another
//   process, so a malformed one must be refused without reading outside it,
//   and a good one must give the pointer's place and shape;
// - a window cast's frames fitted into the recording's frame size, as when
//   the window is resized during a recording.
#include <QtTest>

#include "platform/wayland/CastCursorMeta.h"
#include "platform/wayland/PortalScreenCast.h"

#include <spa/buffer/meta.h>
#include <spa/param/video/raw.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

struct Block
{
    uint32_t id = 7;
    QPoint position { 100, 50 };
    QPoint hotspot { 1, 2 };
    bool withBitmap = true; // a spa_meta_bitmap after the cursor
    uint32_t format = SPA_VIDEO_FORMAT_RGBA;
    uint32_t width = 2;
    uint32_t height = 2;
    int32_t stride = 8;
    bool pixels = true; // bitmap offset set (else: the pointer is hidden)
    int bitmapOffsetShift = 0; // added to the cursor's bitmap_offset
    int truncateBy = 0; // bytes cut off the end of the block
};

// Pixels (premultiplied RGBA): row 0 red, blue; row 1 half-transparent green, clear.
std::vector<uint8_t> build(const Block &b)
{
    std::vector<uint8_t> block(castCursorMetaSize(kCastCursorMaxSide), 0);
    spa_meta_cursor cursor {};
    cursor.id = b.id;
    cursor.position = { b.position.x(), b.position.y() };
    cursor.hotspot = { b.hotspot.x(), b.hotspot.y() };
    cursor.bitmap_offset = b.withBitmap ? uint32_t(int(sizeof(spa_meta_cursor)) + b.bitmapOffsetShift) : 0;
    std::memcpy(block.data(), &cursor, sizeof(cursor));
    if (b.withBitmap) {
        spa_meta_bitmap bitmap {};
        bitmap.format = b.format;
        bitmap.size = { b.width, b.height };
        bitmap.stride = b.stride;
        bitmap.offset = b.pixels ? sizeof(spa_meta_bitmap) : 0;
        std::memcpy(block.data() + sizeof(spa_meta_cursor), &bitmap, sizeof(bitmap));
        const uint8_t rgba[2][8] = { { 255, 0, 0, 255, 0, 0, 255, 255 }, { 0, 128, 0, 128, 0, 0, 0, 0 } };
        uint8_t *px = block.data() + sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap);
        for (uint32_t row = 0;
             row < 2 && b.pixels && b.width == 2 && b.height == 2 && b.stride >= 8 && b.stride <= 64; ++row) {
            if (b.format == SPA_VIDEO_FORMAT_RGBA) {
                std::memcpy(px + row * b.stride, rgba[row], 8);
            } else { // BGRA
                for (int i = 0; i < 2; ++i) {
                    const uint8_t *p = rgba[row] + i * 4;
                    const uint8_t bgra[4] = { p[2], p[1], p[0], p[3] };
                    std::memcpy(px + row * b.stride + i * 4, bgra, 4);
                }
            }
        }
    }
    block.resize(block.size() - size_t(b.truncateBy));
    return block;
}

// A state from an earlier block, to see what a later one keeps or changes.
CastCursor earlier()
{
    CastCursor c;
    c.known = true;
    c.inStream = true;
    c.position = QPoint(5, 6);
    c.shape = QImage(3, 3, QImage::Format_ARGB32_Premultiplied);
    c.shape.fill(Qt::white);
    c.hotspot = QPoint(1, 1);
    c.shapeSerial = 4;
    return c;
}

} // namespace

class CastStreamDataTest : public QObject
{
    Q_OBJECT
private slots:
    void goodBlocks_data()
    {
        QTest::addColumn<uint32_t>("format");
        QTest::newRow("RGBA (mutter, KWin)") << uint32_t(SPA_VIDEO_FORMAT_RGBA);
        QTest::newRow("BGRA") << uint32_t(SPA_VIDEO_FORMAT_BGRA);
    }
    void goodBlocks()
    {
        QFETCH(uint32_t, format);
        Block b;
        b.format = format;
        b.stride = 12; // rows padded
        const std::vector<uint8_t> block = build(b);
        CastCursor c = earlier();
        QVERIFY(applyCursorMeta(block.data(), block.size(), QPoint(1920, 0), c));
        QVERIFY(c.known && c.inStream);
        // Stream pixels placed on the desktop at the monitor's origin.
        QCOMPARE(c.position, QPoint(2020, 50));
        QCOMPARE(c.hotspot, QPoint(1, 2));
        QCOMPARE(c.shapeSerial, quint64(5));
        QCOMPARE(c.shape.size(), QSize(2, 2));
        QCOMPARE(c.shape.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(c.shape.pixel(0, 0), qRgba(255, 0, 0, 255));
        QCOMPARE(c.shape.pixel(1, 0), qRgba(0, 0, 255, 255));
        QCOMPARE(qAlpha(c.shape.pixel(0, 1)), 128);
        // Taken as premultiplied already: not multiplied again (that would give 64).
        QCOMPARE(qGreen(c.shape.pixel(0, 1)), 128);
        QCOMPARE(qAlpha(c.shape.pixel(1, 1)), 0);
    }

    void largestBitmapTaken()
    {
        Block b;
        b.width = b.height = kCastCursorMaxSide;
        b.stride = kCastCursorMaxSide * 4;
        const std::vector<uint8_t> block = build(b);
        CastCursor c;
        QVERIFY(applyCursorMeta(block.data(), block.size(), QPoint(), c));
        QCOMPARE(c.shape.size(), QSize(kCastCursorMaxSide, kCastCursorMaxSide));
    }

    void hotspotKeptOnTheBitmap_data()
    {
        QTest::addColumn<QPoint>("sent");
        QTest::addColumn<QPoint>("kept"); // on the 2 x 2 bitmap
        QTest::newRow("on the far edge") << QPoint(2, 2) << QPoint(2, 2);
        QTest::newRow("past it") << QPoint(3, 9) << QPoint(2, 2);
        QTest::newRow("negative") << QPoint(-3, 0) << QPoint(0, 0);
        QTest::newRow("extremes") << QPoint(INT_MIN, INT_MAX) << QPoint(0, 2);
    }
    void hotspotKeptOnTheBitmap()
    {
        QFETCH(QPoint, sent);
        QFETCH(QPoint, kept);
        Block b;
        b.hotspot = sent;
        const std::vector<uint8_t> block = build(b);
        CastCursor c;
        QVERIFY(applyCursorMeta(block.data(), block.size(), QPoint(), c));
        QCOMPARE(c.hotspot, kept);
        QCOMPARE(c.position, QPoint(100, 50));
    }

    void stateKeptOrChanged()
    {
        // Moved with no new bitmap: the shape stays.
        Block moved;
        moved.withBitmap = false;
        moved.position = QPoint(300, 200);
        std::vector<uint8_t> block = build(moved);
        CastCursor c = earlier();
        QVERIFY(applyCursorMeta(block.data(), block.size(), QPoint(), c));
        QCOMPARE(c.position, QPoint(300, 200));
        QCOMPARE(c.shapeSerial, quint64(4));
        QCOMPARE(c.shape.size(), QSize(3, 3));

        // A bitmap without pixels: the pointer is hidden (null shape, a new serial).
        Block hidden;
        hidden.pixels = false;
        block = build(hidden);
        c = earlier();
        QVERIFY(applyCursorMeta(block.data(), block.size(), QPoint(), c));
        QVERIFY(c.shape.isNull());
        QCOMPARE(c.shapeSerial, quint64(5));

        // A bitmap of format 0: no new bitmap information.
        Block noNews;
        noNews.format = 0;
        block = build(noNews);
        c = earlier();
        QVERIFY(applyCursorMeta(block.data(), block.size(), QPoint(), c));
        QCOMPARE(c.shapeSerial, quint64(4));

        // Id 0, sent while the pointer is off the cast monitor: not drawn,
        // the last place kept for following.
        Block away;
        away.id = 0;
        away.position = QPoint(9999, 9999);
        block = build(away);
        c = earlier();
        QVERIFY(applyCursorMeta(block.data(), block.size(), QPoint(), c));
        QVERIFY(!c.inStream);
        QCOMPARE(c.position, QPoint(5, 6));
    }

    void malformedBlocksRefused_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("value");
        enum { Shift, Truncate, Side, Stride, Format, Position, Origin };
        QTest::newRow("bitmap offset inside the cursor") << int(Shift) << -4;
        QTest::newRow("bitmap offset past the block")
            << int(Shift) << int(castCursorMetaSize(kCastCursorMaxSide));
        const int whole = int(castCursorMetaSize(kCastCursorMaxSide));
        // The 2 x 2 bitmap's 16 bytes cut to 10.
        QTest::newRow("pixels run past the block")
            << int(Truncate) << whole - int(sizeof(spa_meta_cursor) + sizeof(spa_meta_bitmap)) - 10;
        QTest::newRow("bitmap header cut") << int(Truncate) << whole - int(sizeof(spa_meta_cursor)) - 6;
        QTest::newRow("block shorter than a cursor") << int(Truncate) << whole - 8;
        QTest::newRow("bitmap larger than taken") << int(Side) << kCastCursorMaxSide + 1;
        QTest::newRow("stride shorter than a row") << int(Stride) << 4;
        QTest::newRow("negative stride") << int(Stride) << -8;
        QTest::newRow("unknown format") << int(Format) << int(SPA_VIDEO_FORMAT_YUY2);
        QTest::newRow("bitmap offset at the top of its range")
            << int(Shift) << -int(sizeof(spa_meta_cursor)) - 1;
        QTest::newRow("stride longer than the block") << int(Stride) << INT_MAX;
        QTest::newRow("position far off any desktop") << int(Position) << INT_MAX;
        // 100 stream pixels right of a monitor there: past the end of an int.
        QTest::newRow("monitor origin near the end of int") << int(Origin) << INT_MAX - 50;
    }
    void malformedBlocksRefused()
    {
        QFETCH(int, field);
        QFETCH(int, value);
        Block b;
        QPoint origin;
        switch (field) {
        case 0:
            b.bitmapOffsetShift = value;
            break;
        case 1:
            b.truncateBy = value;
            break;
        case 2:
            b.width = b.height = uint32_t(value);
            b.stride = value * 4;
            break;
        case 3:
            b.stride = value;
            break;
        case 5:
            b.position.setX(value);
            break;
        case 6:
            origin.setX(value);
            break;
        default:
            b.format = uint32_t(value);
            break;
        }
        const std::vector<uint8_t> block = build(b);
        CastCursor c = earlier();
        QVERIFY(!applyCursorMeta(block.data(), block.size(), origin, c));
        QCOMPARE(c.position, QPoint(5, 6));
        QCOMPARE(c.shapeSerial, quint64(4));
    }

    void windowFramesFitted_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QRect>("expected"); // where the picture lands in the 200 x 100 frame
        QTest::newRow("same size") << QSize(200, 100) << QRect(0, 0, 200, 100);
        QTest::newRow("one odd pixel more: 1:1, the last row and column cut")
            << QSize(201, 101) << QRect(0, 0, 201, 101);
        QTest::newRow("wider: scaled down, bands above and below") << QSize(400, 100) << QRect(0, 25, 200, 50);
        QTest::newRow("narrower: scaled up, bands left and right") << QSize(50, 50) << QRect(50, 0, 100, 100);
    }
    void windowFramesFitted()
    {
        QFETCH(QSize, source);
        QFETCH(QRect, expected);
        // Left half red, right half blue, bytes B, G, R, 0 as the cast stores them.
        std::vector<uint32_t> pixels(size_t(source.width()) * source.height());
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x)
                pixels[size_t(y) * source.width() + x] = x < source.width() / 2 ? 0x00FF0000u : 0x000000FFu;
        PortalScreenCast *cast = PortalScreenCast::windowCast();
        cast->storeFrame(reinterpret_cast<const uint8_t *>(pixels.data()), source.width(), source.height(),
            source.width() * 4, false);

        const int w = 200, h = 100;
        std::vector<uint32_t> frame(size_t(w) * h, 0xDEADBEEFu);
        QRect placed;
        QVERIFY(cast->copyFitted(reinterpret_cast<uint8_t *>(frame.data()), w, h, &placed));
        QCOMPARE(placed, expected);
        const QRect inside = expected & QRect(0, 0, w, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t p = frame[size_t(y) * w + x];
                uint32_t want = 0; // black around the picture
                // Away from the seam and the edges, where scaling blends.
                if (inside.adjusted(2, 2, -2, -2).contains(x, y)) {
                    const int seam = inside.x() + inside.width() / 2;
                    if (qAbs(x - seam) < 3)
                        continue;
                    want = x < seam ? 0x00FF0000u : 0x000000FFu;
                } else if (inside.contains(x, y)) {
                    if ((p >> 24) != 0) // the fourth byte stays 0 everywhere
                        ++wrong;
                    continue;
                }
                if (p != want)
                    ++wrong;
            }
        }
        QCOMPARE(wrong, 0);
    }
};

QTEST_GUILESS_MAIN(CastStreamDataTest)
#include "CastStreamDataTest.moc"
