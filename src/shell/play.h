// The program entry and the fixed run sequence of one play.
#pragma once

// The process entry: options, chart path (argument or file chooser), play.
int SDL_main(int argc, char** argv);

// Runs every phase from seeding the generator to the results; returns 0.
int play();
