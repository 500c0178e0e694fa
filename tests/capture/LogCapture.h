// Collects the logger's lines so a test can look for the texts it expects.
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include "logger/Logger.h"

class LogCapture : public AbstractAppender
{
public:
    // The logger owns the appender; keep the returned pointer for queries.
    static LogCapture *install()
    {
        auto *capture = new LogCapture;
        cuteLoggerInstance()->registerAppender(capture);
        return capture;
    }
    void append(int, const char *, int, const char *, const QString &message) override
    {
        QMutexLocker lock(&mutex);
        lines << message;
    }
    QStringList matching(const QString &text) const
    {
        QMutexLocker lock(&mutex);
        return lines.filter(text);
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        lines.clear();
    }

private:
    mutable QMutex mutex;
    QStringList lines;
};
