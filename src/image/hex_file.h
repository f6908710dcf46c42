// The platform's side of the HEX reader: opening a file by its UTF-8 path.
#pragma once

#include <memory>
#include <string>

#include "image/hex_reader.h"

namespace corvane {

// Opens the file for reading without keeping others out of it; nullptr when it
// cannot be opened. The source closes the file when destroyed.
std::unique_ptr<HexByteSource> OpenHexFile(const std::string& path);

}  // namespace corvane
