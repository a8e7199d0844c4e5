// The end of a run whose display went away (its window killed, the X server
// stopped): Xlib would print its own lines and call exit() on the thread that
// noticed, running the atexit handlers and static destructors while other
// threads still run and the display is gone. Instead the process writes one
// line and ends with status 1 at once. Owns display_loss.
#pragma once

// From here on, a lost X connection ends the process with status 1 and, when
// told to say so, the line "Lost the display NAME", without exit(): nothing
// of SDL, of the threads or of the databases is touched (SQLite keeps what was
// committed). Set before SDL opens the display, so that SDL's own handler
// hands over to it.
void end_cleanly_on_display_loss(bool say_so);

// Written only by display_loss.cpp.
struct display_loss_state {
    bool say_so = true;  // write the line (a play from the song select leaves it to its parent)
};
inline display_loss_state display_loss;
