// Sound channels (to be written).
#include "game/sound.h"

void make_beep() {}
void prepare_channels() {}
void play_sound(int, int) {}
