// The whole-number scale an X11 desktop asks of its programs, from the two
// places such a desktop publishes it. Plain text in, numbers out: no X here.
//
//   scaleFromGdkScale  GDK_SCALE's value when it is an integer of 1 or more
//                      (digits only), else 0
//   dpiFromResources   the value of the Xft.dpi line in the text of the root
//                      window's RESOURCE_MANAGER, in dots per inch rounded
//                      down (a fraction is allowed, e.g. "144.5"); 0 when the
//                      text has no such line or its value is no positive number
//   desktopScale       the scale asked for: GDK_SCALE when it is valid, else
//                      from Xft.dpi by scaleFromDpi (scale_rule.h), else 1
//                      (either text may be nullptr)
//
// Values are held to kMaxDesktopScale, so that no product overflows; the
// window then lowers the scale until it fits the screen.
#pragma once
#include <cstddef>

#include "launcher/platform/scale_rule.h"

int scaleFromGdkScale(const char* value);
int dpiFromResources(const char* resources, size_t length);
int desktopScale(const char* gdkScale, const char* resources, size_t length);
