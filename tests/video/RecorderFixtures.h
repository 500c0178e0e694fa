// What the recorder tests record: known pictures painted on the screen, and
// a tone written into a sound FIFO as a capture thread would.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/audio/AudioSampleFifo.h"

namespace recorderfixtures {
constexpr int kScreenW = 1920;
constexpr int kScreenH = 1080;

// Writes a sine into a FIFO at the real-time rate while the recorder runs.
class ToneFeeder
{
public:
    ToneFeeder(AudioSampleFifo *fifo, double freq) : fifo(fifo), freq(freq) {}
    ~ToneFeeder() { stop(); }
    void start(const std::atomic<bool> *running)
    {
        worker = std::thread([this, running] {
            QElapsedTimer clock;
            qint64 runMs = 0, lastMs = 0;
            clock.start();
            std::vector<float> left(1024), right(1024);
            while (!done) {
                const qint64 now = clock.elapsed();
                if (running->load())
                    runMs += now - lastMs;
                lastMs = now;
                // 100 ms ahead, as a capture thread's blocks would be.
                while (written < (runMs + 100) * 44100 / 1000 && running->load()) {
                    for (int i = 0; i < 1024; ++i) {
                        left[i] = right[i] = float(0.5 * std::sin(phase));
                        phase += 2 * M_PI * freq / 44100.0;
                    }
                    void *planes[2] = {left.data(), right.data()};
                    if (fifo->write(planes, 1024) != 1024)
                        break;
                    written += 1024;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    void stop()
    {
        done = true;
        if (worker.joinable())
            worker.join();
    }

private:
    AudioSampleFifo *fifo;
    double freq;
    double phase = 0;
    qint64 written = 0;
    std::atomic<bool> done{false};
    std::thread worker;
};

inline QImage quadrants()
{
    QImage img(kScreenW, kScreenH, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, kScreenW / 2, kScreenH / 2, QColor(255, 0, 0));
    p.fillRect(kScreenW / 2, 0, kScreenW / 2, kScreenH / 2, QColor(0, 255, 0));
    p.fillRect(0, kScreenH / 2, kScreenW / 2, kScreenH / 2, QColor(0, 0, 255));
    p.fillRect(kScreenW / 2, kScreenH / 2, kScreenW / 2, kScreenH / 2, QColor(255, 255, 255));
    // A yellow marker in the top-left corner tells up from down.
    p.fillRect(100, 100, 300, 100, QColor(255, 255, 0));
    return img;
}

inline QImage solid(QColor c)
{
    QImage img(kScreenW, kScreenH, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

inline bool near(QColor a, QColor b, int tol = 40)
{
    return qAbs(a.red() - b.red()) <= tol && qAbs(a.green() - b.green()) <= tol &&
           qAbs(a.blue() - b.blue()) <= tol;
}
} // namespace recorderfixtures
