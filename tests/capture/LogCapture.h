// Collects the logger's lines so a test can look for the texts it expects.
#pragma once

#include <QStringList>
#include <mutex>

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
        std::lock_guard<std::mutex> lock(mutex);
        lines << message;
    }
    QStringList matching(const QString &text) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.filter(text);
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }

private:
    mutable std::mutex mutex;
    QStringList lines;
};
