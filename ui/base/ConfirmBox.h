// A small modal box: exec() returns QDialog::Accepted for "确定" and
// QDialog::Rejected for "取消".
#pragma once

#include <QDialog>

class QLabel;

class ConfirmBox : public QDialog
{
    Q_OBJECT
public:
    explicit ConfirmBox(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setContent(const QString &content);

public slots:
    void onOkBtnClick();
    void onCancelBtnClick();

private:
    QLabel *titleLabel;
    QLabel *contentLabel;
};
