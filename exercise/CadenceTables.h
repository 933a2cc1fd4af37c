#pragma once

// The chords of the cadences, as note strings of offsets in semitones from the tonic.
// Each question plays the home key's tonic chord, the dominant seventh of the target key and
// the target key's tonic chord. With the tonic on C, the comments name the chords heard.

struct CadenceEntry {
    int degre;
    const char* dominante;
    const char* arrivee;
};

struct CadenceSet {
    const char* startChord;
    CadenceEntry entries[5];
};

// Mode 1, "Accords fondamentaux": every chord in root position. The start chord is preceded
// by the tonic's own note, so its bass sounds twice.
inline constexpr CadenceSet mode1Major = {"0012161924", // C major
                                          {
                                              {2, "-3161925", "02172126"},   // A7, D minor
                                              {3, "-1182127", "04192328"},   // B7, E minor
                                              {4, "00192228", "05212429"},   // C7, F major
                                              {5, "02212430", "-5232631"},   // D7, G major
                                              {6, "0411141620", "-3121621"}, // E7, A minor
                                          }};
inline constexpr CadenceSet mode1Minor = {"0012151924", // C minor
                                          {
                                              {3, "-2172026", "03192227"}, // Bb7, Eb major
                                              {4, "00192228", "05202429"}, // C7, F minor
                                              {5, "02212430", "-5222631"}, // D7, G minor
                                              {6, "-9101319", "-4121520"}, // Eb7, Ab major
                                              {7, "-7121521", "-2141722"}, // F7, Bb major
                                          }};

// Mode 2, "Avec renversements": a dominant seventh in first inversion resolves to a
// root-position tonic, one in third inversion to a tonic in first inversion.
inline constexpr CadenceSet mode2Major = {"04121924", // C major, first inversion
                                          {
                                              {2, "07162125", "05142126"}, // A7/G, Dm/F
                                              {3, "09182327", "07162328"}, // B7/A, Em/G
                                              {4, "04121922", "05121721"}, // C7/E, F
                                              {5, "06142124", "07141923"}, // D7/F#, G
                                              {6, "02111620", "00091621"}, // E7/D, Am/C
                                          }};
inline constexpr CadenceSet mode2Minor = {"03121924", // C minor, first inversion
                                          {
                                              {3, "08172226", "07152227"}, // Bb7/Ab, Eb/G
                                              {4, "04121922", "05121720"}, // C7/E, Fm
                                              {5, "06142124", "07141922"}, // D7/F#, Gm
                                              {6, "01101519", "00081520"}, // Eb7/Db, Ab/C
                                              {7, "03121721", "02101722"}, // F7/Eb, Bb/D
                                          }};

// How long each chord of a cadence sounds, in milliseconds, unless a drill says otherwise.
inline constexpr int startChordLength = 2000;
inline constexpr int dominantLength = 1000;
inline constexpr int arrivalLength = 1500;
