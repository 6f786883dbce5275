// The keyboard reader's logic over a scripted device: snapshots, held marks,
// attachment states and the released-keys text.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "launcher/keyboard.h"
#include "tests/support/scripted_platform.h"

namespace {

// Set-1 key codes used below.
constexpr int kTopRow1 = 2, kTopRow2 = 3, kLeftShift = 42, kF1 = 59, kLastVisited = 254;
// Keypad 1 is one of the twelve keys with a fixed character; keypad minus, Enter and multiply are
// keypad keys outside those twelve, so the layout's answer is used for them like for any key.
constexpr int kKeypad1 = 79, kKeypadMinus = 74, kKeypadEnter = 156, kKeypadMultiply = 55;

// State of the scripted device, shared by the lambdas in kScripted and by the tests; the fixture's
// SetUp assigns a fresh Script, so every test starts with focus, a device that creates, all keys
// up and an empty log.
struct Script {
    std::array<uint8_t, 256> state{};  // what the next successful read delivers
    bool focus = true;
    bool creates = true;
    // The begin callback copies shiftNow into shiftTaken, so fakeLayout sees the modifier as it
    // was when the current releasedKeys call began, not as a test changes it later.
    bool shiftNow = false;    // the modifier state a beginTranslation would take
    bool shiftTaken = false;  // the one the current releasedKeys call took
    int createCalls = 0, releaseCalls = 0, readCalls = 0, layoutChanges = 0;
    // Compared entry by entry in LayoutIsTakenOncePerCallAtTheFirstReleasedKey, so the order of
    // begin and translations is checked as well as their count.
    std::vector<std::string> log;  // "begin", then "key N" for every translation
};
Script script;

// Only bit 7 is set, the bit isKeyDown and the held marks read; lift clears the whole byte.
void press(int key) { script.state[key] = 0x80; }
void lift(int key) { script.state[key] = 0; }

// A fake layout: US-like for the top row, something other than the digit for
// the keypad digits, nothing for modifiers and function keys.
int fakeLayout(int key) {
    // With shiftTaken set the top row gives '!' and '@'. Keys 100 and 101 give values outside one
    // byte (300 and -5), which the reader must drop, and 0xE9 checks that a byte above 127 is
    // kept.
    switch (key) {
        case kTopRow1: return script.shiftTaken ? '!' : '1';
        case kTopRow2: return script.shiftTaken ? '@' : '2';
        case kKeypad1: return 'x';  // the override must win
        case 80: return 0;          // keypad 2: none, the override must still give "2"
        case kKeypadMinus: return '-';
        case kKeypadMultiply: return '*';
        case kKeypadEnter: return 0x0D;
        case kLastVisited: return 'z';
        case 100: return 300;  // outside one byte: adds nothing
        case 101: return -5;
        case 0xE9: return 0xE9;  // a Latin-1 byte above 127
        default: return 0;
    }
}

// Positional entries in the order create, release, read, begin translation, translate, layout
// changed.
const scripted::Keyboard kScripted{
    [] {
        ++script.createCalls;
        return script.creates;
    },
    [] { ++script.releaseCalls; },
    [](uint8_t state[256]) {
        ++script.readCalls;
        if (!script.focus) {
            // A failed read still writes bit 7 for top-row 1 into the caller's buffer, so a reader
            // that used a failed read's bytes would see that key down.
            state[kTopRow1] = 0x80;  // a failed read's leftovers must not count
            return false;
        }
        // All 256 bytes are copied, key 255 included, so isKeyDown(255) can be checked while
        // releasedKeys must still skip it.
        std::copy(script.state.begin(), script.state.end(), state);
        return true;
    },
    [] {
        script.log.push_back("begin");
        script.shiftTaken = script.shiftNow;
    },
    [](int key) {
        script.log.push_back("key " + std::to_string(key));
        return fakeLayout(key);
    },
    [] { ++script.layoutChanges; },
};

// One main-loop pass as the sequence runs it.
std::string pass() {
    // The snapshot's result is ignored: releasedKeys runs after a failed read too, and must then
    // give nothing.
    snapshotKeyboard();
    return releasedKeys();
}

// TearDown releases the reader while the scripted device is still installed, so its release
// callback is counted, and only then uninstalls the device; the next test starts from NotCreated.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        script = Script{};
        scripted::useKeyboard(&kScripted);
    }
    void TearDown() override {
        releaseKeyboard();
        scripted::useKeyboard(nullptr);
    }
};

// ---- released keys: a table of scripted passes ------------------------------

struct Pass {
    // All other keys are up, as each pass fills the state with 0 before pressing these.
    std::vector<int> down;  // keys down (0x80) in this pass's snapshot
    std::string expected;   // the pass's released-keys text
    // Copied into script.shiftNow before the pass, so the begin of that pass's releasedKeys takes
    // it.
    bool shift = false;     // the modifier state the layout would see
};
struct ReleaseCase {
    const char* name;
    std::vector<Pass> passes;
};

// A key's character comes at the first pass whose snapshot shows it up after one that showed it
// down. For OneKey: pass 0 holds top-row 1 and gives "", pass 1 gives "1", pass 2 gives "" as the
// mark is gone. For the twelve keypad keys, codes 71…83 then 181 give "7894561230./"; for the
// other keypad keys, 55, 74 and 156 give "*-\r" and 78 adds nothing.
const ReleaseCase kReleaseCases[] = {
    {"OneKey", {{{kTopRow1}, ""}, {{}, "1"}, {{}, ""}}},
    {"TopRow2", {{{kTopRow2}, ""}, {{}, "2"}}},
    {"TwoKeysInOnePassComeInKeyCodeOrder", {{{kTopRow2, kTopRow1}, ""}, {{}, "12"}, {{}, ""}}},
    {"HeldKeyGivesNothingUntilReleased",
     {{{kTopRow1}, ""}, {{kTopRow1}, ""}, {{kTopRow1}, ""}, {{}, "1"}}},
    {"ReleaseOneWhilePressingTheOther", {{{kTopRow1}, ""}, {{kTopRow2}, "1"}, {{}, "2"}}},
    {"Key255IsNeverVisited", {{{255}, ""}, {{}, ""}}},
    {"Key254IsTheLastVisited", {{{kLastVisited}, ""}, {{}, "z"}}},
    {"KeyUpAllAlongGivesNothing", {{{}, ""}, {{}, ""}}},
    {"KeypadDigitsWhateverTheLayoutSays", {{{kKeypad1}, ""}, {{}, "1"}}},
    {"KeypadTwoWhenTheLayoutGivesNothing", {{{80}, ""}, {{}, "2"}}},
    {"AllTwelveKeypadKeysInKeyCodeOrder",
     {{{71, 72, 73, 75, 76, 77, 79, 80, 81, 82, 83, 181}, ""}, {{}, "7894561230./"}}},
    {"OtherKeypadKeysTranslateLikeAnyKey",
     {{{kKeypadMultiply, kKeypadMinus, 78, kKeypadEnter}, ""}, {{}, "*-\r"}}},
    {"KeysWithoutCharacterAddNothing", {{{kLeftShift, kF1, kTopRow1}, ""}, {{}, "1"}}},
    {"OnlyKeysWithoutCharacter", {{{kLeftShift, kF1}, ""}, {{}, ""}}},
    {"ShiftWithTopRow1GivesTheShiftedCharacter", {{{kLeftShift, kTopRow1}, "", true}, {{kLeftShift}, "!", true}}},
    {"ShiftDoesNotReachTheKeypad", {{{kLeftShift, kKeypad1}, "", true}, {{kLeftShift}, "1", true}}},
    {"TranslationOutsideOneByteAddsNothing", {{{100, 101, kTopRow2}, ""}, {{}, "2"}}},
    {"Latin1ByteIsKept", {{{0xE9}, ""}, {{}, "\xE9"}}},
};

// The case comes from GetParam; the setup and teardown are Keyboard's.
class ReleasedKeys : public Keyboard, public ::testing::WithParamInterface<ReleaseCase> {};

// After all passes, the log must not show key 255 handed to translation in any case.
TEST_P(ReleasedKeys, GivesTheExpectedTextPassByPass) {
    ASSERT_TRUE(initKeyboard());
    int number = 0;
    for (const Pass& p : GetParam().passes) {
        script.state.fill(0);
        for (int key : p.down) press(key);
        script.shiftNow = p.shift;
        EXPECT_EQ(pass(), p.expected) << "pass " << number;
        ++number;
    }
    for (const std::string& entry : script.log) EXPECT_NE(entry, "key 255");
}

// Each case's name becomes its test's suffix, so the names must stay distinct and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ReleasedKeys, ::testing::ValuesIn(kReleaseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- translation is begun once per call, and only for a release ------------

TEST_F(Keyboard, LayoutIsTakenOncePerCallAtTheFirstReleasedKey) {
    ASSERT_TRUE(initKeyboard());
    press(kLeftShift);
    press(kTopRow1);
    press(kTopRow2);
    press(kKeypad1);
    EXPECT_EQ(pass(), "");
    // Nothing was released yet, so no begin and no translation.
    EXPECT_TRUE(script.log.empty()) << "no release, no layout";

    script.state.fill(0);
    EXPECT_EQ(pass(), "121");
    // One begin, then every released key in code order, Shift and keypad 1 included: Shift's 0
    // adds nothing and the override replaces keypad 1's 'x', which gives "121".
    const std::vector<std::string> expected{"begin", "key 2", "key 3", "key 42", "key 79"};
    EXPECT_EQ(script.log, expected);

    script.log.clear();
    // No held marks remain after the previous pass, so this call takes no layout.
    EXPECT_EQ(pass(), "");
    EXPECT_TRUE(script.log.empty());
}

// The first release happens with shiftNow set and gives '!'; the second with it cleared must give
// '1', so the shift state is taken anew at each call's begin.
TEST_F(Keyboard, ModifiersAreThoseOfTheCallsOwnStart) {
    ASSERT_TRUE(initKeyboard());
    press(kTopRow1);
    pass();
    lift(kTopRow1);
    script.shiftNow = true;
    EXPECT_EQ(pass(), "!");
    press(kTopRow1);
    pass();
    lift(kTopRow1);
    script.shiftNow = false;
    EXPECT_EQ(pass(), "1") << "the shift taken by the previous call is not kept";
}

// ---- attachment and held marks ---------------------------------------------

TEST_F(Keyboard, HeldMarksSurvivePassesWithoutFocus) {
    ASSERT_TRUE(initKeyboard());
    press(kTopRow1);
    EXPECT_EQ(pass(), "");

    // The reads now fail: the reader goes back to Created, gives no text, and keeps top-row 1's
    // held mark for later.
    script.focus = false;
    lift(kTopRow1);  // released while another window has the focus
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(snapshotKeyboard());
        EXPECT_EQ(releasedKeys(), "");
        EXPECT_EQ(keyboardReader.attachment, KeyboardAttachment::Created);
    }

    script.focus = true;
    // The first successful read shows the key up while its mark is still set.
    EXPECT_EQ(pass(), "1") << "reported at the first pass with the focus back";
    EXPECT_EQ(pass(), "");
}

// The key is down and up only while reads fail, so no successful snapshot ever holds it and its
// release never shows.
TEST_F(Keyboard, KeyPressedAndReleasedWithoutFocusIsNeverSeen) {
    ASSERT_TRUE(initKeyboard());
    EXPECT_EQ(pass(), "");
    script.focus = false;
    press(kTopRow1);
    EXPECT_EQ(pass(), "");
    lift(kTopRow1);
    EXPECT_EQ(pass(), "");
    script.focus = true;
    EXPECT_EQ(pass(), "");
}

// The steps walk NotCreated, Created after init, Attached after a good read, Created after a
// failed one, Attached again; three reads in all.
TEST_F(Keyboard, FailedSnapshotDetachesAndTheNextAttachesAgain) {
    EXPECT_EQ(keyboardReader.attachment, KeyboardAttachment::NotCreated);
    ASSERT_TRUE(initKeyboard());
    EXPECT_EQ(keyboardReader.attachment, KeyboardAttachment::Created);
    EXPECT_TRUE(snapshotKeyboard());
    EXPECT_EQ(keyboardReader.attachment, KeyboardAttachment::Attached);
    script.focus = false;
    EXPECT_FALSE(snapshotKeyboard());
    EXPECT_EQ(keyboardReader.attachment, KeyboardAttachment::Created);
    script.focus = true;
    EXPECT_TRUE(snapshotKeyboard());
    EXPECT_EQ(keyboardReader.attachment, KeyboardAttachment::Attached);
    EXPECT_EQ(script.readCalls, 3);
}

TEST_F(Keyboard, IsKeyDownIsFalseWhileNotAttached) {
    ASSERT_TRUE(initKeyboard());
    // KeyEscape is down in the script, but nothing was read yet, so the reader reports it up.
    press(KeyEscape);
    EXPECT_FALSE(isKeyDown(KeyEscape)) << "created, never read";
    ASSERT_TRUE(snapshotKeyboard());
    EXPECT_TRUE(isKeyDown(KeyEscape));
    script.focus = false;
    EXPECT_FALSE(snapshotKeyboard());
    EXPECT_FALSE(isKeyDown(KeyEscape)) << "the last good snapshot still has it down";
    // The failed read's lambda wrote bit 7 for top-row 1 into the reader's buffer; false shows
    // those bytes were not used.
    EXPECT_FALSE(isKeyDown(kTopRow1)) << "a failed read's bytes are never used";
}

TEST_F(Keyboard, IsKeyDownReadsBit7Exactly) {
    struct Byte {
        uint8_t value;
        bool down;
    };
    // Only bit 7 decides: 0x7F is up and 0x80 is down.
    const Byte bytes[] = {{0x00, false}, {0x01, false}, {0x7F, false}, {0x80, true}, {0x81, true}, {0xFF, true}};
    ASSERT_TRUE(initKeyboard());
    for (const Byte& b : bytes) {
        script.state[KeyEscape] = b.value;
        // Key 255 is skipped by releasedKeys but isKeyDown still reports it.
        script.state[255] = b.value;
        ASSERT_TRUE(snapshotKeyboard());
        EXPECT_EQ(isKeyDown(KeyEscape), b.down) << "byte " << int(b.value);
        EXPECT_EQ(isKeyDown(255), b.down) << "key 255 is read like any other";
    }
    // Codes outside 0-255 give false.
    EXPECT_FALSE(isKeyDown(-1));
    EXPECT_FALSE(isKeyDown(256));
}

TEST_F(Keyboard, OnlyBit7MakesAKeyHeld) {
    ASSERT_TRUE(initKeyboard());
    // 0x7F has every bit but bit 7 set.
    script.state[kTopRow1] = 0x7F;
    EXPECT_EQ(pass(), "");
    script.state[kTopRow1] = 0;
    EXPECT_EQ(pass(), "") << "0x7F is up: never held, never released";
}

// ---- start and end -----------------------------------------------------------

TEST_F(Keyboard, ReleasedKeysAndSnapshotBeforeInitGiveNothing) {
    // Before init there is no device: no read is made and the state stays NotCreated.
    press(kTopRow1);
    EXPECT_FALSE(snapshotKeyboard());
    EXPECT_EQ(releasedKeys(), "");
    EXPECT_FALSE(isKeyDown(kTopRow1));
    EXPECT_EQ(script.readCalls, 0);
    EXPECT_EQ(keyboardReader.attachment, KeyboardAttachment::NotCreated);
}

TEST_F(Keyboard, SecondInitChangesNothing) {
    ASSERT_TRUE(initKeyboard());
    press(kTopRow1);
    EXPECT_EQ(pass(), "");
    EXPECT_TRUE(initKeyboard());
    // The second init creates nothing: the device, the attachment and the held marks stay as they
    // were.
    EXPECT_EQ(script.createCalls, 1);
    EXPECT_EQ(keyboardReader.attachment, KeyboardAttachment::Attached);
    EXPECT_TRUE(isKeyDown(kTopRow1));
    lift(kTopRow1);
    EXPECT_EQ(pass(), "1") << "the held mark is kept";
}

TEST_F(Keyboard, InitFailsWithoutAKeyboard) {
    // The create callback fails; the reader stays NotCreated and snapshotKeyboard makes no read.
    script.creates = false;
    EXPECT_FALSE(initKeyboard());
    EXPECT_EQ(keyboardReader.attachment, KeyboardAttachment::NotCreated);
    EXPECT_FALSE(snapshotKeyboard());
    EXPECT_EQ(script.readCalls, 0);
    script.creates = true;
    EXPECT_TRUE(initKeyboard()) << "a failed start can be tried again";
    EXPECT_EQ(script.createCalls, 2);
}

TEST_F(Keyboard, ReleaseEndsReadingAndANewStartHasClearMarks) {
    ASSERT_TRUE(initKeyboard());
    press(kTopRow1);
    EXPECT_EQ(pass(), "");
    releaseKeyboard();
    EXPECT_EQ(script.releaseCalls, 1);
    EXPECT_EQ(keyboardReader.attachment, KeyboardAttachment::NotCreated);
    EXPECT_FALSE(isKeyDown(kTopRow1));
    // The reader is already NotCreated, so the device's release is not called again.
    releaseKeyboard();
    EXPECT_EQ(script.releaseCalls, 1) << "nothing left to release";

    ASSERT_TRUE(initKeyboard());
    lift(kTopRow1);
    // The new start cleared the held marks, so this release gives nothing.
    EXPECT_EQ(pass(), "") << "the key held before the release is forgotten";
}

TEST_F(Keyboard, LayoutChangeIsPassedToTheDevice) {
    // The change reaches the device before init too, so the count is 2, and no translation begins.
    keyboardLayoutChanged();
    ASSERT_TRUE(initKeyboard());
    keyboardLayoutChanged();
    EXPECT_EQ(script.layoutChanges, 2);
    EXPECT_TRUE(script.log.empty()) << "a layout change translates nothing by itself";
}

// ---- the override table itself ----------------------------------------------

TEST(KeypadOverride, TwelveKeysAndNoOther) {
    // The twelve overrides in decimal; the loop runs from -1 to 256, so out-of-range codes must
    // give 0 too and exactly twelve keys give a character.
    const std::pair<int, char> table[] = {{82, '0'}, {79, '1'}, {80, '2'}, {81, '3'}, {75, '4'}, {76, '5'},
                                          {77, '6'}, {71, '7'}, {72, '8'}, {73, '9'}, {181, '/'}, {83, '.'}};
    int overridden = 0;
    for (int key = -1; key <= 256; ++key) {
        char expected = 0;
        for (const auto& [code, character] : table)
            if (code == key) expected = character;
        EXPECT_EQ(keypadOverride(key), expected) << "key " << key;
        if (keypadOverride(key)) ++overridden;
    }
    EXPECT_EQ(overridden, 12);
}

}  // namespace
