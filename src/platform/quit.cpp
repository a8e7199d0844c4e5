// The quit check between loading steps.
#include "platform/quit.h"

#include <cstdio>
#include <cstdlib>

#include "config/settings.h"

// Polls the replaceable event source until it is empty, discarding the events it takes, and leaves
// through std::exit, so atexit handlers run before the process ends.
void set_quit_event_source(int (*poll_event)(SDL_Event* event)) { quit_source.poll_event = poll_event; }

void check_exit() {
    SDL_Event event;
    while (quit_source.poll_event(&event)) {
        bool quit = event.type == SDL_QUIT ||
                    (event.type == SDL_KEYUP && event.key.keysym.sym == SDLK_ESCAPE);
        if (!quit) continue;
        if (settings.opt_mode >= 2) std::fprintf(stderr, "\r%72s\r", "");
        std::exit(0);
    }
}
