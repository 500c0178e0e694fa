// Picking the window to record: while the picker runs, the application window
// under the cursor is outlined, "选择要录制的窗口" follows the cursor, a left
// click picks the outlined window and Escape gives up. The pointer and the
// keyboard are grabbed meanwhile, so the windows below see neither the
// clicks nor the key. X11 only. GUI thread only; deletes itself when done.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <cstdint>

class QLabel;
class QWidget;

class WindowPicker : public QObject
{
    Q_OBJECT
public:
    explicit WindowPicker(QObject *parent = nullptr);
    ~WindowPicker() override;

    // Shows the hint at the cursor and grabs pointer and keyboard.
    void start();

    // The hint near the cursor; the outline's four bars.
    QLabel *hint() const { return hintLabel; }
    QList<QWidget *> outline() const;
    // The window outlined now (0: none) and its rectangle in root coordinates.
    uint64_t hoveredWindow() const { return hovered; }
    QRect hoveredRect() const { return hoveredDevice; }
    // Whether pointer and keyboard are grabbed (the picker is live).
    bool isGrabbing() const { return grabbed; }

signals:
    // The chosen window and its rectangle in root coordinates (device pixels).
    void picked(quint64 window, QRect deviceRect);
    void cancelled();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void tryGrab();
    void hoverAt(const QPoint &globalLogical);
    void placeOutline(const QRect &device);
    void finish();

    QLabel *hintLabel = nullptr;
    QWidget *bars[4] = { nullptr, nullptr, nullptr, nullptr };
    QSet<uint64_t> ownWindows;
    uint64_t hovered = 0;
    QRect hoveredDevice;
    bool grabbed = false;
    bool done = false;
    int grabAttempts = 0;
};
