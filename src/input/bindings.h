// Input bindings: keyboard keys, joystick buttons and axes bound to lanes and
// speed keys.
#pragma once

// Fills the binding tables from the environment.
void read_keymap();

// Opens joystick settings.opt_joystick (when 0 or more) and sizes the joystick
// binding tables; dies when it cannot be opened.
void open_joystick();
