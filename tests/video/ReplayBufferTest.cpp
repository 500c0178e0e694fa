// The instant replay buffer on its own, fed a stream shaped like a
// recording's (30 fps pictures with a key frame every 20, sound packets of
// 1024 samples at 44.1 kHz muxed in half-second blocks): it keeps its time
// and no more than its bytes, always starts at a key frame, and hands out the
// last N seconds starting at a key frame with the sound cut to match.
#include "capture/LogCapture.h"

#include "engine/output/ReplayBuffer.h"

#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr int64_t kFrameUs = 1000000 / 30;
constexpr int kKeyEvery = 20;
constexpr int64_t kKeyRunUs = kFrameUs * kKeyEvery;
constexpr int64_t kSoundUs = 1024 * 1000000LL / 44100;

// Feeds `seconds` of stream; packet n's pts is its time in us, stream 0 is
// the picture, stream 1 the sound. Sound lags the picture by up to half a
// second, as the capture hands it over in blocks; or, with soundAheadUs,
// the picture lags the sound, as when its encoder runs behind.
class Feed
{
public:
    explicit Feed(int videoBytes = 2000, int64_t soundAheadUs = 0)
        : videoBytes(videoBytes), soundAheadUs(soundAheadUs) {}

    void run(ReplayBuffer &buffer, double seconds)
    {
        const int64_t until = videoUs + int64_t(seconds * 1e6);
        while (videoUs < until) {
            while (soundAheadUs > 0 && soundUs < videoUs + soundAheadUs) {
                push(buffer, soundUs, kSoundUs, false, true);
                soundUs += kSoundUs;
            }
            push(buffer, videoUs, kFrameUs, true, frame % kKeyEvery == 0);
            videoUs += kFrameUs;
            ++frame;
            if (videoUs - soundUs > 500000) {
                while (soundUs < videoUs) {
                    push(buffer, soundUs, kSoundUs, false, true);
                    soundUs += kSoundUs;
                }
            }
        }
    }

    int64_t videoUs = 0;
    int64_t soundUs = 0;
    int64_t frame = 0;

private:
    void push(ReplayBuffer &buffer, int64_t t, int64_t d, bool video, bool key)
    {
        AVPacket *p = av_packet_alloc();
        QVERIFY(p);
        QCOMPARE(av_new_packet(p, video ? videoBytes : 400), 0);
        p->pts = p->dts = t;
        p->duration = d;
        p->stream_index = video ? 0 : 1;
        if (key)
            p->flags |= AV_PKT_FLAG_KEY;
        QVERIFY(buffer.push(p, t, d, video));
        av_packet_free(&p);
    }

    int videoBytes;
    int64_t soundAheadUs;
};

bool isKeyPicture(const AVPacket *p)
{
    return p->stream_index == 0 && (p->flags & AV_PKT_FLAG_KEY);
}

}  // namespace

class ReplayBufferTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { log = LogCapture::install(); }

    void keepsItsTimeFromAKeyFrame()
    {
        ReplayBuffer buffer({4 * 1000000LL, int64_t(64) << 20});
        Feed feed;
        feed.run(buffer, 20);
        // At least the time asked for, and less than one key frame run more.
        QVERIFY2(buffer.spanUs() >= 4000000 && buffer.spanUs() < 4000000 + kKeyRunUs + kSoundUs,
                 qPrintable(QString::number(buffer.spanUs())));
        const ReplayBuffer::Snapshot all = buffer.snapshot(0);
        QVERIFY(!all.packets.empty());
        QVERIFY(isKeyPicture(all.packets.front()));
        QCOMPARE(all.startUs, all.packets.front()->pts);
        QVERIFY(!buffer.trimmedForMemory());
    }

    void snapshotStartsAtTheKeyFrameBeforeItsTime_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<int>("pictureBehindMs");
        QTest::newRow("2 s of 4") << 2.0 << true << 0;
        QTest::newRow("1.5 s, between key frames") << 1.5 << true << 0;
        QTest::newRow("30 s of 4: all there is") << 30.0 << false << 0;
        // The sound stamped after the key frame but muxed before it belongs
        // to the file too, else the sound starts late.
        QTest::newRow("2 s, picture 300 ms behind") << 2.0 << true << 300;
        QTest::newRow("30 s, picture 300 ms behind") << 30.0 << false << 300;
    }
    void snapshotStartsAtTheKeyFrameBeforeItsTime()
    {
        QFETCH(double, seconds);
        QFETCH(bool, whole);
        QFETCH(int, pictureBehindMs);
        ReplayBuffer buffer({4 * 1000000LL, int64_t(64) << 20});
        Feed feed(2000, pictureBehindMs * 1000LL);
        feed.run(buffer, 11.3);
        const ReplayBuffer::Snapshot s = buffer.snapshot(seconds);
        QVERIFY(!s.packets.empty());
        // The first picture is the key frame.
        const auto firstPicture = std::find_if(
            s.packets.begin(), s.packets.end(), [](const AVPacket *p) { return p->stream_index == 0; });
        QVERIFY(firstPicture != s.packets.end() && isKeyPicture(*firstPicture));
        const int64_t wanted = s.endUs - int64_t(seconds * 1e6);
        QCOMPARE(s.short_, !whole);
        if (whole) {
            // At most one key frame run before the time asked for.
            QVERIFY2(s.startUs <= wanted && s.startUs > wanted - kKeyRunUs,
                     qPrintable(QString("start %1, wanted %2").arg(s.startUs).arg(wanted)));
        }
        // Sound starts with the picture, and nothing is missing after it:
        // every picture and every sound block from the start on, in order.
        int64_t nextVideo = s.startUs, nextSound = -1;
        for (const AVPacket *p : s.packets) {
            QVERIFY(p->pts >= s.startUs);
            if (p->stream_index == 0) {
                QCOMPARE(p->pts, nextVideo);
                nextVideo += kFrameUs;
            } else {
                if (nextSound >= 0)
                    QCOMPARE(p->pts, nextSound);
                else
                    QVERIFY(p->pts < s.startUs + kSoundUs);
                nextSound = p->pts + kSoundUs;
            }
        }
        QCOMPARE(nextVideo, feed.videoUs);
        QVERIFY(nextSound > feed.soundUs - kSoundUs);
        // The snapshot is a copy: the buffer runs on without touching it.
        const int64_t first = (*firstPicture)->pts;
        feed.run(buffer, 8);
        QCOMPARE((*firstPicture)->pts, first);
    }

    void packetsAreSharedNotCopied()
    {
        ReplayBuffer buffer({4 * 1000000LL, int64_t(64) << 20});
        AVPacket *p = av_packet_alloc();
        QCOMPARE(av_new_packet(p, 100000), 0);
        p->flags |= AV_PKT_FLAG_KEY;
        QVERIFY(buffer.push(p, 0, kFrameUs, true));
        QCOMPARE(av_buffer_get_ref_count(p->buf), 2);
        {
            const ReplayBuffer::Snapshot s = buffer.snapshot(0);
            QCOMPARE(s.packets.size(), size_t(1));
            QCOMPARE(s.packets.front()->data, p->data);
            QCOMPARE(av_buffer_get_ref_count(p->buf), 3);
        }
        buffer.clear();
        QCOMPARE(av_buffer_get_ref_count(p->buf), 1);
        av_packet_free(&p);
    }

    void noPictureBeforeTheFirstKeyFrame()
    {
        ReplayBuffer buffer({4 * 1000000LL, int64_t(64) << 20});
        AVPacket *p = av_packet_alloc();
        QCOMPARE(av_new_packet(p, 100), 0);
        QVERIFY(buffer.push(p, 0, kFrameUs, true));     // a picture, not a key frame
        QCOMPARE(buffer.bytes(), int64_t(0));
        // Sound waits for the key frame to come: stamped before it, it is
        // left out; from it on, it is the file's first sound.
        p->stream_index = 1;
        p->pts = -kSoundUs;
        QVERIFY(buffer.push(p, -kSoundUs, kSoundUs, false));
        p->pts = 0;
        QVERIFY(buffer.push(p, 0, kSoundUs, false));
        QVERIFY(buffer.snapshot(10).packets.empty());
        p->stream_index = 0;
        p->flags |= AV_PKT_FLAG_KEY;
        QVERIFY(buffer.push(p, 0, kFrameUs, true));
        const ReplayBuffer::Snapshot s = buffer.snapshot(10);
        QCOMPARE(s.packets.size(), size_t(2));
        QCOMPARE(s.packets[0]->stream_index, 1);
        QCOMPARE(s.packets[0]->pts, int64_t(0));
        QVERIFY(isKeyPicture(s.packets[1]));
        av_packet_free(&p);
    }

    void byteBoundCutsTheOldestRunsAndSaysSoOnce()
    {
        // 60 kB pictures: a key frame run is 1.2 MB; 4 MB hold about three
        // runs, far less than the 60 s asked for.
        const int64_t maxBytes = int64_t(4) << 20;
        ReplayBuffer buffer({60 * 1000000LL, maxBytes});
        Feed feed(60000);
        feed.run(buffer, 30);
        QVERIFY2(buffer.bytes() <= maxBytes, qPrintable(QString::number(buffer.bytes())));
        QVERIFY(buffer.bytes() > maxBytes - 2 * kKeyEvery * 60000);
        QVERIFY(buffer.trimmedForMemory());
        QCOMPARE(log->matching("replay buffer: memory bound reached").size(), 1);
        const ReplayBuffer::Snapshot s = buffer.snapshot(60);
        QVERIFY(s.short_);
        QVERIFY(isKeyPicture(s.packets.front()));
    }

    void snapshotsWhileThePacketsCome()
    {
        // The stream runs until fifty snapshots have been taken of a buffer
        // in motion, however the threads are scheduled.
        ReplayBuffer buffer({2 * 1000000LL, int64_t(64) << 20});
        std::atomic<bool> stop{false};
        std::thread pusher([&] {
            Feed feed;
            // At least past the buffer's time, so that it has cut its front.
            while (!stop.load() || feed.videoUs < 3000000)
                feed.run(buffer, 0.25);
        });
        int taken = 0;
        QElapsedTimer clock;
        clock.start();
        while (taken < 50 && clock.elapsed() < 30000) {
            const ReplayBuffer::Snapshot s = buffer.snapshot(1);
            if (!s.packets.empty()) {
                QVERIFY(isKeyPicture(s.packets.front()));
                ++taken;
            }
            std::this_thread::yield();
        }
        stop = true;
        pusher.join();
        QCOMPARE(taken, 50);
        QVERIFY(buffer.spanUs() >= 2000000 && buffer.spanUs() < 2000000 + kKeyRunUs + kSoundUs);
    }

private:
    LogCapture *log = nullptr;
};

QTEST_GUILESS_MAIN(ReplayBufferTest)
#include "ReplayBufferTest.moc"
