#pragma once

#include <fluidsynth.h>

#include <QString>

// FluidSynth, opened by the SoundFont's loading rather than with the program: it brings some
// thirty-five libraries of its own (SDL2, JACK, readline, libsndfile's codecs, glib,
// libinstpatch), whose loading held up every start before the window. Its functions, by their
// own names.
struct FluidSynthLibrary {
    // The library, opened at the first call, from any thread; null, with the reason in `why`,
    // when it cannot be opened or lacks a function, and the next call tries again.
    static const FluidSynthLibrary* open(QString* why);
    // Once open() has succeeded: what a synthesizer, which only exists then, uses.
    static const FluidSynthLibrary& opened() noexcept;

    decltype(&::delete_fluid_settings) delete_fluid_settings = nullptr;
    decltype(&::delete_fluid_synth) delete_fluid_synth = nullptr;
    decltype(&::fluid_is_soundfont) fluid_is_soundfont = nullptr;
    decltype(&::fluid_preset_get_banknum) fluid_preset_get_banknum = nullptr;
    decltype(&::fluid_preset_get_num) fluid_preset_get_num = nullptr;
    decltype(&::fluid_set_log_function) fluid_set_log_function = nullptr;
    decltype(&::fluid_settings_setint) fluid_settings_setint = nullptr;
    decltype(&::fluid_settings_setnum) fluid_settings_setnum = nullptr;
    decltype(&::fluid_sfloader_set_callbacks) fluid_sfloader_set_callbacks = nullptr;
    decltype(&::fluid_sfont_iteration_next) fluid_sfont_iteration_next = nullptr;
    decltype(&::fluid_sfont_iteration_start) fluid_sfont_iteration_start = nullptr;
    decltype(&::fluid_synth_add_sfloader) fluid_synth_add_sfloader = nullptr;
    decltype(&::fluid_synth_all_sounds_off) fluid_synth_all_sounds_off = nullptr;
    decltype(&::fluid_synth_cc) fluid_synth_cc = nullptr;
    decltype(&::fluid_synth_get_active_voice_count) fluid_synth_get_active_voice_count = nullptr;
    decltype(&::fluid_synth_get_sfont_by_id) fluid_synth_get_sfont_by_id = nullptr;
    decltype(&::fluid_synth_noteoff) fluid_synth_noteoff = nullptr;
    decltype(&::fluid_synth_noteon) fluid_synth_noteon = nullptr;
    decltype(&::fluid_synth_program_change) fluid_synth_program_change = nullptr;
    decltype(&::fluid_synth_program_select) fluid_synth_program_select = nullptr;
    decltype(&::fluid_synth_set_gain) fluid_synth_set_gain = nullptr;
    decltype(&::fluid_synth_sfload) fluid_synth_sfload = nullptr;
    decltype(&::fluid_synth_write_float) fluid_synth_write_float = nullptr;
    decltype(&::new_fluid_defsfloader) new_fluid_defsfloader = nullptr;
    decltype(&::new_fluid_settings) new_fluid_settings = nullptr;
    decltype(&::new_fluid_synth) new_fluid_synth = nullptr;
    // The OpenMP runtime FluidSynth was built with, which sets the size of the team that reads
    // a SoundFont's samples; null when it was built without OpenMP.
    void (*omp_set_num_threads)(int) = nullptr;
};
