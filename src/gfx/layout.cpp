// The play-field layout (built by a later step).
#include "gfx/layout.h"

void layout_play_field() {}
