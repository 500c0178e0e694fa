#include "ui/base/ExMessageBox.h"

#include "ui/base/BoxFrame.h"

#include <QLabel>
#include <QPushButton>

ExMessageBox::ExMessageBox(QWidget *parent) : QDialog(parent)
{
    const BoxParts parts = buildBox(this, 200, 140, 10, 10, false);
    titleLabel = parts.title;
    contentLabel = parts.content;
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
}

void ExMessageBox::onOkBtnClick()
{
    accept();
}

