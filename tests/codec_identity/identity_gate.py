#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The codec identity gate: the module with the project's build of libvorbis
must write the very files of the module linked to the system's library.

Each gate signal, and each recorded fixture of fixtures/ (inputs on which
builds have parted ways that no generated signal reproduces; a fixture may
name presets where the bundled build is known to differ, and must differ
there), is encoded at every preset with tandrel-host, once through
each module; the two files must be byte for byte the same. The audio packets
of each file must also be those of `oggenc --managed -b KBPS --serial 0` on
the same WAV (oggenc's header packets differ: its comments and vendor tags).
Any difference fails the gate and names the signal and the preset.

Then the random differential: COUNT short signals drawn from SEED by the
signal tool (noise, tones, clipping, DC, spikes, silence, stereo shapes),
each at every preset through both modules, byte for byte.

And the code: the bundled module must hold no reciprocal or square-root
estimate instruction (rcpps, rsqrtss, their AVX and AVX-512 forms...),
whose results differ between processor makers; each one found is named
with its function. --code-only checks just that, for the given binaries
(the Windows DLLs, with their tool chain's objdump).

  identity_gate.py --host TANDREL_HOST --signal-tool TANDREL_GATE_SIGNAL
                   --bundled MODULE --system MODULE [--jobs N] [--no-oggenc]
                   [--random COUNT] [--seed SEED] [--objdump OBJDUMP]
  identity_gate.py --code-only [--objdump OBJDUMP] BINARY...
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

# (name, kind, seconds): 1 s to 45 s, mostly short so that the gate stays quick.
SIGNALS = [
    ("music-1s", "music", 1), ("music-7s", "music", 7), ("music-12s", "music", 12), ("music-45s", "music", 45),
    ("silence-3s", "silence", 3), ("white-noise-4s", "white", 4), ("pink-noise-4s", "pink", 4),
    ("sweep-10s", "sweep", 10), ("square-3s", "square", 3), ("sine-80dB-3s", "quiet-sine", 3),
    ("plucked-6s", "plucked", 6), ("clicks-3s", "clicks", 3), ("music-2.5s", "music", 2.5),
    ("sine-dither-4s", "sine-dither", 4), ("sine-silence-3s", "sine-silence", 3), ("dc-2s", "dc", 2),
    ("near-silence-3s", "near-silence", 3),
]
# (name, file in fixtures/, seconds, presets where the bundled build is
# known to differ): a full-scale 300 Hz sine on the left and +-1 LSB dither
# on the right. At preset 4 its packet 63 of 88 came out otherwise than
# Debian's library while the sums of dradf4's inner loop (smallft.c) were
# ordered by this GCC's reassociation, not in the order of Debian's binary
# (libvorbis-smallft-debian-order.patch); it must now be identical at
# every preset.
FIXTURES = [("left-sine-right-dither", "left-sine-right-dither.wav", 2, set())]
FIXTURE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
PRESET_KBPS = [350, 256, 192, 160, 128]
HEADER_PACKETS = 3


# Reciprocal and reciprocal square-root estimates: SSE (rcpps, rsqrtss...),
# their VEX forms, AVX-512's 14- and 28-bit ones, FP16's, and 3DNow!'s.
ESTIMATE = re.compile(r"^v?(rcp|rsqrt)(14|28)?(ps|ss|pd|sd|ph|sh)$|^pfr(cp|sq)")


def estimate_instructions(objdump, binary):
    """The estimate instructions in a binary's code, as (function, address, instruction)."""
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", binary], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    if listing.returncode != 0:
        raise RuntimeError(f"{objdump} -d {binary} failed: {listing.stderr.strip()}")
    found, function = [], "?"
    for line in listing.stdout.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if header:
            function = header.group(1)
            continue
        instruction = re.match(r"^\s*([0-9a-f]+):\s+(\S+)(.*)$", line)
        if instruction and ESTIMATE.match(instruction.group(2)):
            found.append((function, instruction.group(1), (instruction.group(2) + instruction.group(3)).strip()))
    return found


def map_symbols(path):
    """The symbols of a GNU ld link map, as a sorted list of (address, name)."""
    symbols = []
    with open(path, errors="replace") as f:
        for line in f:
            match = re.match(r"^\s+0x([0-9a-f]+)\s+([A-Za-z_.$][\w.$@]*)\s*$", line)
            if match and int(match.group(1), 16) != 0:
                symbols.append((int(match.group(1), 16), match.group(2)))
    return sorted(symbols)


def function_at(symbols, address):
    """The symbol at or before an address, from a link map's symbols."""
    before = [name for start, name in symbols if start <= address]
    return before[-1] if before else "?"


def code_faults(objdump, binaries):
    """A stripped binary (the release DLLs) has its functions named from
    the link map beside it (BINARY.map), when there is one."""
    faults = []
    for binary in binaries:
        symbols = map_symbols(binary + ".map") if os.path.exists(binary + ".map") else []
        for function, address, text in estimate_instructions(objdump, binary):
            if function.startswith(".") and symbols:
                function = function_at(symbols, int(address, 16)) + " (from the link map)"
            faults.append(f"{binary}: an estimate instruction in {function} at {address}: {text}")
    return faults


def ogg_packets(data):
    """The packets of a one-stream Ogg file, joined across pages."""
    packets, current, at = [], b"", 0
    while at < len(data):
        if data[at:at + 4] != b"OggS":
            raise ValueError(f"no Ogg page at byte {at}")
        segments = data[at + 26]
        table = data[at + 27:at + 27 + segments]
        at += 27 + segments
        for lace in table:
            current += data[at:at + lace]
            at += lace
            if lace < 255:
                packets.append(current)
                current = b""
    return packets


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({result.returncode}): {result.stderr.strip()}")


def check_one(args, work, name, preset, oggenc=True, known_difference=False):
    """Returns a list of the faults of one signal at one preset (empty: identical, or differing
    where it is known to)."""
    wav = os.path.join(work, name + ".wav")
    files = {}
    for label, module in (("bundled", args.bundled), ("system", args.system)):
        files[label] = os.path.join(work, f"{name}.p{preset}.{label}.ogg")
        run([args.host, "encode", "--quiet", "--plugin", module, "--preset", str(preset), wav, files[label]])
    with open(files["bundled"], "rb") as f:
        bundled = f.read()
    with open(files["system"], "rb") as f:
        system = f.read()
    faults = []
    if known_difference:
        if bundled == system:
            faults.append(f"{name} at preset {preset}: the bundled module's file is now the system library's; "
                          "take the preset out of the fixture's known differences")
        oggenc = False
    elif bundled != system:
        first = next((i for i, (a, b) in enumerate(zip(bundled, system)) if a != b), min(len(bundled), len(system)))
        faults.append(f"{name} at preset {preset}: the bundled module's file differs from the system library's "
                      f"({len(bundled)} and {len(system)} bytes, first difference at byte {first})")
    if oggenc and not args.no_oggenc:
        reference = os.path.join(work, f"{name}.p{preset}.oggenc.ogg")
        run(["oggenc", "--quiet", "--managed", "-b", str(PRESET_KBPS[preset]), "--serial", "0", "-o", reference, wav])
        with open(reference, "rb") as f:
            oggenc_audio = ogg_packets(f.read())[HEADER_PACKETS:]
        ours_audio = ogg_packets(bundled)[HEADER_PACKETS:]
        if ours_audio != oggenc_audio:
            equal = sum(1 for a, b in zip(ours_audio, oggenc_audio) if a == b)
            faults.append(f"{name} at preset {preset}: audio packets differ from oggenc's "
                          f"({equal} of {len(ours_audio)} equal; oggenc wrote {len(oggenc_audio)})")
    for path in os.listdir(work):
        if path.startswith(f"{name}.p{preset}."):
            os.remove(os.path.join(work, path))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host")
    parser.add_argument("--signal-tool")
    parser.add_argument("--bundled", help="the module with the project's libvorbis")
    parser.add_argument("--system", help="the module linked to the system's libvorbis")
    parser.add_argument("--jobs", type=int, default=min(os.cpu_count() or 2, 6))
    parser.add_argument("--no-oggenc", action="store_true", help="leave out the comparison with oggenc")
    parser.add_argument("--random", type=int, default=100, metavar="COUNT",
                        help="random signals of the differential, each at every preset (0: none)")
    parser.add_argument("--seed", type=int, default=28000, help="the first random signal's number")
    parser.add_argument("--objdump", default="objdump", help="the disassembler of the binaries' tool chain")
    parser.add_argument("--code-only", nargs="+", metavar="BINARY",
                        help="only check these binaries for estimate instructions")
    args = parser.parse_args()
    if not args.code_only:
        missing = [f"--{name.replace('_', '-')}" for name in ("host", "signal_tool", "bundled", "system")
                   if getattr(args, name) is None]
        if missing:
            parser.error(f"missing {', '.join(missing)} (or --code-only BINARY...)")
    if args.code_only:
        faults = code_faults(args.objdump, args.code_only)
        for fault in faults:
            print("FAIL: " + fault)
        if faults:
            return 1
        print(f"codec identity gate: no estimate instruction in {', '.join(args.code_only)}")
        return 0
    if not args.no_oggenc and shutil.which("oggenc") is None:
        sys.exit("error: oggenc is missing (Debian package vorbis-tools); install it or give --no-oggenc")

    faults = code_faults(args.objdump, [args.bundled])
    work = tempfile.mkdtemp(prefix="tandrel-identity-")
    try:
        random_dir = os.path.join(work, "random")
        os.mkdir(random_dir)
        random_names = [f"random-{args.seed + n}" for n in range(args.random)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            list(pool.map(lambda s: run([args.signal_tool, s[1], str(s[2]), os.path.join(work, s[0] + ".wav")]),
                          SIGNALS))
            for name, file, _, _ in FIXTURES:
                shutil.copyfile(os.path.join(FIXTURE_DIR, file), os.path.join(work, name + ".wav"))
            if args.random > 0:
                run([args.signal_tool, "random", str(args.seed), str(args.random), random_dir])
            # The longest signals first, so that the short ones fill the gaps.
            known = {(name, preset) for name, _, _, presets in FIXTURES for preset in presets}
            jobs = sorted(((name, seconds, preset) for name, _, seconds, *_ in SIGNALS + FIXTURES
                           for preset in range(5)), key=lambda job: -job[1])
            futures = [pool.submit(check_one, args, work, name, preset, known_difference=(name, preset) in known)
                       for name, _, preset in jobs]
            futures += [pool.submit(check_one, args, random_dir, name, preset, oggenc=False)
                        for name in random_names for preset in range(5)]
            for future in concurrent.futures.as_completed(futures):
                faults += future.result()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    checked = (len(SIGNALS) + len(FIXTURES)) * len(PRESET_KBPS)
    random_checked = len(random_names) * len(PRESET_KBPS)
    if faults:
        for fault in sorted(faults):
            print("FAIL: " + fault)
        print(f"codec identity gate: {len(faults)} fault(s) in {checked} files, {random_checked} random files "
              f"and the module's code")
        return 1
    also = "" if args.no_oggenc else ", and their audio packets are oggenc's"
    also += "".join(f" (but {name} at preset{'s' if len(presets) > 1 else ''} "
                    f"{', '.join(map(str, sorted(presets)))}, which differs as known)"
                    for name, _, _, presets in FIXTURES if presets)
    print(f"codec identity gate: {checked} files ({len(SIGNALS)} signals and {len(FIXTURES)} fixture(s) x "
          f"{len(PRESET_KBPS)} presets) are byte-identical "
          f"between the bundled and the system-library module{also}; so are {random_checked} random files "
          f"({len(random_names)} signals from seed {args.seed} x {len(PRESET_KBPS)} presets); the bundled module "
          f"holds no estimate instruction")
    return 0


if __name__ == "__main__":
    sys.exit(main())
