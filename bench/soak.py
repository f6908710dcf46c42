#!/usr/bin/env python3
"""Soak: write and verify runs of `corvane` against the simulated PIC24F and STM32
boards, each with faults chosen at random, checked against what the board holds.

Every run gets a fresh simulator with a random file and random faults; the
simulator dumps its memory when it ends. A run counts as
  - false success: exit 0 while the board does not hold the file (write), or
    while the board did not hold it (verify);
  - hang: no end within the time limit;
  - false failure: exit 1 with no fault chosen and the board as it should be.
Anything else is a fair outcome. Prints one line per run and the figures at the
end; exits 1 when any false success or hang was seen.

    nice -n 10 bench/soak.py --corvane build/release/src/cli/corvane --runs 600
"""

import argparse
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

STM32_FLASH = 0x08000000
STM32_FLASH_SIZE = 128 * 1024  # the simulator's default chip, PID 0x410
PIC24_DEVICE = "PIC24FJ256GB110"  # simulated: 256 KiB, room for the files below
PIC24_ROW = 256  # HEX bytes of a row of PIC24_DEVICE
PIC24_FIRST = 0x2800  # HEX byte address above the bootloader's own region
PIC24_LAST = 0x20000

STM32_STEPS = ["sync", "get", "version", "id", "read", "address", "count", "write",
               "write-address", "data", "erase", "pages"]


def hex_record(kind, address, data):
    body = bytes([len(data), address >> 8 & 0xFF, address & 0xFF, kind]) + bytes(data)
    return ":" + (body + bytes([-sum(body) & 0xFF])).hex().upper() + "\n"


def write_hex(path, segments):
    """segments: {byte address: bytes}; records of random lengths."""
    lines = []
    upper = None
    for address in sorted(segments):
        data = segments[address]
        at = 0
        while at < len(data):
            here = address + at
            if here >> 16 != upper:
                upper = here >> 16
                lines.append(hex_record(4, 0, [upper >> 8, upper & 0xFF]))
            size = min(random.choice([16, 16, 32, 8, 64, 255]), len(data) - at,
                       0x10000 - (here & 0xFFFF))
            lines.append(hex_record(0, here & 0xFFFF, data[at:at + size]))
            at += size
    lines.append(":00000001FF\n")
    with open(path, "w") as f:
        f.writelines(lines)


def pic24_file():
    """Whole rows above the bootloader, phantom bytes 0; neighbouring rows make
    one segment."""
    rows = set()
    for _ in range(random.randint(1, 4)):
        first = random.randrange(PIC24_FIRST // PIC24_ROW, PIC24_LAST // PIC24_ROW - 3)
        rows.update(range(first, first + random.randint(1, 3)))
    segments = {}
    start = None
    for row in sorted(rows):
        data = bytes(0 if i % 4 == 3 else random.randrange(256) for i in range(PIC24_ROW))
        if start is not None and start + len(segments[start]) == row * PIC24_ROW:
            segments[start] += data
        else:
            start = row * PIC24_ROW
            segments[start] = data
    return segments


def stm32_file():
    segments = {}
    for _ in range(random.randint(1, 3)):
        size = random.randint(1, 3000)
        address = STM32_FLASH + random.randrange(0, STM32_FLASH_SIZE - size)
        if any(a <= address + size and address <= a + len(d) for a, d in segments.items()):
            continue
        segments[address] = bytes(random.randrange(256) for _ in range(size))
    return segments


def pic24_faults(segments):
    first = min(segments)
    choices = [
        lambda: f"silent:{random.randint(0, 30)}",
        lambda: f"checksum:{random.randint(1, 20)}",
        lambda: f"drop:{random.randint(1, 20)}",
        lambda: "garbage" if random.random() < 0.3 else f"garbage:{random.randint(1, 20)}",
        lambda: f"unplug:{random.randint(0, 6000)}",
        lambda: f"stuck:{(first // 2 + 2 * random.randrange(64)):#x}",
        lambda: f"short:{random.randint(1, 64)}",
        lambda: f"late:{random.randint(1, 12)}",
        lambda: f"duplicate:{random.randint(1, 20)}",
        lambda: f"stale:{random.randint(1, 20)}",
        lambda: f"trickle:{random.randint(1, 15)}",
    ]
    return [f() for f in random.sample(choices, random.randint(1, 2))]


def stm32_faults(segments):
    def step():
        s = random.choice(STM32_STEPS)
        return s + (f"@{random.randint(1, 6)}" if random.random() < 0.6 else "")
    address = random.choice(list(segments)) + random.randrange(16)
    choices = [
        lambda: "silent:" + step(),
        lambda: "nack:" + step(),
        lambda: "garbage:" + step(),
        lambda: "unplug:" + step(),
        lambda: "dup-ack:" + step(),
        lambda: "get-n0",
        lambda: "id-count2",
        lambda: f"short:{random.randint(1, 255)}",
        lambda: f"stuck:{address:#x}",
    ]
    faults = []
    for f in random.sample(choices, random.randint(1, 2)):
        faults += ["--fault", f()]
    extra = random.choice([[], [], ["--trickle"], ["--listening"],
                           ["--late", str(random.choice([50, 300, 1200]))]])
    return faults + extra


def holds(dump, segments, base):
    for address, data in segments.items():
        at = address - base
        if dump[at:at + len(data)] != data:
            return False
    return True


def altered(segments):
    """A copy with one byte of the file changed (not a PIC24F phantom byte)."""
    copy = {a: bytearray(d) for a, d in segments.items()}
    address = random.choice(list(copy))
    data = copy[address]
    i = random.randrange(len(data))
    if address % 4 == 0 and i % 4 == 3:
        i -= 1
    data[i] ^= 1 << random.randrange(8)
    return {a: bytes(d) for a, d in copy.items()}


def start_sim(corvane, board, options, env, work):
    out = open(os.path.join(work, "sim.out"), "w+")
    sim = subprocess.Popen([corvane, "sim", board] + options, stdout=out,
                           stderr=subprocess.STDOUT, env=env, start_new_session=True)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        out.seek(0)
        line = out.readline()
        if line.startswith("COM") and line.endswith("\n"):
            return sim, line.split()[0]
        if sim.poll() is not None:
            break
        time.sleep(0.05)
    sim.kill()
    out.seek(0)
    raise RuntimeError("simulator did not start: " + out.read())


def stop_sim(sim):
    if sim.poll() is None:
        sim.send_signal(signal.SIGINT)
    try:
        sim.wait(timeout=20)
    except subprocess.TimeoutExpired:
        sim.kill()
        sim.wait()


def one_run(corvane, env, work, index, time_limit):
    board = random.choice(["pic24", "stm32"])
    verify = random.random() < 0.4
    segments = pic24_file() if board == "pic24" else stm32_file()
    hexfile = os.path.join(work, "file.hex")
    write_hex(hexfile, segments)
    dump = os.path.join(work, "dump.bin")
    if os.path.exists(dump):
        os.remove(dump)
    faulty = random.random() < 0.85
    faults = []
    if faulty:
        faults = (["--fault"] + pic24_faults(segments)) if board == "pic24" else stm32_faults(segments)
    options = ["--dump", dump] + faults
    if board == "pic24":
        options += ["--device", PIC24_DEVICE]
    board_holds = None
    if verify:
        board_holds = random.random() < 0.6
        image = os.path.join(work, "image.hex")
        write_hex(image, segments if board_holds else altered(segments))
        options += ["--image", image]
    sim, port = start_sim(corvane, board, options, env, work)
    command = [corvane, "verify" if verify else "write", hexfile, "-p", port, "--json"]
    started = time.monotonic()
    hang = False
    try:
        run = subprocess.run(command, capture_output=True, env=env, timeout=time_limit)
        status = run.returncode
    except subprocess.TimeoutExpired:
        hang = True
        status = None
        run = None
    seconds = time.monotonic() - started
    stop_sim(sim)
    try:
        with open(dump, "rb") as f:
            memory = f.read()
    except OSError:
        memory = b""
    base = 0 if board == "pic24" else STM32_FLASH
    now_holds = holds(memory, segments, base) if memory else None
    if hang:
        outcome = "HANG"
    elif status == 0 and (board_holds is False or now_holds is False):
        outcome = "FALSE-SUCCESS"
    elif status == 0:
        outcome = "success"
    elif status == 1 and not faulty and (board_holds is not False):
        outcome = "false-failure"
    elif status == 1:
        outcome = "failed"
    else:
        outcome = f"exit-{status}"
    verdict = None
    if run is not None:
        try:
            verdict = json.loads(run.stdout)["verdict"]
        except (ValueError, KeyError):
            verdict = "no-json"
    record = {"run": index, "board": board, "command": command[1], "faults": faults,
              "boardHeldFile": board_holds, "status": status, "verdict": verdict,
              "outcome": outcome, "seconds": round(seconds, 2), "boardHoldsFileNow": now_holds}
    if outcome in ("HANG", "FALSE-SUCCESS", "false-failure") or verdict == "no-json":
        keep = os.path.join(work, f"run{index}")
        os.makedirs(keep, exist_ok=True)
        os.replace(hexfile, os.path.join(keep, "file.hex"))
        if run is not None:
            with open(os.path.join(keep, "stdout"), "wb") as f:
                f.write(run.stdout)
            with open(os.path.join(keep, "stderr"), "wb") as f:
                f.write(run.stderr)
        record["kept"] = keep
    return record


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corvane", default="build/release/src/cli/corvane")
    parser.add_argument("--runs", type=int, default=500)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--time-limit", type=float, default=180,
                        help="seconds after which a run counts as hung")
    parser.add_argument("--log", default=None, help="JSON lines, one per run")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    random.seed(seed)
    corvane = os.path.abspath(args.corvane)
    work = tempfile.mkdtemp(prefix="corvane-soak-")
    env = dict(os.environ, CORVANE_PORTS_DIR=os.path.join(work, "ports"), NO_COLOR="1")
    os.makedirs(env["CORVANE_PORTS_DIR"])
    log = open(args.log, "w") if args.log else None
    print(f"seed {seed}, work {work}", flush=True)
    counts = {}
    seconds = []
    started = time.monotonic()
    for index in range(1, args.runs + 1):
        record = one_run(corvane, env, work, index, args.time_limit)
        key = (record["board"], record["command"], record["outcome"])
        counts[key] = counts.get(key, 0) + 1
        seconds.append(record["seconds"])
        print(json.dumps(record, ensure_ascii=False), flush=True)
        if log:
            log.write(json.dumps(record, ensure_ascii=False) + "\n")
            log.flush()
    total = time.monotonic() - started
    print(f"\n{args.runs} runs in {total:.0f} s (seed {seed}); run time median "
          f"{sorted(seconds)[len(seconds) // 2]:.2f} s, longest {max(seconds):.2f} s")
    for key in sorted(counts):
        print(f"  {key[0]:6} {key[1]:7} {key[2]:14} {counts[key]}")
    bad = sum(n for k, n in counts.items() if k[2] in ("HANG", "FALSE-SUCCESS"))
    print(f"false successes and hangs: {bad}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
