#pragma once
// The page image handed to the OCR engine: a 24-bit uncompressed Windows BMP, rows top first.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ocr/pdf_renderer.h"

namespace kasanemi {

// The whole file: a 54-byte header, then each row's blue, green and red bytes padded with zeros
// to a multiple of four (a grey pixel's one byte three times). Throws Failure("ValueError") for a
// layout other than BGR, BGRA, BGRX, GREY.
std::vector<std::uint8_t> bmp_bytes(const PageBitmap& bitmap);

// Writes bmp_bytes to the path, replacing any file there, and returns the path. Throws Failure.
std::string save_bmp(const PageBitmap& bitmap, const std::string& path);

// The picture of an uncompressed BMP of 24 or 32 bits a pixel in either row order (32 bits also
// with the usual blue-green-red masks), rows top first. Throws Failure("ValueError") for any
// other form and for a file shorter than its header says.
PageBitmap read_bmp(std::span<const std::uint8_t> file);

}  // namespace kasanemi
