/*
 * Loads FluidSynth at run time and gathers its functions into one table of pointers, through which
 * the rest of the program calls them. open() builds the table under a mutex and publishes it
 * through an atomic pointer; opened() only reads that pointer, so a successful open() has to come
 * first. The table is published whole or not at all, and once published it stays for the life of
 * the program.
 */
#include "sound/synth/FluidSynthLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// Held for the whole of open(), so that two threads making the first call together do not each
// build and publish a table.
std::mutex openingFluidSynth;
// Never closed: FluidSynth's own state (its log functions, its threads) lives as long as the
// program. Read without the lock by the threads that use it.
std::atomic<const FluidSynthLibrary*> openedFluidSynth{nullptr};

// Function is deduced from the table's field, so the cast takes the type declared in fluidsynth.h.
// Nothing ties the string to the field: a name paired with the wrong field compiles, and would be
// called with the wrong signature.
template <typename Function>
bool resolveFluidSynth(void* library, const char* name, Function& function, QString* why) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function && why)
        *why = QStringLiteral("FluidSynth ne se charge pas : la fonction %1 y manque")
                   .arg(QString::fromLatin1(name));
    return function != nullptr;
}

} // namespace

const FluidSynthLibrary* FluidSynthLibrary::open(QString* why) {
    const std::lock_guard<std::mutex> lock(openingFluidSynth);
    // A thread that waited for the lock while another loaded the library finds the table here;
    // `why` is then left untouched.
    if (const FluidSynthLibrary* ready = openedFluidSynth.load())
        return ready;
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, rather than at
    // its first call while sound plays.
    void* library = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        if (why)
            *why = QStringLiteral("FluidSynth ne se charge pas (%1)")
                       .arg(QString::fromLocal8Bit(dlerror()));
        return nullptr;
    }
    auto functions = std::make_unique<FluidSynthLibrary>();
    FluidSynthLibrary& f = *functions;
    // The chain stops at the first missing function, so `why` names that one: without
    // fluid_synth_cc, nothing after it is looked up.
    const bool whole =
        resolveFluidSynth(library, "delete_fluid_settings", f.delete_fluid_settings, why) &&
        resolveFluidSynth(library, "delete_fluid_synth", f.delete_fluid_synth, why) &&
        resolveFluidSynth(library, "fluid_is_soundfont", f.fluid_is_soundfont, why) &&
        resolveFluidSynth(library, "fluid_preset_get_banknum", f.fluid_preset_get_banknum, why) &&
        resolveFluidSynth(library, "fluid_preset_get_num", f.fluid_preset_get_num, why) &&
        resolveFluidSynth(library, "fluid_set_log_function", f.fluid_set_log_function, why) &&
        resolveFluidSynth(library, "fluid_settings_setint", f.fluid_settings_setint, why) &&
        resolveFluidSynth(library, "fluid_settings_setnum", f.fluid_settings_setnum, why) &&
        resolveFluidSynth(library, "fluid_sfloader_set_callbacks", f.fluid_sfloader_set_callbacks,
                          why) &&
        resolveFluidSynth(library, "fluid_sfont_iteration_next", f.fluid_sfont_iteration_next,
                          why) &&
        resolveFluidSynth(library, "fluid_sfont_iteration_start", f.fluid_sfont_iteration_start,
                          why) &&
        resolveFluidSynth(library, "fluid_synth_add_sfloader", f.fluid_synth_add_sfloader, why) &&
        resolveFluidSynth(library, "fluid_synth_all_sounds_off", f.fluid_synth_all_sounds_off,
                          why) &&
        resolveFluidSynth(library, "fluid_synth_cc", f.fluid_synth_cc, why) &&
        resolveFluidSynth(library, "fluid_synth_get_active_voice_count",
                          f.fluid_synth_get_active_voice_count, why) &&
        resolveFluidSynth(library, "fluid_synth_get_sfont_by_id", f.fluid_synth_get_sfont_by_id,
                          why) &&
        resolveFluidSynth(library, "fluid_synth_noteoff", f.fluid_synth_noteoff, why) &&
        resolveFluidSynth(library, "fluid_synth_noteon", f.fluid_synth_noteon, why) &&
        resolveFluidSynth(library, "fluid_synth_program_change", f.fluid_synth_program_change,
                          why) &&
        resolveFluidSynth(library, "fluid_synth_program_select", f.fluid_synth_program_select,
                          why) &&
        resolveFluidSynth(library, "fluid_synth_set_gain", f.fluid_synth_set_gain, why) &&
        resolveFluidSynth(library, "fluid_synth_sfload", f.fluid_synth_sfload, why) &&
        resolveFluidSynth(library, "fluid_synth_write_float", f.fluid_synth_write_float, why) &&
        resolveFluidSynth(library, "new_fluid_defsfloader", f.new_fluid_defsfloader, why) &&
        resolveFluidSynth(library, "new_fluid_settings", f.new_fluid_settings, why) &&
        resolveFluidSynth(library, "new_fluid_synth", f.new_fluid_synth, why);
    // Tested before the OpenMP lookup, whose null result is accepted and does not make open()
    // fail.
    if (!whole)
        return nullptr;
    // Looked up through FluidSynth's handle, which also searches the libraries it brought: opened
    // apart from the program's own, the OpenMP runtime is not among the program's symbols.
    f.omp_set_num_threads = reinterpret_cast<void (*)(int)>(dlsym(library, "omp_set_num_threads"));
    // Stored only after the last field is written: a thread that sees the pointer without the lock
    // also sees every field filled.
    openedFluidSynth.store(functions.get());
    return functions.release();
}

const FluidSynthLibrary& FluidSynthLibrary::opened() noexcept { return *openedFluidSynth.load(); }
