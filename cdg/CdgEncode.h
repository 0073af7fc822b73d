// Packets that draw a screen anew on a fresh decoder: what the companion of a
// song's section starts with, so that its first screen is the one the song
// shows where the section begins. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "cdg/CdgScreen.h"

namespace tvx {

// Whole 24-byte graphics packets which, applied to a screen fresh from Reset,
// give it screen's colour table, transparent colour, scroll offset and screen
// memory as the instructions address it (MemoryAt), so that it renders the same
// picture and later packets draw on it as on screen. The cheap state comes
// first, so that a cut-off rebuild keeps the colours: colour tables,
// transparent colour, offset, Memory Preset to the most common colour, Border
// Preset, then the tiles that differ from those, top row first, each as one
// Tile Block for its two most common colours and one exclusive-or Tile Block
// for every further colour. Empty for a screen as Reset leaves it.
std::vector<uint8_t> EncodeScreen(const TCdgScreen& screen);

}  // namespace tvx
