/*
 * Builds a two-button box with buildBox and adds a styled line edit to its body. On ok, the
 * trimmed text is stored in entered before the box is accepted.
 */
#include "ui/base/InputBox.h"

#include "ui/base/BoxFrame.h"
#include "ui/base/UiSupport.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

InputBox::InputBox(QWidget *parent) : QDialog(parent)
{
    // The box is 250 logical pixels wide, with 20-pixel side margins to leave room for the edit.
    const BoxParts parts = buildBox(this, 250, 140, 20, 10, true);
    titleLabel = parts.title;
    contentLabel = parts.content;
    edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("boxEdit"));
    edit->setFixedHeight(uiScale(26));
    edit->setStyleSheet(QStringLiteral("QLineEdit{color:#DDDDDD;background-color:#212332;"
                                       "border:1px solid #686972;border-radius:%1px;"
                                       "font-family:\"微软雅黑\";font-size:%2px;padding-left:%3px;}"
                                       "QLineEdit:focus{border:1px solid #39FFC7;}")
                            .arg(uiScale(3))
                            .arg(uiScale(12))
                            .arg(uiScale(4)));
    parts.body->addWidget(edit);
    // Focus goes to the edit, so the user can type as soon as the box opens.
    edit->setFocus();
    connect(parts.ok, &QPushButton::clicked, this, &InputBox::onOkBtnClick);
    connect(parts.cancel, &QPushButton::clicked, this, &InputBox::onCancelBtnClick);
}

void InputBox::setTitle(const QString &title)
{
    titleLabel->setText(title);
    setWindowTitle(title);
}

void InputBox::setContent(const QString &content)
{
    contentLabel->setText(content);
}

void InputBox::onOkBtnClick()
{
    // entered changes only on ok; after cancel, text() still returns whatever the last accepted
    // entry was.
    entered = edit->text().trimmed();
    accept();
}

void InputBox::onCancelBtnClick()
{
    reject();
}
