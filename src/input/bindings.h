// Input bindings: keyboard keys, joystick buttons and axes bound to lanes and
// speed keys from the environment, and the translation of input events into
// actions. Owns bindings (the binding tables and the joystick).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <SDL.h>

// Key symbols 0..322, one binding each.
inline constexpr int NUM_KEYSYMS = 323;
// An action: -1 unbound, 0..71 a key channel, 72 speed down, 73 speed up,
// then the scroll's keys: the cover up and down, the visible time longer and
// shorter, and the start button (held while the scratch moves the cover).
inline constexpr int NO_ACTION = -1;
inline constexpr int COVER_UP = 74, COVER_DOWN = 75, DURATION_LONGER = 76, DURATION_SHORTER = 77,
                     START_BUTTON = 78;
// Actions are 0 .. NUM_ACTIONS - 1 (a replay refuses any other).
inline constexpr int NUM_ACTIONS = 79;
// Binding values longer than this are cut.
inline constexpr size_t MAX_BINDING_TEXT = 1023;
// Axis positions within this distance of the centre count as centred.
inline constexpr int AXIS_THRESHOLD = 3200;

// One environment variable: its default, a kind letter per item and the one
// or two actions each item binds (-1: none).
struct envvar_row {
    const char* name;
    const char* defval;
    const char* kinds;
    std::array<std::array<int, 2>, 9> actions;
};

inline constexpr std::array<envvar_row, 6> envvars = {{
    {"QUORVELLE_1P_KEYS",
     "left shift%axis 3|z%button 3|s%button 6|x%button 2|d%button 7|c%button 1|f%button 4|v%axis 2|left alt",
     "sabababap",
     {{{6, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}, {8, -1}, {9, -1}, {7, -1}}}},
    {"QUORVELLE_2P_KEYS",
     "right alt|m|k|,|l|.|;|/|right shift",
     "pabababas",
     {{{43, -1}, {37, -1}, {38, -1}, {39, -1}, {40, -1}, {41, -1}, {44, -1}, {45, -1}, {42, -1}}}},
    {"QUORVELLE_PMS_KEYS",
     "z|s|x|d|c|f|v|g|b",
     "qwertrewq",
     {{{1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}, {8, 38}, {9, 39}, {6, 40}, {7, 41}}}},
    {"QUORVELLE_SPEED_KEYS",
     "f3|f4",
     "**",
     {{{72, -1}, {73, -1}}}},
    {"QUORVELLE_COVER_KEYS",
     "page up|page down|button 9",
     "***",
     {{{COVER_UP, -1}, {COVER_DOWN, -1}, {START_BUTTON, -1}}}},
    {"QUORVELLE_DURATION_KEYS",
     "home|end",
     "**",
     {{{DURATION_LONGER, -1}, {DURATION_SHORTER, -1}}}},
}};
static_assert(envvars.size() == 6);

constexpr std::array<int, NUM_KEYSYMS> unbound_keys() {
    std::array<int, NUM_KEYSYMS> keys{};
    for (int& k : keys) k = NO_ACTION;
    return keys;
}

// The binding tables, filled once before play and only read during it.
// Written only by bindings.cpp.
struct bindings_state {
    std::array<int, NUM_KEYSYMS> keymap = unbound_keys(); // action per key symbol
    std::vector<int> joyamap;                             // action per joystick axis
    std::vector<int> joybmap;                             // action per joystick button
    SDL_Joystick* joystick = nullptr;                     // the opened joystick, or none
};
inline bindings_state bindings;

// Opens joystick settings.opt_joystick (when 0 or more) and sizes the joystick
// binding tables; dies when it cannot be opened.
void open_joystick();

// Fills the binding tables from the environment (after the key specification
// and the joystick); dies on an unknown key name.
void read_keymap();

// Binds the alternatives of the first item of text to action, where the
// action's lane has the given kind (or the action is a speed key); name is the
// variable reported on an unknown key name. Returns the text after the item.
std::string_view assign_keymap(int action, int kind, const std::string& name, std::string_view text);

// The per-lane variable of channel c with kind letter index kind, e.g.
// "QUORVELLE_16s_KEY".
std::string lane_variable(int c, int kind);

// One input event as an action with its state: 1/0 for a key or button
// down/up, the direction -1/0/1 for an axis.
struct input_action {
    int action = NO_ACTION;
    int state = 0;
    bool axis = false;
};
input_action translate_event(const SDL_Event& event);
