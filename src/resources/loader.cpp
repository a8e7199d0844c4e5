// Resource loading (to be written).
#include "resources/loader.h"

void play_show_stagefile() {}
double sound_length_ms(int) { return 0.0; }
