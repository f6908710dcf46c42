#!/usr/bin/env python3
"""Writes the three sample HEX files of this folder; run it to regenerate them.

pic24fj64ga002_app.hex  PIC24FJ64GA002 application above a bootloader that keeps
                        program memory below 0x1400, plus the row holding the two
                        configuration words at the top of its program memory.
pic24fj_demo.hex        PIC24FJ256GB110 application of 8 KiB above the same
                        bootloader, without configuration words, so that the
                        smaller parts (the simulated board's default, the
                        PIC24FJ64GA002) take it too.
stm32_app.hex           STM32 application at 0x08000400 (behind a 1 KiB bootloader).
stm32_bootloader.hex    STM32 bootloader for the first kilobyte of flash.

Every data record carries exactly 16 bytes, as the programming reads insist.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def record(rtype, offset, data=b""):
    body = bytes([len(data), offset >> 8, offset & 0xFF, rtype]) + data
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def hex_file(chunks, start=None):
    """chunks: list of (byte address, bytes), each a multiple of 16 long."""
    lines, upper = [], None
    for address, data in chunks:
        assert len(data) % 16 == 0 and address % 16 == 0
        for i in range(0, len(data), 16):
            here = address + i
            if here >> 16 != upper:
                upper = here >> 16
                lines.append(record(4, 0, struct.pack(">H", upper)))
            lines.append(record(0, here & 0xFFFF, data[i:i + 16]))
    if start is not None:
        lines.append(record(5, 0, struct.pack(">I", start)))
    lines.append(record(1, 0))
    return lines


def pseudo_random(seed):
    state = seed
    while True:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        yield state >> 7


def pic24_words(count, seed):
    # Program words: three instruction bytes and the phantom byte, which is 0.
    rnd = pseudo_random(seed)
    return b"".join(struct.pack("<I", next(rnd) & 0xFFFFFF) for _ in range(count))


APP_START = 0x1400  # program-memory address; the image holds 2 bytes per address


def pic24_code(rows, seed):
    # Whole rows of 128 addresses (256 image bytes), the last one ending erased.
    code = pic24_words(rows * 64 - 16, seed)
    return code + struct.pack("<I", 0xFFFFFF) * 16


def pic24_sample():
    code = pic24_code(12, seed=24)
    last = 0xABFF                      # PIC24FJ64GA002
    config_row = struct.pack("<I", 0xFFFFFF) * 62
    config_row += struct.pack("<I", 0x00F9DF)  # CW2 at 0xABFC
    config_row += struct.pack("<I", 0x003F7F)  # CW1 at 0xABFE
    return hex_file([(APP_START * 2, code), ((last + 1 - 128) * 2, config_row)])


def pic24_demo():
    return hex_file([(APP_START * 2, pic24_code(32, seed=256))])


def arm_image(base, size, stack, reset, seed):
    vectors = [stack, reset] + [reset + 0x40 + 2 * i for i in range(14)]
    data = b"".join(struct.pack("<I", v) for v in vectors)
    rnd = pseudo_random(seed)
    while len(data) < size:
        data += struct.pack("<H", next(rnd) & 0xFFFF)
    return [(base, data[:size])]


def stm32_app():
    reset = 0x080004C1  # Thumb: odd address
    return hex_file(arm_image(0x08000400, 0xC00, 0x20005000, reset, seed=32), start=reset)


def stm32_bootloader():
    reset = 0x08000101
    return hex_file(arm_image(0x08000000, 0x400, 0x20002000, reset, seed=1), start=reset)


def write(name, lines, newline="\n"):
    with open(os.path.join(HERE, name), "w", newline="") as f:
        f.write(newline.join(lines) + newline)


if __name__ == "__main__":
    write("pic24fj64ga002_app.hex", pic24_sample())
    write("pic24fj_demo.hex", pic24_demo())
    write("stm32_app.hex", stm32_app(), newline="\r\n")  # as Windows tool chains write it
    write("stm32_bootloader.hex", stm32_bootloader())
