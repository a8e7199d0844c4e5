// Desktop dialogs in place of the Windows ones: the chart chooser and the
// fatal-message box, through zenity, kdialog or xmessage when a display exists.
#pragma once

#include <optional>
#include <string>

// Asks for a chart with a file chooser; nothing when cancelled or unavailable.
std::optional<std::string> choose_chart_file();

// True when show_fatal_box would show a box: a display and a helper for it.
bool fatal_box_available();

// Shows a fatal message in a modal box titled VERSION and waits for it to be
// closed; returns at once when no display is there to answer it.
void show_fatal_box(const std::string& message);
