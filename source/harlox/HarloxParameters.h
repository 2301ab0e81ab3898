#pragma once

#include "ParameterSpec.h"
#include "Parameters.h"

// Short names of the twelve intervals; index i means i + 1 semitones.
inline constexpr const char* kIntervals[12] = { "m2", "M2", "m3", "M3", "P4", "TT",
                                                "P5", "m6", "M6", "m7", "M7", "P8" };

// Harlox's seven parameters, its saved state and its one program.
const ProductSpec& harloxSpec();
