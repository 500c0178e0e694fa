// A known picture on the test X server's root window, plus pointer helpers.
// The root background is a grid of 120 x 120 blocks, each a distinct colour,
// so any grabbed pixel can be checked against colourAt().
#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

typedef struct _XDisplay Display;

class TestScreen
{
public:
    TestScreen();
    ~TestScreen();

    bool isOpen() const { return display != nullptr; }
    int width() const { return screenWidth; }
    int height() const { return screenHeight; }

    static constexpr int kBlock = 120;
    // 0xRRGGBB of the pattern at screen (x, y).
    static uint32_t colourAt(int x, int y);
    // Paints the pattern as the root background.
    void showPattern();
    // Moves the pointer through XTest and waits until the server has it.
    void movePointer(int x, int y);
    QPoint pointer() const;

    // Runs xdotool with `args`; true when it exited 0.
    static bool xdotool(const QStringList &args);

private:
    Display *display = nullptr;
    int screenWidth = 0;
    int screenHeight = 0;
    unsigned long pixmap = 0;
};

// 0xRRGGBB of a BGR0 pixel.
inline uint32_t rgbOf(const uint8_t *frame, int stride, int x, int y)
{
    const uint8_t *p = frame + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 4;
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}
