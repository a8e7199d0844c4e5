// The built-in bitmap font (built by a later step).
#include "gfx/font.h"

void prepare_font() {}
