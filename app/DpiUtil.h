// The first screen's DPI class, read once, and the two ways windows adapt to
// it: sizes follow the logical DPI (1, 1.2, 1.5, then dpi / 96 past 144);
// images follow the device pixels (logical DPI times Qt's own scale). Created on the GUI thread; read-only afterwards.
#pragma once

#include <QStringList>
#include <QtGlobal>

class DpiUtil
{
public:
    static DpiUtil *instance();

    int scale(int px) const;
    // variants: the plain image, its "@120" and its "@150" version, in that order.
    QString imagePath(const QStringList &variants) const;
    int getDpi() const { return dpi; }
    // Overrides the value read from the screen (tests; never used by the program).
    void setDpi(int value) { dpi = value; }
    void setPixelRatio(qreal value) { pixelRatio = value; }

private:
    DpiUtil();
    int dpi = 96;
    qreal pixelRatio = 1.0;
};
