/*
 * Builds a frameless popup with one button for each record mode row flagged underMore, in the
 * order RecordModes::all() gives them. The buttons are kept by mode, so they can be looked up.
 * Because the window is translucent, paintEvent draws the rounded dark background itself. A click
 * closes the popup, which deletes it because of WA_DeleteOnClose, and then emits chosen with that
 * button's mode.
 */
#include "ui/mousefollow/MoreOptionsWidget.h"

#include "app/RecordMode.h"
#include "ui/base/UiSupport.h"
#include "ui/session/RecordModeRow.h"

#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

MoreOptionsWidget::MoreOptionsWidget(QWidget *parent)
    : QWidget(parent)
{
    uiInitSupport();
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    // The count of flagged rows sets the height. For example, 3 rows give 40 + 3 × 40 = 160
    // unscaled pixels.
    int count = 0;
    for (const RecordModeRow *row : RecordModes::all())
        count += row->underMore ? 1 : 0;
    // A 30 px button a row, 10 px apart, in 15 px margins and 20 px of air.
    setFixedSize(uiScale(180), uiScale(40 + 40 * count));
    setStyleSheet(
        QStringLiteral("QPushButton{color:white;background-color:#2E303F;border:none;border-radius:%1px;"
                       "font-family:\"微软雅黑\";font-size:%2px;}"
                       "QPushButton:hover,QPushButton:pressed{color:#39FFC7;}")
            .arg(uiScale(4))
            .arg(uiScale(14)));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(uiScale(15), uiScale(15), uiScale(15), uiScale(15));
    layout->setSpacing(uiScale(10));
    layout->addStretch();
    for (const RecordModeRow *row : RecordModes::all()) {
        if (!row->underMore)
            continue;
        auto *button = new QPushButton(QIcon(uiImage(row->buttonImage)), row->panelText, this);
        button->setObjectName(QLatin1String(row->buttonName));
        button->setIconSize(QSize(uiScale(20), uiScale(20)));
        button->setFixedHeight(uiScale(30));
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button);
        buttons.insert(row->mode, button);
        // Closed first: the chosen mode may open a modal dialog or grab the
        // mouse, which a popup left open would keep.
        connect(button, &QPushButton::clicked, this, [this, mode = row->mode]() {
            close();
            emit chosen(mode);
        });
    }
    layout->addStretch();
}

QPoint MoreOptionsWidget::popupPosition(const QPoint &globalTopLeft, const QSize &buttonSize)
{
    // The popup goes half a button width to the left of the button and 60 px below its bottom, in
    // unscaled pixels. For example, a top-left of (100, 50) and a size of 80×30 give (60, 140).
    return QPoint(globalTopLeft.x() - buttonSize.width() / 2, globalTopLeft.y() + buttonSize.height() + 60);
}

QPushButton *MoreOptionsWidget::mouseFollowButton() const
{
    // This is null when no row for mouse follow is flagged underMore; the two getters below behave
    // the same way for their modes.
    return modeButton(RecordModeMouseFollow);
}

QPushButton *MoreOptionsWidget::cameraButton() const
{
    return modeButton(RecordModeCamera);
}

QPushButton *MoreOptionsWidget::windowButton() const
{
    return modeButton(RecordModeWindow);
}

void MoreOptionsWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2F, 0x31, 0x3F));
    // Without this fill, the translucent window would show nothing behind the buttons; the corners
    // use a scaled radius of 10.
    painter.drawRoundedRect(rect(), uiScale(10), uiScale(10));
}
