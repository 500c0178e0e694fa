// Small helpers shared by the tests that drive the real program in a headless
// Wayland session: running a tool, reading X window geometry through
// xdotool, and comparing decoded colours.
#pragma once

#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

namespace wltest {

// The real program as these tests run it: on Qt's xcb platform (the
// session's Xwayland, as a user's desktop starts it), with a private HOME
// (and data folder, when given); its log goes to the test's stderr.
inline QProcess *launchProgram(QObject *parent, const QString &home, const QString &dataHome = QString())
{
    auto *program = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("HOME"), home);
    if (!dataHome.isEmpty())
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    program->setProcessEnvironment(env);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(qEnvironmentVariable("VANTOREC_BIN_DIR") + QStringLiteral("/Vantorec"), QStringList());
    return program;
}

// Ends the program as the desktop's log-out does (SIGTERM), killed if it
// lingers; program is null afterwards.
inline void endProgram(QProcess *&program)
{
    if (!program)
        return;
    program->terminate();
    if (!program->waitForFinished(15000)) {
        program->kill();
        program->waitForFinished(5000);
    }
    delete program;
    program = nullptr;
}

// Runs a tool to its end; its standard output, trimmed.
inline QString run(const QString &program, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(30000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

inline bool xdotool(const QStringList &args)
{
    int code = -1;
    run(QStringLiteral("xdotool"), args, &code);
    return code == 0;
}

// The X windows xdotool finds for ARGS (e.g. search --onlyvisible --pid N).
inline QStringList xdotoolIds(const QStringList &args)
{
    return run(QStringLiteral("xdotool"), args).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// An X window's place on the screen; an empty rectangle when it is gone.
inline QRect windowGeometry(const QString &id)
{
    QMap<QString, int> values;
    const QString shell = run(
        QStringLiteral("xdotool"), { QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id });
    for (const QString &line : shell.split(QLatin1Char('\n'))) {
        const QStringList kv = line.split(QLatin1Char('='));
        if (kv.size() == 2)
            values[kv[0]] = kv[1].toInt();
    }
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
        values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
}

// Whether the window manager keeps the window minimised (ICCCM WM_STATE).
// mutter leaves minimised Xwayland windows mapped, so xdotool's
// --onlyvisible still lists them.
inline bool iconic(const QString &id)
{
    return run(QStringLiteral("xprop"), { QStringLiteral("-id"), id, QStringLiteral("WM_STATE") })
        .contains(QStringLiteral("window state: Iconic"));
}

// Colours after H.264 at the default quality stay within a few steps.
inline bool near(QRgb got, QRgb want, int tolerance = 24)
{
    return qAbs(qRed(got) - qRed(want)) <= tolerance && qAbs(qGreen(got) - qGreen(want)) <= tolerance
        && qAbs(qBlue(got) - qBlue(want)) <= tolerance;
}

inline QString describe(QRgb c)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// One frame of a recording at SECONDS, decoded by ffmpeg into PNG (a null
// image when that fails).
inline QImage frameAt(const QString &file, double seconds, const QString &png)
{
    QFile::remove(png);
    int code = -1;
    run(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), QString::number(seconds),
            QStringLiteral("-i"), file, QStringLiteral("-frames:v"), QStringLiteral("1"),
            QStringLiteral("-y"), png },
        &code);
    return code == 0 ? QImage(png) : QImage();
}

} // namespace wltest
