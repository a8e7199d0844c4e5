// Command-line options: parsing them into the settings (config/settings.h)
// and the usage text.
#pragma once

#include "config/settings.h"

// Parses argv[1..argc-1] into settings. -h and -V end the process (status 1
// and 0); malformed options die.
void parse_options(int argc, char** argv);

// Writes the usage text to the standard error stream; returns 1.
int usage();
