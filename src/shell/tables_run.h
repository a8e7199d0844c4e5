// The shell's ways into the difficulty tables: --add-table SOURCE,
// --update-tables, --remove-table NAME and --tables. Each prints one summary
// line on the standard output and returns 0, or gives one clear error and
// returns 1.
#pragma once

#include <string>

int run_add_table(const std::string& source);
int run_update_tables();
int run_remove_table(const std::string& name);
int run_list_tables();
