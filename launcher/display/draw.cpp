// Copying, blending and text on the current session's target. Every loop
// clips first, so the cost is the visible part only.
#include "launcher/display/draw.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// The part of a w x h rectangle at (x, y) that lies inside the view, as
// half-open bounds; empty when x0 >= x1 or y0 >= y1.
struct Clip {
    int x0, y0, x1, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Clip clipTo(const PixelView& view, int x, int y, int w, int h) {
    const int64_t x1 = std::min<int64_t>(int64_t{x} + w, view.width);
    const int64_t y1 = std::min<int64_t>(int64_t{y} + h, view.height);
    return {std::max(x, 0), std::max(y, 0), static_cast<int>(x1), static_cast<int>(y1)};
}

uint8_t* pixelAt(const PixelView& v, int x, int y) {
    return v.pixels + static_cast<size_t>(y) * v.pitch + static_cast<size_t>(x) * v.bytesPerPixel;
}

const uint8_t* pixelAt(const Image& image, int x, int y) {
    return image.pixels + static_cast<size_t>(y) * image.pitch + static_cast<size_t>(x) * (image.bitsPerPixel / 8);
}

// The session's target, or nullptr when nothing can be drawn.
const PixelView* drawableView() {
    DrawingSession* s = currentSession();
    if (!s || !s->target || !s->target->view.pixels) return nullptr;
    const PixelView& v = s->target->view;
    if (v.bytesPerPixel != 3 && v.bytesPerPixel != 4) return nullptr;
    return &v;
}

bool usable(const Image* image) {
    return image && image->pixels && (image->bitsPerPixel == 24 || image->bitsPerPixel == 32);
}

// Channels of a Colour in the targets' byte order: blue, green, red.
struct Channels {
    int c[3];
};
Channels channelsOf(Colour colour) {
    return {{static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
             static_cast<int>(colour & 0xFF)}};
}

int textWidth(const Font* font, const char* text) {
    if (!font || !text) return 0;
    int width = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        width += font->glyphs[*p].advance;
    return width;
}

// Draws the glyphs of a text line; `paint` combines a coverage value with a
// target pixel. Glyphs wholly outside the clip are skipped without a look at
// their bitmaps.
template <typename Paint>
void drawGlyphs(const PixelView& v, const Font& font, int x, int y, const char* text, const Clip& clip,
                Paint paint) {
    int64_t pen = x;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const Glyph& g = font.glyphs[*p];
        const int64_t gx = pen + g.left;
        pen += g.advance;
        if (!g.coverage || gx >= clip.x1 || gx + g.width <= clip.x0) continue;
        const int gy = y + g.top;
        const int col0 = static_cast<int>(std::max<int64_t>(clip.x0 - gx, 0));
        const int col1 = static_cast<int>(std::min<int64_t>(clip.x1 - gx, g.width));
        const int row0 = std::max(clip.y0 - gy, 0), row1 = std::min(clip.y1 - gy, g.height);
        for (int row = row0; row < row1; ++row) {
            const uint8_t* cov = g.coverage + static_cast<size_t>(row) * g.width;
            uint8_t* px = pixelAt(v, static_cast<int>(gx + col0), gy + row);
            for (int col = col0; col < col1; ++col, px += v.bytesPerPixel)
                if (cov[col]) paint(px, cov[col]);
        }
        if (pen >= clip.x1) break;
    }
}

// Writes the blue, green and red of `colour` (blue in the low byte) into a
// 4-byte pixel, keeping its fourth byte: one load and one store.
void writeColour(uint8_t* px, uint32_t colour) {
    uint32_t d;
    std::memcpy(&d, px, 4);
    d = (colour & 0x00FFFFFFu) | (d & 0xFF000000u);
    std::memcpy(px, &d, 4);
}

// Fills the clip's pixels with one colour, keeping a 4-byte pixel's fourth byte.
void fillRect(const PixelView& v, const Clip& clip, const Channels& colour) {
    const uint32_t packed = static_cast<uint32_t>(colour.c[0]) | static_cast<uint32_t>(colour.c[1]) << 8 |
                            static_cast<uint32_t>(colour.c[2]) << 16;
    for (int row = clip.y0; row < clip.y1; ++row) {
        uint8_t* px = pixelAt(v, clip.x0, row);
        if (v.bytesPerPixel == 4) {
            for (int col = clip.x0; col < clip.x1; ++col, px += 4) writeColour(px, packed);
            continue;
        }
        for (int col = clip.x0; col < clip.x1; ++col, px += v.bytesPerPixel)
            for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(colour.c[i]);
    }
}

int drawText(int x, int y, const char* text, Colour colour) {
    DrawingSession* s = currentSession();
    const PixelView* v = drawableView();
    if (!s || !text) return x;
    const Font* font = s->font;
    const int width = textWidth(font, text);
    if (!v || !font) return x + width;
    const Clip clip = clipTo(*v, x, y, width, font->lineHeight);
    if (clip.empty()) return x + width;
    const Channels t = channelsOf(colour);

    if (s->textBackground == TextBackground::Opaque) {
        // Every pixel of the cell becomes ((255 - c) * b + c * t) / 255: the
        // background where no glyph covers it, so the cell is filled first.
        const Channels b = channelsOf(s->backgroundColour);
        fillRect(*v, clip, b);
        drawGlyphs(*v, *font, x, y, text, clip, [&](uint8_t* px, int c) {
            if (c == 255) {  // full coverage: the text colour itself
                for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(t.c[i]);
                return;
            }
            for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>(((255 - c) * b.c[i] + c * t.c[i]) / 255);
        });
    } else {
        // Only covered pixels change, blended by coverage.
        drawGlyphs(*v, *font, x, y, text, clip, [&](uint8_t* px, int c) {
            for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>((c * t.c[i] + (255 - c) * px[i] + 127) / 255);
        });
    }
    sessionTouched(clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0);
    return x + width;
}

// One channel of a blend: c * w + d * (1 - w) with the weight
// w = (a / 255) * (opacity / 255) = k / 65025, rounded to nearest.
constexpr uint32_t kFullWeight = 255 * 255;
uint8_t blendChannel(uint32_t c, uint32_t d, uint32_t k) {
    return static_cast<uint8_t>((c * k + d * (kFullWeight - k) + kFullWeight / 2) / kFullWeight);
}

// The blend of one source colour at one weight, for every target value, and
// which pixels it leaves as they are.
struct BlendTable {
    uint64_t key = ~uint64_t{0};  // colour and weight the table was made for
    uint8_t out[3][256];
    // A mask of the 32-bit pixel (blue in the low byte) whose bits are all
    // clear only when every channel lies in a power-of-two range of values
    // from 0 that the blend leaves unchanged; 0 when some channel has no
    // such range (even its 0 moves).
    uint32_t keep = 0;
    // The same blend as 16-bit fixed-point arithmetic that compilers turn
    // into vector multiplies, for each byte d of a run of sixteen pixels:
    // t = ((d << 8) * mul) >> 16, out = (t + add) >> 8, the fourth byte of
    // each pixel kept by mul 65535 and add 1. Used only where it gives the
    // table's value for every d, which is checked when the table is made.
    bool fixedPoint = false;
    uint16_t mul[64] = {};
    uint16_t add[64] = {};

    void prepare(const uint8_t* colour, uint32_t k) {
        const uint64_t wanted = uint64_t{colour[0]} | uint64_t{colour[1]} << 8 | uint64_t{colour[2]} << 16 | uint64_t{k} << 24;
        if (wanted == key) return;
        key = wanted;
        keep = 0;
        bool everyChannelKeepsZero = true;
        for (int i = 0; i < 3; ++i) {
            uint32_t unchangedBelow = 0;  // the values 0 .. unchangedBelow - 1 stay as they are
            for (uint32_t d = 0; d < 256; ++d) {
                out[i][d] = blendChannel(colour[i], d, k);
                if (out[i][d] == d && unchangedBelow == d) unchangedBelow = d + 1;
            }
            if (unchangedBelow == 0) everyChannelKeepsZero = false;
            uint32_t range = 1;  // the largest power of two not above unchangedBelow
            while (range * 2 <= unchangedBelow && range < 256) range *= 2;
            keep |= (0xFFu & ~(range - 1)) << (8 * i);
        }
        if (!everyChannelKeepsZero) keep = 0;
        prepareFixedPoint(colour, k);
    }

    static uint32_t fixedPointSum(uint32_t d, uint32_t m, uint32_t a) { return ((d << 8) * m >> 16) + a; }

    // True when the pair gives `wanted[d]` for every d, with the sum inside
    // 16 bits as vector lanes hold it.
    static bool givesEveryValue(uint32_t m, uint32_t a, const uint8_t* wanted) {
        for (uint32_t d = 0; d < 256; ++d) {
            const uint32_t sum = fixedPointSum(d, m, a);
            if (sum > 0xFFFF || sum >> 8 != wanted[d]) return false;
        }
        return true;
    }

    void prepareFixedPoint(const uint8_t* colour, uint32_t k) {
        uint16_t pixelMul[4] = {0, 0, 0, 0xFFFF}, pixelAdd[4] = {0, 0, 0, 1};
        fixedPoint = true;
        for (int i = 0; i < 3 && fixedPoint; ++i) {
            // out = d (1 - w) + c w + 1/2: mul near 65536 (1 - w) and add near
            // 256 (c w + 1/2), the pair searched around them.
            const int64_t m0 = (int64_t{kFullWeight - k} * 65536 + kFullWeight / 2) / kFullWeight;
            const int64_t a0 = (int64_t{colour[i]} * k * 256 + kFullWeight * 128) / kFullWeight;
            fixedPoint = false;
            for (int64_t m = std::max<int64_t>(m0 - 2, 0); m <= std::min<int64_t>(m0 + 2, 0xFFFF) && !fixedPoint; ++m)
                for (int64_t a = std::max<int64_t>(a0 - 4, 0); a <= std::min<int64_t>(a0 + 4, 0xFFFF) && !fixedPoint; ++a)
                    if (givesEveryValue(static_cast<uint32_t>(m), static_cast<uint32_t>(a), out[i])) {
                        pixelMul[i] = static_cast<uint16_t>(m);
                        pixelAdd[i] = static_cast<uint16_t>(a);
                        fixedPoint = true;
                    }
        }
        for (int i = 0; i < 64; ++i) {
            mul[i] = pixelMul[i % 4];
            add[i] = pixelAdd[i % 4];
        }
    }
};

// Kept across calls: the band blends the same overlay rows every pass.
BlendTable uniformBlend;

// The columns of one row that a blend changed, as half-open bounds; empty
// when first >= end.
struct ChangedColumns {
    int first = 0, end = 0;
    void add(int col) {
        if (first >= end) first = col;
        end = col + 1;
    }
    void add(ChangedColumns inRun, int runStart) {
        if (inRun.first >= inRun.end) return;
        if (first >= end) first = runStart + inRun.first;
        end = runStart + inRun.end;
    }
};

constexpr int kRun = 16;  // pixels that the row blend skips or blends together

// One run of 4-byte pixels through the table's fixed-point form; returns the
// pixels it changed, as columns of the run.
ChangedColumns blendRunFixedPoint(uint8_t* run, const BlendTable& table) {
    constexpr int kBytes = 4 * kRun;
    uint8_t before[kBytes];
    std::memcpy(before, run, kBytes);
    for (int i = 0; i < kBytes; ++i) {
        const uint16_t t = static_cast<uint16_t>(uint32_t{static_cast<uint16_t>(before[i] << 8)} * table.mul[i] >> 16);
        run[i] = static_cast<uint8_t>(static_cast<uint16_t>(t + table.add[i]) >> 8);
    }
    // The first and last pixel that differ, two pixels to a 64-bit word
    // (the first pixel in the word's low half).
    uint64_t differs[kBytes / 8];
    for (int w = 0; w < kBytes / 8; ++w) {
        uint64_t a, b;
        std::memcpy(&a, before + 8 * w, 8);
        std::memcpy(&b, run + 8 * w, 8);
        differs[w] = a ^ b;
    }
    ChangedColumns changed;
    for (int w = 0; w < kBytes / 8; ++w)
        if (differs[w]) {
            changed.first = 2 * w + (std::countr_zero(differs[w]) >= 32 ? 1 : 0);
            break;
        }
    for (int w = kBytes / 8 - 1; w >= 0; --w)
        if (differs[w]) {
            changed.end = 2 * w + (std::countl_zero(differs[w]) >= 32 ? 1 : 2);
            break;
        }
    return changed;
}

// True when each of `count` 4-byte pixels lies where the blend leaves it:
// one OR over them all, which compilers vectorise.
bool leftAsTheyAre(const uint8_t* row, int count, uint64_t keepPair) {
    uint64_t seen = 0;
    int col = 0;
    for (; col + 2 <= count; col += 2) {
        uint64_t pair;
        std::memcpy(&pair, row + 4 * col, 8);
        seen |= pair;
    }
    if (col < count) {
        uint32_t last;
        std::memcpy(&last, row + 4 * col, 4);
        seen |= last;
    }
    return (seen & keepPair) == 0;
}

// One row of a 4-byte target. Pixels whose channels all lie below the
// values the blend moves (the black of the band, once darkened) are left
// alone, a whole run at a time where they make one; other runs are blended
// in fixed point, and the pixels left over one by one through the table.
// The columns it reports are exact for whole runs; one by one they run from
// the first pixel looked up to the last, whether it changed or not.
ChangedColumns blendRowUniform(uint8_t* dst, int count, const BlendTable& table) {
    ChangedColumns changed;
    const uint32_t keep = table.keep;
    const uint64_t keepPair = uint64_t{keep} << 32 | keep;
    if (keep != 0 && leftAsTheyAre(dst, count, keepPair)) return changed;  // the band, darkened through
    int col = 0;
    while (col < count) {
        if (keep != 0 && count - col >= kRun && leftAsTheyAre(dst, kRun, keepPair)) {
            col += kRun;
            dst += 4 * kRun;
            continue;
        }
        if (table.fixedPoint && count - col >= kRun) {
            changed.add(blendRunFixedPoint(dst, table), col);
            col += kRun;
            dst += 4 * kRun;
            continue;
        }
        const int end = std::min(count, col + kRun);
        for (; col < end; ++col, dst += 4) {
            uint32_t pixel;
            std::memcpy(&pixel, dst, 4);
            if (keep != 0 && (pixel & keep) == 0) continue;
            dst[0] = table.out[0][dst[0]];
            dst[1] = table.out[1][dst[1]];
            dst[2] = table.out[2][dst[2]];
            changed.add(col);
        }
    }
    return changed;
}

// Writes a pixel's blue, green and red; true when that changed it.
bool writeColourBytes(uint8_t* px, uint8_t blue, uint8_t green, uint8_t red) {
    if (px[0] == blue && px[1] == green && px[2] == red) return false;
    px[0] = blue;
    px[1] = green;
    px[2] = red;
    return true;
}

// Where the pixels lie that a drawing changed: the window shows only them.
struct ChangedArea {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // half-open; empty while x0 >= x1
    void add(int row, ChangedColumns columns, int xOffset) {
        if (columns.first >= columns.end) return;
        const int a = xOffset + columns.first, b = xOffset + columns.end;
        if (x0 >= x1) {
            *this = {a, row, b, row + 1};
            return;
        }
        x0 = std::min(x0, a);
        x1 = std::max(x1, b);
        y1 = row + 1;
    }
};

// True when all `count` pixels of a source row are byte for byte the same.
// 4-byte pixels are held against the first two at a time, a block of them
// at once (which compilers vectorise); 3-byte ones by comparing every byte
// with the one a pixel further on.
bool uniformRow(const uint8_t* row, int count, int bytesPerPixel) {
    if (count <= 1) return true;
    if (bytesPerPixel != 4)
        return std::memcmp(row, row + bytesPerPixel, static_cast<size_t>(count - 1) * bytesPerPixel) == 0;
    uint32_t first;
    std::memcpy(&first, row, 4);
    const uint64_t pattern = uint64_t{first} << 32 | first;
    constexpr int kBlock = 64;  // pixels held together before the first difference is looked for
    int col = 0;
    for (; col + kBlock <= count; col += kBlock) {
        uint64_t differs = 0;
        for (int i = 0; i < kBlock; i += 2) {
            uint64_t pair;
            std::memcpy(&pair, row + 4 * (col + i), 8);
            differs |= pair ^ pattern;
        }
        if (differs) return false;
    }
    for (; col < count; ++col) {
        uint32_t pixel;
        std::memcpy(&pixel, row + 4 * col, 4);
        if (pixel != first) return false;
    }
    return true;
}

}  // namespace

void pasteImage(const Image* image, int x, int y) {
    const PixelView* v = drawableView();
    if (!v || !usable(image)) return;
    const Clip clip = clipTo(*v, x, y, image->width, image->height);
    if (clip.empty()) return;
    const int sbpp = image->bitsPerPixel / 8;
    for (int row = clip.y0; row < clip.y1; ++row) {
        const uint8_t* src = pixelAt(*image, clip.x0 - x, row - y);
        uint8_t* dst = pixelAt(*v, clip.x0, row);
        if (sbpp == 4 && v->bytesPerPixel == 4) {
            // Whole pixels: the source's colour, the target's fourth byte.
            for (int col = clip.x0; col < clip.x1; ++col, src += 4, dst += 4) {
                uint32_t s;
                std::memcpy(&s, src, 4);
                writeColour(dst, s);
            }
            continue;
        }
        for (int col = clip.x0; col < clip.x1; ++col, src += sbpp, dst += v->bytesPerPixel) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
    sessionTouched(clip.x0, clip.y0, clip.x1 - clip.x0, clip.y1 - clip.y0);
}

void blendImage(const Image* image, int x, int y, int opacity) {
    const PixelView* v = drawableView();
    if (!v || !usable(image)) return;
    opacity = std::clamp(opacity, 0, 255);
    const Clip clip = clipTo(*v, x, y, image->width, image->height);
    if (clip.empty() || opacity == 0) return;
    const int sbpp = image->bitsPerPixel / 8;
    const int tbpp = v->bytesPerPixel;
    const bool hasAlpha = image->bitsPerPixel == 32;
    const int count = clip.x1 - clip.x0;
    // Only what changed counts as touched: a blend that has nothing left to
    // darken shows nothing, and one that darkens a few rows shows those.
    ChangedArea area;
    // Rows of one colour and alpha throughout, like every row of the scan-line
    // overlay, map each target value through a table made once per colour.
    BlendTable& table = uniformBlend;
    for (int row = clip.y0; row < clip.y1; ++row) {
        const uint8_t* src = pixelAt(*image, clip.x0 - x, row - y);
        uint8_t* dst = pixelAt(*v, clip.x0, row);
        ChangedColumns changed;
        if (uniformRow(src, count, sbpp)) {
            const uint32_t k = static_cast<uint32_t>(hasAlpha ? src[3] : 255) * opacity;
            if (k == 0) continue;
            table.prepare(src, k);
            if (tbpp == 4) {
                area.add(row, blendRowUniform(dst, count, table), clip.x0);
                continue;
            }
            for (int col = 0; col < count; ++col, dst += tbpp)
                if (writeColourBytes(dst, table.out[0][dst[0]], table.out[1][dst[1]], table.out[2][dst[2]]))
                    changed.add(col);
            area.add(row, changed, clip.x0);
            continue;
        }
        for (int col = 0; col < count; ++col, src += sbpp, dst += tbpp) {
            const uint32_t k = static_cast<uint32_t>(hasAlpha ? src[3] : 255) * opacity;
            if (k == 0) continue;
            if (writeColourBytes(dst, blendChannel(src[0], dst[0], k), blendChannel(src[1], dst[1], k),
                                 blendChannel(src[2], dst[2], k)))
                changed.add(col);
        }
        area.add(row, changed, clip.x0);
    }
    sessionTouched(area.x0, area.y0, area.x1 - area.x0, area.y1 - area.y0);
}

void setTextColour(Colour colour) {
    if (DrawingSession* s = currentSession()) s->textColour = colour;
}

void setTextBackground(TextBackground mode) {
    if (DrawingSession* s = currentSession()) s->textBackground = mode;
}

void selectFont(const Font* font) {
    DrawingSession* s = currentSession();
    if (s && font) s->font = font;
}

int putText(int x, int y, const char* text) {
    const DrawingSession* s = currentSession();
    return s ? drawText(x, y, text, s->textColour) : x;
}

int putText(int x, int y, const char* text, Colour colour) { return drawText(x, y, text, colour); }

int measureText(const char* text) {
    const DrawingSession* s = currentSession();
    return s ? textWidth(s->font, text) : 0;
}
