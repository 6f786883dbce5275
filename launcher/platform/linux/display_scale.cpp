// The desktop's scale from GDK_SCALE and the Xft.dpi resource (see the header).
#include "launcher/platform/linux/display_scale.h"

#include <cstring>

namespace {

// Larger numbers than this mean the largest scale; digits beyond are read
// without growing the value, so no sum overflows.
constexpr int kMaxDpi = kMaxDesktopScale * kBaseDpi;

bool blank(char c) { return c == ' ' || c == '\t'; }

// Digits from *p on, the value held to `most`; false when there is none.
bool readDigits(const char*& p, const char* end, int most, int* value) {
    const char* start = p;
    int v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) v = v >= most ? most : v * 10 + (*p - '0');
    *value = v > most ? most : v;
    return p != start;
}

// The dots per inch in the value part of an Xft.dpi line (after the ':'),
// rounded down; 0 when it is not a positive number alone on its line.
int dpiValue(const char* p, const char* end) {
    while (p < end && blank(*p)) ++p;
    int dpi = 0;
    if (!readDigits(p, end, kMaxDpi, &dpi)) return 0;
    if (p < end && *p == '.') {
        int fraction = 0;
        ++p;
        readDigits(p, end, kMaxDpi, &fraction);
    }
    while (p < end && blank(*p)) ++p;
    return p == end ? dpi : 0;
}

}  // namespace

int scaleFromGdkScale(const char* value) {
    if (!value) return 0;
    const char* end = value + std::strlen(value);
    const char* p = value;
    int scale = 0;
    if (!readDigits(p, end, kMaxDesktopScale, &scale) || p != end) return 0;
    return scale;  // 0 for "0"
}

int dpiFromResources(const char* resources, size_t length) {
    if (!resources) return 0;
    static constexpr char kName[] = "Xft.dpi";
    constexpr size_t kNameLength = sizeof(kName) - 1;
    int dpi = 0;
    const char* end = resources + length;
    for (const char* line = resources; line < end;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', end - line));
        if (!lineEnd) lineEnd = end;
        const char* name = line;
        while (name < lineEnd && blank(*name)) ++name;
        const char* colon = static_cast<const char*>(std::memchr(name, ':', lineEnd - name));
        if (colon) {
            const char* nameEnd = colon;
            while (nameEnd > name && blank(nameEnd[-1])) --nameEnd;
            // The resource database keeps the last of two lines for one name.
            if (static_cast<size_t>(nameEnd - name) == kNameLength &&
                std::memcmp(name, kName, kNameLength) == 0)
                dpi = dpiValue(colon + 1, lineEnd);
        }
        line = lineEnd + 1;
    }
    return dpi;
}

int desktopScale(const char* gdkScale, const char* resources, size_t length) {
    if (const int scale = scaleFromGdkScale(gdkScale)) return scale;
    const int dpi = dpiFromResources(resources, length);
    return dpi > 0 ? scaleFromDpi(dpi) : 1;
}
