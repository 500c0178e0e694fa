#include "ui/base/ExMessageBox.h"

#include "ui/base/BoxFrame.h"
#include "ui/base/UiSupport.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>

ExMessageBox::ExMessageBox(QWidget *parent) : QDialog(parent)
{
    const BoxParts parts = buildBox(this, 200, 140, 10, 10, false);
    titleLabel = parts.title;
    contentLabel = parts.content;
    // A message may carry a full path: it can be selected and copied.
    contentLabel->setTextFormat(Qt::PlainText);
    contentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    connect(parts.ok, &QPushButton::clicked, this, &ExMessageBox::onOkBtnClick);
}

void ExMessageBox::setTitle(const QString &title)
{
    titleLabel->setText(title);
    setWindowTitle(title);
}

void ExMessageBox::setContent(const QString &content)
{
    contentLabel->setText(content);
    fitToContent();
}

void ExMessageBox::fitToContent()
{
    // The box keeps its small size for short texts and grows, within the
    // screen, until its longest line (a path has no place to wrap) fits.
    contentLabel->ensurePolished();
    const QFontMetrics metrics(contentLabel->font());
    int textWidth = 0;
    for (const QString &line : contentLabel->text().split(QLatin1Char('\n')))
        textWidth = qMax(textWidth, metrics.horizontalAdvance(line));
    QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // The panel's margins (10 each side) and some air.
    const int boxWidth = qBound(uiScale(200), textWidth + uiScale(40), available.width() - uiScale(40));
    const int boxHeight =
        qBound(uiScale(140), layout()->totalHeightForWidth(boxWidth), available.height() - uiScale(40));
    setFixedSize(boxWidth, boxHeight);
}

void ExMessageBox::onOkBtnClick()
{
    accept();
}

