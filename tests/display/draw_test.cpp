// Drawing operations on off-screen images: copying, blending, text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "launcher/display/draw.h"
#include "tests/support/fake_window.h"

namespace {

// Lets unique_ptr free images through destroyImage, so every image is released even when an ASSERT
// leaves a test early.
struct ImageDeleter {
    void operator()(Image* image) const { destroyImage(image); }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;

// Sets every pixel to the bytes b, g, r in that order, with a as a fourth byte only at 32 bits.
// Rows start at multiples of pitch, so any padding stays as createImage left it. A 32-bit image
// filled without a is fully transparent.
ImagePtr filled(int w, int h, int bits, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 0) {
    ImagePtr image(createImage(w, h, bits));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = image->pixels + y * image->pitch + x * (bits / 8);
            p[0] = b;
            p[1] = g;
            p[2] = r;
            if (bits == 32) p[3] = a;
        }
    return image;
}

// Addresses pixel (x, y) through pitch and bytes per pixel, so byte 0 is blue, byte 1 green, byte
// 2 red and byte 3 (at 32 bits) alpha.
const uint8_t* px(const Image& image, int x, int y) {
    return image.pixels + y * image.pitch + x * (image.bitsPerPixel / 8);
}

// Runs `draw` inside a session on the image.
template <typename Draw>
void onImage(Image* image, Draw draw) {
    // ASSERT_TRUE here returns only from this helper: if no session opens, draw and endSession are
    // skipped and the failure is recorded.
    ASSERT_TRUE(beginSession(imageTarget(image)));
    draw();
    endSession();
}

// colour is the source's three colour bytes, alpha its fourth byte, opacity the value passed to
// blendImage, and target the grey level the target starts at.
struct BlendCase {
    int colour, alpha, opacity, target;
};

TEST(BlendImage, FollowsTheWeightedAverageWithinRounding) {
    const BlendCase cases[] = {
        {255, 255, 255, 0},   {0, 255, 255, 200}, {0, 0, 255, 200},   {255, 0, 100, 17},
        {0, 246, 100, 200},   {0, 246, 100, 255}, {255, 128, 128, 0}, {10, 200, 50, 250},
        {255, 255, 100, 100}, {77, 1, 1, 33},     {200, 246, 0, 90},
    };
    for (const BlendCase& c : cases) {
        ImagePtr target = filled(1, 1, 32, c.target, c.target, c.target, 77);
        ImagePtr source = filled(1, 1, 32, c.colour, c.colour, c.colour, c.alpha);
        onImage(target.get(), [&] { blendImage(source.get(), 0, 0, c.opacity); });
        // Weight of the source: for {0, 246, 100, 200}, w = 246 * 100 / 65025 ≈ 0.378, so expected
        // ≈ 200 * 0.622 ≈ 124.3. With a tolerance of 0.5, only 124 passes.
        const double w = c.alpha / 255.0 * c.opacity / 255.0;
        const double expected = c.colour * w + c.target * (1 - w);
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::abs(px(*target, 0, 0)[i] - expected), 0.5)
                << "colour " << c.colour << " alpha " << c.alpha << " opacity " << c.opacity << " target " << c.target;
        // The target starts with alpha 77, so any write to the fourth byte would show.
        EXPECT_EQ(px(*target, 0, 0)[3], 77) << "the target's alpha is never changed";
    }
}

TEST(BlendImage, RowsOfMixedPixelsFollowTheSameFormula) {
    // Pixels of one row that differ in colour and alpha, one of them transparent.
    ImagePtr target = filled(4, 2, 32, 100, 150, 200, 5);
    ImagePtr source(createImage(4, 2, 32));
    // Row x of this table holds the blue, green, red and alpha bytes of column x in both rows;
    // column 1 is fully transparent, so it must leave the target as it was.
    const uint8_t pixels[4][4] = {{255, 0, 10, 255}, {0, 0, 0, 0}, {20, 40, 60, 128}, {200, 100, 50, 246}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) std::memcpy(source->pixels + y * source->pitch + x * 4, pixels[x], 4);
    onImage(target.get(), [&] { blendImage(source.get(), 0, 0, 100); });
    const int before[3] = {100, 150, 200};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            // Each column gets its own weight from its own alpha and opacity 100. Column 3: 246 *
            // 100 / 65025 ≈ 0.378.
            const double w = pixels[x][3] / 255.0 * 100 / 255.0;
            for (int i = 0; i < 3; ++i)
                EXPECT_LE(std::abs(px(*target, x, y)[i] - (pixels[x][i] * w + before[i] * (1 - w))), 0.5)
                    << x << "," << y << " channel " << i;
            EXPECT_EQ(px(*target, x, y)[3], 5);
        }
}

// A row that is one colour but for a single pixel is no row of one colour,
// wherever that pixel sits: the first, one inside a block of the row's
// check, the last; in rows shorter and longer than such a block.
TEST(BlendImage, OnePixelApartMakesARowMixed) {
    for (int width : {40, 150}) {
        for (int odd : {0, width / 2, width - 1}) {
            ImagePtr target = filled(width, 1, 32, 100, 100, 100, 0);
            ImagePtr source = filled(width, 1, 32, 0, 0, 0, 255);
            // Row 0 starts at pixels and has 4 bytes per pixel, so byte odd * 4 + 3 is the alpha
            // of pixel odd.
            source->pixels[odd * 4 + 3] = 0;  // this pixel transparent: the target stays
            onImage(target.get(), [&] { blendImage(source.get(), 0, 0, 255); });
            // Alpha 255 at opacity 255 gives a weight of exactly 1, so every other pixel must
            // become 0 exactly, while the odd pixel, at weight 0, keeps 100.
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(px(*target, x, 0)[0], x == odd ? 100 : 0) << width << " wide, odd pixel " << odd << ", x " << x;
        }
    }
}

// Alpha 246 at opacity 100 gives a weight of about 0.378, leaving 0.622 of the target. A second
// pass multiplies again: 0.622 * 0.622 ≈ 0.387.
TEST(BlendImage, ScanLineRowDarkensTo62PercentThen39) {
    ImagePtr target = filled(4, 2, 32, 200, 100, 50, 255);
    ImagePtr overlay = filled(4, 2, 32, 0, 0, 0, 246);
    // Row 0 of the overlay is white but fully transparent.
    for (int x = 0; x < 4; ++x) {
        uint8_t* p = overlay->pixels + x * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
    }
    // Row 0 has alpha 0, so its weight is 0 however white it is.
    onImage(target.get(), [&] { blendImage(overlay.get(), 0, 0, 100); });
    EXPECT_EQ(px(*target, 0, 0)[0], 200) << "a transparent row leaves the target alone";
    EXPECT_NEAR(px(*target, 0, 1)[0], 200 * 0.622, 1.0);
    EXPECT_NEAR(px(*target, 0, 1)[1], 100 * 0.622, 1.0);
    onImage(target.get(), [&] { blendImage(overlay.get(), 0, 0, 100); });
    EXPECT_NEAR(px(*target, 0, 1)[0], 200 * 0.387, 1.0);
    // Pixel (3, 0) byte 2 is the red 50 set by filled, still untouched after both passes over the
    // transparent row.
    EXPECT_EQ(px(*target, 3, 0)[2], 50);
}

// Rows of one colour and alpha take the fast paths (a table kept from call to
// call, runs of pixels the blend cannot change skipped, whole runs in 16-bit
// fixed point where that form is exact, the table elsewhere): every pixel
// must still be the rounded weighted average, exactly, on 4- and 3-byte
// targets, whatever the row before asked for. Colour 3 at alpha 108 and
// opacity 100 is a blend that has no exact fixed-point form.
TEST(BlendImage, UniformRowsGiveTheRoundedAverageExactly) {
    const struct {
        int colour, alpha;
    } rows[] = {{0, 246}, {0, 0}, {255, 255}, {128, 128}, {0, 3}, {0, 246}, {40, 200}, {255, 9}, {3, 108}};
    for (int bits : {32, 24}) {
        for (int opacity : {100, 255, 1}) {
            constexpr int kWidth = 61;  // not a whole number of runs
            const int height = static_cast<int>(std::size(rows));
            ImagePtr target(createImage(kWidth, height, bits));
            ImagePtr overlay(createImage(kWidth, height, 32));
            // Each opacity gets its own seed for the linear congruential generator, so the target
            // bytes are repeatable yet vary from run to run of the loop. Bits from 16 up are used
            // because the low bits of this generator repeat quickly.
            uint32_t seed = 12345u + static_cast<uint32_t>(opacity);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    uint8_t* t = target->pixels + y * target->pitch + x * (bits / 8);
                    for (int i = 0; i < bits / 8; ++i) {
                        seed = seed * 1103515245u + 12345u;
                        // The first 20 pixels of a row are near black, where
                        // the skipping decides; the rest anything at all.
                        t[i] = static_cast<uint8_t>(x < 20 ? (seed >> 16) % 3 : (seed >> 16) & 0xFF);
                    }
                    // At 32 bits only, pixels 4 to 19 get colour bytes of exactly 0, while their
                    // fourth byte keeps its random value.
                    if (x >= 4 && x < 20 && bits == 32) std::memset(t, 0, 3);  // a run of black
                    uint8_t* o = overlay->pixels + y * overlay->pitch + x * 4;
                    o[0] = o[1] = o[2] = static_cast<uint8_t>(rows[y].colour);
                    o[3] = static_cast<uint8_t>(rows[y].alpha);
                }
            // The snapshot covers the whole buffer, pitch padding included, so each expected value
            // is computed from the bytes the target held before blending.
            std::vector<uint8_t> before(target->pixels, target->pixels + target->pitch * height);
            onImage(target.get(), [&] { blendImage(overlay.get(), 0, 0, opacity); });
            for (int y = 0; y < height; ++y) {
                // k is the source weight out of 65025 = 255 * 255, and 65025 - k is the target's
                // weight.
                const uint32_t k = static_cast<uint32_t>(rows[y].alpha) * opacity;
                for (int x = 0; x < kWidth; ++x) {
                    const size_t at = static_cast<size_t>(y) * target->pitch + x * (bits / 8);
                    for (int i = 0; i < 3; ++i) {
                        const uint32_t d = before[at + i];
                        // Adding 32512, just under half of 65025, rounds to the nearest integer,
                        // and an integer numerator can never fall exactly on a half. For colour 0,
                        // k = 24600 and d = 200: (8085000 + 32512) / 65025 = 124.
                        const uint32_t expected = (rows[y].colour * k + d * (65025 - k) + 32512) / 65025;
                        ASSERT_EQ(target->pixels[at + i], expected)
                            << bits << " bits, opacity " << opacity << ", row " << y << ", x " << x << ", channel " << i;
                    }
                    if (bits == 32) {
                        // The fourth byte belongs to the target, even when a row's alpha or
                        // opacity is 0 or 255.
                        ASSERT_EQ(target->pixels[at + 3], before[at + 3]) << "the fourth byte is never changed";
                    }
                }
            }
        }
    }
}

// The 24-bit source has no alpha byte and blends as alpha 255: white at opacity 255 replaces black
// exactly. Then black at opacity 100 leaves 255 * 155 / 255 = 155.
TEST(BlendImage, ImageWithoutAlphaCountsAsOpaque) {
    ImagePtr target = filled(2, 2, 32, 0, 0, 0);
    ImagePtr source = filled(2, 2, 24, 255, 255, 255);
    onImage(target.get(), [&] { blendImage(source.get(), 0, 0, 255); });
    EXPECT_EQ(px(*target, 1, 1)[0], 255);
    // The temporary source is made and destroyed inside the lambda, so it lives only while
    // blendImage runs.
    onImage(target.get(), [&] { blendImage(filled(2, 2, 24, 0, 0, 0).get(), 0, 0, 100); });
    EXPECT_NEAR(px(*target, 1, 1)[0], 255 * (1 - 100 / 255.0), 0.5);
}

// Where a 3 x 3 source lands on a 5 x 4 target at each offset: the covered
// pixels change, nothing else does, and nothing is written outside.
TEST(PasteAndBlend, ClipAtEveryEdgeAndWithNegativeCoordinates) {
    const struct {
        int x, y;
    } offsets[] = {{0, 0}, {-1, -1}, {-2, 0}, {3, 2}, {4, 3}, {-3, 0}, {5, 0}, {0, -3}, {0, 4}, {-100, -100}, {2, -2}};
    // op 0 pastes and op 1 blends an opaque 24-bit source at opacity 255, so both must write
    // exactly 200 on the covered pixels.
    for (auto op : {0, 1}) {
        for (const auto& o : offsets) {
            ImagePtr target = filled(5, 4, 32, 10, 10, 10, 1);
            ImagePtr source = filled(3, 3, 24, 200, 200, 200);
            onImage(target.get(), [&] {
                if (op == 0) pasteImage(source.get(), o.x, o.y);
                else blendImage(source.get(), o.x, o.y, 255);
            });
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x) {
                    // For {-1, -1} only x 0 to 1 and y 0 to 1 are covered. {5, 0} starts past the
                    // right edge, and {-100, -100} covers nothing.
                    const bool covered = x >= o.x && x < o.x + 3 && y >= o.y && y < o.y + 3;
                    EXPECT_EQ(px(*target, x, y)[0], covered ? 200 : 10) << "op " << op << " at " << o.x << "," << o.y;
                    // The target's fourth byte of 1 survives both operations, even though the
                    // 24-bit source has no alpha to copy from.
                    EXPECT_EQ(px(*target, x, y)[3], 1);
                }
        }
    }
}

// The source's alpha of 0 does not stop the paste, and the target's alpha of 255 stays.
TEST(PasteImage, CopiesColoursAndIgnoresAlpha) {
    ImagePtr target = filled(2, 1, 32, 1, 2, 3, 255);
    ImagePtr source = filled(2, 1, 32, 40, 50, 60, 0);
    onImage(target.get(), [&] { pasteImage(source.get(), 0, 0); });
    EXPECT_EQ(px(*target, 1, 0)[0], 40);
    EXPECT_EQ(px(*target, 1, 0)[1], 50);
    EXPECT_EQ(px(*target, 1, 0)[2], 60);
    EXPECT_EQ(px(*target, 1, 0)[3], 255);

    ImagePtr target24 = filled(2, 1, 24, 0, 0, 0);
    // A 32-bit source on a 24-bit target: only pixel 1 is written, three bytes per pixel, and
    // pixel 0 stays black.
    onImage(target24.get(), [&] { pasteImage(source.get(), 1, 0); });
    EXPECT_EQ(px(*target24, 1, 0)[2], 60);
    EXPECT_EQ(px(*target24, 0, 0)[2], 0);
}

TEST(Drawing, DoesNothingWithoutSessionOrImage) {
    ImagePtr target = filled(2, 2, 32, 9, 9, 9);
    ImagePtr source = filled(2, 2, 24, 200, 200, 200);
    fake::BlockFont font(2, "A");
    // No session is open yet, so these calls must leave the target alone, and the text calls
    // return 0.
    pasteImage(source.get(), 0, 0);
    blendImage(source.get(), 0, 0, 255);
    selectFont(&font.font);
    EXPECT_EQ(putText(0, 0, "A"), 0);
    EXPECT_EQ(measureText("A"), 0);
    onImage(target.get(), [&] {
        pasteImage(nullptr, 0, 0);
        blendImage(nullptr, 0, 0, 100);
        putText(0, 0, "A");  // the default font draws nothing
    });
    // Byte 0 keeps its 9 after the calls outside the session and the calls with null images inside
    // it.
    EXPECT_EQ(px(*target, 0, 0)[0], 9);
}

TEST(Text, MeasureAndReturnedPositionFollowTheAdvances) {
    ImagePtr target = filled(64, 8, 32, 0, 0, 0);
    fake::BlockFont font(4, "AB");
    onImage(target.get(), [&] {
        selectFont(&font.font);
        // "ABBA" is four glyphs of advance 4, so 16.
        EXPECT_EQ(measureText("ABBA"), 16);
        EXPECT_EQ(measureText(""), 0);
        // The return value is the x after the text: 3 + 4 * 4 = 19. The blank and 'C' therefore
        // advance 4 like the font's own characters.
        EXPECT_EQ(putText(3, 0, "AB C"), 3 + 16);
        selectFont(nullptr);  // a missing font keeps the current one
        EXPECT_EQ(measureText("A"), 4);
    });
}

TEST(Text, TransparentPaintsOnlyCoveredPixels) {
    ImagePtr target = filled(12, 6, 32, 30, 40, 50, 9);
    // The third argument is the coverage of the glyph's last column; see x == 4 below.
    fake::BlockFont font(4, "X", 128);
    onImage(target.get(), [&] {
        setTextBackground(TextBackground::Transparent);
        setTextColour(rgb(255, 0, 0));
        selectFont(&font.font);
        putText(1, 1, "X X");  // the blank's cell and everything around stays
    });
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) {
            const uint8_t* p = px(*target, x, y);
            // The first X covers x 1 to 4 and y 1 to 4. The second starts at 9 after a blank cell
            // at 5 to 8, and its column 12 lies past the 12-pixel-wide target.
            const bool inGlyph = y >= 1 && y < 5 && ((x >= 1 && x < 5) || (x >= 9 && x < 13));
            if (!inGlyph) {
                EXPECT_EQ(p[0], 30) << x << "," << y;
                EXPECT_EQ(p[2], 50) << x << "," << y;
            } else if (x == 4 || x == 12) {  // the half-covered column is blended
                // Coverage 128 of 255 gives 128 / 255 of the text's red and 127 / 255 of the old
                // red 50; blue gets only 127 / 255 of the old 30.
                EXPECT_NEAR(p[2], (128 * 255 + 127 * 50) / 255.0, 1.0);
                EXPECT_NEAR(p[0], (127 * 30) / 255.0, 1.0);
            } else {
                EXPECT_EQ(p[2], 255);
                EXPECT_EQ(p[0], 0);
            }
            EXPECT_EQ(p[3], 9);
        }
}

TEST(Text, OpaqueCellFollowsTheCoverageFormula) {
    // Both ends and the values either side of half are checked.
    for (int coverage : {0, 1, 64, 127, 128, 200, 254, 255}) {
        ImagePtr target = filled(10, 6, 32, 99, 99, 99, 255);
        fake::BlockFont font(4, "X", static_cast<uint8_t>(coverage));
        onImage(target.get(), [&] {
            selectFont(&font.font);
            // The cell for "X " spans x 1 to 8 and y 1 to 4; the X takes x 1 to 4, and its column
            // 4 carries the coverage.
            putText(1, 1, "X ", rgb(255, 255, 0));
        });
        // Background black, text yellow: ((255 - c) * 0 + c * t) / 255.
        const uint8_t* edge = px(*target, 4, 2);
        // coverage * 255 / 255 equals coverage, so red and green must each equal the coverage
        // exactly.
        EXPECT_EQ(edge[2], coverage * 255 / 255) << coverage;
        EXPECT_EQ(edge[1], coverage * 255 / 255) << coverage;
        EXPECT_EQ(edge[0], 0);
        EXPECT_EQ(edge[3], 255) << "alpha stays";
        // Inner columns are fully covered whatever the coverage, so red is 255 even when coverage
        // is 0.
        EXPECT_EQ(px(*target, 2, 2)[2], 255);
        EXPECT_EQ(px(*target, 6, 3)[2], 0) << "the blank's cell is background";
        EXPECT_EQ(px(*target, 0, 2)[2], 99) << "left of the cell untouched";
        EXPECT_EQ(px(*target, 9, 2)[2], 99) << "right of the cell untouched";
        EXPECT_EQ(px(*target, 3, 0)[2], 99) << "above the cell untouched";
        EXPECT_EQ(px(*target, 3, 5)[2], 99) << "below the cell untouched";
    }
}

TEST(Text, OpaqueFormulaUsesIntegerDivision) {
    // With a text channel of 128 and coverage 200: (200 * 128) / 255 = 100.39 -> 100.
    ImagePtr target = filled(4, 4, 32, 0, 0, 0, 255);
    fake::BlockFont font(4, "X", 200);
    onImage(target.get(), [&] {
        selectFont(&font.font);
        putText(0, 0, "X", rgb(128, 0, 0));
    });
    // Pixel (3, 0) is the last column of a cell that starts at x 0, the one that carries the
    // coverage.
    EXPECT_EQ(px(*target, 3, 0)[2], 100);
}

TEST(Text, ExplicitColourLeavesTheSessionColour) {
    ImagePtr target = filled(8, 4, 32, 0, 0, 0);
    fake::BlockFont font(4, "X");
    onImage(target.get(), [&] {
        selectFont(&font.font);
        setTextColour(rgb(0, 0, 255));
        // The explicit red applies to this call only, and the next putText draws in the session's
        // blue, which is byte 0.
        putText(0, 0, "X", rgb(255, 0, 0));
        putText(4, 0, "X");
    });
    EXPECT_EQ(px(*target, 0, 0)[2], 255);
    EXPECT_EQ(px(*target, 0, 0)[0], 0);
    EXPECT_EQ(px(*target, 4, 0)[0], 255);
    EXPECT_EQ(px(*target, 4, 0)[2], 0);
}

TEST(Text, ClipsLongLinesFarOutside) {
    ImagePtr target = filled(8, 4, 32, 7, 7, 7);
    fake::BlockFont font(4, "X");
    onImage(target.get(), [&] {
        selectFont(&font.font);
        // Four glyphs of 4 pixels from -6064 end at -6048, far left of x 0.
        putText(-6064, 0, "XXXX");            // wholly left of the target
        putText(8, 0, "XXXX");                // wholly right
        // The cells cover x -2 to 1 and 2 to 5, and rows 2 to 5 clip to rows 2 and 3.
        putText(-2, 2, "XX", rgb(255, 0, 0)); // half above the bottom edge, half left
    });
    // The first two calls must write nothing at either end of row 0.
    EXPECT_EQ(px(*target, 0, 0)[2], 7);
    EXPECT_EQ(px(*target, 7, 0)[2], 7);
    EXPECT_EQ(px(*target, 0, 2)[2], 255);
    EXPECT_EQ(px(*target, 1, 3)[2], 255);
    EXPECT_EQ(px(*target, 5, 3)[2], 255) << "the second X";
    EXPECT_EQ(px(*target, 6, 2)[2], 7) << "right of the cell";
}

}  // namespace
