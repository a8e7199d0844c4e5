// The quit check of the phases before play (loading, its waits): a quit
// request or an Escape release ends the process. Owns quit_source.
#pragma once

#include <SDL.h>

// Where the check takes its events: SDL's queue, or in a play started from
// the song select, the keys its window forwards too. Set only through
// set_quit_event_source.
struct quit_source_state {
    int (*poll_event)(SDL_Event* event) = SDL_PollEvent;
};
inline quit_source_state quit_source;  // written only by quit.cpp

void set_quit_event_source(int (*poll_event)(SDL_Event* event));

// Drains the event queue; a quit request or an Escape release ends the
// process with status 0 (a self-overwriting console line is blanked first).
void check_exit();
