#include "ui/base/BoxFrame.h"

#include "ui/base/UiSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Turns dialog into a fixed-size, frameless, translucent box holding a styled panel that contains
// a title, a message, an empty body layout and the buttons. It returns pointers to these parts so
// that callers can fill the text and connect the buttons; cancel stays null unless withCancel is
// set. The sizes and margins passed in are scaled with uiScale before use.
BoxParts buildBox(QDialog *dialog, int width, int height, int marginX, int marginY, bool withCancel)
{
    uiInitSupport();
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setAttribute(Qt::WA_TranslucentBackground);
    dialog->setFixedSize(uiScale(width), uiScale(height));

    auto *panel = new QWidget(dialog);
    panel->setObjectName(QStringLiteral("boxPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    // The placeholders are filled in order: %1 panel radius, %2 title font size, %3 message and
    // button font size, %4 button radius.
    panel->setStyleSheet(
        QStringLiteral("QWidget#boxPanel{background-color:#2F313F;border-radius:%1px;}"
                       "QLabel{color:white;font-family:\"微软雅黑\";background:transparent;}"
                       "QLabel#boxTitle{font-size:%2px;font-weight:bold;}"
                       "QLabel#boxContent{font-size:%3px;}"
                       "QPushButton{font-family:\"微软雅黑\";font-size:%3px;border-radius:%4px;}"
                       "QPushButton#boxOk{background-color:#19C091;color:white;border:none;}"
                       "QPushButton#boxOk:hover{background-color:#39FFC7;color:#212332;}"
                       "QPushButton#boxCancel{background:transparent;color:#C4C3C3;border:1px solid #686972;}"
                       "QPushButton#boxCancel:hover{color:white;border-color:#C4C3C3;}")
            .arg(uiScale(6))
            .arg(uiScale(14))
            .arg(uiScale(12))
            .arg(uiScale(3)));
    // The zero margins make the panel fill the whole dialog, so only its rounded corners show the
    // translucent background.
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);

    BoxParts parts;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(uiScale(marginX), uiScale(marginY), uiScale(marginX), uiScale(marginY));
    layout->setSpacing(uiScale(6));

    parts.title = new QLabel(panel);
    parts.title->setObjectName(QStringLiteral("boxTitle"));
    // Boxes show outside text (file names, paths, device names): never markup.
    parts.title->setTextFormat(Qt::PlainText);
    layout->addWidget(parts.title);

    parts.content = new QLabel(panel);
    parts.content->setObjectName(QStringLiteral("boxContent"));
    parts.content->setTextFormat(Qt::PlainText);
    parts.content->setAlignment(Qt::AlignCenter);
    parts.content->setWordWrap(true);
    // The stretch gives the message any height left over after the title, the body and the
    // buttons.
    layout->addWidget(parts.content, 1);

    // The body starts out empty; InputBox puts its line edit here, between the message and the
    // buttons.
    parts.body = new QVBoxLayout;
    parts.body->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(parts.body);

    auto *buttons = new QHBoxLayout;
    // The stretches on both sides centre the one or two buttons.
    buttons->addStretch();
    parts.ok = new QPushButton(QStringLiteral("确定"), panel);
    parts.ok->setObjectName(QStringLiteral("boxOk"));
    parts.ok->setFixedSize(uiScale(60), uiScale(24));
    parts.ok->setCursor(Qt::PointingHandCursor);
    // As the default button, ok is pressed by Enter.
    parts.ok->setDefault(true);
    buttons->addWidget(parts.ok);
    if (withCancel) {
        buttons->addSpacing(uiScale(16));
        parts.cancel = new QPushButton(QStringLiteral("取消"), panel);
        parts.cancel->setObjectName(QStringLiteral("boxCancel"));
        parts.cancel->setFixedSize(uiScale(60), uiScale(24));
        parts.cancel->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(parts.cancel);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    return parts;
}
