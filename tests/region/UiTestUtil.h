// Helpers shared by the window tests: xdotool against the private X server,
// a private settings file, and answering modal boxes from a timer.
#pragma once

#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class QSystemTrayIcon;
class QTemporaryDir;
class QWidget;

namespace uitest {

// Runs xdotool with the arguments; true when it exited with 0.
bool xdotool(const QStringList &args);
bool movePointer(const QPoint &global);
// Press at from, move in steps to to, release (left button).
bool drag(const QPoint &from, const QPoint &to, int steps = 6);
bool click(const QPoint &global, int button = 1);
bool key(const QString &combination);
// Picks a tray menu entry as a user does: a right click on the icon, then a
// click on the entry whose text or object name is `entry`; false when the
// menu did not open or the entry is missing or disabled.
bool chooseFromTray(QSystemTrayIcon *tray, const QString &entry);

// Points the settings store at a fresh folder; the folder lives as long as
// the returned object.
std::shared_ptr<QTemporaryDir> freshSettings();
// The keys written to the settings file so far, with their values.
QMap<QString, QVariant> storedSettings();

// Calls answer(widget) with the next modal widget that appears, from the event
// loop, within timeoutMs; answer must close it.
void answerNextModal(std::function<void(QWidget *)> answer, int timeoutMs = 10000);

} // namespace uitest
