// The play-field layout (built next).
#include "gfx/layout.h"

void lay_out_lanes() {}
void draw_sprite_sheet() {}
void draw_first_screen() {}

void layout_play_field() {
    lay_out_lanes();
    draw_sprite_sheet();
    draw_first_screen();
}
