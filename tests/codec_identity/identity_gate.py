#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The codec identity gate: the module with the project's build of libvorbis
must write the very files of the module linked to the system's library.

Each gate signal is encoded at every preset with tandrel-host, once through
each module; the two files must be byte for byte the same. The audio packets
of each file must also be those of `oggenc --managed -b KBPS --serial 0` on
the same WAV (oggenc's header packets differ: its comments and vendor tags).
Any difference fails the gate and names the signal and the preset.

  identity_gate.py --host TANDREL_HOST --signal-tool TANDREL_GATE_SIGNAL
                   --bundled MODULE --system MODULE [--jobs N] [--no-oggenc]
"""
import argparse
import concurrent.futures
import os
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
]
PRESET_KBPS = [350, 256, 192, 160, 128]
HEADER_PACKETS = 3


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


def check_one(args, work, name, preset):
    """Returns a list of the faults of one signal at one preset (empty: identical)."""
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
    if bundled != system:
        first = next((i for i, (a, b) in enumerate(zip(bundled, system)) if a != b), min(len(bundled), len(system)))
        faults.append(f"{name} at preset {preset}: the bundled module's file differs from the system library's "
                      f"({len(bundled)} and {len(system)} bytes, first difference at byte {first})")
    if not args.no_oggenc:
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
    parser.add_argument("--host", required=True)
    parser.add_argument("--signal-tool", required=True)
    parser.add_argument("--bundled", required=True, help="the module with the project's libvorbis")
    parser.add_argument("--system", required=True, help="the module linked to the system's libvorbis")
    parser.add_argument("--jobs", type=int, default=min(os.cpu_count() or 2, 6))
    parser.add_argument("--no-oggenc", action="store_true", help="leave out the comparison with oggenc")
    args = parser.parse_args()
    if not args.no_oggenc and shutil.which("oggenc") is None:
        sys.exit("error: oggenc is missing (Debian package vorbis-tools); install it or give --no-oggenc")

    work = tempfile.mkdtemp(prefix="tandrel-identity-")
    try:
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            list(pool.map(lambda s: run([args.signal_tool, s[1], str(s[2]), os.path.join(work, s[0] + ".wav")]),
                          SIGNALS))
            # The longest signals first, so that the short ones fill the gaps.
            jobs = sorted(((name, seconds, preset) for name, _, seconds in SIGNALS for preset in range(5)),
                          key=lambda job: -job[1])
            futures = {pool.submit(check_one, args, work, name, preset): (name, preset) for name, _, preset in jobs}
            faults = []
            for future in concurrent.futures.as_completed(futures):
                faults += future.result()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    checked = len(SIGNALS) * len(PRESET_KBPS)
    if faults:
        for fault in sorted(faults):
            print("FAIL: " + fault)
        print(f"codec identity gate: {len(faults)} difference(s) in {checked} files")
        return 1
    also = "" if args.no_oggenc else ", and their audio packets are oggenc's"
    print(f"codec identity gate: {checked} files ({len(SIGNALS)} signals x {len(PRESET_KBPS)} presets) are byte-identical "
          f"between the bundled and the system-library module{also}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
