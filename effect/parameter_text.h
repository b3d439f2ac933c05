// A global parameter's value as a musician reads it: the number in the unit the
// engine reads the value in ("0.01 gain", "4410 samples", "75 % wet"), and the
// way back from such a text or a bare number in the unit. Every format and the
// editor show these texts. Any thread; no allocation.
#pragma once

#include <cstddef>

#include "effect/parameters.h"

namespace korvelin {

// The text of a knob's value (a float in [0, 1]), with digits enough that
// parameterFromText gives back the same value. False for an index that is no
// knob, a value that is not a number, or a text that does not fit.
bool parameterText(int index, float value, char* buffer, std::size_t capacity);
// The same text with four significant digits ("0.1225 gain"), for a person
// to read at a glance; it need not read back exactly.
bool parameterReadout(int index, float value, char* buffer, std::size_t capacity);
// The unit a knob's text is in ("samples", "% wet"); empty for a bare number
// and for an index that is no knob.
const char* parameterUnit(int index);
// Reads a text parameterText or parameterReadout wrote, or a bare number in the unit, into a value
// limited to [0, 1]; false for anything else.
bool parameterFromText(int index, const char* text, float* value);

}  // namespace korvelin
