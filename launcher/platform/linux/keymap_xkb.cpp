// Translating a released key on X11: xkbcommon over its own xcb connection
// to the X server's current keymap and live modifier state.
#include "launcher/platform/linux/keymap_xkb.h"

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include "launcher/keymap.h"
#include "launcher/platform/sdl/key_table.h"
#include "launcher/platform/sdl/native.h"

namespace {

constexpr int kX11KeycodeOffset = 8;  // X key code = evdev code + 8 under the evdev rules

struct XkbLink {
    bool tried = false;           // a connection was attempted; not retried after a failure
    xcb_connection_t* connection = nullptr;
    int32_t deviceId = -1;        // the core keyboard
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;  // nullptr until fetched, and after a layout change
    xkb_state* state = nullptr;    // taken by the latest beginXkbTranslation
    bool prepared = false;         // prepareXkbTranslation ran since the last layout change
};
XkbLink server;

bool connectOnce() {
    if (server.tried) return server.connection != nullptr;
    server.tried = true;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c) ||
        !xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                     nullptr)) {
        xcb_disconnect(c);
        return false;
    }
    // The keymap comes compiled from the server: no include paths, no
    // layout names from the environment.
    server.context = xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                                    XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!server.context) {
        xcb_disconnect(c);
        return false;
    }
    server.connection = c;
    return true;
}

bool fetchKeymapIfNeeded() {
    if (server.keymap) return true;
    server.deviceId = xkb_x11_get_core_keyboard_device_id(server.connection);
    if (server.deviceId < 0) return false;
    server.keymap = xkb_x11_keymap_new_from_device(server.context, server.connection, server.deviceId,
                                                 XKB_KEYMAP_COMPILE_NO_FLAGS);
    return server.keymap != nullptr;
}

void dropState() {
    xkb_state_unref(server.state);
    server.state = nullptr;
}

}  // namespace

int xkbCharacter(xkb_state* state, int keyCode) {
    const int evdev = evdevKeyCode(keyCode);
    if (!state || evdev == 0) return 0;
    char text[64];
    const int length = xkb_state_key_get_utf8(state, static_cast<xkb_keycode_t>(evdev + kX11KeycodeOffset),
                                              text, sizeof text);
    if (length <= 0) return 0;
    return firstCharacterByte(text);
}

bool native::beginKeyTranslation() {
    dropState();
    if (!connectOnce() || xcb_connection_has_error(server.connection) || !fetchKeymapIfNeeded()) return false;
    server.state = xkb_x11_state_new_from_device(server.keymap, server.connection, server.deviceId);
    return server.state != nullptr;
}

void native::prepareKeyTranslation() {
    if (server.prepared) return;
    server.prepared = true;
    if (connectOnce() && !xcb_connection_has_error(server.connection)) fetchKeymapIfNeeded();
}

int native::translateKey(int keyCode) { return xkbCharacter(server.state, keyCode); }

void native::keyboardLayoutChanged() {
    dropState();
    server.prepared = false;
    xkb_keymap_unref(server.keymap);
    server.keymap = nullptr;
}

void native::releaseKeyTranslation() {
    dropState();
    xkb_keymap_unref(server.keymap);
    xkb_context_unref(server.context);
    if (server.connection) xcb_disconnect(server.connection);
    server = XkbLink{};
}
