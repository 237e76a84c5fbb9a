#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Times the same encode in the Linux module and in both Windows DLLs under Wine.

The Linux module is measured twice: as built (with the project's own libogg
and libvorbis linked in) and as its twin linked to the system's shared
libraries (system-codecs/libTandrelPlugIn.so of the same build). The DLLs'
targets are set against the latter, the module they were first held to.

Each round runs tandrel-bench-dll-speed once per module, in a rotating order,
so that a change of load on the machine hits every module alike; the timer
measures only the calls into the entry points. The ratios against the Linux
module are taken within each round, and the median of those decides, beside
the ratio of the best times. With --out the figures replace the
"dll-speed" section of that Markdown file (between its marker lines).
"""
import argparse
import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import replace_section  # noqa: E402
from bench_process import median, median_ratio, rotating_rounds  # noqa: E402

SECTION = "dll-speed"
# Against the Linux module on the system's libraries, which encodes all 15
# packet variants of every block: the DLLs encode only those the bitrate
# manager reads.
TARGETS = {"x86_64": 0.35, "i686": 0.35}
# Against the Linux module with the project's libraries: no slower than the
# DLLs were before the libraries' SSE2 patches (x86_64 1.01, i686 1.18).
LINUX_TARGETS = {"x86_64": 1.01, "i686": 1.18}
WINE_TIMEOUT = 600


def log(text):
    print(text, flush=True)


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


class Modules:
    """The three modules with the timer that drives each."""

    def __init__(self, linux_build, windows_build, scratch):
        self.scratch = scratch
        self.runs = {
            "linux": [os.path.join(linux_build, "bench", "tandrel-bench-dll-speed"),
                      os.path.join(linux_build, "libTandrelPlugIn.so"),
                      os.path.join(scratch, "linux.ogg")],
            "linux-system": [os.path.join(linux_build, "bench", "tandrel-bench-dll-speed"),
                             os.path.join(linux_build, "system-codecs", "libTandrelPlugIn.so"),
                             os.path.join(scratch, "linux-system.ogg")],
        }
        for arch in ("x86_64", "i686"):
            build = os.path.join(windows_build, arch)
            self.runs[arch] = ["wine", os.path.join(build, "tandrel-bench-dll-speed.exe"),
                               wine_path(os.path.join(build, "TandrelPlugIn.dll")),
                               wine_path(os.path.join(scratch, arch + ".ogg"))]
        for command in self.runs.values():
            for path in command[:2]:
                if path != "wine" and not os.path.exists(path):
                    sys.exit(f"error: {path} is missing; build it first (bench/dll-speed does)")
        self.env = dict(os.environ, WINEPREFIX=os.path.join(scratch, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY="", LANG="en_US.UTF-8",
                        LC_ALL="en_US.UTF-8")

    def prepare_wine(self):
        log("== Wine: creating a prefix")
        subprocess.run(["wine", "wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=WINE_TIMEOUT, check=True)

    def stop_wine(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)

    def time(self, name, settings):
        command = self.runs[name] + [str(value) for value in settings]
        done = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=WINE_TIMEOUT)
        match = re.search(r"encode_seconds=([0-9.]+)", done.stdout)
        if done.returncode != 0 or match is None:
            sys.exit(f"error: {' '.join(command)} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
        return float(match.group(1))


def measure(modules, rounds, settings):
    def log_round(index, results):
        log(f"round {index + 1}/{rounds}: " + ", ".join(f"{name} {seconds:.3f} s" for name, seconds in results.items()))
    return rotating_rounds(modules.runs, rounds, lambda name: modules.time(name, settings), log_round)


def summarise(times):
    rows = []
    for name in ("linux", "linux-system", "x86_64", "i686"):
        per_round = [mine / ref for mine, ref in zip(times[name], times["linux"])]
        rows.append({"module": name, "best": min(times[name]), "median": median(times[name]),
                     "ratio_median": median_ratio(times[name], times["linux"]),
                     "ratio_best": min(times[name]) / min(times["linux"]),
                     "ratio_range": (min(per_round), max(per_round)),
                     "system_ratio_median": median_ratio(times[name], times["linux-system"])})
    return rows


def report(rows, rounds, settings, label):
    seconds, preset, buffer_frames, encodes = settings
    load = os.getloadavg()[0]
    lines = [f"<!-- begin: {SECTION} -->",
             "## Windows DLLs against the Linux module\n",
             f"Written by `bench/dll-speed` ({label}), "
             f"{datetime.datetime.now(datetime.timezone.utc).strftime('%Y-%m-%d %H:%M UTC')}, "
             f"load average {load:.1f} at the end. One encode of {seconds} s of `MusicSignal` at preset "
             f"{preset} in {buffer_frames}-frame writes, timed inside the entry points only; best of "
             f"{encodes} encodes per process, {rounds} rounds, the modules in a rotating order. "
             "The DLLs run under Wine on the same machine. *linux*: `libTandrelPlugIn.so` with the "
             "project's libogg and libvorbis linked in; *linux-system*: the same objects on the system's "
             "shared libraries (`system-codecs/libTandrelPlugIn.so`). The DLLs carry the project's build "
             "of the libraries (same flags, LTO, profile trained under Wine). Their targets: against "
             "linux, no slower than before the libraries' SSE2 patches; against linux-system, at most "
             "0.35 of its time (the Linux module on the system's libraries encodes all 15 packet variants "
             "of every block, the DLLs only those the bitrate manager reads).\n",
             "| module | best s | median s | ratio to linux (median of rounds) | target | ratio of bests "
             "| range of rounds | ratio to linux-system (median of rounds) | target |",
             "|---|---|---|---|---|---|---|---|---|"]

    def target_text(targets, name):
        return "≤ %.2f" % targets[name] if name in targets else "–"

    for row in rows:
        low, high = row["ratio_range"]
        lines.append(f"| {row['module']} | {row['best']:.3f} | {row['median']:.3f} | {row['ratio_median']:.3f} | "
                     f"{target_text(LINUX_TARGETS, row['module'])} | {row['ratio_best']:.3f} | "
                     f"{low:.3f} to {high:.3f} | {row['system_ratio_median']:.3f} | "
                     f"{target_text(TARGETS, row['module'])} |")
    lines.append(f"<!-- end: {SECTION} -->")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--linux-build", required=True, help="a Release build with -DTANDREL_BUILD_BENCH=ON")
    parser.add_argument("--windows-build", required=True, help="the output directory of scripts/build-windows")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--preset", type=int, default=2)
    parser.add_argument("--buffer-frames", type=int, default=1024)
    parser.add_argument("--encodes", type=int, default=2, help="encodes per process; the best counts")
    parser.add_argument("--label", default="this tree's DLLs", help="what was measured, for the report")
    parser.add_argument("--out", help="Markdown file whose dll-speed section is rewritten")
    args = parser.parse_args()
    settings = (args.seconds, args.preset, args.buffer_frames, args.encodes)
    scratch = tempfile.mkdtemp(prefix="tandrel-dll-speed.")
    modules = Modules(os.path.abspath(args.linux_build), os.path.abspath(args.windows_build), scratch)
    try:
        modules.prepare_wine()
        rows = summarise(measure(modules, args.rounds, settings))
    finally:
        modules.stop_wine()
        shutil.rmtree(scratch, ignore_errors=True)
    def verdict(targets, name, ratio):
        if name not in targets:
            return ""
        return " (target ≤ %.2f: %s)" % (targets[name], "met" if ratio <= targets[name] else "NOT met")

    for row in rows:
        name = row["module"]
        log(f"{name:>12}: best {row['best']:.3f} s, ratio {row['ratio_median']:.3f} to linux "
            f"(median of rounds){verdict(LINUX_TARGETS, name, row['ratio_median'])}, {row['ratio_best']:.3f} "
            f"(bests), {row['system_ratio_median']:.3f} to linux-system"
            f"{verdict(TARGETS, name, row['system_ratio_median'])}")
    if args.out:
        replace_section(args.out, report(rows, args.rounds, settings, args.label))
        log(f"wrote the {SECTION} section of {args.out}")


if __name__ == "__main__":
    main()
