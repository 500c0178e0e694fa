// A plain application window for the window-recording tests: four coloured
// quarters (red, green / blue, yellow) over its whole size, or one grey
// "cover". Prints "window <id>" once it is shown so the test knows its X id.
// Usage: window_test_pattern quad|cover X Y WIDTH HEIGHT
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class PatternWidget : public QWidget
{
public:
    explicit PatternWidget(bool cover)
        : cover(cover)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        if (cover) {
            painter.fillRect(rect(), QColor(128, 128, 128));
            return;
        }
        const int w = width() / 2;
        const int h = height() / 2;
        painter.fillRect(0, 0, w, h, QColor(255, 0, 0));
        painter.fillRect(w, 0, width() - w, h, QColor(0, 255, 0));
        painter.fillRect(0, h, w, height() - h, QColor(0, 0, 255));
        painter.fillRect(w, h, width() - w, height() - h, QColor(255, 255, 0));
    }

private:
    bool cover;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6)
        return 2;
    PatternWidget widget(args.at(1) == QLatin1String("cover"));
    widget.setWindowTitle(args.at(1));
    widget.move(args.at(2).toInt(), args.at(3).toInt());
    widget.resize(args.at(4).toInt(), args.at(5).toInt());
    widget.show();
    QTimer::singleShot(300, [&widget]() {
        std::printf("window %llu\n", static_cast<unsigned long long>(widget.winId()));
        std::fflush(stdout);
    });
    return app.exec();
}
