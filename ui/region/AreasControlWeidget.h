// The region frame and its toolbar. A dashed frame is drawn around the chosen
// region on a full-screen translucent window whose input (and visible) shape
// covers only the frame's border, so the desktop below stays usable; the
// frame is resized by its edges and corners and moved by dragging the
// toolbar, a separate top-level window above or below the frame. The toolbar
// shows the recording size and the elapsed time and carries start, pause,
// resume, stop and close, which drive the recording session. While a recording is
// prepared or runs the frame is locked.
//
// A process-wide singleton created on first use; GUI thread only. progress
// arrives queued from the recorder's encoder thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

#include <cstdint>

class QLabel;
class QPushButton;
class RecordWidget;

class AreasControlWeidget : public QWidget
{
    Q_OBJECT
public:
    static AreasControlWeidget *instance();

    // Links the frame to the record panel (once): the toolbar's buttons go to
    // the recording session's slots, its region signals and the recorder's
    // progress come here, and the panel always knows the current recording
    // rectangle (an empty one while no frame is shown).
    void setPanel(RecordWidget *panel);

    // The frame in the coordinates of its monitor (the window covers it).
    void setRect(QRect rect);
    void updateToolbar();
    void setEditable(bool value);
    // The area recorded: the frame's inside with even width and height, in
    // global logical coordinates.
    QRect getRect() const;
    static QRect recordRectOf(const QRect &frame, int border);

    // A selected rectangle grown to the frame's minimum size.
    static QRect withMinimumSize(QRect rect);
    // What follows a finished selection: the frame takes the rectangle (grown
    // to the minimum size), lays out its toolbar, becomes editable and shows,
    // linked to the record panel.
    void showSelection(const QRect &selected, RecordWidget *recordPanel);

    QRect frameRect() const { return frame; }
    bool isEditable() const { return editable; }
    int resizeEdge() const { return edge; }
    int borderWidth() const { return b; }
    QWidget *toolbarWidget() const { return toolbar; }
    QLabel *sizeLabel() const { return sizeLbl; }
    QLabel *timeLabel() const { return timeLbl; }
    QPushButton *startButton() const { return startBtn; }
    QPushButton *resumeButton() const { return resumeBtn; }
    QPushButton *pauseButton() const { return pauseBtn; }
    QPushButton *stopButton() const { return stopBtn; }
    QPushButton *closeButton() const { return closeBtn; }

public slots:
    void onClose();
    void onProgress(int64_t curTime);
    void onReadyRecord();
    void onStartRecord();
    void onPuaseRecord();
    void onPuaseStartRecord();
    void onStopRecord();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    AreasControlWeidget();
    void buildToolbar();
    void placeToolbar();
    void updateMask();
    void updateHoverEdge(const QPoint &globalPos);
    void resizeTo(const QPoint &globalPos);
    void moveBy(const QPoint &delta);
    void frameChanged();

    int b = 2;
    QWidget *toolbar = nullptr;
    QPushButton *closeBtn = nullptr;
    QLabel *sizeLbl = nullptr;
    QLabel *timeLbl = nullptr;
    QPushButton *startBtn = nullptr;
    QPushButton *resumeBtn = nullptr;
    QPushButton *pauseBtn = nullptr;
    QPushButton *stopBtn = nullptr;
    QRect frame;
    QPoint screenOrigin; // the frame's monitor, global logical
    int screenWidth = 0;
    int screenHeight = 0;
    int handleLength = 40;
    bool editable = true;
    int minWidth = 260;
    int minHeight = 150;
    int edge = 0; // 0 none, 1 top, 2 bottom, 3 left, 4 right, 5 bottom-right, 6 top-right, 7 top-left, 8 bottom-left
    bool resizing = false;
    bool toolbarDragging = false;
    QPoint pressGlobalPos;
    QRect pressFrame;
    int toolbarHeight = 40;
    RecordWidget *panel = nullptr;
};
