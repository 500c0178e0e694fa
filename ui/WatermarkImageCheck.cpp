/*
 * Checks before a recording starts whether the image watermark's file can still be read, and when
 * it cannot, asks in a confirm box whether to record without it.
 */
#include "ui/WatermarkImageCheck.h"

#include "app/ProjectSettings.h"
#include "logger/Logger.h"
#include "ui/base/ConfirmBox.h"

#include "engine/video/WatermarkImage.h"

bool watermarkImageUsable(const QString &path)
{
    QSize size;
    // A blank or whitespace-only path fails without any read, and a readable file must also report
    // a valid size.
    return !path.trimmed().isEmpty() && readWatermarkImage(path, &size) && size.isValid();
}

WatermarkStart checkWatermarkBeforeStart(QWidget *owner)
{
    ProjectSettings *settings = ProjectSettings::instance();
    // Any watermark type other than 2 starts as set, without the file being touched.
    if (settings->getWatermarkType() != 2)
        return WatermarkStart::AsSet;
    const QString path = settings->getWatermarkImage();
    if (watermarkImageUsable(path))
        return WatermarkStart::AsSet;
    LOG_WARNING() << "watermark image missing or unreadable:" << path;
    ConfirmBox box(owner);
    box.setObjectName(QStringLiteral("watermarkMissingBox"));
    box.setTitle(QStringLiteral("提示"));
    box.setContent(QStringLiteral("水印图片不存在或无法读取，是否不加水印继续录制？"));
    // Any answer except accepting the box, closing it included, cancels the start.
    if (box.exec() != QDialog::Accepted) {
        LOG_INFO() << "start cancelled for the missing watermark image";
        return WatermarkStart::Cancel;
    }
    LOG_INFO() << "recording without the watermark image";
    return WatermarkStart::WithoutWatermark;
}
