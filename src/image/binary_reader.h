// Reads a raw binary file (a flash image as objcopy -O binary makes it) into a
// ByteImage: every byte of the file, in order, from one address.
#pragma once

#include <cstdint>
#include <string>

#include "image/hex_reader.h"

namespace corvane {

// Reads the file at path (UTF-8) to lie from address on. READ_OK with one
// segment (none for an empty file) and no start address; READ_FAILED with
// image.failure ("<path>: <reason>") when the file cannot be read, is larger than
// kMaxHexFileBytes, or would run past the top of the address space;
// READ_STOPPED when stop asked.
ReadResult ReadBinaryFileBytes(const std::string& path, uint32_t address, ByteImage& image,
                               const HexStopCheck& stop = {});

}  // namespace corvane
