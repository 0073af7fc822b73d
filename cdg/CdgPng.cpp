/*
 * Packs pixels into RGBA bytes and has libpng compress them into a growing byte vector, so no file
 * is touched. EncodePng owns every buffer and both libpng structs, while WriteRows makes the calls
 * that may jump out on an error. A failure comes back as false with its text in TPngError, and
 * becomes an exception only after the structs are freed.
 */
#include "cdg/CdgPng.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tvx {

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// libpng's error leaves by longjmp; it lands in WriteRows, whose frame holds
// nothing with a destructor, and the message is kept for the exception.
struct TPngError {
  char message[256] = "";
};

void KeepError(png_structp png, png_const_charp message) {
  auto* error = static_cast<TPngError*>(png_get_error_ptr(png));
  // Copies at most 255 characters, so the zero the array starts with still ends a longer message.
  std::strncpy(error->message, message, sizeof error->message - 1);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

bool WriteRows(png_structp png, png_infop info, png_bytepp rows, int width, int height,
               std::vector<uint8_t>* out) {
  // Returns 0 when first called; after png_longjmp it returns 1, and the write ends here.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(std::span<const uint32_t> pixels, int width, int height) {
  const std::string failed = "Cannot encode the PNG image: ";
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height)
    throw std::runtime_error(failed + "the picture is incomplete.");
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  // Shifts make the byte order independent of the machine: 0x80FF0000 becomes FF 00 00 80.
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    const uint32_t p = pixels[i];
    rgba[4 * i] = static_cast<uint8_t>(p >> 16);
    rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
    rgba[4 * i + 2] = static_cast<uint8_t>(p);
    rgba[4 * i + 3] = static_cast<uint8_t>(p >> 24);
  }
  std::vector<png_bytep> rows(height);
  // The rows point into rgba, which must not be resized before the write ends.
  for (int y = 0; y < height; ++y) rows[y] = rgba.data() + static_cast<size_t>(y) * width * 4;

  std::vector<uint8_t> out;
  TPngError error;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, KeepError, IgnoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool ok = info && WriteRows(png, info, rows.data(), width, height, &out);
  // Runs on success and failure alike, before the throw, so neither path leaks the structs.
  png_destroy_write_struct(&png, &info);
  if (!ok) throw std::runtime_error(failed + (error.message[0] ? error.message : "out of memory"));
  return out;
}

}  // namespace tvx
