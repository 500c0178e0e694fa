#include "app/DpiUtil.h"

#include "logger/Logger.h"

#include <QGuiApplication>
#include <QScreen>


DpiUtil *DpiUtil::instance()
{
    static DpiUtil *util = new DpiUtil;
    return util;
}

DpiUtil::DpiUtil()
{
    const auto screens = QGuiApplication::screens();
    if (!screens.isEmpty()) {
        dpi = static_cast<int>(screens.at(0)->logicalDotsPerInch());
        // Where Qt scales the windows itself (QT_SCALE_FACTOR and friends),
        // sizes stay logical but images are drawn on more device pixels.
        pixelRatio = screens.at(0)->devicePixelRatio();
    }
    LOG_DEBUG() << "screen dpi:" << dpi << "device pixel ratio:" << pixelRatio;
}

int DpiUtil::scale(int px) const
{
    // Three steps up to 144 dpi; past that the true factor, so a 192-dpi
    // (200 %) desktop gets windows twice the size, not 1.5 times.
    // Integer arithmetic so 15 px at 1.2 is exactly 18, not 17.999...
    const int num = dpi <= 96 ? 10 : (dpi <= 120 ? 12 : (dpi <= 144 ? 15 : dpi));
    const int den = dpi <= 144 ? 10 : 96;
    const int scaled = px * num;
    return scaled >= 0 ? scaled / den : -((-scaled + den - 1) / den);
}

QString DpiUtil::imagePath(const QStringList &variants) const
{
    if (variants.isEmpty())
        return QString();
    const qreal effective = dpi * pixelRatio;
    const int index = effective < 97 ? 0 : (effective > 120 ? 2 : 1);
    return variants.value(index, variants.first());
}
