// Pieces of the recording pipeline on their own: the hand-over buffers between
// the threads (bounded, whole units only, one producer and one consumer on
// different threads) and the same-size colour conversion.
#include <QtTest>
#include <thread>

#include "engine/audio/AudioSampleFifo.h"
#include "engine/video/FastYuvConvert.h"
#include "engine/video/VideoColour.h"
#include "engine/video/VideoFrameFifo.h"

#include <random>

// tests/video/PortableConvert.cpp
void convertBgr0ToYuv420pPortable(const uint8_t *src, int srcStride, int width, int height, uint8_t *dstY,
    int strideY, uint8_t *dstU, int strideU, uint8_t *dstV, int strideV, AVColorSpace matrix);

extern "C" {
#include <libswscale/swscale.h>
}

// Each slot drives one stage on its own, with no recorder, threads of its own only where the
// hand-over across threads is the point, and plain buffers in and out.
class StagesTest : public QObject
{
    Q_OBJECT

private slots:
    void audioFifoRefusesWhatDoesNotFit()
    {
        AudioSampleFifo fifo;
        // Capacity is counted in samples per channel: after 3000 are written, 4096 - 3000 = 1096
        // remain, as the checks below confirm.
        QVERIFY(fifo.allocate(4096));
        std::vector<float> l(3000, 0.25f), r(3000, -0.25f);
        // Planar stereo: write and read take one pointer per channel and a count of samples per
        // channel, not bytes.
        void *in[2] = {l.data(), r.data()};
        QCOMPARE(fifo.write(in, 3000), 3000);
        // A block that does not fit is refused whole; the FIFO never grows.
        QCOMPARE(fifo.write(in, 3000), 0);
        QCOMPARE(fifo.size(), 3000);
        QCOMPARE(fifo.space(), 1096);
        std::vector<float> ol(4096), orr(4096);
        void *out[2] = {ol.data(), orr.data()};
        // Reads are all or nothing too.
        QCOMPARE(fifo.read(out, 4000), 0);
        // 4000 is more than the 3000 held, so nothing moves; 1024 then come from the front, so
        // ol[0] is the first left sample and orr[1023] still a right one.
        QCOMPARE(fifo.read(out, 1024), 1024);
        QCOMPARE(ol[0], 0.25f);
        QCOMPARE(orr[1023], -0.25f);
        // drain empties the FIFO without reading; after release both write and read return 0.
        fifo.drain();
        QCOMPARE(fifo.size(), 0);
        fifo.release();
        QCOMPARE(fifo.write(in, 10), 0);
        QCOMPARE(fifo.read(out, 10), 0);
    }

    void audioFifoAcrossThreads()
    {
        AudioSampleFifo fifo;
        // The producer retries a refused write, so this works with whatever default capacity
        // allocate picks and relies only on whole blocks.
        QVERIFY(fifo.allocate());
        const int blocks = 400;
        std::thread producer([&] {
            std::vector<float> l(1024), r(1024);
            // b advances only when a whole block is taken, and each block carries its index in its
            // values: block 2 holds 2048 to 3071 in both channels.
            for (int b = 0; b < blocks;) {
                for (int i = 0; i < 1024; ++i)
                    l[i] = r[i] = float(b * 1024 + i);
                void *in[2] = {l.data(), r.data()};
                if (fifo.write(in, 1024) == 1024)
                    ++b;
                else
                    std::this_thread::yield();
            }
        });
        std::vector<float> l(1024), r(1024);
        void *out[2] = {l.data(), r.data()};
        bool inOrder = true;
        // The reader mirrors the writer; checking the first and last sample of each block catches
        // a lost, repeated, reordered or torn block.
        for (int b = 0; b < blocks;) {
            if (fifo.read(out, 1024) == 1024) {
                inOrder = inOrder && l[0] == float(b * 1024) && r[1023] == float(b * 1024 + 1023);
                ++b;
            } else {
                std::this_thread::yield();
            }
        }
        producer.join();
        // Checked only after join: a QVERIFY failing while the thread is still joinable would
        // return and destroy a joinable std::thread, which terminates the program.
        QVERIFY(inOrder);
    }

    void videoFifoIsBoundedInWholeFrames_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("ok");
        QTest::newRow("1080p") << 1920 << 1080 << true;
        QTest::newRow("small") << 64 << 36 << true;
        // Odd widths or heights and an empty size are expected to be refused by init, since 4:2:0
        // halves each dimension for chroma.
        QTest::newRow("odd width") << 641 << 480 << false;
        QTest::newRow("odd height") << 640 << 481 << false;
        QTest::newRow("empty") << 0 << 480 << false;
    }

    void videoFifoIsBoundedInWholeFrames()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, ok);
        VideoFrameFifo fifo;
        // Room for 3 frames; a refused size leaves nothing to push, so the row ends here.
        QCOMPARE(fifo.init(width, height, 3), ok);
        if (!ok)
            return;
        // One 4:2:0 picture is a full Y plane plus two quarter-size chroma planes: 1920x1080 gives
        // 2073600 * 3 / 2 = 3110400 bytes.
        QCOMPARE(fifo.frameBytes(), width * height * 3 / 2);
        for (int i = 0; i < 3; ++i) {
            AVFrame *f = fifo.allocFrame();
            QVERIFY(f);
            QCOMPARE(f->width, width);
            f->data[0][0] = uint8_t(i);
            // push takes the pointer by address and nulls it, so the frame now belongs to the
            // FIFO; the first luma byte tags each frame with its order.
            QVERIFY(fifo.push(&f));
            QVERIFY(!f);
        }
        QVERIFY(!fifo.hasRoom());
        // Full: the oldest frame makes room for the newest.
        AVFrame *extra = fifo.allocFrame();
        extra->data[0][0] = 3;
        QVERIFY(fifo.push(&extra));
        QVERIFY(!extra);
        QCOMPARE(fifo.size(), 3);
        // Frame 0 was the one dropped, so pops give tags 1, 2, 3 in that order, and each popped
        // frame is the test's to free.
        QCOMPARE(fifo.droppedFrames(), int64_t(1));
        for (int i = 1; i < 4; ++i) {
            AVFrame *f = fifo.pop();
            QVERIFY(f);
            QCOMPARE(int(f->data[0][0]), i);
            av_frame_free(&f);
        }
        // Emptied, the FIFO pops null and has room again.
        QVERIFY(!fifo.pop());
        QVERIFY(fifo.hasRoom());
    }

    // Textbook values of both matrices (limited range), and which one a
    // picture of each size gets.
    void conversionMatrices()
    {
        // The HD sizes listed get BT.709 and 640x360 gets SMPTE 170M (BT.601); the size where one
        // gives way to the other is not pinned down here.
        QCOMPARE(videocolour::outputMatrix(1920, 1080), AVCOL_SPC_BT709);
        QCOMPARE(videocolour::outputMatrix(1152, 720), AVCOL_SPC_BT709);
        QCOMPARE(videocolour::outputMatrix(3840, 2160), AVCOL_SPC_BT709);
        QCOMPARE(videocolour::outputMatrix(640, 360), AVCOL_SPC_SMPTE170M);
        const struct
        {
            uint8_t r, g, b;
            AVColorSpace matrix;
            int y, u, v;
        } cases[] = {
            { 255, 0, 0, AVCOL_SPC_BT709, 63, 102, 240 },
            { 0, 255, 0, AVCOL_SPC_BT709, 173, 42, 26 },
            { 0, 0, 255, AVCOL_SPC_BT709, 32, 240, 118 },
            { 255, 255, 255, AVCOL_SPC_BT709, 235, 128, 128 },
            { 128, 128, 128, AVCOL_SPC_BT709, 126, 128, 128 },
            { 255, 0, 0, AVCOL_SPC_SMPTE170M, 81, 90, 240 },
            { 0, 255, 0, AVCOL_SPC_SMPTE170M, 145, 54, 34 },
            { 0, 0, 255, AVCOL_SPC_SMPTE170M, 41, 240, 110 },
        };
        // Each case fills a 2x2 block with one colour, so the single U and V sample equals that
        // pixel's chroma; a tolerance of 1 allows for rounding.
        for (const auto &c : cases) {
            // Memory order B, G, R, then an unused fourth byte, as BGR0 stores it.
            const uint8_t px[4] = { c.b, c.g, c.r, 0 };
            uint8_t bgr0[4 * 4];
            for (int i = 0; i < 4; ++i)
                memcpy(bgr0 + 4 * i, px, 4);
            uint8_t y[4], u = 0, v = 0;
            // Source stride 8 is 2 pixels of 4 bytes; luma stride 2; each chroma plane holds one
            // sample, stride 1.
            convertBgr0ToYuv420p(bgr0, 8, 2, 2, y, 2, &u, 1, &v, 1, c.matrix);
            const QString what = QStringLiteral("%1,%2,%3 matrix %4: %5 %6 %7")
                                     .arg(c.r)
                                     .arg(c.g)
                                     .arg(c.b)
                                     .arg(int(c.matrix))
                                     .arg(y[0])
                                     .arg(u)
                                     .arg(v);
            QVERIFY2(qAbs(y[0] - c.y) <= 1 && qAbs(u - c.u) <= 1 && qAbs(v - c.v) <= 1, qPrintable(what));
        }
    }

    // The direct conversion gives the scaler's colours in both matrices,
    // upright for both row orders.
    void fastConversionMatchesScaler_data()
    {
        QTest::addColumn<bool>("bottomUp");
        QTest::addColumn<int>("matrix");
        QTest::newRow("top-down BT.601") << false << int(AVCOL_SPC_SMPTE170M);
        QTest::newRow("bottom-up BT.601") << true << int(AVCOL_SPC_SMPTE170M);
        QTest::newRow("top-down BT.709") << false << int(AVCOL_SPC_BT709);
        QTest::newRow("bottom-up BT.709") << true << int(AVCOL_SPC_BT709);
    }

    void fastConversionMatchesScaler()
    {
        QFETCH(bool, bottomUp);
        QFETCH(int, matrix);
        const int w = 320, h = 180;
        std::vector<uint8_t> bgr0(w * h * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t *p = &bgr0[(y * w + x) * 4];
                // Gradients plus hard-edged blocks of saturated colour.
                p[0] = uint8_t(x * 255 / w);
                p[1] = uint8_t(y * 255 / h);
                // Alternating 40x30 blocks set red to 255, giving hard edges where chroma
                // subsampling methods differ most.
                p[2] = ((x / 40 + y / 30) % 2) ? 255 : uint8_t((x + y) & 0xff);
                p[3] = 0;
            }
        }
        std::vector<uint8_t> ref(w * h * 3 / 2), got(w * h * 3 / 2);
        // Planes packed without padding: Y at 0, U at w*h, V at w*h*5/4; for 320x180, U starts at
        // 57600 and V at 72000.
        uint8_t *refPlanes[3] = {ref.data(), ref.data() + w * h, ref.data() + w * h * 5 / 4};
        uint8_t *gotPlanes[3] = {got.data(), got.data() + w * h, got.data() + w * h * 5 / 4};
        int strides[3] = {w, w / 2, w / 2};
        SwsContext *sws = sws_getContext(w, h, AV_PIX_FMT_BGR0, w, h, AV_PIX_FMT_YUV420P,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
        QVERIFY(sws);
        // The scaler is given the same output matrix as the direct conversion, so remaining
        // differences come from the conversion itself.
        QVERIFY(videocolour::setScalerColours(
            sws, AV_PIX_FMT_BGR0, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, AVColorSpace(matrix)));
        const uint8_t *src[1] = {bgr0.data()};
        int srcStride[1] = {w * 4};
        sws_scale(sws, src, srcStride, 0, h, refPlanes, strides);
        sws_freeContext(sws);

        if (bottomUp) {
            // The same picture stored bottom-up, read through a negative stride.
            std::vector<uint8_t> flipped(bgr0.size());
            for (int y = 0; y < h; ++y)
                memcpy(&flipped[(h - 1 - y) * w * 4], &bgr0[y * w * 4], w * 4);
            // The pointer starts at the last stored row, which holds the picture's top row, and
            // the negative stride walks upward, so the result must match the top-down reference.
            convertBgr0ToYuv420p(flipped.data() + (h - 1) * w * 4, -w * 4, w, h, gotPlanes[0], w,
                gotPlanes[1], w / 2, gotPlanes[2], w / 2, AVColorSpace(matrix));
        } else {
            convertBgr0ToYuv420p(bgr0.data(), w * 4, w, h, gotPlanes[0], w, gotPlanes[1], w / 2, gotPlanes[2],
                w / 2, AVColorSpace(matrix));
        }
        int maxLuma = 0;
        double chromaDiff = 0;
        // Luma is held to at most 2 per sample; chroma only to a mean under 3, as the scaler's
        // bilinear subsampling may weigh neighbours differently at the hard edges.
        for (int i = 0; i < w * h; ++i)
            maxLuma = qMax(maxLuma, qAbs(int(ref[i]) - int(got[i])));
        for (int i = w * h; i < w * h * 3 / 2; ++i)
            chromaDiff += qAbs(int(ref[i]) - int(got[i]));
        // w*h/2 is the number of chroma samples, w*h/4 in each of U and V.
        chromaDiff /= w * h / 2;
        qInfo() << "max luma difference" << maxLuma << "mean chroma difference" << chromaDiff;
        QVERIFY(maxLuma <= 2);
        QVERIFY(chromaDiff < 3);
    }

    // The build the processor runs (AVX2 where it has it) gives the same
    // bytes as the portable one, for widths that end the vector loops early
    // and for both row orders.
    void fastConversionBuildsAgree()
    {
#if defined(__x86_64__)
        qInfo() << "processor runs the AVX2 build:" << bool(__builtin_cpu_supports("avx2"));
#endif
        // A fixed seed gives the same random picture on every run, so a mismatch can be
        // reproduced.
        std::mt19937 random(7);
        for (const int w : { 2, 30, 34, 1366, 1920 }) {
            const int h = 6;
            // 12 spare bytes per row make the stride differ from width*4; the padding and the
            // fourth byte of each pixel are random too, and both builds must give equal bytes
            // regardless.
            const int stride = w * 4 + 12;
            std::vector<uint8_t> bgr0(size_t(stride) * h);
            for (uint8_t &b : bgr0)
                b = uint8_t(random());
            for (const AVColorSpace matrix : { AVCOL_SPC_SMPTE170M, AVCOL_SPC_BT709 }) {
                for (const bool bottomUp : { false, true }) {
                    const uint8_t *src = bottomUp ? bgr0.data() + (h - 1) * stride : bgr0.data();
                    const int srcStride = bottomUp ? -stride : stride;
                    std::vector<uint8_t> a(w * h * 3 / 2), b(a.size());
                    // Same source, same strides; the two outputs must be equal byte for byte, with
                    // no tolerance, unlike the comparison with the scaler.
                    convertBgr0ToYuv420p(src, srcStride, w, h, a.data(), w, a.data() + w * h, w / 2,
                        a.data() + w * h * 5 / 4, w / 2, matrix);
                    convertBgr0ToYuv420pPortable(src, srcStride, w, h, b.data(), w, b.data() + w * h, w / 2,
                        b.data() + w * h * 5 / 4, w / 2, matrix);
                    QVERIFY2(a == b, qPrintable(QStringLiteral("width %1 matrix %2 bottom-up %3")
                                                    .arg(w)
                                                    .arg(int(matrix))
                                                    .arg(bottomUp)));
                }
            }
        }
    }
};

// A core application only: none of these slots need a display or window system.
QTEST_GUILESS_MAIN(StagesTest)
#include "StagesTest.moc"
