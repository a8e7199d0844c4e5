// Input bindings: reading the binding variables into the tables, and turning
// key, button and axis events into actions.
#include "input/bindings.h"

#include <climits>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#include "chart/keyspec.h"
#include "chart/model.h"
#include "config/settings.h"
#include "platform/errors.h"
#include "text/strings.h"

namespace {

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The number after word ("button" or "axis", lower case, blanks optional
// before the number, anything after it ignored), or nothing.
bool parse_joystick_name(const std::string& alt, const char* word, long& number) {
    size_t len = std::strlen(word);
    if (alt.compare(0, len, word) != 0) return false;
    const char* rest = alt.c_str() + len;
    char* end = nullptr;
    number = std::strtol(rest, &end, 10);
    return end != rest;
}

// Numbers beyond the opened joystick (any number without one) bind nothing.
void bind_joystick(std::vector<int>& map, long n, int action) {
    if (n >= 0 && n < static_cast<long>(map.size())) map[static_cast<size_t>(n)] = action;
}

// The first key symbol whose SDL name matches, in any case.
bool bind_key_name(const std::string& alt, int action) {
    for (int sym = 0; sym < NUM_KEYSYMS; ++sym) {
        if (!strieq(SDL_GetKeyName(static_cast<SDLKey>(sym)), alt)) continue;
        bindings.keymap[static_cast<size_t>(sym)] = action;
        return true;
    }
    return false;
}

void bind_alternative(const std::string& alt, int action, const std::string& name) {
    long n = 0;
    if (bind_key_name(alt, action)) return;
    if (parse_joystick_name(alt, "button", n)) { bind_joystick(bindings.joybmap, n, action); return; }
    if (parse_joystick_name(alt, "axis", n)) { bind_joystick(bindings.joyamap, n, action); return; }
    if (!is_blank(alt))
        die("Unknown key name in the environment variable %s: %s", name.c_str(), alt.c_str());
}

// The variable's value, or fallback when it is not set (set but empty counts
// as set), cut to the longest binding text.
std::string binding_text(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    std::string text = value ? value : fallback;
    if (text.size() > MAX_BINDING_TEXT) text.resize(MAX_BINDING_TEXT);
    return text;
}

// The kind a letter of KEYKIND_MNEMONICS stands for.
int kind_index(char letter) {
    const char* p = std::strchr(KEYKIND_MNEMONICS, letter);
    return p && letter ? static_cast<int>(p - KEYKIND_MNEMONICS) : -1;
}

// Every item of the row is read once per action it binds (the nine-button
// row binds both channels of a button), then the next item follows.
void read_row(const envvar_row& row) {
    std::string name = row.name;
    std::string text = binding_text(row.name, row.defval);
    std::string_view rest = text;
    for (size_t item = 0; row.kinds[item] != '\0' && item < row.actions.size(); ++item) {
        int kind = kind_index(row.kinds[item]);
        std::string_view next = rest;
        for (int action : row.actions[item])
            if (action != NO_ACTION) next = assign_keymap(action, kind, name, rest);
        rest = next;
    }
}

// The per-lane variables add the first item of their value to their lane.
void read_lane_variables() {
    const keyspec_state& k = keyspec;
    int lanes = std::max(k.nleftkeys, k.nrightkeys);
    for (int i = 0; i < lanes && i < static_cast<int>(k.keyorder.size()); ++i) {
        int c = k.keyorder[static_cast<size_t>(i)];
        if (c < 0 || c >= KEY_CHANNELS) continue;
        int kind = k.keykind[static_cast<size_t>(c)];
        std::string name = lane_variable(c, kind);
        if (!std::getenv(name.c_str())) continue;
        assign_keymap(c, kind, name, binding_text(name.c_str(), ""));
    }
}

int axis_direction(int value) {
    return value < -AXIS_THRESHOLD ? -1 : value > AXIS_THRESHOLD ? 1 : 0;
}

int action_of(const std::vector<int>& map, int n) {
    return n >= 0 && n < static_cast<int>(map.size()) ? map[static_cast<size_t>(n)] : NO_ACTION;
}

}  // namespace

void open_joystick() {
    if (settings.opt_joystick < 0) return;
    SDL_JoystickEventState(SDL_ENABLE);
    bindings.joystick = SDL_JoystickOpen(settings.opt_joystick);
    if (!bindings.joystick) die("SDL Joystick Initialization Failure: %s", SDL_GetError());
    bindings.joyamap.assign(static_cast<size_t>(std::max(0, SDL_JoystickNumAxes(bindings.joystick))), NO_ACTION);
    bindings.joybmap.assign(static_cast<size_t>(std::max(0, SDL_JoystickNumButtons(bindings.joystick))), NO_ACTION);
}

std::string lane_variable(int c, int kind) {
    static constexpr char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (c < 0 || c >= KEY_CHANNELS) return "";
    char side = c < 36 ? '1' : '2';
    char digit = DIGITS[c % 36];
    char letter = kind >= 0 && kind < static_cast<int>(std::strlen(KEYKIND_MNEMONICS)) ? KEYKIND_MNEMONICS[kind] : '?';
    return format("QUORVELLE_%c%c%c_KEY", side, digit, letter);
}

std::string_view assign_keymap(int action, int kind, const std::string& name, std::string_view text) {
    bool bound = action > 71 ||
                 (action >= 0 && action < KEY_CHANNELS && keyspec.keykind[static_cast<size_t>(action)] == kind);
    while (true) {
        size_t end = text.find_first_of("%|");
        std::string alt(text.substr(0, end));
        if (bound) bind_alternative(alt, action, name);
        if (end == std::string_view::npos) return text.substr(text.size());
        char sep = text[end];
        text.remove_prefix(end + 1);
        if (sep == '|') return text;
    }
}

void read_keymap() {
    bindings.keymap = unbound_keys();
    std::fill(bindings.joyamap.begin(), bindings.joyamap.end(), NO_ACTION);
    std::fill(bindings.joybmap.begin(), bindings.joybmap.end(), NO_ACTION);
    for (const envvar_row& row : envvars) read_row(row);
    read_lane_variables();
}

input_action translate_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        int sym = event.key.keysym.sym;
        int action = sym >= 0 && sym < NUM_KEYSYMS ? bindings.keymap[static_cast<size_t>(sym)] : NO_ACTION;
        return {action, event.type == SDL_KEYDOWN ? 1 : 0, false};
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        return {action_of(bindings.joybmap, event.jbutton.button), event.type == SDL_JOYBUTTONDOWN ? 1 : 0, false};
    case SDL_JOYAXISMOTION:
        return {action_of(bindings.joyamap, event.jaxis.axis), axis_direction(event.jaxis.value), true};
    default:
        return {};
    }
}
