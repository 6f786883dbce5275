// The clock under SDL: its performance counter and its millisecond ticks.
#include <SDL.h>

#include "launcher/platform/platform.h"

uint64_t platform::counter() { return SDL_GetPerformanceCounter(); }
uint64_t platform::counterFrequency() { return SDL_GetPerformanceFrequency(); }
uint32_t platform::tickCount() { return SDL_GetTicks(); }
