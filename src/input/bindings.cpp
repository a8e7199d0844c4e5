// Input bindings: the joystick; the binding tables come with a later step.
#include "input/bindings.h"

#include <SDL.h>

#include "shell/errors.h"
#include "shell/options.h"

namespace {
SDL_Joystick* joystick = nullptr;
}

void open_joystick() {
    if (settings.opt_joystick < 0) return;
    SDL_JoystickEventState(SDL_ENABLE);
    joystick = SDL_JoystickOpen(settings.opt_joystick);
    if (!joystick) die("SDL Joystick Initialization Failure: %s", SDL_GetError());
}

void read_keymap() {}
