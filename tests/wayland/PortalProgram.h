// The real program as the Wayland tests drive it: started without a platform
// override under a HOME of its own, its main window found and clicked with
// xdotool, its log read, and a recording made with any way of pressing start
// and stop.
#pragma once

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class PortalProgram
{
public:
    PortalProgram();
    ~PortalProgram();
    PortalProgram(const PortalProgram &) = delete;
    PortalProgram &operator=(const PortalProgram &) = delete;

    // Makes HOME and the save folder; false when they cannot be made.
    bool prepare();
    // Starts it and waits for its main window and its start-up lines (QVERIFY).
    void start();
    void stop();
    qint64 processId() const { return program ? program->processId() : 0; }

    QRect mainWindow();
    // The main window's geometry once the compositor has placed it after a
    // change of panel.
    QRect settledMainWindow();
    int visibleWindows();
    // Clicks at `offset` from the main window's top-left corner.
    void click(const QPoint &offset);
    QString log() const;
    QStringList recordings() const;
    QString recordWithHotkeys(int seconds);
    QString record(const std::function<bool(bool start)> &press, int seconds);
    QImage frameAt(const QString &file, double seconds);

    QString filePath(const QString &name) const { return dir.filePath(name); }
    QString dataDir() const { return dataPath; }
    QString saveDir() const { return savePath; }

private:
    QTemporaryDir dir;
    QString dataPath;
    QString savePath;
    QProcess *program = nullptr;
};
