// A frameless widget that the user drags by its inside and resizes by its
// 4-pixel border. Regions: 0 inside, 1 right, 2 left, 3 bottom, 4 top,
// 5 top-right, 6 top-left, 7 bottom-right, 8 bottom-left.
#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

class AbsFrameLessAutoSize : public QWidget
{
    Q_OBJECT
public:
    explicit AbsFrameLessAutoSize(QWidget *parent = nullptr);

    // The border region under (x, y) of a widget of the given size, and its cursor.
    static int hitRegion(const QPoint &pos, const QSize &size, int margin);
    static Qt::CursorShape cursorForRegion(int region);

    int currentRegion() const { return region; }
    int borderMargin() const { return margin; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updateRegion(const QPoint &pos);
    void resizeTowards(const QPoint &globalPos);

    bool dragging = false;
    bool resizing = false;
    QPoint pressGlobalPos;
    QPoint pressWindowPos;
    QSize pressSize;
    int margin = 4;
    int region = 0;
};
