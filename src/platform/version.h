// The program's name and version, shown by -V, in the usage text, as the
// fatal-message title and as the window caption.
#pragma once

inline constexpr const char VERSION[] = "Quorvelle 2.0.0 alpha 2";
