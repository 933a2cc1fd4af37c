#pragma once

#include "exercise/Drill.h"
#include "exercise/Real.h"
#include "records/SeriesFigures.h"

#include <QString>

#include <array>
#include <cstdint>

// The exercise's state: one set of fields for the whole run, read and written directly by the
// exercise's procedures. Zero-filled until the window's creation handler gives it its values.
struct ExerciseState {
    std::int32_t tonique = 0;   // MIDI note of the current question's tonic, 40 to 54
    std::int32_t rang = 0;      // position in ordre of the next question, 1 to 10
    std::int32_t questions = 0; // questions asked in the series, an open one included
    std::int32_t justes = 0;
    std::int32_t fausses = 0; // every wrong click counts
    std::int32_t abandons = 0;
    std::int32_t reponse = 0; // answer number of the current or last question, 1 to 10
    std::int32_t degre = 0;   // degree of that answer, 2 to 7
    QString accord;           // the chord being played, a note string
    bool encours = false;     // a question is asked and neither answered right nor abandoned
    bool majeur = false;      // the question's home key is major (answers 1 to 5)
    std::array<std::int32_t, 41> ordre{}; // slots 1 to 40; slot p holds the answer asked at p
    std::array<QString, 8> dominantes;    // indexed by degree, 2 to 7
    std::array<QString, 8> arrivees;      // indexed by degree, 2 to 7
    Real notesur20;                       // grade out of 20; 21 means no grade yet
    Real heure;                           // last sample of the time of day, whole seconds
    Real debut;                           // when the current question's reflection began
    Real fin;                             // when the last question was settled
    Real reflexion;                       // the series' total reflection time, in seconds
    // What the series asks, and on which chord tables: the exercise's mode.
    Drill drill;

    // What the series comes to so far, as its line in the results log gives it.
    SeriesFigures figures() const {
        return {static_cast<int>(drill.tables),
                questions,
                justes,
                fausses,
                abandons,
                reflexion,
                notesur20,
                drill.name};
    }
};
