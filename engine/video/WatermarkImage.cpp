#include "engine/video/WatermarkImage.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool readWatermarkImage(const QString &path, QSize *size)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (path.isEmpty() || ::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Checked again on what was opened, in case the name changed meanwhile;
    // O_NONBLOCK keeps even that open from waiting on a FIFO.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kWatermarkImageMaxBytes
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // Read from the descriptor the reader knows no name, so the format is
    // told by the content first, then, as a reader given the path would,
    // by the suffix.
    QImageReader reader(&file);
    if (!reader.canRead()) {
        const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
        if (!suffix.isEmpty() && file.seek(0))
            reader.setFormat(suffix);
    }
    if (size)
        *size = reader.canRead() ? reader.size() : QSize();
    return true;
}
