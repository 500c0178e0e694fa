// Helpers for the audio tests: probing files with ffprobe, and the tone
// helpers of tests/support/Tones.h (measuring tones and levels in decoded
// samples, playing and making test sounds).
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <cmath>
#include <vector>

#include "TestTools.h"
#include "support/Tones.h"

namespace audiotest {

using testtools::decodeMono;
using testtools::haveTool;
using testtools::Run;
using testtools::run;
using namespace testsupport;

inline QJsonObject probe(const QString &path, bool packets = false)
{
    QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"), QStringLiteral("json"),
                     QStringLiteral("-show_streams"), QStringLiteral("-show_format")};
    if (packets)
        args << QStringLiteral("-show_packets");
    args << path;
    Run r = run(QStringLiteral("ffprobe"), args);
    if (r.exitCode != 0)
        return QJsonObject();
    return QJsonDocument::fromJson(r.out).object();
}

} // namespace audiotest
