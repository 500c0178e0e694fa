/*
 * Builds a two-button box with buildBox and maps ok to accept and cancel to reject; each setter
 * writes the label text, and setTitle also sets the window title.
 */
#include "ui/base/ConfirmBox.h"

#include "ui/base/BoxFrame.h"

#include <QLabel>
#include <QPushButton>

ConfirmBox::ConfirmBox(QWidget *parent) : QDialog(parent)
{
    const BoxParts parts = buildBox(this, 200, 140, 10, 10, true);
    titleLabel = parts.title;
    contentLabel = parts.content;
    connect(parts.ok, &QPushButton::clicked, this, &ConfirmBox::onOkBtnClick);
    // parts.cancel exists here because buildBox was called with withCancel true.
    connect(parts.cancel, &QPushButton::clicked, this, &ConfirmBox::onCancelBtnClick);
}

void ConfirmBox::setTitle(const QString &title)
{
    titleLabel->setText(title);
    setWindowTitle(title);
}

void ConfirmBox::setContent(const QString &content)
{
    contentLabel->setText(content);
}

void ConfirmBox::onOkBtnClick()
{
    accept();
}

void ConfirmBox::onCancelBtnClick()
{
    reject();
}
