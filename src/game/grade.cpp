// Grades (to be written).
#include "game/grade.h"

void compute_gradefactor() {}
