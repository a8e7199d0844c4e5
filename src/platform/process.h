// Runs a helper program (a desktop dialog) without a shell and waits for it.
// No state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a finished helper left behind.
struct process_result {
    int status = -1;     // exit status, or -1 when it was killed by a signal
    std::string output;  // its standard output (when asked for)
};

// The full path of an executable file named name in the directories of PATH;
// nothing when there is none.
std::optional<std::string> find_in_path(std::string_view name);

// Starts argv[0] (a full path) with the arguments argv, feeds input to its
// standard input (empty: /dev/null), collects its standard output when
// capture_output is set (else it goes to /dev/null), discards its standard
// error, and waits for it to end. Nothing when it could not be started.
std::optional<process_result> run_program(const std::vector<std::string>& argv,
                                          std::string_view input, bool capture_output);
