// The play clock (to be written).
#include "game/clock.h"

void start_play_clock() {}
