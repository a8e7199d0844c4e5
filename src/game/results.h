// The results at the end of play.
#pragma once

void print_results();
