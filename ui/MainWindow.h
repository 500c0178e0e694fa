// Placeholder main window until the real one lands.
#pragma once

#include <QWidget>

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    static MainWindow *instance();

private:
    MainWindow();
};
