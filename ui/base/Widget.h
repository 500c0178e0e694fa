// The content panel of the frameless bases. It paints through the style so
// that the dark style sheets of the concrete windows (backgrounds, rounded
// corners) take effect on a plain QWidget subclass.
#pragma once

#include <QWidget>

class Widget : public QWidget
{
    Q_OBJECT
public:
    explicit Widget(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
