// A screen grabber with no display behind it, for tests of the recorder and
// its stages through the grabber seam: every frame is the left half red, the
// right half blue, and a white bar one eighth wide that moves a step each
// capture, so every frame differs from the one before.
#pragma once

#include "engine/video/BaseCapture.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace testsupport {

class FakeCapture : public BaseCapture
{
public:
    // Captures made over the grabber's life (any thread may read it).
    static std::atomic<int> &captures()
    {
        static std::atomic<int> count { 0 };
        return count;
    }

    bool init(const CaptureRequest &request) override
    {
        width = request.width;
        height = request.height;
        if (width <= 0 || height <= 0)
            return false;
        pixels.assign(size_t(width) * height * 4, 0);
        step = 0;
        return true;
    }
    void capture() override
    {
        const int bar = width / 8;
        const int barAt = (step++ * 4) % (width - bar);
        for (int y = 0; y < height; ++y) {
            uint8_t *row = pixels.data() + size_t(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                uint8_t *p = row + x * 4; // B, G, R, unused
                const bool white = x >= barAt && x < barAt + bar;
                const bool left = x < width / 2;
                p[0] = white ? 255 : (left ? 0 : 255);
                p[1] = white ? 255 : 0;
                p[2] = white ? 255 : (left ? 255 : 0);
                p[3] = 0;
            }
        }
        captures()++;
    }
    void release() override { pixels.clear(); }
    int getImageSize() override { return width * height * 4; }
    int getWidth() override { return width; }
    int getHeight() override { return height; }
    uint8_t *getData() override { return pixels.empty() ? nullptr : pixels.data(); }
    bool isTopDown() const override { return true; }

private:
    int width = 0;
    int height = 0;
    int step = 0;
    std::vector<uint8_t> pixels;
};

} // namespace testsupport
