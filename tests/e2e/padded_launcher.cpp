// A test program: the real launcher (every product object, the real SDL
// platform) in a process that also holds SDL's virtual game controller,
// which a test plugs in, presses and takes away. A real pad needs a device
// node this machine does not have; the virtual one reaches the launcher
// through the same SDL event path and button state.
//
// QUORBEL_PAD_SCRIPT names a text file of commands, one a line, that the
// test appends to:
//
//   attach                 plugs the pad in (a standard game controller)
//   detach                 takes it away
//   press NAME             holds a button down (SDL's names: a, b, x, y,
//   release NAME           start, back, guide, leftshoulder, dpup, ...)
//   axis NAME VALUE        moves an axis (leftx, lefty, ..., -32768..32767)
//   end                    nothing more is read: the thread that follows the
//                          script ends, and the process idles as the launcher
//                          alone would (for measuring it with a pad plugged in)
//
// A thread of this test program carries the lines out, within a few
// milliseconds of their writing, from the moment the launcher has started
// its game controllers (in its start-up): a pad attached by the lines
// already there at the start is plugged in at once, as one plugged in before
// the start would be announced.
// Each line carried out is appended to the file named like the script plus
// ".done" ("error: ..." in its place when it failed). Without the variable
// the program is the launcher alone.
#define SDL_MAIN_HANDLED  // this main is the program's own, as the launcher's is
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/loader.h"

namespace {

// Fixed buffers, not strings: the thread reads them up to the process's end,
// after the launcher's exit has run the destructors of static objects.
char scriptPath[4096];
char donePath[4096 + 8];
long scriptRead = 0;              // bytes of the script carried out
bool scriptEnded = false;         // an `end` line was carried out
SDL_Joystick* pad = nullptr;      // the plugged virtual pad, opened here to press its buttons
SDL_JoystickID padId = -1;

int deviceIndexOf(SDL_JoystickID id) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id) return i;
    return -1;
}

std::string attach() {
    if (pad) return "already attached";
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Quorbel test pad";
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0) return SDL_GetError();
    pad = SDL_JoystickOpen(index);
    if (!pad) return SDL_GetError();
    padId = SDL_JoystickInstanceID(pad);
    return "";
}

std::string detach() {
    if (!pad) return "nothing attached";
    const int index = deviceIndexOf(padId);
    SDL_JoystickClose(pad);
    pad = nullptr;
    if (index < 0 || SDL_JoystickDetachVirtual(index) != 0) return SDL_GetError();
    return "";
}

std::string carryOut(const char* line) {
    char verb[32] = "", name[64] = "";
    int value = 0;
    const int fields = std::sscanf(line, "%31s %63s %d", verb, name, &value);
    if (fields >= 1 && std::strcmp(verb, "attach") == 0) return attach();
    if (fields >= 1 && std::strcmp(verb, "detach") == 0) return detach();
    if (fields >= 1 && std::strcmp(verb, "end") == 0) {
        scriptEnded = true;
        return "";
    }
    if (!pad) return "no pad attached";
    if (fields == 2 && (std::strcmp(verb, "press") == 0 || std::strcmp(verb, "release") == 0)) {
        const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name);
        if (button == SDL_CONTROLLER_BUTTON_INVALID) return "no such button";
        const Uint8 state = verb[0] == 'p' ? SDL_PRESSED : SDL_RELEASED;
        return SDL_JoystickSetVirtualButton(pad, button, state) == 0 ? "" : SDL_GetError();
    }
    if (fields == 3 && std::strcmp(verb, "axis") == 0) {
        const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name);
        if (axis == SDL_CONTROLLER_AXIS_INVALID) return "no such axis";
        return SDL_JoystickSetVirtualAxis(pad, axis, static_cast<Sint16>(value)) == 0 ? "" : SDL_GetError();
    }
    return "unknown command";
}

// Carries out the script's complete lines not yet carried out.
void followScript() {
    FILE* script = std::fopen(scriptPath, "rb");
    if (!script) return;
    std::fseek(script, scriptRead, SEEK_SET);
    char line[256];
    while (!scriptEnded && std::fgets(line, sizeof line, script)) {
        const size_t length = std::strlen(line);
        if (length == 0 || line[length - 1] != '\n') break;  // not complete yet
        scriptRead += static_cast<long>(length);
        line[length - 1] = '\0';
        if (line[0] == '\0') continue;
        const std::string failure = carryOut(line);
        if (FILE* done = std::fopen(donePath, "ab")) {
            if (failure.empty())
                std::fprintf(done, "%s\n", line);
            else
                std::fprintf(done, "error: %s\n", failure.c_str());
            std::fclose(done);
        }
    }
    std::fclose(script);
}

int followScriptToItsEnd(void*) {
    while (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) SDL_Delay(1);
    while (!scriptEnded) {
        followScript();
        SDL_Delay(5);
    }
    return 0;
}

}  // namespace

int main(int, char**) {
    if (const char* path = std::getenv("QUORBEL_PAD_SCRIPT")) {
        std::snprintf(scriptPath, sizeof scriptPath, "%s", path);
        std::snprintf(donePath, sizeof donePath, "%s.done", scriptPath);
        SDL_DetachThread(SDL_CreateThread(followScriptToItsEnd, "pad script", nullptr));
    }
    runLauncher();
}
