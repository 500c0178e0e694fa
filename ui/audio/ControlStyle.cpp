/*
 * Builds the style sheet strings shared by the panel's source controls, and gives menu buttons a
 * down arrow that swaps image on hover. Every image goes through uiImage, so the variant for the
 * screen's scale is used.
 */
#include "ui/audio/ControlStyle.h"

#include "ui/base/UiSupport.h"

#include <QEvent>
#include <QIcon>
#include <QPushButton>

namespace {
class ArrowHover : public QObject
{
public:
    using QObject::QObject;
    // Swaps the arrow image when the mouse enters or leaves a button; returning false lets the
    // button still receive every event.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *button = qobject_cast<QPushButton *>(watched);
        if (button && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
            const bool hover = event->type() == QEvent::Enter;
            button->setIcon(QIcon(uiImage(hover ? QStringLiteral("arrow-down-hover")
                                                : QStringLiteral("arrow-down-normal"))));
        }
        return false;
    }
};
}  // namespace

void controlAttachMenuArrow(QPushButton *button)
{
    // Right-to-left layout places the icon after the text, so the arrow sits at the button's right
    // end.
    button->setLayoutDirection(Qt::RightToLeft);
    button->setIcon(QIcon(uiImage(QStringLiteral("arrow-down-normal"))));
    button->setIconSize(QSize(uiScale(10), uiScale(10)));
    // The filter is parented to the button, so it is deleted along with it.
    button->installEventFilter(new ArrowHover(button));
}

QString controlImageUrl(const QString &name)
{
    return QStringLiteral("url(\"%1\")").arg(uiImage(name));
}

QString controlMenuStyle()
{
    // The arguments fill in order: %1 is the font size 13, %2 is the padding 4, %3 is the item
    // side padding 28, all scaled, and %4 is the check image URL.
    return QStringLiteral("QMenu{background-color:#0E101A;border:1px solid #0C324D;color:white;"
                          "font-family:\"微软雅黑\";font-size:%1px;padding:%2px 0px;}"
                          "QMenu::item{padding:%2px %3px;background:transparent;}"
                          "QMenu::item:selected{background-color:#1E212F;color:#39FFC7;}"
                          "QMenu::item:checked{color:#14E2AA;}"
                          "QMenu::indicator:checked{image:%4;}"
                          "QMenu::separator{height:1px;background-color:#262836;margin:%2px %2px;}")
        .arg(uiScale(13))
        .arg(uiScale(4))
        .arg(uiScale(28))
        .arg(controlImageUrl(QStringLiteral("check")));
}

QString controlImageButtonStyle(const QString &selector, const QString &normal, const QString &hover)
{
    // Hover and pressed share one image, and %1 repeats the selector in all three rules.
    return QStringLiteral("%1{border-image:%2;border:none;background:transparent;}"
                          "%1:hover{border-image:%3;}"
                          "%1:pressed{border-image:%3;}")
        .arg(selector, controlImageUrl(normal), controlImageUrl(hover));
}
