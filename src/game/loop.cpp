// The main loop (to be written).
#include "game/loop.h"

void run_main_loop() {}
