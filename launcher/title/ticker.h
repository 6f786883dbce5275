// The scroll ticker along the window's bottom 20 rows.
//
//   prepareTicker  makes the black 640 x 20 strip (image 0), stores the scroll
//                  text, measures it and sets the ticker's fields of LoaderState
//   tickerStep     once per main-loop pass: when more than tickIntervalMs have
//                  passed since the last step, draws the text one pixel further
//                  left into the strip and pastes the strip on the window; on
//                  every call blends the scan-line overlay over the band
//   msToNextTick   ms from now until tickerStep will step: 0 when a step is
//                  due or overdue, never more than tickIntervalMs + 1 (6); the
//                  main loop sleeps this long when nothing else happens
#pragma once
#include <cstdint>

#include "launcher/display/display.h"

// 379 characters in four sections joined by " +++ ", ending with a blank.
extern const char kScrollText[];

constexpr int kStripWidth = kClientWidth;             // pixels: the window's width
constexpr int kStripHeight = 20;                      // pixels
constexpr int kBandY = kClientHeight - kStripHeight;  // window row of the strip's top: the bottom 20 rows
constexpr int kTextY = 3;          // strip row of the text cell's top

void prepareTicker();
void tickerStep();
int32_t msToNextTick();
