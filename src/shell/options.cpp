// Command-line options (to be written).
#include "shell/options.h"

void parse_options(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!settings.bmspath) settings.bmspath = argv[i];
}
int usage() { return 1; }
