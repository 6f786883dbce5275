// Game controllers: one more way to press the title's three keys. A pad's
// buttons are read with the keyboard, into the same snapshot, as the keys
// they stand for, so they follow the keys' rules in every respect (released
// 1 and 2, Escape held, the held marks, the focus):
//
//   A or Start  keypad 1 (released: the game full screen)
//   X           keypad 2 (released: the game in a window)
//   B           Escape   (held: the launcher ends without a game)
//
// No other button, no axis and no other controller event does anything: a
// pad taken away while a button is held gives no release.
//
//   initControllers      starts reading pads; pads plugged in before or after
//                        are opened as the system announces them. False when
//                        the system offers no pads (the launcher goes on)
//   pressControllerKeys  sets the down bit of each key whose button is down
//                        on any open pad into a keyboard snapshot; call it
//                        only with a valid snapshot (the window has the focus)
//   controllerAttached   whether the launcher sees a game controller now
//   controllersChanged   a pad came or went: the next read opens or closes pads
//   releaseControllers   closes the pads and stops reading (end of program)
#pragma once
#include <cstdint>

bool initControllers();
void pressControllerKeys(uint8_t snapshot[256]);
bool controllerAttached();
void controllersChanged();
void releaseControllers();
