// The start-up sequence and the main-loop pass, driven in-process with a
// scripted keyboard, scripted window messages and a window in memory.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <array>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "launcher/controller.h"
#include "launcher/events.h"
#include "launcher/keyboard.h"
#include "launcher/loader.h"
#include "launcher/loader_state.h"
#include "launcher/title/clock.h"
#include "tests/support/fake_window.h"
#include "tests/support/recorded_children.h"
#include "tests/support/scripted_files.h"
#include "tests/support/scripted_platform.h"

using platform::GameFile;
using platform::WindowMessage;

namespace {

// Set-1 key codes used below.
constexpr int kTopRow1 = 2, kTopRow2 = 3, kKeypad1 = 79, kKeypad2 = 80, kLeftShift = 42;

struct Keys {
    std::array<uint8_t, 256> state{};
    bool focus = true;
    bool works = true;
    void down(int key) { state[key] = 0x80; }
    void up(int key) { state[key] = 0; }
};
Keys keys;

// A US layout for the keys the tests press.
int translate(int key) {
    const bool shift = keys.state[kLeftShift] & 0x80;
    switch (key) {
        case kTopRow1: return shift ? '!' : '1';
        case kTopRow2: return shift ? '@' : '2';
        case KeyEscape: return 0x1B;
        default: return 0;
    }
}

const scripted::Keyboard kScriptedKeyboard{
    [] { return keys.works; },
    [] {},
    [](uint8_t state[256]) {
        if (!keys.focus) return false;
        std::copy(keys.state.begin(), keys.state.end(), state);
        return true;
    },
    [] {},
    translate,
    [] {},
};

int32_t now = 0;  // the scripted clock, ms

std::deque<WindowMessage> messages;
int waits = 0;
std::vector<int32_t> timeouts;  // each wait's timeout, in order
bool quietWaitsTakeTheirTime = false;  // a wait that brings nothing moves the clock by its timeout
const scripted::NextMessage kScriptedMessages{[](int32_t timeoutMs, WindowMessage* out) {
    ++waits;
    timeouts.push_back(timeoutMs);
    if (messages.empty()) {
        if (quietWaitsTakeTheirTime) now += timeoutMs;
        return false;
    }
    *out = messages.front();
    messages.pop_front();
    return true;
}};

const scripted::Clock kScriptedClock{
    [] { return static_cast<uint64_t>(static_cast<uint32_t>(now)); },
    [] { return uint64_t{1000}; },
    [] { return static_cast<uint32_t>(now); },
};

// The plugged pads' buttons.
scripted::Controllers pads;

class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        // No box may reach a developer's display: without one, messages go to stderr.
#ifndef _WIN32
        unsetenv("DISPLAY");
#endif
        keys = Keys{};
        messages.clear();
        waits = 0;
        timeouts.clear();
        quietWaitsTakeTheirTime = false;
        now = 1000;
        fake::window() = fake::Window{};
            scripted::useKeyboard(&kScriptedKeyboard);
        scripted::useMessages(kScriptedMessages);
        scripted::useClock(&kScriptedClock);
        pads = scripted::Controllers{};
        scripted::useControllers(&pads);
        recorded::children() = recorded::Children{};
        // Started in the game's folder, which holds the cartridge.
        scripted::files() = scripted::Files{};
        scripted::files().files["/game/joltrak16k.crt"] = GameFile::Readable;
    }
    void TearDown() override {
        releaseProgram();
        scripted::useKeyboard(nullptr);
        scripted::useMessages(nullptr);
        scripted::useClock(nullptr);
        scripted::useControllers(nullptr);
    }

    // Start-up, then one pass that drains the first repaint.
    void startAndSettle() {
        ASSERT_TRUE(startUp());
        ASSERT_EQ(mainLoopPass(), PassOutcome::Continue);
    }

    // A fresh run with one pad plugged in, settled; then a pass with the
    // buttons and the key (0: none) held down.
    void freshRunHolding(uint32_t buttons, int key) {
        TearDown();
        SetUp();
        pads.attached = 1;
        startAndSettle();
        pads.down = buttons;
        if (key) keys.down(key);
        ASSERT_EQ(mainLoopPass(), PassOutcome::Continue);
    }
};

TEST_F(Loader, StartsWithTheWindowTheScreenAndTheTitleShownInTheFirstDrain) {
    ASSERT_TRUE(startUp());
    EXPECT_EQ(fake::window().created, 1);
    EXPECT_TRUE(displayState.screen.open);
    EXPECT_EQ(loader.playerArguments, "-soundvolume 60 117.sid");
    EXPECT_EQ(loader.player, nullptr) << "the tune player did not start: the title runs without the tune";
    EXPECT_EQ(loader.scrollX, 640);
    EXPECT_TRUE(fake::window().pushes.empty()) << "nothing reaches the window before the first drain";

    ASSERT_EQ(mainLoopPass(), PassOutcome::Continue);
    ASSERT_FALSE(fake::window().pushes.empty());
    EXPECT_EQ(fake::window().pushes.front().height, 480) << "the first picture is the whole title";
}

TEST_F(Loader, NoScreenFacilityShowsTheErrorAndStartsNothing) {
    fake::window().facilityWorks = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(startUp());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Can't open screen & sprite environment!\n");
    EXPECT_EQ(fake::window().created, 0);
    EXPECT_TRUE(loader.playerArguments.empty()) << "the tune player is not even prepared";
}

TEST_F(Loader, NoKeyboardShowsTheSameError) {
    keys.works = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(startUp());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Can't open screen & sprite environment!\n");
    EXPECT_EQ(fake::window().created, 0);
}

TEST_F(Loader, NoWindowEndsWithoutAMessage) {
    fake::window().windowWorks = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(startUp());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Loader, ReleasedKeyDecidesTheEmulatorsArguments) {
    const struct {
        int key;
        const char* arguments;
    } cases[] = {
        {kTopRow1, "-cartcrt joltrak16k.crt -fullscreen -cartreset"},
        {kKeypad1, "-cartcrt joltrak16k.crt -fullscreen -cartreset"},
        {kTopRow2, "-cartcrt joltrak16k.crt -cartreset"},
    };
    for (const auto& c : cases) {
        keys = Keys{};
        releaseProgram();
        startAndSettle();
        keys.down(c.key);
        ASSERT_EQ(mainLoopPass(), PassOutcome::Continue) << "held: nothing yet";
        keys.up(c.key);
        EXPECT_EQ(mainLoopPass(), PassOutcome::End);
        EXPECT_EQ(loader.keyString.size(), 1u);
        EXPECT_EQ(loader.emulatorArguments, c.arguments);
    }
}

// What the sequence asks of the child programs on each way out: the tune
// player started hidden and kept, stopped exactly once before anything else
// starts, and the emulator started with the chosen line and no options.
TEST_F(Loader, TuneIsStoppedOnEveryWayOutAndTheEmulatorStartsOnlyOnTheKeys) {
    enum class Way { Key1, Key2, Escape, CloseRequest };
    const struct {
        Way way;
        const char* emulatorArguments;  // nullptr: nothing is started
    } cases[] = {
        {Way::Key1, "-cartcrt joltrak16k.crt -fullscreen -cartreset"},
        {Way::Key2, "-cartcrt joltrak16k.crt -cartreset"},
        {Way::Escape, nullptr},
        {Way::CloseRequest, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.way));
        releaseProgram();
        keys = Keys{};
        messages.clear();
        recorded::children() = recorded::Children{};
        recorded::children().startsWork = true;
        startAndSettle();

        recorded::Children& children = recorded::children();
        ASSERT_EQ(children.starts.size(), 1u);
        EXPECT_EQ(children.starts[0].file, "vsid.exe");
        EXPECT_EQ(children.starts[0].parameters, "-soundvolume 60 117.sid");
        EXPECT_EQ(children.starts[0].workingDirectory, "");
        EXPECT_EQ(children.starts[0].options, uint32_t(Hidden | KeepHandle));
        EXPECT_EQ(loader.player, &children.kept);

        const int key = c.way == Way::Key1 ? kTopRow1 : c.way == Way::Key2 ? kTopRow2 : KeyEscape;
        if (c.way == Way::CloseRequest) {
            messages.push_back(WindowMessage::CloseRequest);
        } else {
            keys.down(key);
            if (c.way != Way::Escape) {
                ASSERT_EQ(mainLoopPass(), PassOutcome::Continue);
                keys.up(key);
            }
        }
        EXPECT_TRUE(children.stops.empty()) << "nothing is stopped before the decision";
        ASSERT_EQ(mainLoopPass(), PassOutcome::End);

        ASSERT_EQ(children.stops.size(), 1u);
        EXPECT_EQ(children.stops[0], &children.kept);
        if (!c.emulatorArguments) {
            EXPECT_EQ(children.calls, (std::vector<std::string>{"start vsid.exe", "stop"}));
            continue;
        }
        EXPECT_EQ(children.calls, (std::vector<std::string>{"start vsid.exe", "stop", "start x64.exe"}));
        ASSERT_EQ(children.starts.size(), 2u);
        EXPECT_EQ(children.starts[1].file, "x64.exe");
        EXPECT_EQ(children.starts[1].parameters, c.emulatorArguments);
        EXPECT_EQ(children.starts[1].options, 0u);
    }
}

// A game that does not start is said in an "Error" box once the tune has
// stopped; the pass still ends the program afterwards. A game that starts
// says nothing.
TEST_F(Loader, AnEmulatorThatDoesNotStartIsSaidInABoxAfterTheTuneStopped) {
    const struct {
        const char* refused;  // the file whose start fails
        const char* failure;  // the reason the platform gives
        const char* box;      // what the box says ("Caption: text"), or "" for none
    } cases[] = {
        {"x64.exe", "x64.exe, x64sc, x64 not found beside /g/quorbel, in /g or on PATH",
         "Error: The game could not be started: x64.exe, x64sc, x64 not found beside /g/quorbel, in /g or on "
         "PATH.\n"},
        {"x64.exe", "x64.exe: The system cannot find the file specified",
         "Error: The game could not be started: x64.exe: The system cannot find the file specified.\n"},
        {"x64.exe", "", "Error: The game could not be started.\n"},
        {"vsid.exe", "vsid.exe: missing", ""},  // only the tune is missing: the game starts, no box
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        for (int key : {kTopRow1, kKeypad2}) {
            releaseProgram();
            keys = Keys{};
            recorded::children() = recorded::Children{};
            recorded::children().startsWork = true;
            recorded::children().refusedFile = c.refused;
            recorded::children().failure = c.failure;
            startAndSettle();
            keys.down(key);
            ASSERT_EQ(mainLoopPass(), PassOutcome::Continue);
            keys.up(key);
            testing::internal::CaptureStderr();
            EXPECT_EQ(mainLoopPass(), PassOutcome::End);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.box);
            EXPECT_EQ(recorded::children().calls,
                      (std::vector<std::string>{"start vsid.exe", "stop", "start x64.exe"}));
        }
    }
}

// Where the launcher runs: it moves into its own folder only when the current
// directory holds neither of the game's files and its own folder holds one.
TEST_F(Loader, TheGameFolderIsEnteredOnlyWhenTheGameIsThereAndNotHere) {
    const struct {
        const char* what;
        std::map<std::string, GameFile> files;
        std::string launcher;  // the launcher's folder; "" when the system does not tell
        bool entering;         // whether the change of folder works
        const char* runsIn;    // the current directory after start-up
    } cases[] = {
        {"nothing anywhere", {}, "/opt/joltrak", true, "/home/ann"},
        {"the tune beside the launcher", {{"/opt/joltrak/117.sid", GameFile::Readable}}, "/opt/joltrak", true,
         "/opt/joltrak"},
        {"the cartridge beside the launcher", {{"/opt/joltrak/joltrak16k.crt", GameFile::Readable}},
         "/opt/joltrak", true, "/opt/joltrak"},
        {"an unreadable cartridge beside it is there all the same",
         {{"/opt/joltrak/joltrak16k.crt", GameFile::Unreadable}}, "/opt/joltrak", true, "/opt/joltrak"},
        {"the tune here, both beside",
         {{"/home/ann/117.sid", GameFile::Readable}, {"/opt/joltrak/117.sid", GameFile::Readable},
          {"/opt/joltrak/joltrak16k.crt", GameFile::Readable}},
         "/opt/joltrak", true, "/home/ann"},
        {"the cartridge here, the tune beside",
         {{"/home/ann/joltrak16k.crt", GameFile::Readable}, {"/opt/joltrak/117.sid", GameFile::Readable}},
         "/opt/joltrak", true, "/home/ann"},
        {"an unreadable tune here", {{"/home/ann/117.sid", GameFile::Unreadable},
                                     {"/opt/joltrak/117.sid", GameFile::Readable}},
         "/opt/joltrak", true, "/home/ann"},
        {"the launcher's folder unknown", {{"/opt/joltrak/117.sid", GameFile::Readable}}, "", true, "/home/ann"},
        {"the folder cannot be entered", {{"/opt/joltrak/117.sid", GameFile::Readable}}, "/opt/joltrak", false,
         "/home/ann"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        releaseProgram();
        scripted::files() = scripted::Files{};
        scripted::files().current = "/home/ann";
        scripted::files().launcher = c.launcher;
        scripted::files().entering = c.entering;
        scripted::files().files = c.files;
        ASSERT_TRUE(startUp());
        EXPECT_EQ(scripted::files().current, c.runsIn);
        EXPECT_LE(scripted::files().entered.size(), 1u) << "entered once at most";
    }
}

// The change of folder comes before anything else: even a start-up that ends
// at its check of the screen facility, before the tune player, has made it,
// and a start-up in the game's folder looks no further than that folder.
TEST_F(Loader, TheGameFolderIsChosenBeforeAnythingStarts) {
    scripted::files() = scripted::Files{};
    scripted::files().current = "/";
    scripted::files().launcher = "/opt/joltrak";
    scripted::files().files["/opt/joltrak/117.sid"] = GameFile::Readable;
    fake::window().facilityWorks = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(startUp());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(scripted::files().entered, std::vector<std::string>{"/opt/joltrak"});
    EXPECT_TRUE(recorded::children().starts.empty());

    releaseProgram();
    scripted::files() = scripted::Files{};
    scripted::files().files["/game/117.sid"] = GameFile::Readable;
    fake::window().facilityWorks = true;
    ASSERT_TRUE(startUp());
    EXPECT_EQ(scripted::files().calls, std::vector<std::string>{"here 117.sid"});
}

// 1 or 2 without a readable cartridge in the current directory: the tune
// stops, the emulator is not started, and the box says which file is missing
// where; the pass ends the program once it is dismissed.
TEST_F(Loader, NoReadableCartridgeIsSaidInABoxAndTheEmulatorIsNotStarted) {
    const std::string deep(5000, 'd');  // a folder whose name no box text holds
    const struct {
        std::string current;  // the current directory; "" when it is unknown
        GameFile cartridge;
        const char* box;
    } cases[] = {
        {"/home/ann/Games", GameFile::Missing,
         "Error: The game could not be started: joltrak16k.crt not found in /home/ann/Games.\n"},
        {"/home/ann/Spiele \xc3\x9c", GameFile::Unreadable,
         "Error: The game could not be started: joltrak16k.crt cannot be read in /home/ann/Spiele \xc3\x9c.\n"},
        {"", GameFile::Missing,
         "Error: The game could not be started: joltrak16k.crt not found in the current directory.\n"},
        {"/" + deep, GameFile::Missing,
         "Error: The game could not be started: joltrak16k.crt not found in the current directory.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current.substr(0, 40));
        for (int key : {kTopRow1, kKeypad2}) {
            releaseProgram();
            keys = Keys{};
            recorded::children() = recorded::Children{};
            recorded::children().startsWork = true;
            scripted::files() = scripted::Files{};
            scripted::files().current = c.current;
            scripted::files().launcher = "/opt/joltrak";
            if (!c.current.empty()) scripted::files().files[c.current + "/joltrak16k.crt"] = c.cartridge;
            startAndSettle();
            keys.down(key);
            ASSERT_EQ(mainLoopPass(), PassOutcome::Continue);
            keys.up(key);
            testing::internal::CaptureStderr();
            EXPECT_EQ(mainLoopPass(), PassOutcome::End);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), c.box);
            EXPECT_EQ(recorded::children().calls, (std::vector<std::string>{"start vsid.exe", "stop"}));
            EXPECT_EQ(recorded::children().stops[0], &recorded::children().kept);
            EXPECT_TRUE(scripted::files().entered.empty());
        }
    }
}

TEST_F(Loader, KeyDecisionComesBeforeTheDrain) {
    startAndSettle();
    keys.down(kTopRow2);
    mainLoopPass();
    keys.up(kTopRow2);
    keys.down(KeyEscape);
    messages.push_back(WindowMessage::CloseRequest);
    waits = 0;
    EXPECT_EQ(mainLoopPass(), PassOutcome::End);
    EXPECT_EQ(loader.emulatorArguments, "-cartcrt joltrak16k.crt -cartreset");
    EXPECT_EQ(waits, 0) << "the game starts before any wait";
}

TEST_F(Loader, TwoKeysReleasedInOnePassStartNothing) {
    startAndSettle();
    keys.down(kTopRow1);
    keys.down(kTopRow2);
    mainLoopPass();
    keys.up(kTopRow1);
    keys.up(kTopRow2);
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
    EXPECT_EQ(loader.keyString, "12");
    EXPECT_TRUE(loader.emulatorArguments.empty());
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue) << "both releases are used up";
    EXPECT_TRUE(loader.keyString.empty());
}

TEST_F(Loader, ShiftWithTopRow1StartsNothing) {
    startAndSettle();
    keys.down(kLeftShift);
    keys.down(kTopRow1);
    mainLoopPass();
    keys.up(kTopRow1);
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
    EXPECT_EQ(loader.keyString, "!");
}

TEST_F(Loader, EscapeEndsAfterTheFirstWaitWhateverItReturned) {
    startAndSettle();
    keys.down(KeyEscape);
    messages.assign({WindowMessage::Other, WindowMessage::Other, WindowMessage::Other});
    waits = 0;
    EXPECT_EQ(mainLoopPass(), PassOutcome::End);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_TRUE(loader.emulatorArguments.empty()) << "no game";
}

TEST_F(Loader, CloseRequestEndsTheLauncherThroughTheQueue) {
    startAndSettle();
    messages.assign({WindowMessage::Other, WindowMessage::CloseRequest, WindowMessage::Other});
    EXPECT_EQ(mainLoopPass(), PassOutcome::End);
    EXPECT_EQ(loader.lastEvent, CloseRequested);
    EXPECT_EQ(messages.size(), 1u) << "the close request's event is taken before the next message";
    EXPECT_TRUE(loader.emulatorArguments.empty());
    EXPECT_TRUE(displayState.screen.open) << "the window and the screen stay until the end of program";
}

TEST_F(Loader, KeysWithoutFocusAreReportedWhenItReturns) {
    startAndSettle();
    keys.down(kTopRow2);
    mainLoopPass();
    keys.focus = false;
    keys.up(kTopRow2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
        EXPECT_TRUE(loader.keyString.empty());
    }
    keys.down(KeyEscape);  // Escape does nothing without focus either
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
    keys.up(KeyEscape);
    keys.focus = true;
    EXPECT_EQ(mainLoopPass(), PassOutcome::End);
    EXPECT_EQ(loader.emulatorArguments, "-cartcrt joltrak16k.crt -cartreset");
}

TEST_F(Loader, TheDrainGoesOnWhileMessagesArriveAndTheTickerWaits) {
    startAndSettle();
    const int32_t x = loader.scrollX;
    now += 100;
    messages.assign(50, WindowMessage::Other);
    waits = 0;
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
    EXPECT_EQ(waits, 51) << "the drain ends after the first wait that brings nothing";
    EXPECT_EQ(loader.scrollX, x - 1) << "then the ticker steps once";
}

TEST_F(Loader, RepaintAndSizeChangePresentInsideTheWait) {
    startAndSettle();
    fake::window().pushes.clear();
    messages.assign({WindowMessage::Repaint});
    mainLoopPass();
    ASSERT_FALSE(fake::window().pushes.empty());
    EXPECT_EQ(fake::window().pushes.front().height, 480);

    fake::window().pushes.clear();
    messages.assign({WindowMessage::SizeChanged});
    waits = 0;
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
    EXPECT_EQ(fake::window().pushes.front().height, 480);
    EXPECT_EQ(waits, 2) << "the size change's own event is taken in between, without a message";
}

// A quiet title sleeps until the ticker's next step is due (a step comes
// once more than 5 ms have passed since the last); a burst of events is
// drained with 1 ms waits, as before.
TEST_F(Loader, EachWaitOfTheDrainGetsItsTimeout) {
    startAndSettle();
    struct Case {
        int32_t sinceStep;                    // ms from the latest step to the pass
        std::vector<WindowMessage> arriving;  // what the pass's waits bring, in order
        std::vector<int32_t> timeouts;        // what each of its waits is given
        const char* what;
    };
    const Case cases[] = {
        {0, {}, {6}, "a quiet pass right after a step"},
        {2, {}, {4}, "a quiet pass 2 ms after it"},
        {5, {}, {1}, "5 ms after: due at 6"},
        {6, {}, {0}, "due: the wait only looks"},
        {30, {}, {0}, "overdue"},
        {2, {WindowMessage::Other}, {4, 1}, "an event, then a 1 ms wait"},
        {6, {WindowMessage::Other, WindowMessage::Repaint, WindowMessage::KeymapChanged}, {0, 1, 1, 1},
         "a burst while a step is due"},
        {1, {WindowMessage::SizeChanged}, {5, 1}, "the size change's own event comes from the queue, no wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A pass that steps the ticker now sets the step's time.
        now += 50;
        mainLoopPass();
        ASSERT_EQ(loader.lastTickMs, now);
        now += c.sinceStep;
        messages.assign(c.arriving.begin(), c.arriving.end());
        timeouts.clear();
        const int32_t x = loader.scrollX;
        EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
        EXPECT_EQ(timeouts, c.timeouts);
        EXPECT_EQ(loader.scrollX, c.sinceStep > 5 ? x - 1 : x) << "steps only when due";
    }
}

// Waits that last as long as they are given make a pass per step: the
// title moves one pixel every 6 ms and wakes for nothing else.
TEST_F(Loader, AQuietTitleWakesOncePerStep) {
    startAndSettle();
    quietWaitsTakeTheirTime = true;
    // Passes until one steps: from there on every pass starts on a step.
    const int32_t before = loader.scrollX;
    for (int pass = 0; pass < 3 && loader.scrollX == before; ++pass) mainLoopPass();
    ASSERT_EQ(loader.scrollX, before - 1);
    const int32_t x = loader.scrollX, start = now;
    timeouts.clear();
    for (int pass = 0; pass < 50; ++pass) ASSERT_EQ(mainLoopPass(), PassOutcome::Continue);
    EXPECT_EQ(loader.scrollX, x - 50) << "a step in every pass";
    EXPECT_EQ(now - start, 50 * 6) << "6 ms apart";
    EXPECT_EQ(timeouts, std::vector<int32_t>(50, 6)) << "one wait a pass, until the step";
}

// The pass after a drain that took events is the first whose snapshot holds
// what they changed: it starts with a 1 ms wait, so that Escape going down
// ends the launcher about a millisecond after the drain, however far the
// ticker's next step is.
TEST_F(Loader, APassAfterEventsStartsWithAShortWait) {
    startAndSettle();
    now += 50;
    mainLoopPass();  // a step, and a quiet drain
    messages.assign({WindowMessage::Other});
    timeouts.clear();
    mainLoopPass();
    mainLoopPass();
    mainLoopPass();
    EXPECT_EQ(timeouts, (std::vector<int32_t>{6, 1, 1, 6})) << "event pass, short start, then quiet again";

    messages.assign({WindowMessage::Other});  // Escape's own event
    mainLoopPass();
    keys.down(KeyEscape);
    timeouts.clear();
    EXPECT_EQ(mainLoopPass(), PassOutcome::End);
    EXPECT_EQ(timeouts, std::vector<int32_t>{1});
}

// ---- game controllers: the buttons as the keys they stand for ------------

using platform::PadA;
using platform::PadB;
using platform::PadStart;
using platform::PadX;

constexpr char kFullScreen[] = "-cartcrt joltrak16k.crt -fullscreen -cartreset";
constexpr char kWindowed[] = "-cartcrt joltrak16k.crt -cartreset";

TEST_F(Loader, EachButtonActsAsItsKeyOnReleaseOrWhileHeld) {
    const struct {
        const char* name;
        uint32_t buttons;
        const char* arguments;  // the game's on release; nullptr: the launcher ends while held
    } cases[] = {
        {"A", PadA, kFullScreen},
        {"Start", PadStart, kFullScreen},
        {"A and Start together are one key", PadA | PadStart, kFullScreen},
        {"X", PadX, kWindowed},
        {"B", PadB, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        recorded::children().startsWork = true;
        pads.attached = 1;
        startAndSettle();
        pads.down = c.buttons;
        if (!c.arguments) {
            waits = 0;
            EXPECT_EQ(mainLoopPass(), PassOutcome::End);
            EXPECT_EQ(waits, 1) << "as Escape: after the pass's first wait";
            EXPECT_EQ(recorded::children().calls, (std::vector<std::string>{"start vsid.exe", "stop"}));
            EXPECT_TRUE(loader.emulatorArguments.empty());
            continue;
        }
        EXPECT_EQ(mainLoopPass(), PassOutcome::Continue) << "held does nothing";
        EXPECT_TRUE(loader.keyString.empty());
        pads.down = 0;
        EXPECT_EQ(mainLoopPass(), PassOutcome::End);
        EXPECT_EQ(loader.keyString, c.arguments == kWindowed ? "2" : "1");
        EXPECT_EQ(loader.emulatorArguments, c.arguments);
        EXPECT_EQ(recorded::children().calls,
                  (std::vector<std::string>{"start vsid.exe", "stop", "start x64.exe"}));
    }
}

// A button and a key in one pass give one released-keys text, in the order
// of the keys the buttons stand for (keypad 1 and 2 come after the top row).
TEST_F(Loader, ButtonsAndKeysShareOnePassAndItsOrder) {
    const struct {
        const char* name;
        uint32_t buttons;
        int key;  // released in the same pass; 0 for none
        const char* keyString;
        bool ends;
    } cases[] = {
        {"A and X together", PadA | PadX, 0, "12", false},
        {"X with top-row 1", PadX, kTopRow1, "12", false},
        {"A with top-row 2", PadA, kTopRow2, "21", false},
        {"A with keypad 1 is one key", PadA, kKeypad1, "1", true},
        {"X with keypad 2 is one key", PadX, kKeypad2, "2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshRunHolding(c.buttons, c.key);
        pads.down = 0;
        if (c.key) keys.up(c.key);
        EXPECT_EQ(mainLoopPass(), c.ends ? PassOutcome::End : PassOutcome::Continue);
        EXPECT_EQ(loader.keyString, c.keyString);
    }
}

TEST_F(Loader, ReleasedButtonBeatsBHeldAndACloseRequest) {
    pads.attached = 1;
    startAndSettle();
    pads.down = PadX;
    mainLoopPass();
    pads.down = PadB;
    messages.push_back(WindowMessage::CloseRequest);
    waits = 0;
    EXPECT_EQ(mainLoopPass(), PassOutcome::End);
    EXPECT_EQ(loader.emulatorArguments, kWindowed);
    EXPECT_EQ(waits, 0) << "the game starts before any wait";
}

TEST_F(Loader, AButtonHeldAtTheStartActsOnceReleased) {
    pads.attached = 1;
    pads.down = PadA;
    ASSERT_TRUE(startUp());
    for (int pass = 0; pass < 3; ++pass) {
        ASSERT_EQ(mainLoopPass(), PassOutcome::Continue);
        EXPECT_TRUE(loader.keyString.empty());
    }
    pads.down = 0;
    EXPECT_EQ(mainLoopPass(), PassOutcome::End);
    EXPECT_EQ(loader.emulatorArguments, kFullScreen);
}

// The pads are read only while the keyboard can be: with the window's focus.
// A button held across a focus change counts as held, like a key.
TEST_F(Loader, ButtonsActOnlyWithTheFocus) {
    pads.attached = 1;
    startAndSettle();
    keys.focus = false;
    const int readsBefore = pads.reads;
    pads.down = PadB;
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue) << "B without the focus";
    pads.down = PadA;
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
    pads.down = 0;
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue) << "A pressed and released without the focus";
    EXPECT_EQ(pads.reads, readsBefore) << "the pads are not read without the focus";

    keys.focus = true;
    pads.down = PadX;
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
    keys.focus = false;
    pads.down = 0;
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue) << "released without the focus";
    keys.focus = true;
    EXPECT_EQ(mainLoopPass(), PassOutcome::End) << "reported once the focus is back";
    EXPECT_EQ(loader.emulatorArguments, kWindowed);
}

TEST_F(Loader, APadPluggedInDuringTheRunIsLookedAtAndThenWorks) {
    startAndSettle();
    pads.down = PadA;  // held on a pad not yet plugged in
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
    EXPECT_FALSE(controllerAttached());
    pads.attached = 1;
    messages.push_back(WindowMessage::ControllersChanged);
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
    EXPECT_EQ(pads.changes, 1) << "the event wait passes the change on";
    EXPECT_TRUE(controllerAttached());
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue) << "A held as the pad comes";
    pads.down = 0;
    EXPECT_EQ(mainLoopPass(), PassOutcome::End);
    EXPECT_EQ(loader.emulatorArguments, kFullScreen);
    // The emulator hears of the pad: a build that reads a host joystick only
    // when told is told to.
    const std::vector<recorded::Start>& starts = recorded::children().starts;
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back().file, "x64.exe");
    EXPECT_EQ(starts.back().options, uint32_t(GameController));
}

TEST_F(Loader, APadTakenAwayWithAButtonHeldReleasesNothing) {
    const struct {
        const char* name;
        uint32_t buttons;
        int keyAlsoHeld;  // a key held on, or 0
        PassOutcome afterwards;
    } cases[] = {
        {"A", PadA, 0, PassOutcome::Continue},
        {"X", PadX, 0, PassOutcome::Continue},
        {"A, with keypad 1 held on: its release still counts", PadA, kKeypad1, PassOutcome::End},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshRunHolding(c.buttons, c.keyAlsoHeld);
        pads.attached = 0;  // the double reports nothing down without a pad
        messages.push_back(WindowMessage::ControllersChanged);
        EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
        EXPECT_TRUE(loader.keyString.empty());
        if (c.keyAlsoHeld) keys.up(c.keyAlsoHeld);
        EXPECT_EQ(mainLoopPass(), c.afterwards);
        EXPECT_EQ(loader.keyString, c.keyAlsoHeld ? "1" : "");
    }
}

TEST_F(Loader, NoOtherControllerEventDoesAnything) {
    pads.attached = 1;
    startAndSettle();
    messages.assign({WindowMessage::ControllersChanged, WindowMessage::ControllersChanged});
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue);
    EXPECT_TRUE(loader.keyString.empty());
    EXPECT_TRUE(recorded::children().stops.empty());
}

TEST_F(Loader, WithoutAControllerServiceTheKeysServeAlone) {
    pads.service = false;
    pads.attached = 1;
    pads.down = PadB;
    startAndSettle();
    EXPECT_EQ(pads.reads, 0);
    EXPECT_FALSE(controllerAttached());
    keys.down(kTopRow1);
    EXPECT_EQ(mainLoopPass(), PassOutcome::Continue) << "B is not heard";
    keys.up(kTopRow1);
    EXPECT_EQ(mainLoopPass(), PassOutcome::End);
    EXPECT_EQ(loader.emulatorArguments, kFullScreen);
    releaseProgram();
    EXPECT_EQ(pads.closes, 0) << "nothing to close";
}

// The pads start with the keyboard, before anything else takes memory, and
// act from the first pass on.
TEST_F(Loader, TheStartUpStartsThePadsWithTheKeyboard) {
    pads.attached = 1;
    pads.down = PadB;
    ASSERT_TRUE(startUp());
    EXPECT_TRUE(controllerAttached());
    EXPECT_EQ(mainLoopPass(), PassOutcome::End) << "B in the first pass";
    EXPECT_GT(pads.reads, 0);
}

TEST_F(Loader, TheEndOfProgramClosesThePadsOnce) {
    startAndSettle();
    releaseProgram();
    releaseProgram();
    EXPECT_EQ(pads.closes, 1);
    EXPECT_FALSE(controllerAttached());
}

TEST(EventWait, QueuedEventsComeFirstInOrder) {
    std::deque<WindowMessage>& m = messages;
    m.assign({WindowMessage::SizeChanged, WindowMessage::CloseRequest, WindowMessage::CloseRequest});
    scripted::useMessages(kScriptedMessages);
    clearWindowEvents();
    EXPECT_EQ(waitForEvent(1), MessageDispatched);
    EXPECT_EQ(waitForEvent(1), WindowSizeChanged);
    EXPECT_EQ(waitForEvent(1), MessageDispatched);
    EXPECT_EQ(waitForEvent(1), CloseRequested);
    EXPECT_EQ(waitForEvent(1), MessageDispatched);
    EXPECT_EQ(waitForEvent(1), CloseRequested);
    EXPECT_EQ(waitForEvent(1), NothingArrived);
    EXPECT_EQ(waitForEvent(0), NothingArrived);
    scripted::useMessages(nullptr);
}

}  // namespace
