// The program entry and the fixed run sequence of one play.
#pragma once

// The process entry: options, chart path (argument or file chooser), play.
int SDL_main(int argc, char** argv);

// Runs every phase from seeding the generator to the results; returns 0.
int play();

// Start of SDL, the joystick and SDL_mixer (still images need no start-up:
// resources/image_decode reads them).
void start_sdl();

// Drains SDL's event queue while loading; a quit request or an Escape release
// ends the process with status 0.
void check_exit();
