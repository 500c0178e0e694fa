// A private home for the real program started by a test: a temporary HOME
// with its runtime folder (mode 0700, as a login gives one) and the
// environment that points the program there. tests/ProgramHome.h builds on
// it; tests/support/run-test.sh gives each test process such a home as well.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

class PrivateHome
{
public:
    PrivateHome()
    {
        QDir().mkpath(runtimeFolder());
        QFile::setPermissions(runtimeFolder(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    QString runtimeFolder() const { return dir.path() + QStringLiteral("/run"); }
    // The program's own folder (config/, log/) under this home.
    QString dataFolder() const { return dir.path() + QStringLiteral("/.local/share/Vantorec"); }

    // base with HOME and XDG_RUNTIME_DIR pointing here.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const
    {
        base.insert(QStringLiteral("HOME"), path());
        base.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        return base;
    }

private:
    QTemporaryDir dir;
};

}  // namespace testsupport
