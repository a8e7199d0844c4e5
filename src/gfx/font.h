// The built-in bitmap font.
#pragma once

// Expands the font and prepares its zoom levels 1, 2 and 3.
void prepare_font();
