// The results (to be written).
#include "game/results.h"

void print_results() {}
