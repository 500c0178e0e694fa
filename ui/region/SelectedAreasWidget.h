// The one-shot region selection overlay: it freezes the screen, lets the user
// drag out a rectangle with a crosshair and a magnifier, reports it through
// selected() and closes (deleting itself). Escape, Return and Enter abandon
// the selection. GUI thread only.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

class SelectedAreasWidget : public QWidget
{
    Q_OBJECT
public:
    explicit SelectedAreasWidget(QWidget *parent = nullptr);
    ~SelectedAreasWidget() override;

    // The rectangle spanned by two drag points, in either order; an empty
    // side becomes 2 so a plain click still selects something.
    static QRect rectFromPoints(const QPoint &a, const QPoint &b);

    int selectionState() const { return state; }
    QRect currentRect() const { return rect; }

signals:
    void selected(QRect rect);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPixmap screenshot;
    QPixmap selectionCopy;
    int screenWidth = 0;
    int screenHeight = 0;
    QPoint beginPoint;
    QPoint endPoint;
    int state = 0; // 0 idle, 1 dragging, 2 finished
    QRect rect;
    bool keyboardGrabbed = false;
};
