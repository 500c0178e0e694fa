/*
 * Implements the process-wide logger. Each message is collected through QDebug in a
 * CuteMessageLogger, and when that object is destroyed it goes to Logger::write. Under one mutex,
 * write passes the message to every registered appender, or to stderr while none exists. String
 * appenders expand a placeholder template for each line, and file appenders append that line to
 * their file. FFmpeg's own log comes in through a callback that feeds the same path.
 */
#include "logger/Logger.h"

#include <QFile>
#include <QRegularExpression>

extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>

// Any value outside the enum is named Debug, so %{type} never expands to an empty field.
QString Logger::levelToString(int level)
{
    switch (level) {
    case Trace: return QStringLiteral("Trace");
    case Debug: return QStringLiteral("Debug");
    case Info: return QStringLiteral("Info");
    case Warning: return QStringLiteral("Warning");
    case Error: return QStringLiteral("Error");
    case Fatal: return QStringLiteral("Fatal");
    default: return QStringLiteral("Debug");
    }
}

// Takes the same mutex as write, so registering while another thread logs cannot disturb the loop
// over appenders.
void Logger::registerAppender(AbstractAppender *appender)
{
    std::lock_guard<std::mutex> locker(mutex);
    appenders.append(appender);
}

void Logger::logToGlobalInstance(const QString &, bool)
{
}

void Logger::write(int level, const char *file, int line, const char *function, const QString &message)
{
    std::lock_guard<std::mutex> locker(mutex);
    if (appenders.isEmpty()) {
        // Before any appender exists the message still reaches the terminal.
        std::fprintf(stderr, "[%-7s] <%s:%d> %s\n", qPrintable(levelToString(level)), function, line,
                     message.toLocal8Bit().constData());
        return;
    }
    // Appenders run in registration order, all inside the lock.
    for (AbstractAppender *appender : qAsConst(appenders))
        appender->append(level, file, line, function, message);
}

Logger *cuteLoggerInstance()
{
    // Never destroyed: worker threads may still log while statics go away at exit.
    static Logger *logger = new Logger;
    return logger;
}

CuteMessageLogger::~CuteMessageLogger()
{
    // QDebug separates items with a blank and leaves one after the last item.
    if (message.endsWith(QLatin1Char(' ')))
        message.chop(1);
    logger->write(level, file, line, function, message);
}

void AbstractStringAppender::setFormat(const QString &format)
{
    formatText = format;
}

QString AbstractStringAppender::format() const
{
    return formatText;
}

QString AbstractStringAppender::formattedLine(int level, const char *file, int line, const char *function,
                                              const QString &message) const
{
    // Group 1 is the name and group 2 an optional signed width. For example, %{type:-7} with Info
    // gives "Info   " (left-aligned to 7), while a positive width pads on the left.
    static const QRegularExpression placeholder(QStringLiteral("%\\{(\\w+)(?::(-?\\d+))?\\}"));
    QString out;
    out.reserve(formatText.size() + message.size() + 64);
    int pos = 0;
    auto it = placeholder.globalMatch(formatText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the literal text between the previous placeholder and this one.
        out += formatText.midRef(pos, m.capturedStart() - pos);
        pos = m.capturedEnd();
        const QString name = m.captured(1);
        QString value;
        // An unknown name is kept as its literal placeholder text.
        if (name == QLatin1String("type"))
            value = Logger::levelToString(level);
        else if (name == QLatin1String("function"))
            value = QString::fromUtf8(function);
        else if (name == QLatin1String("line"))
            value = QString::number(line);
        else if (name == QLatin1String("file"))
            value = QString::fromUtf8(file);
        else if (name == QLatin1String("message"))
            value = message;
        else
            value = m.captured(0);
        // Padding never truncates, so a value longer than the width is written whole.
        if (!m.captured(2).isEmpty()) {
            const int width = m.captured(2).toInt();
            value = width < 0 ? value.leftJustified(-width, QLatin1Char(' '))
                              : value.rightJustified(width, QLatin1Char(' '));
        }
        out += value;
    }
    // The text after the last placeholder, including the default format's newline.
    out += formatText.midRef(pos);
    return out;
}

FileAppender::FileAppender(const QString &fileName) : fileName(fileName)
{
}

void FileAppender::append(int level, const char *file, int line, const char *function, const QString &message)
{
    // Opened per line in append mode: the line goes out in one write, and a log
    // file deleted by hand is simply created again.
    QFile out(fileName);
    // A failed open drops the line silently, since logging the failure from here would lock the
    // mutex write already holds.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    out.write(formattedLine(level, file, line, function, message).toUtf8());
}

namespace {

void ffmpegLogCallback(void *avcl, int level, const char *fmt, va_list vl)
{
    // FFmpeg's severities decrease as the number rises, so info, verbose and debug messages are
    // dropped.
    if (level > AV_LOG_WARNING)
        return;
    // Longer lines are cut to fit this buffer; printPrefix asks for FFmpeg's context prefix.
    char line[1024];
    int printPrefix = 1;
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof(line), &printPrefix);
    // trimmed drops the trailing newline, and a message that is only whitespace is skipped.
    QString text = QString::fromUtf8(line).trimmed();
    if (text.isEmpty())
        return;
    // Error, fatal and panic all map to Error.
    const int ourLevel = level <= AV_LOG_ERROR ? Logger::Error : Logger::Warning;
    // The temporary is destroyed at the end of the statement, and that is what sends the line.
    CuteMessageLogger(cuteLoggerInstance(), ourLevel, __FILE__, __LINE__, __PRETTY_FUNCTION__).write().noquote()
        << "ffmpeg:" << text;
}

} // namespace

void installFfmpegLogBridge()
{
    // The callback can run on FFmpeg's worker threads, so it relies on the logger's locking.
    av_log_set_callback(ffmpegLogCallback);
}
