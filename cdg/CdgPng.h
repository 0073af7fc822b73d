// The PNG form of a CD+G picture, for tonvarix-cli cdg: 8-bit RGBA, so that
// the transparent colour stays transparent. Any thread; no shared state.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tvx {

// pixels: width x height of 0xAARRGGBB, rows top to bottom (TCdgScreen::Render).
// Returns the whole PNG file. Throws std::runtime_error when libpng fails.
std::vector<uint8_t> EncodePng(std::span<const uint32_t> pixels, int width, int height);

}  // namespace tvx
