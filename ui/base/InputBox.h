// A small modal box asking for one line of text; exec() returns
// QDialog::Accepted for "确定" (then text() holds the trimmed entry) and
// QDialog::Rejected for "取消".
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

class InputBox : public QDialog
{
    Q_OBJECT
public:
    explicit InputBox(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setContent(const QString &content);
    QString text() const { return entered; }
    QLineEdit *lineEdit() const { return edit; }

public slots:
    void onOkBtnClick();
    void onCancelBtnClick();

private:
    QLabel *titleLabel;
    QLabel *contentLabel;
    QLineEdit *edit;
    QString entered;
};
