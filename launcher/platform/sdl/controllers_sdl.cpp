// Game controllers under SDL: its game-controller API, which maps every pad
// it knows onto one standard layout. The pads' state is read by polling, as
// the keyboard's is; their button and axis events are switched off, so that
// a pad never keeps the event drain busy (a stick's noise would otherwise
// make a steady stream). Only the plugging in and taking away of a pad stays
// an event, which the event wait reports as ControllersChanged.
#include <SDL.h>

#include "launcher/platform/platform.h"

namespace {

constexpr int kMostPads = 8;  // pads beyond these are not opened
// How often a pass brings the pads' state up to date, ms: as often as a USB
// pad reports itself, and far below the shortest press a person makes.
constexpr Uint32 kPadReadMs = 4;

struct Pads {
    SDL_GameController* open[kMostPads] = {};
    int count = 0;
    bool listChanged = false;  // look at the plugged pads before the next read
    Uint32 lastReadMs = 0;     // SDL_GetTicks at the latest update of the pads' state
};
Pads pads;

constexpr Uint32 kSilencedEvents[] = {
    SDL_JOYAXISMOTION,          SDL_JOYBALLMOTION,          SDL_JOYHATMOTION,
    SDL_JOYBUTTONDOWN,          SDL_JOYBUTTONUP,            SDL_JOYBATTERYUPDATED,
    SDL_CONTROLLERAXISMOTION,   SDL_CONTROLLERBUTTONDOWN,   SDL_CONTROLLERBUTTONUP,
    SDL_CONTROLLERDEVICEREMAPPED, SDL_CONTROLLERTOUCHPADDOWN, SDL_CONTROLLERTOUCHPADMOTION,
    SDL_CONTROLLERTOUCHPADUP,   SDL_CONTROLLERSENSORUPDATE,
};

bool isOpen(SDL_JoystickID id) {
    for (int i = 0; i < pads.count; ++i)
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pads.open[i])) == id) return true;
    return false;
}

// Closes the pads that are gone and opens the plugged ones not yet open.
void followPluggedPads() {
    int kept = 0;
    for (int i = 0; i < pads.count; ++i) {
        if (SDL_GameControllerGetAttached(pads.open[i]))
            pads.open[kept++] = pads.open[i];
        else
            SDL_GameControllerClose(pads.open[i]);
    }
    pads.count = kept;
    const int plugged = SDL_NumJoysticks();
    for (int index = 0; index < plugged && pads.count < kMostPads; ++index) {
        if (!SDL_IsGameController(index) || isOpen(SDL_JoystickGetDeviceInstanceID(index))) continue;
        if (SDL_GameController* pad = SDL_GameControllerOpen(index)) pads.open[pads.count++] = pad;
    }
}

// After a controllersChanged: the plugged pads, looked at once.
void followPluggedPadsIfChanged() {
    if (!pads.listChanged) return;
    pads.listChanged = false;
    followPluggedPads();
}

}  // namespace

bool platform::openControllers() {
    // SDL drops a pad's presses while none of the program's windows has the
    // focus, and keeps the button up even once the focus is back. The
    // keyboard's rule is the launcher's own: the state is read only with the
    // focus, and a button held across a focus change counts as held.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return false;
    for (const Uint32 type : kSilencedEvents) SDL_EventState(type, SDL_IGNORE);
    pads = Pads{};
    // Pads plugged in before the start are announced by SDL as added; they
    // are opened at the first read all the same.
    pads.listChanged = true;
    return true;
}

void platform::closeControllers() {
    for (int i = 0; i < pads.count; ++i) SDL_GameControllerClose(pads.open[i]);
    pads = Pads{};
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

uint32_t platform::readControllerButtons() {
    followPluggedPadsIfChanged();
    if (pads.count == 0) return 0;
    // SDL brings a pad's state up to date in its event pump, which the event
    // wait runs only when the window system has something or for its
    // housekeeping: read the pads' devices here, so that a pass sees the
    // buttons as they are (within kPadReadMs; each update costs a few
    // system calls, and passes come every millisecond or so).
    const Uint32 now = SDL_GetTicks();
    if (now - pads.lastReadMs >= kPadReadMs) {
        SDL_GameControllerUpdate();
        pads.lastReadMs = now;
    }
    uint32_t down = 0;
    for (int i = 0; i < pads.count; ++i) {
        SDL_GameController* pad = pads.open[i];
        if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_A)) down |= PadA;
        if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_B)) down |= PadB;
        if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_X)) down |= PadX;
        if (SDL_GameControllerGetButton(pad, SDL_CONTROLLER_BUTTON_START)) down |= PadStart;
    }
    return down;
}

int platform::attachedControllers() {
    followPluggedPadsIfChanged();
    int attached = 0;
    for (int i = 0; i < pads.count; ++i)
        if (SDL_GameControllerGetAttached(pads.open[i])) ++attached;
    return attached;
}

void platform::controllersChanged() { pads.listChanged = true; }
