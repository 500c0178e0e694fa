#include "ui/MainWindow.h"

MainWindow *MainWindow::instance()
{
    static MainWindow *window = new MainWindow;
    return window;
}

MainWindow::MainWindow()
{
    setWindowTitle(QStringLiteral("Vantorec"));
    resize(800, 560);
}
