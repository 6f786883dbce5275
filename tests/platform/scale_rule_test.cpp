// The window's whole-number scale: from a display's dpi, and lowered until
// the window with its frame fits the area it may cover.
#include "launcher/platform/scale_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(ScaleFromDpi, WholeStepsOf96RoundedDown) {
    const int cases[][2] = {{-96, 1}, {0, 1},   {1, 1},   {72, 1},  {96, 1},  {120, 1}, {144, 1},
                            {191, 1}, {192, 2}, {240, 2}, {287, 2}, {288, 3}, {384, 4},
                            {kMaxDesktopScale * 96 + 95, kMaxDesktopScale},
                            {kMaxDesktopScale * 96 * 4, kMaxDesktopScale}};
    for (const auto& c : cases) EXPECT_EQ(scaleFromDpi(c[0]), c[1]) << c[0] << " dpi";
}

struct FitCase {
    const char* what;
    int scale, frameWidth, frameHeight, areaWidth, areaHeight;
    int fitted;
};

// A 640 x 480 client area, as the launcher's.
TEST(FittedScale, LargestScaleWhoseWindowFitsTheArea) {
    const FitCase cases[] = {
        {"4K, no frame", 2, 0, 0, 3840, 2160, 2},
        {"4K at 3, a frame at 288 dpi", 3, 18, 72, 3840, 2112, 3},
        {"exactly the area", 2, 16, 40, 1296, 1000, 2},
        {"one pixel too wide", 2, 17, 40, 1296, 1000, 1},
        {"one pixel too high", 2, 16, 41, 1296, 1000, 1},
        {"1024 x 768 at 192 dpi", 2, 8, 30, 1024, 768, 1},
        {"the work area above a task bar decides", 2, 16, 60, 1920, 1000, 1},
        {"3 lowered to 2", 3, 18, 72, 1920, 1400, 2},
        {"4 lowered to 2", 4, 0, 0, 1400, 1000, 2},
        {"scale 1 stays, even where nothing fits", 1, 16, 40, 320, 200, 1},
        {"a scale below 1 is 1", 0, 0, 0, 3840, 2160, 1},
        {"a scale above the largest", 1000, 0, 0, 1 << 20, 1 << 20, kMaxDesktopScale},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(fittedScale(c.scale, 640, 480, c.frameWidth, c.frameHeight, c.areaWidth, c.areaHeight),
                  c.fitted)
            << c.what;
}

}  // namespace
