// Grades, score, combo and gauge.
#pragma once

// The judgement scale from #RANK.
void compute_gradefactor();
