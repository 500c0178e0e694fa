// The one-shot region selection overlay of one monitor: it freezes the
// monitor's picture, lets the user drag out a rectangle with a crosshair and a
// magnifier, reports it through selected() (global logical coordinates, kept
// inside the monitor) and closes (deleting itself). Escape, Return and Enter
// abandon the selection. RegionSelector puts one on every monitor.
// GUI thread only.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

class QScreen;
struct MonitorInfo;

class SelectedAreasWidget : public QWidget
{
    Q_OBJECT
public:
    // Covers the primary monitor with a picture of it taken now.
    explicit SelectedAreasWidget(QWidget *parent = nullptr);
    // Covers `screen` showing `picture` (device pixels of that monitor).
    // `takeKeyboard`: grab the keyboard when shown (one overlay of a set does).
    SelectedAreasWidget(QScreen *screen, const QPixmap &picture, bool takeKeyboard, QWidget *parent = nullptr);
    ~SelectedAreasWidget() override;

    // The rectangle spanned by two drag points, in either order; an empty
    // side becomes 2 so a plain click still selects something.
    static QRect rectFromPoints(const QPoint &a, const QPoint &b);

    // A monitor's picture as it is now, in its device pixels.
    static QPixmap monitorPicture(const MonitorInfo &monitor);

    int selectionState() const { return state; }
    QRect currentRect() const { return rect; }

signals:
    void selected(QRect rect);
    // The overlay goes, selected or not.
    void closing();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setUp(QScreen *screen, const QPixmap &picture);
    // A rectangle of this widget in the picture's device pixels.
    QRect pictureRect(const QRect &local) const;
    QPoint localPoint(const QPoint &global) const;

    QPixmap screenshot;
    qreal ratio = 1.0;
    QPoint origin; // the monitor's top-left, global logical
    bool grabsKeyboard = true;
    QPixmap selectionCopy;
    int screenWidth = 0;
    int screenHeight = 0;
    QPoint beginPoint;
    QPoint endPoint;
    int state = 0; // 0 idle, 1 dragging, 2 finished
    QRect rect;
    bool keyboardGrabbed = false;
};
