// The program entry and the run sequence: play reads as its list of phases.
#include "shell/play.h"

#include <cstdio>
#include <cstdlib>

#include <SDL.h>
#include <SDL_mixer.h>

#include "chart/bmson.h"
#include "chart/cleanup.h"
#include "chart/keyspec.h"
#include "chart/model.h"
#include "chart/modifiers.h"
#include "chart/reader.h"
#include "chart/timeline.h"
#include "game/calibrate.h"
#include "game/clock.h"
#include "game/grade.h"
#include "game/judge.h"
#include "game/loop.h"
#include "game/pacing.h"
#include "game/results.h"
#include "game/scroll_memory.h"
#include "game/sound.h"
#include "gfx/font.h"
#include "gfx/layout.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "input/bindings.h"
#include "platform/audio_buffer.h"
#include "platform/audio_buffer.h"
#include "platform/dialogs.h"
#include "platform/display_loss.h"
#include "platform/errors.h"
#include "platform/quit.h"
#include "platform/sdl_start.h"
#include "replay/replay_log.h"
#include "resources/loader.h"
#include "resources/paths.h"
#include "resources/sound_decode.h"
#include "screens/play_child.h"
#include "screens/song_select.h"
#include "shell/library_run.h"
#include "shell/options.h"
#include "shell/replay_run.h"
#include "shell/tables_run.h"

int SDL_main(int argc, char** argv) {
    guard_standard_streams();
    argv0 = argc > 0 && argv[0] ? argv[0] : "quorvelle";
    parse_options(argc, argv);
    if (settings.scan_root) return run_scan(*settings.scan_root);
    if (settings.add_table) return run_add_table(*settings.add_table);
    if (settings.remove_table) return run_remove_table(*settings.remove_table);
    if (settings.update_tables) return run_update_tables();
    if (settings.list_tables) return run_list_tables();
    const bool child = open_child_link();
    if (child) {  // a play started from the song select
        frame_io.poll_event = poll_child_event;
        set_quit_event_source(poll_child_event);
        keep_fatal_messages_on_console();
    }
    end_cleanly_on_display_loss(!child);  // the song select says it for its play
    if (settings.opt_calibrate) return calibrate();
    if (settings.opt_list_plays) return settings.bmspath ? run_plays_list(*settings.bmspath) : usage();
    if (!settings.bmspath) settings.bmspath = choose_chart_file();
    if (settings.bmspath && is_library_folder(*settings.bmspath)) return run_song_select(*settings.bmspath);
    return settings.bmspath ? play() : usage();
}

namespace {
bool sound_only() { return settings.opt_mode >= 2 && settings.opt_bga >= 2; }

// The loading screen shows the song's texts in play and autoplay unless quiet.
bool shows_loading_information() { return video.screen && settings.opt_mode < 2 && settings.opt_showinfo; }
}

int play() {
    rng_state rng;
    prepare_replay();                                  //     a recorded play's settings (--replay)
    rng_seed_with(rng, play_seed());                   // 1. the random generator
    if (is_bmson_name(settings.bmspath.value_or(""))) parse_bmson(); // 2. read the chart
    else parse_bms(rng);
    if (nobjs() > 0) sort_and_clean_objects();         // 3. sort and clean up
    select_key_layout();                               // 4. key preset and specifications
    compute_statistics();                              // 5. statistics and compaction
    compact_objects();
    if (settings.opt_modf) apply_lane_modifier(rng);   // 6. lane modifier
    set_resource_base();                               // 7. resource base directory
    prepare_play_recording();                          //     the score database (normal play)
    divert_library_output();                           // libraries print on stderr only
    const int audio_buffer = read_audio_buffer();      // 8. SDL and its companions
    start_sdl(!sound_only());
    open_joystick();                                   //     (sizes the joystick bindings with -j)
    start_mixer(audio_buffer);
    if (!sound_only()) init_video();                   // 9. the window
    prepare_font();                                    // 10. the font
    if (shows_loading_information()) open_text_font(); //     and the TrueType one, before the loading screen
    read_keymap();                                     // 11. key bindings
    read_judge_offset();                               //     and the timing settings
    read_frame_cap();
    read_sound_budget();                               //     and the sound budget
    read_image_budget();                               //     and the image budget
    make_beep();                                       // 12. the beep
    play_show_stagefile();                             // 13. information and loading
    compute_duration(sound_length_ms);                 // 14. duration
    choose_scroll();                                   //     the scroll settings
    start_play_clock();                                // 15. the play clock
    start_replay_log();                                //     and the replay's
    prepare_channels();                                // 16. mixer channels
    compute_gradefactor();                             // 17. judgement scale, play field
    if (settings.opt_mode < 2) layout_play_field();
    run_main_loop();                                   // 18. the main loop
    print_results();                                   // 19. results
    if (settings.opt_mode < 2 && !watching_replay()) keep_scroll_choice(); // the scroll settings for next time
    record_finished_play();                            //     kept in the score database
    finish_replay();                                   //     or compared with it
    report_play_result(recorded_sha256(), recorded_layout(), recorded_play_id()); // and to the song select that started it
    return 0;
}
