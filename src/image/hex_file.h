// The platform's side of the HEX reader: opening a file by its UTF-8 path.
#pragma once

#include <memory>
#include <string>

#include "image/hex_reader.h"

namespace corvane {

// Opens the file for reading without keeping others out of it. Only a regular
// file is taken, and the check never waits: a device, a pipe without a writer or
// a folder is refused at once. nullptr when the file is not taken, with `reason`
// saying why in the user's words (missing, not readable, a folder, not a
// regular file). The source closes the file when destroyed.
std::unique_ptr<HexByteSource> OpenHexFile(const std::string& path, std::string& reason);

}  // namespace corvane
