// SDL 1.2 on Linux has no main wrapper: main hands over to SDL_main.
#include "shell/play.h"

int main(int argc, char** argv) { return SDL_main(argc, argv); }
