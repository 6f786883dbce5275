// The keyboard's edges against a private Xvfb: SDL's key state renumbered to
// set-1 codes, and characters from the server's own keymap and live
// modifiers through xkbcommon-x11. Keys are pressed with xdotool; layouts are
// changed with setxkbmap.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/keyboard.h"
#include "launcher/platform/sdl/native.h"

// Passed to posix_spawnp, so the tools run with the test's own environment, including the DISPLAY
// that PrivateServer::start sets.
extern char** environ;

namespace {

// Set by ReaderX11's SetUp and cleared by its TearDown; null in the other tests.
SDL_Window* testWindow = nullptr;

}  // namespace

// Outside the anonymous namespace so it has external linkage; it gives out testWindow as it
// currently is.
SDL_Window* sdlLoaderWindow() { return testWindow; }

namespace {

// Splits PATH on ':' and tries each entry; an unset PATH falls back to /usr/bin:/bin, and empty
// entries are skipped. Example: "/a::/b" tries /a, skips the empty one, then tries /b and stops as
// no ':' follows.
bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// Runs a program to its end with the test's environment; its exit status.
int run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A private X server on a display number it picks itself among the free ones.
struct PrivateServer {
    pid_t pid = -1;
    std::string display;
    std::string savedDisplay;
    bool hadDisplay = false;

    bool start() {
        int fds[2];
        // Both ends are close-on-exec, so only the descriptor 3 made by dup2 in the child stays
        // open across the exec.
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write end goes to the server as descriptor 3, without close-on-exec.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        // The server's output goes to /dev/null.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                        const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1024x768x24"),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"),
                        // Without it the server resets whenever its last client leaves.
                        const_cast<char*>("-noreset"), nullptr};
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent's write end is closed at once: the read below then sees end of file if the
        // server exits without writing, instead of waiting forever on a pipe the parent itself
        // holds open.
        close(fds[1]);
        if (spawned != 0) {
            pid = -1;
            close(fds[0]);
            return false;
        }
        // The server writes its display number once it accepts connections.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        // No number means the server wrote nothing before closing its end.
        if (number.empty()) return false;
        display = ":" + number;

        // Kept so that stop can put back the display the test run had.
        if (const char* old = std::getenv("DISPLAY")) {
            hadDisplay = true;
            savedDisplay = old;
        }
        setenv("DISPLAY", display.c_str(), 1);
        return true;
    }

    // SIGTERM, then waitpid reaps the server before DISPLAY is restored.
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (hadDisplay)
            setenv("DISPLAY", savedDisplay.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
};

// Shared by the static suite hooks and every test; ReaderX11 derives from KeyboardX11, so it uses
// the same server.
PrivateServer server;
bool serverUp = false;

class KeyboardX11 : public ::testing::Test {
protected:
    // One server for the whole suite; without Xvfb serverUp stays false and each test's SetUp
    // skips.
    static void SetUpTestSuite() {
        if (onPath("Xvfb")) serverUp = server.start();
    }
    static void TearDownTestSuite() {
        if (serverUp) server.stop();
        serverUp = false;
    }
    // Every test starts from the US layout, so a test that switched to French does not carry it
    // on, and the translation link is dropped, so the next begin connects and fetches the keymap
    // afresh.
    void SetUp() override {
        if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(serverUp) << "the private X server did not start";
        ASSERT_TRUE(onPath("xdotool") && onPath("setxkbmap")) << "xdotool and setxkbmap come with the X tools";
        ASSERT_EQ(run({"setxkbmap", "-display", server.display, "us"}), 0);
        native::releaseKeyTranslation();
    }
    void TearDown() override {
        native::releaseKeyTranslation();
        if (serverUp) {
            // Lifts the keys a failed test may have left down, so they do not stay held in the
            // next test; the result is ignored.
            run({"xdotool", "keyup", "shift", "1", "ampersand"});
        }
    }
};

// ---- the server's keymap and live modifiers ---------------------------------

TEST_F(KeyboardX11, TranslatesWithTheServersKeymapAndLiveShift) {
    // Set-1 codes: 0x02 is the top-row 1 key and 0x1E the 'a' key, as the table in
    // KeysArriveUnderTheirSetOneCodes pairs them.
    ASSERT_TRUE(native::beginKeyTranslation());
    EXPECT_EQ(native::translateKey(0x02), '1');
    EXPECT_EQ(native::translateKey(0x1E), 'a');

    ASSERT_EQ(run({"xdotool", "keydown", "shift"}), 0);
    // Shift went down after this translation began, so the begin's state still applies until the
    // next begin.
    EXPECT_EQ(native::translateKey(0x02), '1') << "the state is the one taken when the translation began";
    ASSERT_TRUE(native::beginKeyTranslation());
    EXPECT_EQ(native::translateKey(0x02), '!');
    ASSERT_EQ(run({"xdotool", "keyup", "shift"}), 0);

    ASSERT_TRUE(native::beginKeyTranslation());
    EXPECT_EQ(native::translateKey(0x02), '1');
}

TEST_F(KeyboardX11, LiveCapsLock) {
    // Caps Lock is switched off again before the result is checked, so a failed expectation cannot
    // leave it on for the tests after.
    ASSERT_EQ(run({"xdotool", "key", "Caps_Lock"}), 0);
    ASSERT_TRUE(native::beginKeyTranslation());
    const int withCaps = native::translateKey(0x1E);
    ASSERT_EQ(run({"xdotool", "key", "Caps_Lock"}), 0);
    EXPECT_EQ(withCaps, 'A');
    ASSERT_TRUE(native::beginKeyTranslation());
    EXPECT_EQ(native::translateKey(0x1E), 'a');
}

TEST_F(KeyboardX11, KeepsItsKeymapUntilTheLayoutChangeIsReported) {
    ASSERT_TRUE(native::beginKeyTranslation());
    EXPECT_EQ(native::translateKey(0x02), '1');

    // The server now has the French layout, but nothing reported the change, so the begin still
    // uses the keymap it already holds.
    ASSERT_EQ(run({"setxkbmap", "-display", server.display, "fr"}), 0);
    ASSERT_TRUE(native::beginKeyTranslation());
    EXPECT_EQ(native::translateKey(0x02), '1') << "the keymap is not fetched again on every translation";

    native::keyboardLayoutChanged();
    ASSERT_TRUE(native::beginKeyTranslation());
    // After the change is reported, the French map gives '&' on top-row 1 and 'a' on 0x10, the US
    // 'q' position.
    EXPECT_EQ(native::translateKey(0x02), '&');
    EXPECT_EQ(native::translateKey(0x10), 'a');
}

TEST_F(KeyboardX11, NoServerMeansNoXkb) {
    // Without DISPLAY the begin fails and translation gives 0; after the release, with DISPLAY
    // back, the next begin connects again.
    unsetenv("DISPLAY");
    EXPECT_FALSE(native::beginKeyTranslation());
    EXPECT_EQ(native::translateKey(0x02), 0);
    native::releaseKeyTranslation();
    setenv("DISPLAY", server.display.c_str(), 1);
    EXPECT_TRUE(native::beginKeyTranslation()) << "a released link connects anew";
}

// ---- the whole reader: SDL's key state and the server's layout -----------------

class ReaderX11 : public KeyboardX11 {
protected:
    // A skip or fatal assertion in the base SetUp only returns from that function, so the state is
    // checked here before SDL is started.
    void SetUp() override {
        KeyboardX11::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        // SDL's video start asks for the session bus; with no address set,
        // libdbus tries to launch one and keeps its read buffer for good.
        // The test has no business with any bus: point it at none.
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        savedBus = bus ? bus : "";
        hadBus = bus != nullptr;
        // A path that does not exist, so no bus is launched; the old value is saved above and
        // restored in TearDown.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        testWindow = SDL_CreateWindow("keyboard", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
        ASSERT_NE(testWindow, nullptr) << SDL_GetError();
        // No window manager: give the window the input focus ourselves.
        for (int i = 0; i < 2000 && SDL_GetKeyboardFocus() != testWindow; ++i) {
            SDL_SetWindowInputFocus(testWindow);
            SDL_PumpEvents();
            SDL_Delay(1);
        }
        ASSERT_EQ(SDL_GetKeyboardFocus(), testWindow);
        // Called only once the window exists and has the focus.
        ASSERT_TRUE(initKeyboard());
    }
    // The reader is released before its window is destroyed and SDL quits; the base TearDown comes
    // last and lifts any keys left down.
    void TearDown() override {
        releaseKeyboard();
        if (testWindow) SDL_DestroyWindow(testWindow);
        testWindow = nullptr;
        SDL_Quit();
        if (hadBus)
            setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        KeyboardX11::TearDown();
    }

    std::string savedBus;
    bool hadBus = false;

    // Pumps SDL's events until the snapshot shows `keyCode` as wanted; false
    // when it never does.
    static bool settle(int keyCode, bool down) {
        for (int i = 0; i < 2000; ++i) {
            SDL_PumpEvents();
            if (snapshotKeyboard() && isKeyDown(keyCode) == down) return true;
            SDL_Delay(1);
        }
        return false;
    }
};

// Keys are pressed by X key code (evdev code + 8), that is by position:
// xdotool given a modifier's name would press the modifier's first key too.
// A one-digit number is a digit's name to xdotool, so Escape (9) goes by name.
TEST_F(ReaderX11, KeysArriveUnderTheirSetOneCodes) {
    // Keys sharing a base code are told apart by bit 7: Return 0x1C and KP_Enter 0x9C, Control_L
    // 0x1D and Control_R 0x9D, Alt_L 0x38 and Alt_R 0xB8.
    const struct {
        const char* name;
        int xKeycode;
        int keyCode;
    } keys[] = {
        {"Escape", 9, 0x01},      {"1", 10, 0x02},          {"0", 19, 0x0B},          {"BackSpace", 22, 0x0E},
        {"Tab", 23, 0x0F},        {"Return", 36, 0x1C},     {"Control_L", 37, 0x1D},  {"a", 38, 0x1E},
        {"grave", 49, 0x29},      {"Shift_L", 50, 0x2A},    {"backslash", 51, 0x2B},  {"Shift_R", 62, 0x36},
        {"KP_Multiply", 63, 0x37}, {"Alt_L", 64, 0x38},     {"space", 65, 0x39},      {"F1", 67, 0x3B},
        {"Scroll_Lock", 78, 0x46}, {"KP_7", 79, 0x47},      {"KP_Subtract", 82, 0x4A}, {"KP_Add", 86, 0x4E},
        {"KP_1", 87, 0x4F},       {"KP_0", 90, 0x52},       {"KP_Decimal", 91, 0x53}, {"less", 94, 0x56},
        {"F12", 96, 0x58},        {"KP_Enter", 104, 0x9C},  {"Control_R", 105, 0x9D}, {"KP_Divide", 106, 0xB5},
        {"Print", 107, 0xB7},     {"Alt_R", 108, 0xB8},     {"Home", 110, 0xC7},      {"Up", 111, 0xC8},
        {"Prior", 112, 0xC9},     {"Left", 113, 0xCB},      {"Right", 114, 0xCD},     {"End", 115, 0xCF},
        {"Down", 116, 0xD0},      {"Next", 117, 0xD1},      {"Insert", 118, 0xD2},    {"Delete", 119, 0xD3},
        {"Pause", 127, 0xC5},     {"Super_L", 133, 0xDB},   {"Super_R", 134, 0xDC},   {"Menu", 135, 0xDD},
    };
    for (const auto& k : keys) {
        // Escape goes as "Escape", since "9" would be the digit; every other key goes as its
        // number, such as "10" for top-row 1.
        const std::string keycode = k.xKeycode < 10 ? k.name : std::to_string(k.xKeycode);
        ASSERT_EQ(run({"xdotool", "keydown", keycode}), 0);
        EXPECT_TRUE(settle(k.keyCode, true)) << k.name;
        // Lists every code reported down, so a key that also lights another code fails; for Escape
        // the list must be exactly " 1".
        std::string down;
        for (int code = 0; code < 256; ++code)
            if (isKeyDown(code)) down += " " + std::to_string(code);
        EXPECT_EQ(down, " " + std::to_string(k.keyCode)) << k.name << " shows as exactly its own key";
        ASSERT_EQ(run({"xdotool", "keyup", keycode}), 0);
        EXPECT_TRUE(settle(k.keyCode, false)) << k.name;
        // Clears the held mark left by this key, so the next key's check starts without a pending
        // release; the text is not checked.
        releasedKeys();
    }
}

TEST_F(ReaderX11, ReleasedTopRowKeysThroughTheServersLayout) {
    // Starts from a successful snapshot with the key up, so the first call has no release to
    // report.
    ASSERT_TRUE(settle(0x02, false));
    EXPECT_EQ(releasedKeys(), "");

    ASSERT_EQ(run({"xdotool", "keydown", "1"}), 0);
    ASSERT_TRUE(settle(0x02, true));
    // This call, made while the key shows down, sets its held mark; without it the release below
    // would not be reported.
    EXPECT_EQ(releasedKeys(), "");
    ASSERT_EQ(run({"xdotool", "keyup", "1"}), 0);
    ASSERT_TRUE(settle(0x02, false));
    EXPECT_EQ(releasedKeys(), "1");

    // Shift stays down while 1 is released, so the begin of the call below takes Shift and gives
    // '!'.
    ASSERT_EQ(run({"xdotool", "keydown", "shift", "keydown", "1"}), 0);
    ASSERT_TRUE(settle(0x02, true));
    EXPECT_EQ(releasedKeys(), "");
    ASSERT_EQ(run({"xdotool", "keyup", "1"}), 0);
    ASSERT_TRUE(settle(0x02, false));
    EXPECT_EQ(releasedKeys(), "!");
    ASSERT_EQ(run({"xdotool", "keyup", "shift"}), 0);
    // Waits for Shift's own release; it has no character in the US map, so nothing is typed.
    ASSERT_TRUE(settle(0x2A, false));
    EXPECT_EQ(releasedKeys(), "") << "Shift alone types nothing";
}

TEST_F(ReaderX11, FrenchLayoutAfterTheChangeIsReported) {
    // The next test's SetUp puts the US layout back.
    ASSERT_EQ(run({"setxkbmap", "-display", server.display, "fr"}), 0);
    keyboardLayoutChanged();

    // xdotool presses whichever key carries & in the current map, in the French map the top-row 1
    // position.
    ASSERT_EQ(run({"xdotool", "keydown", "ampersand"}), 0);
    ASSERT_TRUE(settle(0x02, true)) << "the French & sits on the top-row 1 position";
    // Sets the held mark while the key is down, so its release is reported below.
    releasedKeys();
    ASSERT_EQ(run({"xdotool", "keyup", "ampersand"}), 0);
    ASSERT_TRUE(settle(0x02, false));
    EXPECT_EQ(releasedKeys(), "&");

    ASSERT_EQ(run({"xdotool", "keydown", "shift", "keydown", "ampersand"}), 0);
    ASSERT_TRUE(settle(0x02, true));
    releasedKeys();
    ASSERT_EQ(run({"xdotool", "keyup", "ampersand"}), 0);
    ASSERT_TRUE(settle(0x02, false));
    // With Shift the French top-row 1 key gives '1'.
    EXPECT_EQ(releasedKeys(), "1");
    ASSERT_EQ(run({"xdotool", "keyup", "shift"}), 0);
}

// Another window takes the focus: the read fails and the reader goes back to Created; the other
// window is destroyed here, testWindow in TearDown.
TEST_F(ReaderX11, NoFocusNoSnapshot) {
    SDL_Window* other = SDL_CreateWindow("other", 100, 0, 64, 64, SDL_WINDOW_SHOWN);
    ASSERT_NE(other, nullptr);
    for (int i = 0; i < 2000 && SDL_GetKeyboardFocus() != other; ++i) {
        SDL_SetWindowInputFocus(other);
        SDL_PumpEvents();
        SDL_Delay(1);
    }
    ASSERT_EQ(SDL_GetKeyboardFocus(), other);
    EXPECT_FALSE(snapshotKeyboard());
    EXPECT_EQ(keyboardReader.attachment, KeyboardAttachment::Created);
    SDL_DestroyWindow(other);
}

}  // namespace
