// The composed title against the decoded pictures it is made of.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/assets/fonts.h"
#include "launcher/assets/images.h"
#include "launcher/display/draw.h"
#include "launcher/title/title.h"
#include "tests/support/assets_on_disk.h"
#include "tests/support/fake_window.h"

namespace {

// Checks that composeTitle builds the title screen in the back buffer: even rows are the backdrop
// with the menu text, odd rows are darkened once, and the menu lines sit at fixed positions in
// their colours. SetUpTestSuite registers the font data and the image decoders once for all tests.
// Each SetUp opens the fake screen, decodes the backdrop and overlay under their fixed numbers and
// opens the menu font at size 9, and TearDown undoes all of it. The helper at() addresses
// back-buffer and backdrop pixels alike, so the two can be compared byte for byte.
class Title : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Being static, the font bytes outlive this call, since only their pointer and size are
        // passed on.
        static const std::vector<uint8_t> face = readAsset("cbm.ttf");
        registerFontData(face.data(), face.size());
        registerPngDecoder();
        registerJpegDecoder();
    }

    void SetUp() override {
        fake::openScreen();
        backdrop = readAsset("backdrop.jpg");
        overlay = readAsset("scanlines.png");
        // A failed decode aborts the test here, so later tests can dereference imageByNumber.
        ASSERT_NE(decodeImage(BackdropImageNumber, backdrop.data(), backdrop.size()), nullptr);
        ASSERT_NE(decodeImage(OverlayImageNumber, overlay.data(), overlay.size()), nullptr);
        ASSERT_NE(openFont(MenuFontNumber, "cbm", 9), nullptr);
    }

    void TearDown() override {
        fake::closeScreen();
        deleteAllImages();
        deleteAllFonts();
    }

    std::vector<uint8_t> backdrop, overlay;
};

// The row is offset by pitch and the column by bytes per pixel; for a 24-bit image with pitch
// 1920, (2,1) gives 1920 + 6 = 1926.
const uint8_t* at(const Image& image, int x, int y) {
    return image.pixels + y * image.pitch + x * (image.bitsPerPixel / 8);
}

// The backdrop pixel darkened once by a black overlay row: weight 246 * 100 / 65025.
int darkened(int channel) { return static_cast<int>(std::lround(channel * (1.0 - 246.0 * 100 / 65025))); }

TEST_F(Title, EvenRowsAreBackdropWithTextAndOddRowsTheSameDarkenedOnce) {
    composeTitle();
    const Image& back = *displayState.screen.backBuffer;
    const Image& pic = *imageByNumber(BackdropImageNumber);
    ASSERT_EQ(pic.bitsPerPixel, 24);

    // Outside the menu's rows the title is the backdrop, odd rows darkened.
    int compared = 0;
    for (int y = 0; y < 480; ++y) {
        // Rows 252 to 421 are skipped, which is 170 rows, so 640 * 310 pixels remain to be
        // counted.
        if (y >= 252 && y < 422) continue;
        for (int x = 0; x < 640; ++x) {
            for (int i = 0; i < 3; ++i) {
                // For example, channel 200 on an odd row expects lround(200 * 0.6217) = 124. The
                // tolerance of 1 absorbs rounding.
                const int expected = y % 2 ? darkened(at(pic, x, y)[i]) : at(pic, x, y)[i];
                ASSERT_NEAR(at(back, x, y)[i], expected, 1) << x << "," << y;
            }
            ++compared;
        }
    }
    EXPECT_EQ(compared, 640 * (480 - 170));
}

TEST_F(Title, MenuLinesStandAtTheirPositionsInTheirColours) {
    composeTitle();
    const Image& back = *displayState.screen.backBuffer;
    const Image& pic = *imageByNumber(BackdropImageNumber);
    for (const MenuLine& line : kMenuLines) {
        // This assumes 12-pixel cells, so an 18-character line spans 216 pixels.
        const int width = 12 * static_cast<int>(std::strlen(line.text));
        // The colour is 0xRRGGBB and is split into bytes in memory order for memcmp.
        const uint8_t want[3] = {static_cast<uint8_t>(line.colour >> 16), static_cast<uint8_t>(line.colour >> 8),
                                 static_cast<uint8_t>(line.colour)};
        int leftmost = 1 << 30, inColour = 0;
        // An odd start is rounded up to the next even row, so y = 253 scans 254, 256, 258, 260 and
        // 262.
        for (int y = line.y + line.y % 2; y < line.y + 12; y += 2) {  // even rows: not darkened
            for (int x = 0; x < 640; ++x) {
                const bool changed = std::memcmp(at(back, x, y), at(pic, x, y), 3) != 0;
                const bool exact = std::memcmp(at(back, x, y), want, 3) == 0;
                if (exact) {
                    EXPECT_GE(x, line.x) << line.text;
                    EXPECT_LT(x, line.x + width) << line.text;
                    ++inColour;
                }
                // Changes more than one pixel outside the line's span are ignored.
                if (changed && x >= line.x - 1 && x < line.x + width + 1) leftmost = std::min(leftmost, x);
            }
        }
        EXPECT_GT(inColour, 20) << line.text;
        // Every capital starts in its cell's first or second grid column.
        EXPECT_GE(leftmost, line.x) << line.text;
        EXPECT_LE(leftmost, line.x + 3) << line.text;
    }
}

TEST_F(Title, PositionsAreFixedWhateverTheFontsWidths) {
    // A wider font makes the lines run further right; it does not move their starts.
    fake::BlockFont wide(20, "ABCDEFGHIJKLMNOPQRSTUVWXYZ:>-<12");
    const Image& pic = *imageByNumber(BackdropImageNumber);
    for (const MenuLine& line : kMenuLines) {
        // The backdrop is repasted in its own session so that each line is drawn over a clean
        // buffer.
        beginSession(screenTarget());
        pasteImage(&pic, 0, 0);
        endSession();
        beginSession(screenTarget());
        setTextBackground(TextBackground::Transparent);
        selectFont(&wide.font);
        putText(line.x, line.y, line.text);
        endSession();
        // The pixel at the line's own origin must have changed.
        EXPECT_NE(std::memcmp(at(*displayState.screen.backBuffer, line.x, line.y), at(pic, line.x, line.y), 3), 0);
    }
}

TEST_F(Title, ComposingPresentsNothingAndLeavesNoSessionOpen) {
    fake::window().pushes.clear();
    composeTitle();
    EXPECT_TRUE(fake::window().pushes.empty());
    EXPECT_EQ(currentSession(), nullptr);
    // The window's centre keeps its 0xF0 first byte, showing that nothing reached it.
    EXPECT_EQ(fake::window().at(320, 240)[0], 0xF0) << "the window still shows its background";
}

TEST_F(Title, MissingPicturesDrawNothingAndCompositionGoesOn) {
    deleteAllImages();
    composeTitle();
    const Image& back = *displayState.screen.backBuffer;
    EXPECT_EQ(at(back, 10, 10)[0], 0) << "no backdrop: the back buffer stays black";
    bool text = false;
    // Row 256 across the span 225 to 441 must hold some nonzero byte from the text.
    for (int x = 225; x < 225 + 12 * 18; ++x) text |= at(back, x, 256)[0] != 0;
    EXPECT_TRUE(text) << "the menu lines are still drawn";
}

}  // namespace
