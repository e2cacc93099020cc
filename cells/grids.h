// The two output grids, their extents and the occupancy map.
//
// Cells are measured (note*Extent) in the directory and extent passes, the grids
// are created once at their final size (allocateGrids), and the fill pass stores
// each value (store*) under the first-writer rule: the map holds one byte per cell
// for both kinds, and the first record that stores into a cell is its only writer.
#pragma once

#include <cstdint>

#include "biff/parse_state.h"

constexpr uint8_t kMapEmpty = 0;
constexpr uint8_t kMapNumber = 'n';
constexpr uint8_t kMapText = 't';

void noteNumericExtent(ParseState& state, uint16_t row, uint16_t col);
void noteTextExtent(ParseState& state, uint16_t row, uint16_t col);

// Creates the outputs and the map; true when the map has a cell, so a fill pass is needed.
bool allocateGrids(ParseState& state, int outputCount);

void storeNumber(ParseState& state, uint16_t row, uint16_t col, double value);
void storeText(ParseState& state, uint16_t row, uint16_t col, const char* text);
