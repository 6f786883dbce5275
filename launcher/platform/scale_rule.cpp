// The window's whole-number scale (see the header).
#include "launcher/platform/scale_rule.h"

int scaleFromDpi(int dpi) {
    const int scale = dpi / kBaseDpi;
    return scale < 1 ? 1 : scale > kMaxDesktopScale ? kMaxDesktopScale : scale;
}

int fittedScale(int scale, int clientWidth, int clientHeight, int frameWidth, int frameHeight, int areaWidth,
                int areaHeight) {
    if (scale > kMaxDesktopScale) scale = kMaxDesktopScale;
    while (scale > 1 && (clientWidth * scale + frameWidth > areaWidth ||
                         clientHeight * scale + frameHeight > areaHeight))
        --scale;
    return scale < 1 ? 1 : scale;
}
