// The desktop's scale from GDK_SCALE and the root window's resources.
#include "launcher/platform/linux/display_scale.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

int dpiOf(const std::string& resources) { return dpiFromResources(resources.data(), resources.size()); }

struct GdkCase {
    const char* value;
    int scale;  // 0: not a scale, Xft.dpi decides
};

TEST(GdkScale, IntegersOfOneOrMoreOnly) {
    const GdkCase cases[] = {
        {"1", 1},    {"2", 2},  {"3", 3},  {"02", 2}, {"0", 0},   {"", 0},   {"-2", 0},
        {"1.5", 0},  {"2.0", 0}, {" 2", 0}, {"2 ", 0}, {"2x", 0}, {"two", 0}, {"+2", 0},
        {"99999999999999999999", kMaxDesktopScale}, {"65", kMaxDesktopScale},
    };
    for (const GdkCase& c : cases) EXPECT_EQ(scaleFromGdkScale(c.value), c.scale) << '"' << c.value << '"';
    EXPECT_EQ(scaleFromGdkScale(nullptr), 0);
}

struct ResourcesCase {
    const char* name;
    std::string resources;
    int dpi;  // 0: no usable Xft.dpi
};

TEST(XftDpi, FoundInTheResourceText) {
    const ResourcesCase cases[] = {
        {"as xrdb writes it", "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 192},
        {"first line, no final newline", "Xft.dpi:\t288", 288},
        {"spaces around the name and value", "  Xft.dpi  :  144  \n", 144},
        {"a fraction rounds down", "Xft.dpi:\t191.9\n", 191},
        {"the later of two lines", "Xft.dpi: 96\nXft.dpi: 192\n", 192},
        {"none", "Xft.antialias:\t1\n*background:\tgrey\n", 0},
        {"empty", "", 0},
        {"another resource ending in dpi", "Foo.Xft.dpi:\t192\nXft.dpix:\t192\n", 0},
        {"a loose binding is not this name", "*dpi:\t192\n", 0},
        {"the name in the value", "Xterm.title:\tXft.dpi: 192\n", 0},
        {"no value", "Xft.dpi:\n", 0},
        {"not a number", "Xft.dpi:\tlarge\n", 0},
        {"negative", "Xft.dpi:\t-192\n", 0},
        {"zero", "Xft.dpi:\t0\n", 0},
        {"words after the number", "Xft.dpi:\t192 dpi\n", 0},
        {"a bad later line hides a good one", "Xft.dpi: 192\nXft.dpi: big\n", 0},
        {"huge, held", "Xft.dpi:\t123456789012345678901234567890\n", kMaxDesktopScale * 96},
    };
    for (const ResourcesCase& c : cases) EXPECT_EQ(dpiOf(c.resources), c.dpi) << c.name;
    EXPECT_EQ(dpiFromResources(nullptr, 0), 0);
}

TEST(XftDpi, ReadsOnlyTheGivenLength) {
    const std::string text = "Xft.dpi:\t192\nXft.dpi:\t288\n";
    EXPECT_EQ(dpiFromResources(text.data(), std::strlen("Xft.dpi:\t192\n")), 192);
    EXPECT_EQ(dpiFromResources(text.data(), std::strlen("Xft.dpi:\t19")), 19);
}

TEST(DesktopScale, GdkScaleFirstThenXftDpiThenOne) {
    const std::string at192 = "Xft.dpi:\t192\n", at288 = "Xft.dpi:\t288\n", at144 = "Xft.dpi:\t144\n";
    struct Case {
        const char* gdk;
        const std::string* resources;
        int scale;
    } cases[] = {
        {"2", nullptr, 2},     {"3", &at192, 3},     {"1", &at288, 1},  {nullptr, &at192, 2},
        {nullptr, &at288, 3},  {nullptr, &at144, 1}, {"0", &at192, 2},  {"1.5", &at288, 3},
        {"", &at192, 2},       {nullptr, nullptr, 1}, {"abc", nullptr, 1},
    };
    for (const Case& c : cases) {
        const char* text = c.resources ? c.resources->c_str() : nullptr;
        EXPECT_EQ(desktopScale(c.gdk, text, text ? c.resources->size() : 0), c.scale)
            << "GDK_SCALE " << (c.gdk ? c.gdk : "unset") << ", resources " << (text ? text : "none");
    }
}

}  // namespace
