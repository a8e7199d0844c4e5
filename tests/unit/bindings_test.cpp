// Key bindings from the environment, per case, and the translation of key,
// button and axis events into actions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "chart/keyspec.h"
#include "chart/model.h"
#include "input/bindings.h"
#include "shell/options.h"

namespace {

using env = std::vector<std::pair<const char*, std::string>>;

// clear_env() unsets exactly these names, so a variable that a new test sets must be listed here
// too. Otherwise its value stays in the process environment and changes the bindings of later
// rows.
const char* const VARIABLES[] = {
    "QUORVELLE_1P_KEYS", "QUORVELLE_2P_KEYS", "QUORVELLE_PMS_KEYS", "QUORVELLE_SPEED_KEYS",
    "QUORVELLE_16s_KEY", "QUORVELLE_11a_KEY",
};

// The fixture works on the program's global chart, settings and bindings. bind() rebuilds all
// three, so a test may call it repeatedly and each call starts without the lanes or maps of the
// one before.
class Bindings : public testing::Test {
protected:
    // Key names come from SDL, which knows them only once video is up.
    static void SetUpTestSuite() { ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
    void TearDown() override { clear_env(); }

    static void clear_env() {
        for (const char* v : VARIABLES) unsetenv(v);
    }

    // The layout of a preset, the joystick's sizes and the variables, then
    // the bindings.
    static void bind(const char* preset, const env& vars, int axes = 0, int buttons = 0) {
        // Clearing first keeps the previous row's variables, and any set in the shell that runs
        // the tests, out of this binding.
        clear_env();
        for (const auto& [name, value] : vars) setenv(name, value.c_str(), 1);
        chart = {};
        settings = {};
        settings.preset = preset;
        // The order matters here: the layout is chosen from the preset set just above, and
        // read_keymap() comes last because it needs both the layout and the joystick maps at their
        // final sizes.
        select_key_layout();
        bindings = {};
        // The maps are filled with 5 rather than -1 so that the tests can tell a reset entry from
        // an untouched one: an input without a binding has to come out as -1.
        bindings.joyamap.assign(static_cast<size_t>(axes), 5);
        bindings.joybmap.assign(static_cast<size_t>(buttons), 5);
        read_keymap();
    }

    // Searches SDL's own names and returns the action of the first exact match, so the spelling
    // and case must be SDL's, unlike in the variables. A name not found gives -2, which differs
    // from the -1 of an unbound key, so a typing error in a table cannot pass for an unbound key.
    static int key(const char* name) {
        for (int sym = 0; sym < NUM_KEYSYMS; ++sym)
            if (std::string(SDL_GetKeyName(static_cast<SDLKey>(sym))) == name)
                return bindings.keymap[static_cast<size_t>(sym)];
        ADD_FAILURE() << "no key named " << name;
        return -2;
    }
};

// The same key changes its action with the layout: "f" is 8 under "7" but 38 under "9", and "left
// alt" is unbound under "7" but 7 under "7/fp". The -1 entries check that a layout leaves alone
// the keys it has no lane for.
TEST_F(Bindings, DefaultsReachTheLanesOfEachLayout) {
    struct row {
        const char* preset;
        std::vector<std::pair<const char*, int>> keys; // key name, action
    };
    const row rows[] = {
        {"7", {{"left shift", 6}, {"z", 1}, {"s", 2}, {"x", 3}, {"d", 4}, {"c", 5}, {"f", 8}, {"v", 9},
               {"left alt", -1}, {"right alt", -1}, {"b", -1}, {"f3", 72}, {"f4", 73}, {"escape", -1}}},
        {"7/fp", {{"left alt", 7}, {"left shift", 6}}},
        {"14/fp", {{"right alt", 43}, {"right shift", 42}, {"m", 37}, {"k", 38}, {",", 39}, {"l", 40},
                   {".", 41}, {";", 44}, {"/", 45}, {"z", 1}}},
        {"9", {{"z", 1}, {"s", 2}, {"x", 3}, {"d", 4}, {"c", 5}, {"f", 38}, {"v", 39}, {"g", 40}, {"b", 41},
               {"left shift", -1}}},
        {"9-bme", {{"f", 8}, {"v", 9}, {"g", 6}, {"b", 7}, {"left shift", -1}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.preset);
        bind(r.preset, {}, 4, 8);
        for (const auto& [name, action] : r.keys) {
            SCOPED_TRACE(name);
            EXPECT_EQ(key(name), action);
        }
    }
    // Bound again because the loop ended on another preset. Axes 0 and 1 and buttons 0 and 5 must
    // have lost their filler 5 and read -1.
    bind("7", {}, 4, 8);
    EXPECT_EQ(bindings.joyamap, (std::vector<int>{-1, -1, 9, 6}));
    EXPECT_EQ(bindings.joybmap, (std::vector<int>{-1, 5, 3, 1, 8, -1, 2, 4}));
}

// In a value "|" moves on to the next lane and "%" separates alternatives for the same lane. The
// 1P lanes begin with actions 6, 1 and 2, so "q|w" gives q 6 and w 1, and "z|z" binds z to 6 and
// then to 1, which stays.
TEST_F(Bindings, VariablesReplaceAndAddBindings) {
    struct row {
        const char* what;
        env vars;
        std::vector<std::pair<const char*, int>> keys;
        // An empty list means the buttons are not checked. It cannot be mistaken for a real
        // result, since each row is bound with six buttons.
        std::vector<int> buttons; // joybmap after binding (6 buttons)
    };
    const row rows[] = {
        {"1P set to q|w leaves the other lanes unbound",
         {{"QUORVELLE_1P_KEYS", "q|w"}},
         {{"q", 6}, {"w", 1}, {"z", -1}, {"left shift", -1}, {"s", -1}},
         {-1, -1, -1, -1, -1, -1}},
        {"the per-lane variable adds to the lane",
         {{"QUORVELLE_16s_KEY", "left ctrl%button 5|q"}},
         {{"left ctrl", 6}, {"left shift", 6}, {"q", -1}},
         {-1, 5, 3, 1, 8, 6}},
        {"names compare in any case", {{"QUORVELLE_1P_KEYS", "Z|LEFT SHIFT"}}, {{"z", 6}, {"left shift", 1}}, {}},
        {"a later binding replaces an earlier one", {{"QUORVELLE_1P_KEYS", "z|z"}}, {{"z", 1}}, {}},
        {"blank alternatives bind nothing", {{"QUORVELLE_1P_KEYS", " \t%|%z"}}, {{"z", 1}}, {}},
        {"the empty value binds nothing", {{"QUORVELLE_1P_KEYS", ""}}, {{"z", -1}, {"left shift", -1}}, {}},
        {"out-of-range and blank-led joystick numbers",
         {{"QUORVELLE_1P_KEYS", "button 9|button-1|button   4xyz|axis 7"}},
         {},
         {-1, -1, -1, -1, 2, -1}},
        {"an invalid name of a kind no lane has is never examined",
         {{"QUORVELLE_PMS_KEYS", "nonsense|more nonsense"}},
         {{"z", 1}},
         {}},
        {"items beyond the kinds are ignored", {{"QUORVELLE_SPEED_KEYS", "a|b|nonsense"}}, {{"a", 72}, {"b", 73}}, {}},
        {"per-lane variable: only its first item", {{"QUORVELLE_11a_KEY", "q|nonsense"}}, {{"q", 1}, {"z", 1}}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // With six buttons and no axes, "button 9" and "axis 7" are out of range and bind nothing,
        // while "button   4xyz", the third item, still puts action 2 on button 4.
        bind("7", r.vars, 0, 6);
        for (const auto& [name, action] : r.keys) {
            SCOPED_TRACE(name);
            EXPECT_EQ(key(name), action);
        }
        if (!r.buttons.empty()) {
            EXPECT_EQ(bindings.joybmap, r.buttons);
        }
    }
}

// Number 0 is the lowest there is, yet with empty maps even that is out of range. The maps must
// stay empty, neither written to nor grown.
TEST_F(Bindings, JoystickNamesWithoutAJoystickAreIgnored) {
    bind("7", {{"QUORVELLE_1P_KEYS", "button 0|axis 0"}});
    EXPECT_TRUE(bindings.joybmap.empty());
    EXPECT_TRUE(bindings.joyamap.empty());
}

TEST_F(Bindings, LongValuesAreCutAt1023Characters) {
    // "q", separators, "|w": 1023 characters keep w, 1024 lose it.
    for (int seps : {1020, 1021}) {
        SCOPED_TRACE(seps);
        // The value is 1 + seps + 2 characters long. With 1021 separators it has 1024, the final
        // "w" is cut off and the second lane is left with no name, so w is unbound. The run of "%"
        // only makes empty alternatives, so q keeps action 6 both times.
        bind("7", {{"QUORVELLE_1P_KEYS", "q" + std::string(static_cast<size_t>(seps), '%') + "|w"}});
        EXPECT_EQ(key("q"), 6);
        EXPECT_EQ(key("w"), seps == 1020 ? 1 : -1);
    }
}

// A leading blank is part of the name, so " Z" is unknown although "Z" would match, and the
// message shows it after the colon's own blank. "BUTTON 3" shows that the joystick words, unlike
// key names, must be in lower case.
TEST_F(Bindings, UnknownKeyNamesAreFatal) {
    struct row {
        env vars;
        const char* message;
    };
    const row rows[] = {
        {{{"QUORVELLE_1P_KEYS", " Z"}}, "QUORVELLE_1P_KEYS:  Z"},
        {{{"QUORVELLE_1P_KEYS", "BUTTON 3"}}, "QUORVELLE_1P_KEYS: BUTTON 3"},
        {{{"QUORVELLE_2P_KEYS", "m|k|z%nonsense"}}, "QUORVELLE_2P_KEYS: nonsense"},
        {{{"QUORVELLE_SPEED_KEYS", "f3|f99"}}, "QUORVELLE_SPEED_KEYS: f99"},
        {{{"QUORVELLE_16s_KEY", "left ctrl%leftshift"}}, "QUORVELLE_16s_KEY: leftshift"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.message);
        // bind() exits the process, so it runs in the child that EXPECT_EXIT starts, and the
        // parent's environment and bindings stay as they were. The 2P row takes the preset "14"
        // because names are examined only for kinds of lanes the layout has. The pattern is
        // anchored at both ends, so further output on stderr would fail the row.
        EXPECT_EXIT(bind(r.vars.front().first == std::string("QUORVELLE_2P_KEYS") ? "14" : "7", r.vars, 0, 4),
                    testing::ExitedWithCode(1),
                    "^Unknown key name in the environment variable " + std::string(r.message) + "\n$");
    }
}

// The first number becomes a side digit and a base-36 digit, with 36 numbers to a side: 10 is
// "1A", 43 is 36 + 7 and so "27", and 71 is 36 + 35 and so "2Z".
TEST(BindingNames, PerLaneVariableNames) {
    EXPECT_EQ(lane_variable(6, 9), "QUORVELLE_16s_KEY");
    EXPECT_EQ(lane_variable(10, 1), "QUORVELLE_1Aa_KEY");
    EXPECT_EQ(lane_variable(43, 10), "QUORVELLE_27p_KEY");
    EXPECT_EQ(lane_variable(71, 4), "QUORVELLE_2Zq_KEY");
}

// No fixture is needed, because the maps are indexed by SDL's key constants and no key name is
// looked up.
TEST(Translation, EventsBecomeActionsWithStates) {
    bindings = {};
    bindings.keymap[SDLK_z] = 1;
    bindings.keymap[SDLK_ESCAPE] = 2;
    bindings.joyamap = {-1, 9};
    bindings.joybmap = {-1, 3};
    auto key = [](Uint8 type, SDLKey sym) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = sym;
        return e;
    };
    auto button = [](Uint8 type, int n) {
        SDL_Event e{};
        e.type = type;
        e.jbutton.button = static_cast<Uint8>(n);
        return e;
    };
    // The value is an SDL 16-bit one, from -32768 to 32767. The lowest has no positive counterpart
    // in that type, which is why it has a row of its own.
    auto axis = [](int n, int value) {
        SDL_Event e{};
        e.type = SDL_JOYAXISMOTION;
        e.jaxis.axis = static_cast<Uint8>(n);
        e.jaxis.value = static_cast<Sint16>(value);
        return e;
    };
    struct row {
        const char* what;
        SDL_Event event;
        int action, state;
        bool axis;
    };
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    // An axis counts as pushed only beyond 3200 in either direction, and its state carries the
    // sign: 3200 gives 0, 3201 gives 1 and -3201 gives -1. An unbound input still reports its
    // state, so action -1 is what marks it as unbound. Button 7 lies past the two entries of the
    // map and must give -1 as well.
    const row rows[] = {
        {"key down", key(SDL_KEYDOWN, SDLK_z), 1, 1, false},
        {"key up", key(SDL_KEYUP, SDLK_z), 1, 0, false},
        {"unbound key", key(SDL_KEYDOWN, SDLK_x), -1, 1, false},
        {"button down", button(SDL_JOYBUTTONDOWN, 1), 3, 1, false},
        {"button up", button(SDL_JOYBUTTONUP, 1), 3, 0, false},
        {"button beyond the joystick", button(SDL_JOYBUTTONDOWN, 7), -1, 1, false},
        {"axis 3200", axis(1, 3200), 9, 0, true},
        {"axis 3201", axis(1, 3201), 9, 1, true},
        {"axis -3200", axis(1, -3200), 9, 0, true},
        {"axis -3201", axis(1, -3201), 9, -1, true},
        {"axis -32768", axis(1, -32768), 9, -1, true},
        {"unbound axis", axis(0, 20000), -1, 1, true},
        {"mouse motion", motion, -1, 0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        input_action a = translate_event(r.event);
        EXPECT_EQ(a.action, r.action);
        EXPECT_EQ(a.state, r.state);
        EXPECT_EQ(a.axis, r.axis);
    }
}

}  // namespace
