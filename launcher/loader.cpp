#include "launcher/loader.h"

#include <cstdio>
#include <cstdlib>

#include "launcher/assets/embedded.h"
#include "launcher/assets/fonts.h"
#include "launcher/assets/icon.h"
#include "launcher/assets/images.h"
#include "launcher/children/children.h"
#include "launcher/controller.h"
#include "launcher/display/display.h"
#include "launcher/events.h"
#include "launcher/keyboard.h"
#include "launcher/loader_state.h"
#include "launcher/message.h"
#include "launcher/platform/platform.h"
#include "launcher/title/ticker.h"
#include "launcher/title/title.h"

namespace {

// Each wait of the event drain that follows an event: a burst of events is
// taken within about a millisecond, and the pass that acts on it (a released
// key, Escape held, a close request) comes right after.
constexpr int kDrainWaitMs = 1;

Image* windowIcon = nullptr;  // lives as long as the window

// Started elsewhere (from a terminal, a menu entry, a file manager), the
// launcher would have its children look for the tune and the cartridge where
// they are not. When the current directory holds neither of them but the
// launcher's own folder holds one, the game is there: move into it, as if the
// launcher had been started in its folder. Anything else stays as it is.
void findGameFolder() {
    using platform::GameFile;
    if (platform::gameFileHere(kTuneFile) != GameFile::Missing ||
        platform::gameFileHere(kCartridgeFile) != GameFile::Missing)
        return;
    if (platform::gameFileBesideLauncher(kTuneFile) != GameFile::Missing ||
        platform::gameFileBesideLauncher(kCartridgeFile) != GameFile::Missing)
        platform::enterLauncherFolder();
}

// The emulator bails out at once on a cartridge it cannot read, after the
// launcher has ended and so without a word the user would see: without a
// readable one in the current directory the game is not started, and a box
// says why. The file is only looked for, never read. The text is built in
// fixed buffers, so this cannot fail for want of memory.
bool cartridgeMissing() {
    const platform::GameFile cartridge = platform::gameFileHere(kCartridgeFile);
    if (cartridge == platform::GameFile::Readable) return false;
    char folder[4096];
    if (!platform::currentDirectoryName(folder, sizeof folder))
        std::snprintf(folder, sizeof folder, "%s", "the current directory");
    char text[sizeof folder + 128];
    std::snprintf(text, sizeof text, "%s: %s %s %s.", kGameNotStartedText, kCartridgeFile,
                  cartridge == platform::GameFile::Missing ? "not found in" : "cannot be read in", folder);
    showMessage(kErrorCaption, text);
    return true;
}

// The two failure ends after the tune player has started stop it too, so that
// no tune plays on once the launcher is gone.
bool endStartUp() {
    stopProgram(loader.player);
    return false;
}

// The launcher ends right after this either way. A game that did not start
// is said in a box before that, since an end without a word would look like
// the game's start to the user; the tune has already stopped by then. Nothing
// here needs memory that may be missing: without it the arguments are the
// constant itself, and the box's text is made in a fixed buffer (a reason
// too long for it is cut short).
void startEmulator(const char* arguments) {
    stopProgram(loader.player);
    if (setText(loader.emulatorArguments, arguments)) arguments = loader.emulatorArguments.c_str();
    if (cartridgeMissing()) return;
    // A pad in the player's hands is to play the game too.
    const StartResult emulator =
        startProgram(kEmulatorFile, arguments, "", controllerAttached() ? uint32_t{GameController} : 0u);
    if (emulator.started) return;
    char text[1024];
    std::snprintf(text, sizeof text, "%s%s%s.", kGameNotStartedText, emulator.failure.empty() ? "" : ": ",
                  emulator.failure.c_str());
    showMessage(kErrorCaption, text);
}

}  // namespace

bool startUp() {
    clearLoaderState();
    // Before anything is started: the children run where the launcher is.
    findGameFolder();

    // The keyboard is only tried once the screen facility works.
    if (!initScreenFacility() || !initKeyboard()) {
        showMessage(kErrorCaption, kNoScreenText);
        return false;
    }
    // Pads are one more way to press the keys; without them the keys serve
    // alone. Started here, with everything else that takes memory, and not
    // once the title shows (which would save the 1 to 2 ms it takes): after
    // the start-up the window system must always find the memory it had,
    // since Xlib aborts where an allocation of its own fails.
    initControllers();

    // Steps whose results nothing depends on: a missing picture or font only
    // means less is drawn.
    registerPngDecoder();
    registerJpegDecoder();
    const EmbeddedBlock face = embeddedFace();
    registerFontData(face.data, face.length);
    const EmbeddedBlock backdrop = embeddedBackdrop();
    decodeImage(BackdropImageNumber, backdrop.data, backdrop.length);
    const EmbeddedBlock overlay = embeddedOverlay();
    decodeImage(OverlayImageNumber, overlay.data, overlay.length);
    openFont(TickerFontNumber, "cbm", 12);
    openFont(MenuFontNumber, "cbm", 9);
    prepareTicker();

    const char* playerArguments = kPlayerArguments;
    if (setText(loader.playerArguments, kPlayerArguments)) playerArguments = loader.playerArguments.c_str();
    loader.player = startProgram(kPlayerFile, playerArguments, "", Hidden | KeepHandle).program;

    const EmbeddedBlock icon = embeddedIcon();
    windowIcon = decodeIcon(icon.data, icon.length);
    setLoaderWindowIcon(windowIcon);
    const uintptr_t window = createLoaderWindow(kClientWidth, kClientHeight, kWindowTitle);
    if (!window) return endStartUp();
    // The screen fills the client area and follows its size.
    const ScreenPlacement wholeClientArea{
        .width = kClientWidth, .height = kClientHeight, .followWindowSize = true, .syncToRetrace = true};
    if (!createScreen(window, wholeClientArea)) {
        showMessage(kErrorCaption, kScreenFailedText);
        return endStartUp();
    }

    composeTitle();
    return true;
}

PassOutcome mainLoopPass() {
    // A pad's buttons join the snapshot as the keys they stand for, and only
    // when the keyboard could be read: with the window's focus.
    if (snapshotKeyboard()) pressControllerKeys(keyboardReader.snapshot);
    loader.keyString = releasedKeys();

    // The key decision comes first: a released 1 or 2 starts the game even
    // with Escape held or a close request queued.
    if (loader.keyString == "1") {
        startEmulator(kFullScreenArguments);
        return PassOutcome::End;
    }
    if (loader.keyString == "2") {
        startEmulator(kWindowedArguments);
        return PassOutcome::End;
    }

    // Drain the window's events until a wait brings nothing. Escape is judged
    // on this pass's snapshot, after every wait. After a quiet pass the first
    // wait lasts until the ticker's next step is due, not 1 ms: nothing on
    // the title changes before that, so a quiet title wakes once per step
    // instead of a thousand times a second, and passes follow events and
    // steps rather than the millisecond clock. Every wait that follows an
    // event stays at 1 ms, in this drain and at the next pass's start, whose
    // snapshot is the first to hold what the events changed (Escape going
    // down ends that pass after its first wait).
    int32_t waitMs = msToNextTick();
    if (loader.drainBroughtEvents && waitMs > kDrainWaitMs) waitMs = kDrainWaitMs;
    loader.drainBroughtEvents = false;
    for (;;) {
        loader.lastEvent = waitForEvent(waitMs);
        if (loader.lastEvent == CloseRequested || isKeyDown(KeyEscape)) {
            stopProgram(loader.player);
            return PassOutcome::End;
        }
        if (loader.lastEvent == NothingArrived) break;
        loader.drainBroughtEvents = true;
        waitMs = kDrainWaitMs;
    }

    tickerStep();
    return PassOutcome::Continue;
}

void releaseProgram() {
    releaseKeyboard();
    releaseControllers();
    destroyScreen();
    destroyLoaderWindow();
    clearWindowEvents();
    setLoaderWindowIcon(nullptr);
    destroyImage(windowIcon);
    windowIcon = nullptr;
    deleteAllFonts();
    deleteAllImages();
    releaseScreenFacility();
}

void endProgram() {
    // Started programs are left alone: the emulator runs on by design.
    releaseProgram();
    std::exit(0);
}

void runLauncher() {
    if (!startUp()) endProgram();
    while (mainLoopPass() == PassOutcome::Continue) {
    }
    endProgram();
}
