// The play-field layout and the sprite sheet.
#pragma once

// Lays out the lanes, panels and BGA and draws the sprite sheet.
void layout_play_field();
