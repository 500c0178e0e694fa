// Hands files to the desktop: open with the default application, or show a
// file in the file manager. A bare X session may have no session bus, no file
// manager service and no handler for xdg-open, so every route reports whether
// it worked and the caller can tell the user the path instead.
//
// GUI thread only; each call but openPathLater blocks for at most a few seconds.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace DesktopServices {

enum class RevealResult {
    Revealed,     // the file manager selected the file
    FolderOpened, // only its folder could be opened
    Failed,       // nothing opened
};

// org.freedesktop.FileManager1.ShowItems first, then the folder through xdg-open.
RevealResult revealFile(const QString &path);

// Opens path (a file or a folder) with the desktop's default application.
bool openPath(const QString &path);

// The same without waiting: xdg-open is started and the call returns;
// `failed` runs on `context`'s thread if it cannot start or ends with an
// error, however late.
void openPathLater(const QString &path, QObject *context, std::function<void()> failed);

} // namespace DesktopServices
