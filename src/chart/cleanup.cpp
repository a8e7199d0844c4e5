// Chart clean-up and statistics (to be written).
#include "chart/cleanup.h"

int compare_obj(const obj&, const obj&) { return 0; }
void remove_or_replace_note(int) {}
void sort_and_clean_objects() {}
void compute_statistics() {}
void compact_objects() {}
