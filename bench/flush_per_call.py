#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The cost of writing a call's pages before it returns: one plug-in against
an earlier one (the baseline, e.g. one that left the pages in the file
stream's buffer), the same encode in both, timed inside the entry points by
tandrel-bench-dll-speed (the Linux module directly, each DLL under Wine).
Every round runs both in a rotating order, each the best of a few encodes in
one process; the figure is the median of the per-round ratios (this one /
baseline), with their range.

  bench/flush_per_call.py --linux-build DIR --baseline-linux SO
                          [--windows-build DIR --baseline-windows DIR]
                          [--buffer-frames 1024,588,44100] [--seconds N] [--rounds N] [--encodes N]
                          [--out FILE]

--linux-build: a build with -DTANDREL_BUILD_BENCH=ON (its libTandrelPlugIn.so and
bench/tandrel-bench-dll-speed). --windows-build and --baseline-windows: directories
with ARCH/TandrelPlugIn.dll for i686 and x86_64, the first also with
ARCH/tandrel-bench-dll-speed.exe (bench/dll-speed shows how it is built). With
--out, the table goes into that file's "flush-per-call" section too.
"""
import argparse
import datetime
import os
import re
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_process import logger  # noqa: E402
from report import replace_section  # noqa: E402

SECTION = "flush-per-call"
PRESET = 2
WINE_TIMEOUT = 600

log = logger("flush-per-call")


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def contenders(args, scratch):
    """build name -> (command before the plug-in, this plug-in, the baseline, output file)."""
    builds = {"linux": ([os.path.join(args.linux_build, "bench", "tandrel-bench-dll-speed")],
                        os.path.join(args.linux_build, "libTandrelPlugIn.so"), args.baseline_linux,
                        os.path.join(scratch, "linux.ogg"))}
    if args.windows_build:
        for arch in ("i686", "x86_64"):
            build = os.path.join(args.windows_build, arch)
            builds[arch] = (["wine", wine_path(os.path.join(build, "tandrel-bench-dll-speed.exe"))],
                            wine_path(os.path.join(build, "TandrelPlugIn.dll")),
                            wine_path(os.path.join(args.baseline_windows, arch, "TandrelPlugIn.dll")),
                            wine_path(os.path.join(scratch, arch + ".ogg")))
    return builds


def encode_seconds(command, plugin, output, settings, env):
    done = subprocess.run(command + [plugin, output] + [str(value) for value in settings], env=env,
                          capture_output=True, text=True, timeout=WINE_TIMEOUT)
    match = re.search(r"encode_seconds=([0-9.]+)", done.stdout)
    if done.returncode != 0 or match is None:
        sys.exit(f"error: {' '.join(command)} {plugin} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return float(match.group(1))


def measure(builds, frames_list, args, env):
    """(build, frames) -> list of (this one, baseline) seconds, one pair per round."""
    times = {}
    for name, (command, plugin, baseline, output) in builds.items():
        for frames in frames_list:
            settings = (args.seconds, PRESET, frames, args.encodes)
            pairs = []
            for round_index in range(args.rounds):
                order = [("this", plugin), ("baseline", baseline)]
                if round_index % 2:
                    order.reverse()
                got = {who: encode_seconds(command, module, output, settings, env) for who, module in order}
                pairs.append((got["this"], got["baseline"]))
            ratios = [mine / theirs for mine, theirs in pairs]
            log(f"{name}, {frames} frames per call: ratio {statistics.median(ratios):.3f} "
                f"({min(ratios):.3f} to {max(ratios):.3f})")
            times[(name, frames)] = pairs
    return times


def table(times, args):
    load = os.getloadavg()[0]
    lines = [f"<!-- begin: {SECTION} -->", "## A call's pages written before it returns\n",
             f"Written by `bench/flush_per_call.py`, "
             f"{datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d %H:%M UTC')}, load average "
             f"{load:.1f} at the end. One encode of {args.seconds} s of `MusicSignal` at preset {PRESET}, "
             "timed inside the entry points (tandrel-bench-dll-speed), the file on the disk of `$TMPDIR`; "
             f"{args.rounds} rounds, this plug-in and the baseline in alternating order, each the best of "
             f"{args.encodes} encodes in one process. Ratio: this one's "
             "time over the baseline's in the same round, median and range of the rounds.\n",
             "| build | frames per call | this one, median s | baseline, median s | ratio (median) | range |",
             "|---|---|---|---|---|---|"]
    for (name, frames), pairs in times.items():
        ratios = [mine / theirs for mine, theirs in pairs]
        lines.append(f"| {name} | {frames} | {statistics.median(p[0] for p in pairs):.3f} | "
                     f"{statistics.median(p[1] for p in pairs):.3f} | {statistics.median(ratios):.3f} | "
                     f"{min(ratios):.3f} to {max(ratios):.3f} |")
    lines.append(f"<!-- end: {SECTION} -->")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--linux-build", required=True)
    parser.add_argument("--baseline-linux", required=True, help="the baseline's libTandrelPlugIn.so")
    parser.add_argument("--windows-build")
    parser.add_argument("--baseline-windows")
    parser.add_argument("--buffer-frames", default="1024,588,44100")
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--encodes", type=int, default=3, help="encodes per process; the best one counts")
    parser.add_argument("--out")
    args = parser.parse_args()
    for name in ("linux_build", "baseline_linux", "windows_build", "baseline_windows"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    if bool(args.windows_build) != bool(args.baseline_windows):
        sys.exit("error: give --windows-build and --baseline-windows together")
    frames_list = [int(value) for value in args.buffer_frames.split(",")]
    with tempfile.TemporaryDirectory(prefix="tandrel-flush-per-call-") as scratch:
        env = dict(os.environ, WINEPREFIX=os.path.join(scratch, "prefix"), WINEDEBUG="-all",
                   WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY="")
        builds = contenders(args, scratch)
        if args.windows_build:
            subprocess.run(["wine", "wineboot", "--init"], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=WINE_TIMEOUT, check=True)
        try:
            times = measure(builds, frames_list, args, env)
        finally:
            if args.windows_build:
                subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    text = table(times, args)
    if args.out:
        replace_section(args.out, text)
    print(text)


if __name__ == "__main__":
    main()
