// A small window that stays on top while recording, with the elapsed time,
// pause/resume and stop, for desktops where nothing else can reach a
// minimised program: a Wayland session whose GlobalShortcuts portal is
// missing (or bound nothing), so the X11 key grabs on Xwayland fire only
// while our window has the focus, and that has no tray to open the window
// from (GNOME without an extension). Region recordings have their own
// toolbar; on X11, with shortcuts bound by the desktop, or with a tray, the
// control never shows.
//
// It follows the record panel's state by polling (GUI thread only), so it
// needs no hook in each of the panel's many ways to start and stop.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;
class RecordWidget;

class RecordingControl : public QWidget
{
    Q_OBJECT
public:
    explicit RecordingControl(RecordWidget *panel);

    // Whether this desktop leaves the user without another way to stop.
    static bool neededHere(const RecordWidget *panel);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void follow();

    RecordWidget *panel;
    QLabel *timeLbl = nullptr;
    QPushButton *pauseBtn = nullptr;
    QPushButton *resumeBtn = nullptr;
    QPushButton *stopBtn = nullptr;
    QTimer *poll = nullptr;
    QPoint dragFrom;
};
