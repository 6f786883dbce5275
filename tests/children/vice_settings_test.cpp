// The Linux emulator's own files: where its settings lie, what a section of
// them sets, where its data folder keeps the legacy hotkeys.
#include "launcher/children/vice_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The cases show that viceSettingsFile takes XDG_CONFIG_HOME only when it starts with '/' and
// otherwise falls back to HOME plus ".config". HOME is not needed once XDG is usable, so
// {"/x/conf", nullptr} still gives "/x/conf/vice/vicerc". With neither value usable the result is
// the empty string.
TEST(ViceSettingsFile, XdgConfigHomeWhenAbsoluteElseHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/conf", "/home/ann", "/x/conf/vice/vicerc"},
        {nullptr, "/home/ann", "/home/ann/.config/vice/vicerc"},
        {"", "/home/ann", "/home/ann/.config/vice/vicerc"},
        {"relative/conf", "/home/ann", "/home/ann/.config/vice/vicerc"},  // not a valid XDG value
        {"/x/conf", nullptr, "/x/conf/vice/vicerc"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(viceSettingsFile(c.xdg, c.home), c.expected)
            << "XDG_CONFIG_HOME " << (c.xdg ? c.xdg : "unset") << ", HOME " << (c.home ? c.home : "unset");
}

// Each case reads the same text for the section "C64SC" and checks only whether HotkeyFile and
// JoyDevice2 are present there, never their values. An empty value such as HotkeyFile="" still
// counts as set.
TEST(ReadViceSettings, OnlyTheEmulatorsOwnSectionCounts) {
    struct Case {
        const char* what;
        std::string text;
        bool hotkeyFile;
        bool joyDevice2;
    };
    const Case cases[] = {
        {"empty file", "", false, false},
        {"both set",
         "[Version]\nConfigVersion=3.7.1\n\n[C64SC]\nHotkeyFile=\"mine.vhk\"\nJoyDevice2=5\n", true, true},
        {"another section's settings",
         "[C64]\nHotkeyFile=\"mine.vhk\"\nJoyDevice2=5\n[VSID]\nJoyDevice2=4\n[C64SC]\nSoundDeviceName=\"dummy\"\n",
         false, false},
        {"a section that ends before the setting",
         "[C64SC]\nHotkeyFile=\"mine.vhk\"\n[VSID]\nJoyDevice2=3\n", true, false},
        {"a value of none is still the user's choice", "[C64SC]\nJoyDevice2=0\nHotkeyFile=\"\"\n", true, true},
        {"names and the section without case", "[c64sc]\nhotkeyfile=\"a.vhk\"\nJOYDEVICE2=1\n", true, true},
        {"Windows line ends and blanks", "[C64SC]\r\n  JoyDevice2 = 1 \r\n", false, true},
        {"comments say nothing", "[C64SC]\n#JoyDevice2=1\n;HotkeyFile=\"x\"\n", false, false},
        {"similar names are other settings", "[C64SC]\nJoyDevice1=4\nJoyDevice20=4\nHotkeyFileX=1\n", false, false},
        {"a line without '=' or a broken header", "[C64SC\nJoyDevice2=4\n[C64SC]\nHotkeyFile\n", false, false},
        {"last line without a line end", "[C64SC]\nJoyDevice2=4", false, true},
        {"bytes that are no text", std::string("[C64SC]\n\0\xff\xfe=1\nJoyDevice2=4\n", 27), false, true},
    };
    for (const Case& c : cases) {
        // The section name is passed in, so the test's expected results hold for "C64SC" only: the
        // same keys under [C64] or [VSID] must be ignored.
        const ViceSettings found = readViceSettings(c.text, "C64SC");
        EXPECT_EQ(found.hotkeyFile, c.hotkeyFile) << c.what;
        EXPECT_EQ(found.joyDevice2, c.joyDevice2) << c.what;
    }
}

// legacyHotkeysFile appends "../share/vice/C64/..." to the program's folder exactly as given,
// without normalising, so "/x64sc" yields "/../share/...". A bare name or an empty path has no
// folder and gives "".
TEST(LegacyHotkeysFile, InTheDataFolderBesideTheProgramsFolder) {
    EXPECT_EQ(legacyHotkeysFile("/usr/bin/x64sc"), "/usr/bin/../share/vice/C64/gtk3-winvice-legacy.vhk");
    EXPECT_EQ(legacyHotkeysFile("/opt/vice/bin/x64"), "/opt/vice/bin/../share/vice/C64/gtk3-winvice-legacy.vhk");
    EXPECT_EQ(legacyHotkeysFile("/x64sc"), "/../share/vice/C64/gtk3-winvice-legacy.vhk");
    EXPECT_EQ(legacyHotkeysFile("x64sc"), "");
    EXPECT_EQ(legacyHotkeysFile(""), "");
}

}  // namespace
