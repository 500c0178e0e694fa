// The frame pacing thread with the real X11 grabber: frame count and frame
// times against running time, paused time left out, a stalled consumer that
// costs frames but never moves the times of the others, the BMP packets
// decoded by FFmpeg's own BMP decoder, and the packet queue.
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "TestScreen.h"
#include "TestTools.h"
#include "engine/video/FramePacingThread.h"
#include "engine/video/PacketQueue.h"
#include "platform/x11/X11Capture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/intreadwrite.h>
}

namespace {

// Takes and frees packets on its own thread, like the decode stage, while enabled.
class Consumer
{
public:
    explicit Consumer(PacketQueue &queue)
        : queue(queue)
    {
        thread = std::thread([this] {
            while (!quit.load()) {
                if (enabled.load()) {
                    while (PacketPtr packet = this->queue.take()) {
                        taken.fetch_add(1);
                        std::lock_guard<std::mutex> lock(mutex);
                        times.push_back(packet->pts);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~Consumer()
    {
        quit = true;
        thread.join();
    }
    // Running times (us) of the packets taken, in order.
    std::vector<int64_t> takenTimes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return times;
    }
    std::atomic<bool> enabled { true };
    std::atomic<int> taken { 0 };

private:
    PacketQueue &queue;
    std::mutex mutex;
    std::vector<int64_t> times;
    std::atomic<bool> quit { false };
    std::thread thread;
};

PacketPtr makePacket(int tag)
{
    PacketPtr packet(av_packet_alloc());
    av_new_packet(packet.get(), 4);
    packet->data[0] = static_cast<uint8_t>(tag);
    return packet;
}

// The real grabber, made slow on the grabs a test names (grab number ->
// milliseconds), as a busy machine makes it now and then.
class DelayingCapture : public X11Capture
{
public:
    void capture() override
    {
        const auto delay = delays.find(grabs++);
        if (delay != delays.end())
            QThread::msleep(unsigned(delay->second));
        X11Capture::capture();
    }
    std::map<int, int> delays; // set before the thread starts
    int grabs = 0;
};

struct Session
{
    explicit Session(
        int frameRate, QRect rect = QRect(0, 0, 64, 64), bool drawCursor = false, int grabberRate = 0)
    {
        RecordMouseEffect effect;
        effect.isDrawCursor = drawCursor;
        effect.isMouseHighlight = drawCursor;
        effect.frameRate = grabberRate > 0 ? grabberRate : frameRate;
        // The grabber's memory and the queue are bounded alike: two seconds
        // of frames here.
        const int64_t frameBytes
            = int64_t(rect.width()) * rect.height() * 4 + VideoCaptureThread::kBmpHeaderSize;
        CaptureRequest request;
        request.x = rect.x();
        request.y = rect.y();
        request.width = rect.width();
        request.height = rect.height();
        request.effect = effect;
        // (A segment takes a little more than the frame.)
        request.poolByteLimit = (grabberRate > 0 ? grabberRate : 2 * frameRate) * (frameBytes + 1024);
        ok = grabber.init(request);
        queue.setByteLimit(2 * frameRate * frameBytes);
        VideoCaptureSession s;
        s.capture = &grabber;
        s.queue = &queue;
        s.frameRate = frameRate;
        s.running = &running;
        thread = std::make_unique<VideoCaptureThread>(s);
    }
    ~Session() { stop(); }
    void stop()
    {
        if (!thread)
            return;
        running = false;
        thread->requestStop();
        thread->wait();
        produced = thread->producedFrames();
        skipped = thread->skippedFrames();
        thread.reset();
        // Taken here or by a consumer still running, never both: what a
        // consumer did not get to before the stop is counted, not lost.
        while (PacketPtr packet = queue.take())
            ++leftInQueue;
        grabber.release();
    }

    bool ok = false;
    DelayingCapture grabber;
    PacketQueue queue;
    std::atomic<bool> running { false };
    std::unique_ptr<VideoCaptureThread> thread;
    int64_t produced = 0;
    int64_t skipped = 0;
    int64_t leftInQueue = 0;
};

// Times go forward by at least half a frame (never two grabs for one due
// time), and most lie a few ms at most after a due time k / frameRate (the
// grab happens at its due time; a busy machine may wake the thread late).
// The second is a wall-clock bound, checked in the normal build only.
QString offGridTime(const std::vector<int64_t> &times, int frameRate)
{
    int64_t previous = -1;
    size_t punctual = 0;
    for (int64_t t : times) {
        // The due time at or before t.
        const int64_t slot = t * frameRate / 1000000;
        const int64_t late = t - slot * 1000000 / frameRate;
        if (previous >= 0 && (t <= previous || t - previous < 500000 / frameRate))
            return QStringLiteral("time %1 us after %2 (slot %3, late %4 us)")
                .arg(t)
                .arg(previous)
                .arg(slot)
                .arg(late);
        if (late <= 8000)
            ++punctual;
        previous = t;
    }
    if (!testtools::kThreadSanitizer && punctual < times.size() / 2)
        return QStringLiteral("only %1 of %2 frames grabbed within 8 ms of their time")
            .arg(punctual)
            .arg(times.size());
    return QString();
}

} // namespace

class FramePacingTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void packetQueue();
    void bmpPacketIsUpright();
    void framesFollowRunningTime_data();
    void framesFollowRunningTime();
    void pauseIsLeftOut();
    void stalledConsumerKeepsFrameTimes();
    void lateGrabKeepsItsSlot();
    void stopBeforeStart();
    void repeatedFramesAreCopied();

private:
    std::unique_ptr<TestScreen> screen;
    LogCapture *log = nullptr;
};

void FramePacingTest::initTestCase()
{
    log = LogCapture::install();
    screen = std::make_unique<TestScreen>();
    QVERIFY2(screen->isOpen(), "no X server: run under tests/with-test-env.sh");
    screen->showPattern();
}

void FramePacingTest::packetQueue()
{
    // Room for three 4-byte packets: the fourth push drops the oldest.
    PacketQueue queue(12);
    QCOMPARE(queue.byteLimit(), int64_t(12));
    for (int i = 0; i < 4; ++i)
        QVERIFY(queue.push(makePacket(i)));
    QCOMPARE(queue.size(), 3);
    QCOMPARE(queue.bytes(), int64_t(12));
    QCOMPARE(queue.droppedPackets(), int64_t(1));
    for (int i = 1; i < 4; ++i) {
        PacketPtr packet = queue.take();
        QVERIFY(packet);
        QCOMPARE(int(packet->data[0]), i);
    }
    QVERIFY(!queue.take());
    QCOMPARE(queue.bytes(), int64_t(0));

    queue.setByteLimit(0); // unbounded
    for (int i = 0; i < 50; ++i)
        QVERIFY(queue.push(makePacket(i)));
    QCOMPARE(queue.size(), 50);
    QCOMPARE(queue.droppedPackets(), int64_t(1));
    queue.clear();
    QVERIFY(queue.isEmpty());
    PacketPtr none;
    QVERIFY(!queue.push(std::move(none)));
}

void FramePacingTest::bmpPacketIsUpright()
{
    const QRect rect(100, 50, 400, 300);
    // The pointer (with cursor and highlight) in the lower right, clear of the probes.
    screen->movePointer(rect.x() + 330, rect.y() + 240);
    Session session(10, rect, true);
    QVERIFY(session.ok);
    session.thread->start();
    session.running = true;
    QTRY_VERIFY_WITH_TIMEOUT(session.queue.size() >= 2, 10000);
    session.running = false;
    PacketPtr packet = session.queue.take();
    QVERIFY(packet);
    PacketPtr second = session.queue.take();
    session.stop();
    // The packets outlive the grabber's session.

    const int imageSize = rect.width() * rect.height() * 4;
    QCOMPARE(packet->size, imageSize + 54);
    QVERIFY(packet->buf);
    QCOMPARE(packet->data[0], uint8_t(0x42));
    QCOMPARE(packet->data[1], uint8_t(0x4D));
    QCOMPARE(int(AV_RL32(packet->data + 2)), packet->size);
    QCOMPARE(int(AV_RL32(packet->data + 10)), 54);
    QCOMPARE(int(AV_RL32(packet->data + 14)), 40);
    QCOMPARE(int(AV_RL32(packet->data + 18)), rect.width());
    // Top-down rows, as X delivers them.
    QCOMPARE(int(AV_RL32(packet->data + 22)), -rect.height());
    QCOMPARE(int(AV_RL16(packet->data + 26)), 1);
    QCOMPARE(int(AV_RL16(packet->data + 28)), 32);
    QCOMPARE(int(AV_RL32(packet->data + 30)), 0);
    QCOMPARE(int(AV_RL32(packet->data + 34)), imageSize);
    // Two frames in flight never share memory.
    QVERIFY(second && second->data != packet->data);

    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_BMP);
    QVERIFY(codec);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    QVERIFY(ctx);
    QCOMPARE(avcodec_open2(ctx, codec, nullptr), 0);
    AVFrame *frame = av_frame_alloc();
    QCOMPARE(avcodec_send_packet(ctx, packet.get()), 0);
    QCOMPARE(avcodec_receive_frame(ctx, frame), 0);
    QCOMPARE(frame->width, rect.width());
    QCOMPARE(frame->height, rect.height());
    // Painted decorations leave the unused byte 0: the picture reads as BGR0.
    QCOMPARE(frame->format, int(AV_PIX_FMT_BGR0));
    // Row 0 of the decoded picture is the top of the screen rectangle.
    const QPoint probes[]
        = { { 0, 0 }, { 399, 0 }, { 0, 299 }, { 399, 299 }, { 19, 69 }, { 20, 70 }, { 200, 150 } };
    for (const QPoint &p : probes) {
        const uint32_t got = rgbOf(frame->data[0], frame->linesize[0], p.x(), p.y());
        const uint32_t want = TestScreen::colourAt(rect.x() + p.x(), rect.y() + p.y());
        QVERIFY2(got == want,
            qPrintable(QStringLiteral("at %1,%2: %3 want %4")
                           .arg(p.x())
                           .arg(p.y())
                           .arg(got, 6, 16)
                           .arg(want, 6, 16)));
    }
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

void FramePacingTest::framesFollowRunningTime_data()
{
    QTest::addColumn<int>("frameRate");
    QTest::newRow("10 fps") << 10;
    QTest::newRow("30 fps") << 30;
    QTest::newRow("60 fps") << 60;
}

void FramePacingTest::framesFollowRunningTime()
{
    QFETCH(int, frameRate);
    log->clear();
    Session session(frameRate);
    QVERIFY(session.ok);
    Consumer consumer(session.queue);
    session.thread->start();
    QTest::qWait(300); // idle before the first start: no frames, and not counted
    QCOMPARE(session.thread->producedFrames(), int64_t(0));

    QElapsedTimer clock;
    session.running = true;
    clock.start();
    QTest::qWait(3000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    session.stop();

    const double expected = seconds * frameRate;
    // Never more slots than the running time holds; all of them, and few
    // late grabs, where the machine keeps up (the normal build's serial run).
    QVERIFY2(session.produced + session.skipped <= expected + 2,
        qPrintable(QStringLiteral("%1 frames in %2 s").arg(session.produced).arg(seconds)));
    if (!testtools::kThreadSanitizer) {
        QVERIFY2(session.produced + session.skipped >= expected - 3,
            qPrintable(QStringLiteral("%1 frames in %2 s").arg(session.produced).arg(seconds)));
        // A busy machine may make a grab late; not as a rule.
        QVERIFY2(session.skipped <= session.produced / 2, qPrintable(QString::number(session.skipped)));
    }
    // Grabbed at the due time and stamped with it: no judder.
    QTRY_COMPARE(int64_t(consumer.taken.load()) + session.leftInQueue, session.produced);
    const std::vector<int64_t> times = consumer.takenTimes();
    QVERIFY(!times.empty());
    QVERIFY2(testtools::kThreadSanitizer || times.front() < 5000, qPrintable(QString::number(times.front())));
    const QString off = offGridTime(times, frameRate);
    QVERIFY2(off.isEmpty(), qPrintable(off));
}

void FramePacingTest::pauseIsLeftOut()
{
    const int frameRate = 10;
    Session session(frameRate);
    QVERIFY(session.ok);
    Consumer consumer(session.queue);
    session.thread->start();

    QElapsedTimer clock;
    session.running = true;
    clock.start();
    QTest::qWait(1500);
    session.running = false;
    qint64 runningNs = clock.nsecsElapsed();
    // A pacing wait under way when the flag drops may still end in one frame.
    QTest::qWait(250);
    const int64_t atPause = session.thread->producedFrames();
    QTest::qWait(2000);
    QCOMPARE(session.thread->producedFrames(), atPause); // nothing while paused

    session.running = true;
    clock.restart();
    QTest::qWait(300);
    // No burst for the paused two seconds (they would be 20 frames).
    QVERIFY2(session.thread->producedFrames() <= atPause + 5,
        qPrintable(QStringLiteral("%1 -> %2").arg(atPause).arg(session.thread->producedFrames())));
    QTest::qWait(1200);
    runningNs += clock.nsecsElapsed();
    session.stop();

    const double expected = runningNs / 1e9 * frameRate;
    QVERIFY2((testtools::kThreadSanitizer || session.produced >= expected - 3) && session.produced <= expected + 2,
        qPrintable(QStringLiteral("%1 frames for %2 s running").arg(session.produced).arg(runningNs / 1e9)));
}

void FramePacingTest::stalledConsumerKeepsFrameTimes()
{
    const int frameRate = 10;
    log->clear();
    Session session(frameRate);
    QVERIFY(session.ok);
    Consumer consumer(session.queue);
    consumer.enabled = false; // the decode stage is stuck
    session.thread->start();

    QElapsedTimer clock;
    session.running = true;
    clock.start();
    QTest::qWait(3500);
    // The queue is bounded; once full (but for the room kept for a last
    // grab at stop), due frames are not grabbed at all rather than grabbed
    // and dropped.
    // (A loaded machine may take longer to grab the frames that fill it.)
    QTRY_COMPARE_WITH_TIMEOUT(session.queue.size(), 2 * frameRate - 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(session.thread->heldBackFrames() >= frameRate, 10000);
    QCOMPARE(session.queue.size(), 2 * frameRate - 1);
    QCOMPARE(session.queue.droppedPackets(), int64_t(0));
    QVERIFY(session.grabber.segmentCount() <= 2 * frameRate + 4);

    consumer.enabled = true;
    const int64_t resumedAt = session.thread->producedFrames();
    QTest::qWait(1000);
    // No burst to make up for the stall: the next second has a second of frames.
    QVERIFY2(session.thread->producedFrames() - resumedAt <= frameRate + 2,
        qPrintable(QStringLiteral("%1 -> %2").arg(resumedAt).arg(session.thread->producedFrames())));
    const double seconds = clock.nsecsElapsed() / 1e9;
    session.stop();

    // What got through keeps the times it was grabbed at, up to the end.
    const std::vector<int64_t> times = consumer.takenTimes();
    const QString off = offGridTime(times, frameRate);
    QVERIFY2(off.isEmpty(), qPrintable(off));
    QVERIFY(!times.empty());
    QVERIFY2(testtools::withinTime(std::abs(times.back() / 1e6 - seconds), 0.3),
        qPrintable(QStringLiteral("last frame at %1 s of %2 s").arg(times.back() / 1e6).arg(seconds)));
}

void FramePacingTest::lateGrabKeepsItsSlot()
{
    // At 10 fps: grab 10 takes two frames, so grab 11 comes a frame late and
    // must still fill slot 11; grab 20 takes four, so grab 21 comes three
    // frames late: slots 21 and 22 are skipped and the grab fills slot 23.
    const int frameRate = 10;
    Session session(frameRate);
    QVERIFY(session.ok);
    session.grabber.delays = { { 10, 200 }, { 20, 400 } };
    Consumer consumer(session.queue);
    session.thread->start();
    session.running = true;
    QTest::qWait(3500);
    const int64_t lateFilled = session.thread->lateFilledFrames();
    session.stop();

    const std::vector<int64_t> times = consumer.takenTimes();
    const QString off = offGridTime(times, frameRate);
    QVERIFY2(off.isEmpty(), qPrintable(off));
    QVERIFY(session.skipped >= 2);
    // Which slot each grab fills holds where nothing but the delays above
    // makes a grab late (not under the sanitizer).
    if (testtools::kThreadSanitizer)
        return;
    std::set<int64_t> filled;
    for (int64_t t : times)
        filled.insert((t * frameRate + 500000) / 1000000);
    auto stamped = [&](int64_t us) { return std::find(times.begin(), times.end(), us) != times.end(); };
    QVERIFY2(stamped(1100000), "the late grab did not fill slot 11 at its due time");
    QVERIFY2(stamped(2300000), "the very late grab did not fill slot 23 at its due time");
    QVERIFY(!filled.count(21) && !filled.count(22));
    for (int64_t slot = 0; slot <= 30; ++slot) {
        if (slot != 21 && slot != 22)
            QVERIFY2(filled.count(slot), qPrintable(QStringLiteral("slot %1 has no picture").arg(slot)));
    }
    QVERIFY(lateFilled >= 2);
}

void FramePacingTest::stopBeforeStart()
{
    Session session(30);
    QVERIFY(session.ok);
    session.thread->start();
    QTest::qWait(200);
    QElapsedTimer clock;
    clock.start();
    session.thread->requestStop();
    QVERIFY(session.thread->wait(5000));
    QVERIFY2(testtools::withinTime(clock.elapsed() / 1000.0, 1.0), qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(session.thread->producedFrames(), int64_t(0));
    QVERIFY(session.queue.isEmpty());
}

void FramePacingTest::repeatedFramesAreCopied()
{
    // The grabber limited to 6 frames keeps at most 10 lent out (it always
    // allows a few more); with the decode stage stuck the pacing thread at
    // 10 fps goes on to 19 packets (the queue's 20 less the room kept for a
    // last grab), so the last ones repeat a lent frame and must be copies of it.
    const QRect rect(240, 120, 96, 64);
    Session session(10, rect, false, 6);
    QVERIFY(session.ok);
    Consumer consumer(session.queue);
    consumer.enabled = false;
    session.thread->start();
    session.running = true;
    QTRY_COMPARE_WITH_TIMEOUT(session.queue.size(), 19, 10000);
    QCOMPARE(session.grabber.segmentCount(), 10);
    session.running = false;

    std::vector<PacketPtr> packets;
    while (PacketPtr packet = session.queue.take())
        packets.push_back(std::move(packet));
    session.stop();
    QCOMPARE(int(packets.size()), 19);

    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_BMP);
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    QCOMPARE(avcodec_open2(ctx, codec, nullptr), 0);
    AVFrame *frame = av_frame_alloc();
    std::set<const uint8_t *> distinct;
    for (const PacketPtr &packet : packets) {
        distinct.insert(packet->data);
        QCOMPARE(packet->size, rect.width() * rect.height() * 4 + 54);
        QCOMPARE(int(AV_RL32(packet->data + 2)), packet->size);
        QCOMPARE(int(AV_RL32(packet->data + 22)), -rect.height());
        QCOMPARE(avcodec_send_packet(ctx, packet.get()), 0);
        QCOMPARE(avcodec_receive_frame(ctx, frame), 0);
        QCOMPARE(rgbOf(frame->data[0], frame->linesize[0], 0, 0), TestScreen::colourAt(240, 120));
        QCOMPARE(rgbOf(frame->data[0], frame->linesize[0], 95, 63), TestScreen::colourAt(335, 183));
        av_frame_unref(frame);
    }
    QCOMPARE(int(distinct.size()), 19);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}

QTEST_MAIN(FramePacingTest)
#include "FramePacingTest.moc"
