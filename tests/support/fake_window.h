// A window system in memory (memory_window.cpp implements the platform's
// window functions over it): a client area of pixels that tests can read,
// and a record of what was pushed to the display.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "launcher/display/display.h"

namespace fake {

struct Push {
    int x, y, width, height;
};

struct Window {
    bool facilityWorks = true;
    bool windowWorks = true;
    int clientWidth = 640, clientHeight = 480;
    std::vector<uint8_t> pixels;  // B, G, R, X
    std::vector<Push> pushes;     // every showClientRect, in order, while recordPushes
    bool recordPushes = true;     // off for benchmarks, whose passes are countless
    bool exists = false;
    int created = 0;

    uint8_t* at(int x, int y) { return &pixels[(static_cast<size_t>(y) * clientWidth + x) * 4]; }
};

// The one memory window of the test program.
Window& window();

// A fresh memory window with an open 640 x 480 screen that fills it.
inline void openScreen() {
    destroyScreen();
    destroyLoaderWindow();
    releaseScreenFacility();
    window() = Window{};
    initScreenFacility();
    const uintptr_t handle = createLoaderWindow(640, 480, "test");
    createScreen(handle, {.width = 640, .height = 480, .followWindowSize = true, .syncToRetrace = true});
}

inline void closeScreen() {
    destroyScreen();
    destroyLoaderWindow();
    releaseScreenFacility();
}

// A font of square glyphs for drawing tests: every byte in `drawn` is a solid
// `cell` x `cell` block advancing `cell` pixels; the others advance too but
// have no bitmap. One column of the block can be given partial coverage.
struct BlockFont {
    Font font;
    std::vector<uint8_t> bitmap;

    BlockFont(int cell, const char* drawn, uint8_t edgeCoverage = 255) {
        bitmap.assign(static_cast<size_t>(cell) * cell, 255);
        for (int row = 0; row < cell; ++row) bitmap[static_cast<size_t>(row) * cell + cell - 1] = edgeCoverage;
        font.emPixels = font.ascent = font.lineHeight = cell;
        for (Glyph& g : font.glyphs) g.advance = cell;
        for (const char* p = drawn; *p; ++p) {
            Glyph& g = font.glyphs[static_cast<unsigned char>(*p)];
            g.width = g.height = cell;
            g.coverage = bitmap.data();
        }
    }
};

}  // namespace fake
