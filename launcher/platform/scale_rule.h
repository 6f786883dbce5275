// The whole-number scale the launcher's window is shown at: each pixel of
// its picture as a scale x scale block of one colour. Plain numbers in and
// out, shared by every system: no window system here.
//
//   scaleFromDpi  dpi / 96 rounded down, never below 1: 144 gives 1, 192
//                 gives 2, 288 gives 3 (a fractional desktop scale rounds
//                 down: the C64 font stays sharp)
//   fittedScale   the scale lowered until the client area at that scale,
//                 with a frame of frameWidth x frameHeight around it, fits
//                 an area of areaWidth x areaHeight; never below 1
//
// Scales are held to kMaxDesktopScale, so that no product overflows.
#pragma once

constexpr int kMaxDesktopScale = 64;
constexpr int kBaseDpi = 96;  // what a desktop at scale 1 publishes

int scaleFromDpi(int dpi);
int fittedScale(int scale, int clientWidth, int clientHeight, int frameWidth, int frameHeight, int areaWidth,
                int areaHeight);
