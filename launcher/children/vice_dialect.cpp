// VICE's dialect: names, options and the second start of the tune player.
#include "launcher/children/vice_dialect.h"

#include <cstring>

#include "launcher/loader.h"

const char* programDescription(const char* file) noexcept {
    if (!file) return nullptr;
    if (std::strcmp(file, kPlayerFile) == 0) return "the tune player";
    if (std::strcmp(file, kEmulatorFile) == 0) return "the emulator";
    return nullptr;
}

ProgramCandidates programCandidates(const std::string& file) {
    // The .exe names first, so that a folder laid out for Windows behaves as
    // it always did; then the names the Linux builds install on PATH (the
    // emulator as x64sc, older releases also as x64).
    //
    // The Linux tune player opens a window of its own unless it is told to
    // play on the console; the Windows one is hidden by its starter (or, under
    // Wine, by the window system's watch). The Linux emulator takes
    // -fullscreen without a word and stays in a window: its full-screen
    // option is -VICIIfull. Both emulator builds read the title's hotkeys and
    // a host joystick when told to, from the settings section of their own.
    if (file == kPlayerFile) {
        CandidateName console{"vsid", {"-console"}, {}, true, true};
        return {programDescription(kPlayerFile), {{kPlayerFile, {}, {}}, console}};
    }
    if (file == kEmulatorFile) {
        const std::vector<std::pair<std::string, std::string>> linuxFullScreen = {{"-fullscreen", "-VICIIfull"}};
        return {programDescription(kEmulatorFile),
                {{kEmulatorFile, {}, {}},
                 {"x64sc", {}, linuxFullScreen, false, false, "C64SC"},
                 {"x64", {}, linuxFullScreen, false, false, "C64"}}};
    }
    return {std::string(), {{file, {}, {}}}};
}

std::vector<std::string> candidateArguments(const CandidateName& candidate, const std::vector<std::string>& arguments,
                                            const CandidateFacts& facts) {
    std::vector<std::string> result;
    if (arguments.empty()) return result;
    result.push_back(arguments[0]);
    result.insert(result.end(), candidate.leadingOptions.begin(), candidate.leadingOptions.end());
    if (candidate.settingsSection) {
        // A build without the hotkey file (releases before hotkey files)
        // would refuse the option and not start at all.
        if (facts.legacyHotkeys && !facts.settings.hotkeyFile) {
            result.push_back("-hotkeyfile");
            result.push_back(kLegacyHotkeysName);
        }
        // Port 2's devices: 0 none, 1 the keypad, 2 and 3 key sets, 4 and
        // up the host joysticks 0, 1, ... A device it cannot find leaves the
        // port empty.
        if (facts.controllerAttached && facts.hostJoystick && !facts.settings.joyDevice2) {
            result.push_back("-joydev2");
            result.push_back("4");
        }
    }
    for (size_t i = 1; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        for (const auto& [given, own] : candidate.renamedOptions)
            if (argument == given) argument = own;
        result.push_back(argument);
    }
    return result;
}

bool showsWindows(const CandidateName& candidate) { return !candidate.mapsNoWindow; }

bool startsAgain(const CandidateName& candidate, int32_t ranMs, int starts) {
    return candidate.againWithoutLeadingOptions && !candidate.leadingOptions.empty() && starts == 1 &&
           ranMs >= 0 && ranMs <= kQuickEndMs;
}

CandidateName secondStart(const CandidateName& candidate) {
    CandidateName second = candidate;
    second.leadingOptions.clear();
    second.againWithoutLeadingOptions = false;
    second.mapsNoWindow = false;  // without -console vsid opens its window
    return second;
}

std::string leadingOptionsText(const CandidateName& candidate) {
    std::string text;
    for (const std::string& option : candidate.leadingOptions) {
        if (!text.empty()) text += ' ';
        text += option;
    }
    return text;
}
