// A small modal box: exec() returns QDialog::Accepted for "确定".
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
    QLabel *titleLabel;
    QLabel *contentLabel;
};
