// Desktop dialogs through the helper programs a desktop ships: the chart
// chooser (zenity or kdialog) and the fatal-message box (zenity, kdialog or
// xmessage). Without a display neither is shown. No state.
#include "platform/dialogs.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/version.h"

namespace {

// Longest chart path taken from the chooser.
constexpr size_t MAX_CHOSEN_PATH = 511;

constexpr char CHOOSER_TITLE[] = "Choose a file to play";

// The chooser's filters, in order; the first is selected.
struct file_filter {
    std::string_view description;
    std::string_view patterns;  // separated by ';'
};
constexpr std::array<file_filter, 7> CHART_FILTERS = {{
    {"All Be-Music Source File (*.bms;*.bme;*.bml;*.pms)", "*.bms;*.bme;*.bml;*.pms"},
    {"Be-Music Source File (*.bms)",                       "*.bms"},
    {"Extended Be-Music Source File (*.bme)",              "*.bme"},
    {"Longnote Be-Music Source File (*.bml)",              "*.bml"},
    {"Po-Mu Source File (*.pms)",                          "*.pms"},
    {"bmson chart (*.bmson)",                              "*.bmson"},
    {"All Files (*.*)",                                    "*.*"},
}};
static_assert(CHART_FILTERS.size() == 7);

bool has_display() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// The patterns separated by blanks, as both helpers want them.
std::string blank_separated(std::string_view patterns) {
    std::string text(patterns);
    for (char& c : text)
        if (c == ';') c = ' ';
    return text;
}

// GTK matches patterns case-sensitively; charts are as often SONG.BMS as
// song.bms, so every letter matches either case: *.bms becomes *.[bB][mM][sS].
std::string any_case_glob(std::string_view patterns) {
    std::string glob;
    for (char c : patterns) {
        if (c >= 'a' && c <= 'z') {
            glob += '[';
            glob += c;
            glob += static_cast<char>(c - 'a' + 'A');
            glob += ']';
        } else {
            glob += c;
        }
    }
    return glob;
}

// The current directory with a trailing '/', where the chooser opens (GTK
// would otherwise open its recent files); none when it cannot be named.
std::optional<std::string> start_directory() {
    std::error_code error;
    std::string dir = std::filesystem::current_path(error).string();
    if (error || dir.empty()) return std::nullopt;
    if (dir.back() != '/') dir += '/';
    return dir;
}

std::vector<std::string> zenity_chooser(const std::string& program) {
    std::vector<std::string> argv = {program, "--file-selection", "--title", CHOOSER_TITLE};
    // A name ending in '/' opens that directory with nothing selected.
    if (auto dir = start_directory()) argv.push_back("--filename=" + *dir);
    for (const file_filter& f : CHART_FILTERS)
        argv.push_back("--file-filter=" + std::string(f.description) + " | " +
                       any_case_glob(blank_separated(f.patterns)));
    return argv;
}

// kdialog takes one filter string: a "patterns|description" line per filter.
std::vector<std::string> kdialog_chooser(const std::string& program) {
    std::string filters;
    for (const file_filter& f : CHART_FILTERS) {
        if (!filters.empty()) filters += '\n';
        filters += blank_separated(f.patterns) + "|" + std::string(f.description);
    }
    return {program, "--getopenfilename", start_directory().value_or("."), filters, "--title",
            CHOOSER_TITLE};
}

std::optional<std::vector<std::string>> chooser_command() {
    if (auto zenity = find_in_path("zenity")) return zenity_chooser(*zenity);
    if (auto kdialog = find_in_path("kdialog")) return kdialog_chooser(*kdialog);
    return std::nullopt;
}

// The chosen path from the helper's output, without the line feed that ends
// it, cut to the longest path kept.
std::optional<std::string> chosen_path(std::string output) {
    if (!output.empty() && output.back() == '\n') output.pop_back();
    if (output.empty()) return std::nullopt;
    if (output.size() > MAX_CHOSEN_PATH) output.resize(MAX_CHOSEN_PATH);
    return output;
}

// The box's command; the message itself goes in through input when the helper
// reads it from there (xmessage, which would take a leading '-' for an option).
std::optional<std::vector<std::string>> fatal_box_command(const std::string& message,
                                                          bool& message_on_input) {
    message_on_input = false;
    if (auto zenity = find_in_path("zenity"))
        return std::vector<std::string>{*zenity, "--error", "--no-markup",
                                        std::string("--title=") + VERSION, "--text=" + message};
    if (auto kdialog = find_in_path("kdialog"))
        return std::vector<std::string>{*kdialog, "--error", message, "--title", VERSION};
    if (auto xmessage = find_in_path("xmessage")) {
        message_on_input = true;
        return std::vector<std::string>{*xmessage, "-title", VERSION, "-buttons", "OK",
                                        "-file", "-"};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> choose_chart_file() {
    if (!has_display()) return std::nullopt;
    auto command = chooser_command();
    if (!command) return std::nullopt;
    auto result = run_program(*command, "", true);
    // Cancel and failure both leave a non-zero status.
    if (!result || result->status != 0) return std::nullopt;
    return chosen_path(std::move(result->output));
}

bool fatal_box_available() {
    bool message_on_input = false;
    return has_display() && fatal_box_command("", message_on_input).has_value();
}

void show_fatal_box(const std::string& message) {
    // Nobody may be there to answer a box: without a display, the message on
    // the standard error stream is all there is.
    if (!has_display()) return;
    bool message_on_input = false;
    auto command = fatal_box_command(message, message_on_input);
    if (!command) return;
    run_program(*command, message_on_input ? std::string_view(message) : std::string_view(), false);
}
