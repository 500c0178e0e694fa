// Small process-wide logger: one line per message, written whole to the
// registered file appenders. Every function here is safe to call from any
// thread.
#pragma once

#include <QDebug>
#include <QString>
#include <QVector>

#include <mutex>

class AbstractAppender
{
public:
    virtual ~AbstractAppender() = default;
    // Called with the logger's mutex held, so appenders never see two lines at once.
    virtual void append(int level, const char *file, int line, const char *function,
                        const QString &message) = 0;
};

class Logger
{
public:
    enum LogLevel { Trace, Debug, Info, Warning, Error, Fatal };

    static QString levelToString(int level);

    // Takes ownership; appenders live until the process exits.
    void registerAppender(AbstractAppender *appender);
    // Accepted for compatibility with callers that route Qt's own log here; no effect.
    void logToGlobalInstance(const QString &category, bool enabled);
    void write(int level, const char *file, int line, const char *function, const QString &message);

private:
    std::mutex mutex;
    QVector<AbstractAppender *> appenders;
};

Logger *cuteLoggerInstance();

// Collects one message through QDebug and hands it to the logger when it goes away.
class CuteMessageLogger
{
public:
    CuteMessageLogger(Logger *logger, int level, const char *file, int line, const char *function)
        : logger(logger), level(level), file(file), line(line), function(function)
    {
    }
    ~CuteMessageLogger();
    QDebug write() { return QDebug(&message); }

private:
    Logger *logger;
    int level;
    const char *file;
    int line;
    const char *function;
    QString message;
};

class AbstractStringAppender : public AbstractAppender
{
public:
    // Placeholders: %{type} (optionally %{type:-N} for left-aligned padding to N),
    // %{function}, %{line}, %{file}, %{message}.
    void setFormat(const QString &format);
    QString format() const;

protected:
    QString formattedLine(int level, const char *file, int line, const char *function,
                          const QString &message) const;

private:
    QString formatText = QStringLiteral("[%{type:-7}] <%{function}:%{line}> %{message}\n");
};

class FileAppender : public AbstractStringAppender
{
public:
    explicit FileAppender(const QString &fileName);
    void append(int level, const char *file, int line, const char *function,
                const QString &message) override;

private:
    QString fileName;
};

// Routes FFmpeg's own messages of warning level and above into the logger.
void installFfmpegLogBridge();

#define LOG_TRACE CuteMessageLogger(cuteLoggerInstance(), Logger::Trace, __FILE__, __LINE__, __PRETTY_FUNCTION__).write
#define LOG_DEBUG CuteMessageLogger(cuteLoggerInstance(), Logger::Debug, __FILE__, __LINE__, __PRETTY_FUNCTION__).write
#define LOG_INFO CuteMessageLogger(cuteLoggerInstance(), Logger::Info, __FILE__, __LINE__, __PRETTY_FUNCTION__).write
#define LOG_WARNING CuteMessageLogger(cuteLoggerInstance(), Logger::Warning, __FILE__, __LINE__, __PRETTY_FUNCTION__).write
#define LOG_ERROR CuteMessageLogger(cuteLoggerInstance(), Logger::Error, __FILE__, __LINE__, __PRETTY_FUNCTION__).write
