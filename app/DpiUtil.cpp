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
    if (!screens.isEmpty())
        dpi = static_cast<int>(screens.at(0)->logicalDotsPerInch());
    LOG_DEBUG() << "screen dpi:" << dpi;
}

int DpiUtil::scale(int px) const
{
    // Factor in tenths so 15 px at 1.2 is exactly 18, not 17.999...
    const int tenths = dpi <= 96 ? 10 : (dpi <= 120 ? 12 : 15);
    const int scaled = px * tenths;
    return scaled >= 0 ? scaled / 10 : -((-scaled + 9) / 10);
}

QString DpiUtil::imagePath(const QStringList &variants) const
{
    if (variants.isEmpty())
        return QString();
    const int index = dpi < 97 ? 0 : (dpi > 120 ? 2 : 1);
    return variants.value(index, variants.first());
}
