// The instant replay outside its panel: the tray menu's "开启即时回放" /
// "关闭即时回放", "保存回放" and "保存最近30秒"; while it runs, a green dot on
// the tray icon and the main window's "回放中" mark; and the tray's word when
// a save is done ("回放已保存" with the file's name). A view of
// RecordingSession. GUI thread only.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>

class MainWindow;
class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;

class ReplayIndicators : public QObject
{
    Q_OBJECT
public:
    // tray and menu are null where the desktop has no tray; mark is the
    // main window's label.
    ReplayIndicators(MainWindow *window, QSystemTrayIcon *tray, QMenu *menu, QLabel *mark);

    // The tray icon while a replay runs: the logo with a green dot.
    static QIcon runningIcon(const QIcon &logo);

private:
    void toggle();
    void update();
    void onSaved(const QString &fileName, bool ok, double seconds);

    MainWindow *window;
    QPointer<QSystemTrayIcon> tray;
    QPointer<QLabel> mark;
    QIcon logo;
    QAction *toggleAction = nullptr;
    QAction *saveAction = nullptr;
    QAction *saveRecentAction = nullptr;
};
