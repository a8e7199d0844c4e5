// The timeline (to be written).
#include "chart/timeline.h"

double adjust_object_position(double, double) { return 0.0; }
void compute_duration(const std::function<double(int)>&) {}
