// The real program under test with a private home (support/PrivateHome.h):
// its own HOME and runtime folder, its settings file, its log, and the
// processes started in it (killed when the home goes).
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>

#include "support/PrivateHome.h"

#include <memory>

class ProgramHome
{
public:
    ProgramHome() = default;
    ~ProgramHome()
    {
        for (const std::unique_ptr<QProcess> &p : programs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }
    ProgramHome(const ProgramHome &) = delete;
    ProgramHome &operator=(const ProgramHome &) = delete;

    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    QString runtimeFolder() const { return dir.runtimeFolder(); }
    QString dataFolder() const { return dir.dataFolder(); }

    // config.ini: the save folder, no update check unless `extra` names one.
    void writeSettings(const QString &saveDir, const QVariantMap &extra = QVariantMap()) const
    {
        QDir().mkpath(dataFolder() + QStringLiteral("/config"));
        QSettings ini(dataFolder() + QStringLiteral("/config/config.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("saveDir"), saveDir);
        ini.setValue(QStringLiteral("upgradeUrl"), QStringLiteral("http://127.0.0.1:9/none.json"));
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            ini.setValue(it.key(), it.value());
        ini.sync();
    }

    // Starts the program on `display` (the test's own when empty).
    QProcess *start(const QString &display = QString())
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = dir.environment();
        if (!display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), display);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(qEnvironmentVariable("VANTOREC_BIN_DIR") + QStringLiteral("/Vantorec"), QStringList());
        p->waitForStarted(10000);
        programs.push_back(std::move(p));
        return programs.back().get();
    }

    QString logText() const
    {
        QFile f(dataFolder() + QStringLiteral("/log/vanlog.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    testsupport::PrivateHome dir;
    std::vector<std::unique_ptr<QProcess>> programs;
};
