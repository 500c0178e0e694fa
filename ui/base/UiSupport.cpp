/*
 * Holds the UI helpers. uiInitSupport performs one-time setup: it registers the compiled resources
 * and maps the requested CJK font family names onto an installed CJK font. The other functions
 * scale pixel sizes through DpiUtil, build image paths and image-button style sheets, and prepare
 * tooltip text.
 */
#include "ui/base/UiSupport.h"

#include "app/DpiUtil.h"
#include "logger/Logger.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

void uiInitSupport()
{
    // Every window and box constructor calls this function; the flag makes each call after the
    // first return immediately.
    static bool done = false;
    if (done)
        return;
    done = true;
    initResources();

    // The windows ask for the Windows CJK family by name; where it is missing
    // map it onto a CJK font that is installed so Chinese renders as text.
    const QStringList requested = {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei")};
    const QStringList candidates = {QStringLiteral("WenQuanYi Micro Hei"),
                                    QStringLiteral("Noto Sans CJK SC"),
                                    QStringLiteral("Noto Sans SC"),
                                    QStringLiteral("Source Han Sans SC"),
                                    QStringLiteral("Droid Sans Fallback")};
    const QStringList families = QFontDatabase().families();
    QString found;
    // The first listed candidate that is installed wins, so the order of the list sets the
    // preference.
    for (const QString &candidate : candidates) {
        if (families.contains(candidate, Qt::CaseInsensitive)) {
            found = candidate;
            break;
        }
    }
    for (const QString &family : requested) {
        // A substitution is added only for a requested name that is not installed, and only when
        // some candidate was found.
        if (families.contains(family, Qt::CaseInsensitive) || found.isEmpty())
            continue;
        QFont::insertSubstitution(family, found);
    }
    LOG_DEBUG() << "cjk font:" << (found.isEmpty() ? QStringLiteral("system fallback") : found);
}

int uiScale(int px)
{
    return DpiUtil::instance()->scale(px);
}

QString uiImage(const QString &name)
{
    // Three variants of the image are handed to DpiUtil, which returns the path to use.
    const QString base = QStringLiteral(":/image/") + name;
    return DpiUtil::instance()->imagePath(
        {base + QStringLiteral(".png"), base + QStringLiteral("@120.png"), base + QStringLiteral("@150.png")});
}

QString uiButtonImageStyle(const QString &selector, const QString &normal, const QString &hover)
{
    return QStringLiteral("%1{border-image:url(\"%2\");border:none;background:transparent;}"
                          "%1:hover{border-image:url(\"%3\");}"
                          "%1:pressed{border-image:url(\"%3\");}")
        .arg(selector, uiImage(normal), uiImage(hover));
}

QString uiToolTipRule()
{
    return QStringLiteral("QToolTip{color:#FFFFFF;background-color:#2F313F;border:1px solid #19C091;"
                          "padding:3px;font-family:\"微软雅黑\";font-size:12px;}");
}

QString uiPlainToolTip(const QString &text)
{
    // Text with no '<' and no '&' is returned unchanged. Other text is escaped and wrapped in a
    // pre-spaced paragraph, so "a<b" is shown literally, as a<b, rather than being read as markup.
    if (!text.contains(QLatin1Char('<')) && !text.contains(QLatin1Char('&')))
        return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
