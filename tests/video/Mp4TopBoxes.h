// Top-level box types of an MP4/M4A file in order, read from the box headers
// alone (a 64-bit size where the 32-bit one is 1; a size of 0 runs to the end).
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

inline QStringList topLevelBoxes(const QString &path)
{
    QFile f(path);
    QStringList boxes;
    if (!f.open(QIODevice::ReadOnly))
        return boxes;
    qint64 pos = 0;
    const qint64 end = f.size();
    while (pos + 8 <= end) {
        f.seek(pos);
        const QByteArray head = f.read(16);
        quint64 size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | quint8(head[i]);
        boxes.append(QString::fromLatin1(head.mid(4, 4)));
        if (size == 1 && head.size() >= 16) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | quint8(head[i]);
        } else if (size == 0) {
            size = quint64(end - pos);
        }
        if (size < 8)
            break;
        pos += qint64(size);
    }
    return boxes;
}
