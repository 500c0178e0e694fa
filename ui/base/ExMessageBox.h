// A small modal box: exec() returns QDialog::Accepted for "确定". A long
// message (a full path) makes it grow, within the screen; the message can be
// selected and copied.
#pragma once

#include <QDialog>

class QLabel;

class ExMessageBox : public QDialog
{
    Q_OBJECT
public:
    explicit ExMessageBox(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setContent(const QString &content);

public slots:
    void onOkBtnClick();

private:
    void fitToContent();

    QLabel *titleLabel;
    QLabel *contentLabel;
};
