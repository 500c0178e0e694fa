// The 3-2-1 overlay shown between a successful Init and the start of
// recording. A thread of its own ticks every 100 ms (not one of Qt's global
// pool, which a long task such as the silent playback may hold, and which has
// a single thread on a one-CPU machine); the GUI thread repaints on each
// tick and, at the end, emits started() once and closes (deleting itself).
//
// Shared between the two threads: the remaining time, the sweep angle and the
// stop flag, all atomic. The widget waits for the tick task before it goes, so
// the task never touches a deleted widget.
#pragma once

#include <QWidget>

#include <atomic>
#include <thread>

class CountdownWidget : public QWidget
{
    Q_OBJECT
public:
    explicit CountdownWidget(QWidget *parent = nullptr);
    ~CountdownWidget() override;

    // The digit painted now: remaining milliseconds / 1000.
    int currentDigit() const { return remainingMs.load() / 1000; }

signals:
    void started();
    void countdown();

public slots:
    void onCountdown();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static void timeoutFunction(void *widget);

    std::atomic<int> angle{0};
    std::atomic<int> remainingMs{4000};
    std::atomic<bool> stopFlag{false};
    bool startedEmitted = false;
    std::thread tickTask;
};
