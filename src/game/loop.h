// The main loop: one pass per frame until play ends.
#pragma once

void run_main_loop();
