// Window messages under SDL: its event queue, classified.
#include <SDL.h>

#include "launcher/platform/platform.h"

using platform::WindowMessage;

namespace {

WindowMessage classify(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            return WindowMessage::CloseRequest;
        case SDL_KEYMAPCHANGED:
            return WindowMessage::KeymapChanged;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_EXPOSED:
                    return WindowMessage::Repaint;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    return WindowMessage::SizeChanged;
                case SDL_WINDOWEVENT_CLOSE:
                    return WindowMessage::CloseRequest;
                default:
                    return WindowMessage::Other;
            }
        default:
            return WindowMessage::Other;
    }
}

}  // namespace

bool platform::nextWindowMessage(int32_t timeoutMs, WindowMessage* out) {
    SDL_Event e;
    const int got = timeoutMs > 0 ? SDL_WaitEventTimeout(&e, timeoutMs) : SDL_PollEvent(&e);
    if (!got) return false;
    *out = classify(e);
    return true;
}
