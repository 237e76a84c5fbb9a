#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The module with the project's build of libogg and libvorbis, the same
module linked to the system's shared libraries, and oggenc, side by side.

In one run, on generated WAVs of five kinds (music-like, white and pink
noise, plucked strings, single-sample clicks in silence):
  * CPU time (user + system) of one encode at presets 0, 2 and 4, in rounds
    that rotate the order of the contenders, quoted as medians;
  * callgrind's instruction count of the whole process at the same presets
    (tandrel-host encode --plugin MODULE; oggenc --managed -b K --serial 0);
  * where the bundled module's instructions go, per function (self cost);
  * both against what a user would type instead: oggenc -q 6, unmanaged
    (one packet variant per block), whose rate is near preset 2's;
  * whether the files are the same: the two modules byte for byte, their
    audio packets against oggenc's;
  * the memory each stream adds, the two modules side by side (the stream
    driver's peak resident memory with one stream and with several at once);
  * the size of each module, and what the bundled libraries add to a build
    (fetching the sources once; configuring and building them).

Writes the "codec-builds" section of BENCHMARKS.md (between its marker lines).

  codec_builds.py --build DIR [--seconds N] [--callgrind-seconds N] [--rounds N] [--out FILE]
"""
import argparse
import collections
import datetime
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import replace_section  # noqa: E402
from bench_process import callgrind_all, cpu_and_wall, logger, median_ratio, medians, rotating_rounds, run  # noqa: E402,E501

log = logger("codec-builds")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "codec_identity"))
from identity_gate import ogg_packets  # noqa: E402  (the gate's page reader)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SECTION = "codec-builds"
PRESETS = {0: 350, 2: 192, 4: 128}
TARGET_INSTRUCTIONS = 0.22
TARGET_CPU = 0.25
HEADER_PACKETS = 3
MEMORY_STREAMS = 9      # streams at once for the memory each one adds
MEMORY_SECONDS = 20
TARGET_MEMORY = 1.10    # bundled/system memory per stream: at most 10 % more
CONTENDERS = ("bundled", "system", "oggenc", "oggenc-q6")
MANAGED = ("bundled", "system", "oggenc")  # the contenders whose files are compared
# The inputs: the benchmark's music-like signal and kinds of the identity
# gate's generator on which the per-block analysis weighs differently.
SIGNALS = ("music", "white", "pink", "plucked", "clicks")


class Contenders:
    def __init__(self, build):
        self.host = os.path.join(build, "tools", "tandrel-host", "tandrel-host")
        self.modules = {"bundled": os.path.join(build, "libTandrelPlugIn.so"),
                        "system": os.path.join(build, "system-codecs", "libTandrelPlugIn.so")}
        self.signal = os.path.join(build, "bench", "tandrel-bench-signal")
        self.stream = os.path.join(build, "bench", "tandrel-bench-stream")
        self.kinds = next((path for path in (os.path.join(build, "bench", "tandrel-gate-signal"),
                                             os.path.join(build, "tests", "codec_identity", "tandrel-gate-signal"))
                           if os.path.exists(path)), os.path.join(build, "bench", "tandrel-gate-signal"))
        for path in [self.host, self.signal, self.stream, self.kinds, *self.modules.values()]:
            if not os.path.exists(path):
                sys.exit(f"error: {path} is missing; build the bench preset with the bundled libraries "
                         "(bench/codec-builds does)")
        if shutil.which("oggenc") is None:
            sys.exit("error: oggenc is missing (vorbis-tools)")

    def make_signal(self, kind, seconds, output):
        if kind == "music":
            run([self.signal, output, str(seconds)])
        else:
            run([self.kinds, kind, str(seconds), output])

    def command(self, name, preset, source, output):
        if name == "oggenc-q6":
            return ["oggenc", "--quiet", "-q", "6", "--serial", "0", "-o", output, source]
        if name == "oggenc":
            return ["oggenc", "--quiet", "--managed", "-b", str(PRESETS[preset]), "--serial", "0", "-o", output, source]
        return [self.host, "encode", "--quiet", "--plugin", self.modules[name], "--preset", str(preset), source, output]


def measure_cpu(contenders, sources, work, rounds):
    results = {}
    for kind, source in sources.items():
        for preset in PRESETS:
            def cpu_seconds(name):
                return cpu_and_wall(contenders.command(name, preset, source, os.path.join(work, f"cpu-{name}.ogg")))[1]
            times = rotating_rounds(CONTENDERS, rounds, cpu_seconds)
            median_times = medians(times)
            # Ratios within each round, where the contenders ran close
            # together: less moved by a change of load on the machine than
            # the ratio of medians.
            per_round = {other: median_ratio(times["bundled"], times[other]) for other in CONTENDERS[1:]}
            log(f"{kind}, preset {preset}: CPU medians " + ", ".join(f"{n} {median_times[n]:.3f} s" for n in CONTENDERS) +
                f"; bundled/oggenc per round {per_round['oggenc']:.3f}")
            results[f"{kind}/{preset}"] = {"medians": median_times, "times": times, "per_round": per_round}
    return results


def measure_callgrind(contenders, sources, work, jobs):
    # oggenc -q 6 does not depend on the preset: it runs once per signal.
    runs = {(kind, preset, name): (contenders.command(name, preset, source,
                                                      os.path.join(work, f"cg-{kind}-{name}-{preset}.ogg")),
                                   os.path.join(work, f"cg-{kind}-{name}-{preset}.out"), ())
            for kind, source in sources.items() for preset in PRESETS for name in CONTENDERS
            if name != "oggenc-q6" or preset == min(PRESETS)}
    counts = callgrind_all(runs, jobs)
    results = {}
    for kind in sources:
        for preset in PRESETS:
            key = f"{kind}/{preset}"
            results[key] = {name: counts[(kind, preset if name != "oggenc-q6" else min(PRESETS), name)]
                            for name in CONTENDERS}
            log(f"{kind}, preset {preset}: instructions " + ", ".join(f"{n} {results[key][n]:,}" for n in CONTENDERS))
    return results


ANNOTATED = re.compile(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+(\S+)")
# The suffixes GCC gives the copies it makes of a function.
CLONE_SUFFIX = re.compile(r"(\.(lto_priv|constprop|isra|part|cold)\.\d+)+$")
PROFILED = ("music", "clicks")  # the signals whose functions are tabled, at the last preset
TABLED_FUNCTIONS = 14


def self_costs(profile):
    """function -> instructions spent in it (not in what it calls), summed
    over the copies GCC made of it, from callgrind_annotate."""
    out = run(["callgrind_annotate", "--inclusive=no", "--threshold=100", profile])
    costs = collections.Counter()
    for line in out.splitlines():
        match = ANNOTATED.match(line)
        if not match or match.group(2) == "PROGRAM":
            continue
        name = CLONE_SUFFIX.sub("", match.group(2).split(":", 1)[-1])
        costs[name] += int(match.group(1).replace(",", ""))
    return costs


def function_table(work):
    preset = max(PRESETS)
    tables = {}
    for kind in PROFILED:
        costs = self_costs(os.path.join(work, f"cg-{kind}-bundled-{preset}.out"))
        total = sum(costs.values())
        tables[kind] = {"total": total, "top": costs.most_common(TABLED_FUNCTIONS)}
    return tables


def compare_outputs(contenders, sources, work):
    same = {}
    for kind, source in sources.items():
        for preset in PRESETS:
            data = {}
            for name in MANAGED:
                output = os.path.join(work, f"same-{name}-{preset}.ogg")
                run(contenders.command(name, preset, source, output))
                with open(output, "rb") as f:
                    data[name] = f.read()
            same[f"{kind}/{preset}"] = {"modules_identical": data["bundled"] == data["system"],
                                        "audio_as_oggenc": ogg_packets(data["bundled"])[HEADER_PACKETS:] ==
                                        ogg_packets(data["oggenc"])[HEADER_PACKETS:]}
    return same


def measure_memory(contenders):
    """KiB of peak resident memory each stream adds: the stream driver with
    MEMORY_STREAMS streams at once against one, per added stream."""
    def peak(module, preset, streams):
        out = run([contenders.stream, "--plugin", module, "--preset", str(preset), "--streams", str(streams),
                   "--seconds", str(MEMORY_SECONDS)])
        return int(dict(item.split("=") for item in out.split())["peak_kib"])
    results = {}
    for preset in PRESETS:
        results[str(preset)] = {name: (peak(module, preset, MEMORY_STREAMS) - peak(module, preset, 1)) /
                                (MEMORY_STREAMS - 1) for name, module in contenders.modules.items()}
        log(f"preset {preset}: KiB per added stream " +
            ", ".join(f"{n} {v:.0f}" for n, v in results[str(preset)].items()))
    return results


def module_facts(contenders):
    facts = {}
    for name, path in contenders.modules.items():
        stripped = path + ".stripped"
        run(["strip", "-o", stripped, path])
        needed = run(["readelf", "-d", path])
        facts[name] = {"bytes": os.path.getsize(path), "stripped_bytes": os.path.getsize(stripped),
                       "needs_libvorbis": "libvorbis" in needed}
        os.remove(stripped)
    return facts


def measure_build_time(jobs, work):
    """Fetching the sources into an empty directory, and configuring and
    building the bundled libraries (with their training run) in a fresh build
    directory, against the same for the system libraries' configuration."""
    sources = os.path.join(work, "sources")
    start = time.perf_counter()
    run([os.path.join(ROOT, "scripts", "fetch-codec-sources"), sources], stdin=subprocess.DEVNULL)
    fetch = time.perf_counter() - start
    times = {}
    for label, extra in (("bundled", []), ("system", ["-DTANDREL_SYSTEM_VORBIS=ON"])):
        build = os.path.join(work, "build-" + label)
        start = time.perf_counter()
        run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DTANDREL_BUILD_TESTS=OFF",
             f"-DTANDREL_CODEC_SOURCES={sources}", *extra])
        run(["cmake", "--build", build, "-j", str(jobs), "--target", "TandrelPlugIn"])
        times[label] = time.perf_counter() - start
        log(f"build of the module alone, {label} libraries: {times[label]:.1f} s")
    return {"fetch_seconds": fetch, "module_build_seconds": times, "jobs": jobs}


def ratio_cell(value, target):
    return f"{value:.3f} {'(met)' if value <= target else '(**not met**)'}"


def write_section(results, out):
    r = results
    lines = [f"<!-- begin: {SECTION} -->", "## libogg and libvorbis: built for the module, or the system's", "",
             f"Measured {r['date']} by `bench/codec-builds` on {r['machine']}, in one run. "
             f"*bundled*: `libTandrelPlugIn.so` with libogg and libvorbis built by the project "
             f"(`cmake/tandrel_codecs.cmake`: Debian's sources of the installed versions, libvorbis at -O3 but "
             f"mdct.c and lpc.c at -O2, true division (-mno-recip), the patches "
             f"of cmake/codecs/patches/ (SSE2 loops in the order of operations of Debian's binary; packet variants "
             f"encoded only when bitrate management reads them; no analysis of digital silence), "
             f"LTO, profile-guided); *system*: the same objects linked to the "
             f"system's shared libraries (`system-codecs/libTandrelPlugIn.so`, what `-DTANDREL_SYSTEM_VORBIS=ON` "
             f"gives); *oggenc*: `oggenc --managed -b K --serial 0`, which runs the system's libvorbis. The "
             f"modules run inside `tandrel-host encode --plugin MODULE`; every figure is of the whole process.", "",
             f"*oggenc -q 6*: `oggenc -q 6 --serial 0`, unmanaged (one packet variant per block; near preset 2's rate), "
             f"what a user types instead. The signals: *music*, the benchmark's music-like signal; *white*, *pink*, "
             f"*plucked* and *clicks* (single-sample clicks in silence, 7 a second), kinds of the identity gate's "
             f"generator.", "",
             f"### CPU time ({r['seconds']} s WAVs, {r['rounds']} rounds rotating the order; medians)", "",
             f"| signal | preset | bundled s | system s | oggenc s | oggenc -q 6 s | bundled/oggenc, medians "
             f"(target ≤ {TARGET_CPU:.2f}) | bundled/oggenc, median of the rounds' ratios | "
             "bundled/(oggenc -q 6), median of the rounds' ratios (target < 1) | "
             "bundled/system, median of the rounds' ratios |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for kind in r["signals"]:
        for preset in PRESETS:
            m = r["cpu"][f"{kind}/{preset}"]["medians"]
            q = r["cpu"][f"{kind}/{preset}"]["per_round"]
            lines.append(f"| {kind} | {preset} ({PRESETS[preset]} kbit/s) | {m['bundled']:.3f} | {m['system']:.3f} | "
                         f"{m['oggenc']:.3f} | {m['oggenc-q6']:.3f} | {ratio_cell(m['bundled'] / m['oggenc'], TARGET_CPU)} | "
                         f"{q['oggenc']:.3f} | {q['oggenc-q6']:.3f} {'(met)' if q['oggenc-q6'] < 1 else '(**not met**)'} | "
                         f"{q['system']:.3f} |")
    lines += ["", f"Load average at the end of the CPU rounds: {r['load']:.1f} (the machine is shared; "
              "system/oggenc, the same library twice, shows the noise)."]
    lines += ["", f"### Instructions (callgrind, whole process, {r['callgrind_seconds']} s of the same signals)", "",
              f"| signal | preset | bundled | system | oggenc | oggenc -q 6 | bundled/oggenc (target ≤ {TARGET_INSTRUCTIONS:.2f}) | "
              "bundled/(oggenc -q 6) | system/oggenc |",
              "|---|---|---|---|---|---|---|---|---|"]
    for kind in r["signals"]:
        for preset in PRESETS:
            c = r["callgrind"][f"{kind}/{preset}"]
            lines.append(f"| {kind} | {preset} | {c['bundled']:,} | {c['system']:,} | {c['oggenc']:,} | {c['oggenc-q6']:,} | "
                         f"{ratio_cell(c['bundled'] / c['oggenc'], TARGET_INSTRUCTIONS)} | "
                         f"{c['bundled'] / c['oggenc-q6']:.3f} | {c['system'] / c['oggenc']:.3f} |")
    preset = max(PRESETS)
    lines += ["", f"Where the bundled module's instructions go at preset {preset} ({PRESETS[preset]} kbit/s), "
              "self cost of each function (the copies GCC made of one summed), whole process:", ""]
    for kind in PROFILED:
        table = r["functions"][kind]
        lines += [f"| {kind}: function | instructions | share |", "|---|---|---|"]
        lines += [f"| `{name}` | {count:,} | {100 * count / table['total']:.1f} % |" for name, count in table["top"]]
        lines += [""]
    lines += ["### Same files", "", "| signal | preset | bundled = system, byte for byte | bundled audio packets = oggenc's |",
              "|---|---|---|---|"]
    for kind in r["signals"]:
        for preset in PRESETS:
            same = r["same"][f"{kind}/{preset}"]
            lines.append(f"| {kind} | {preset} | {'yes' if same['modules_identical'] else '**no**'} | "
                         f"{'yes' if same['audio_as_oggenc'] else '**no**'} |")
    lines += ["", f"### Memory per stream (peak resident memory of the stream driver, {MEMORY_STREAMS} streams of "
              f"{MEMORY_SECONDS} s at once against one, per added stream)", "",
              f"| preset | bundled KiB | system KiB | bundled/system (target ≤ {TARGET_MEMORY:.2f}) |", "|---|---|---|---|"]
    for preset in PRESETS:
        mem = r["memory"][str(preset)]
        ratio = mem["bundled"] / mem["system"] if mem["system"] > 0 else float("inf")
        lines.append(f"| {preset} | {mem['bundled']:.0f} | {mem['system']:.0f} | "
                     f"{ratio:.2f} {'(met)' if ratio <= TARGET_MEMORY else '(**not met**)'} |")
    lines += ["", "The CI gate (`tests/codec_identity`, CTest label `identity`) checks the same on 17 signals "
              "(music of 1 to 45 s, silence, white and pink noise, a sweep, a square wave, a −80 dB sine, "
              "plucked tones, clicks, a loud channel beside one at ±1 LSB or silent, DC, near-silence) and a "
              "recording at all five presets, and 100 seeded random short signals at all five presets "
              "(bundled against system), and that the module holds no estimate instruction.", "", "### Module and build", "",
              "| module | size | stripped | needs libvorbis at run time |", "|---|---|---|---|"]
    for name in ("bundled", "system"):
        f = r["modules"][name]
        lines.append(f"| {name} | {f['bytes'] / 1024:.0f} KiB | {f['stripped_bytes'] / 1024:.0f} KiB | "
                     f"{'yes' if f['needs_libvorbis'] else 'no'} |")
    b = r["build"]
    added = b["module_build_seconds"]["bundled"] - b["module_build_seconds"]["system"]
    lines += ["", f"Build time the bundled libraries add: fetching and unpacking Debian's sources once "
              f"{b['fetch_seconds']:.1f} s (shared by every build directory and the Windows build); a fresh "
              f"configuration and build of the module alone (Release, `-j {b['jobs']}`) "
              f"{b['module_build_seconds']['bundled']:.1f} s with the bundled libraries (two compilations of "
              f"libvorbis, the training run, LTO) against {b['module_build_seconds']['system']:.1f} s with the "
              f"system's: **{added:+.1f} s**.", f"<!-- end: {SECTION} -->", ""]
    replace_section(out, "\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--callgrind-seconds", type=int, default=20)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--jobs", type=int, default=min(os.cpu_count() or 2, 6))
    parser.add_argument("--out", default=os.path.join(ROOT, "BENCHMARKS.md"))
    args = parser.parse_args()
    contenders = Contenders(os.path.abspath(args.build))
    work = tempfile.mkdtemp(prefix="tandrel-codec-builds-")
    try:
        sources, short = {}, {}
        for kind in SIGNALS:
            sources[kind] = os.path.join(work, f"{kind}.wav")
            short[kind] = os.path.join(work, f"{kind}-short.wav")
            contenders.make_signal(kind, args.seconds, sources[kind])
            contenders.make_signal(kind, args.callgrind_seconds, short[kind])
        results = {"date": datetime.date.today().isoformat(),
                   "machine": f"{os.cpu_count()} cores, {platform.platform()}", "signals": list(SIGNALS),
                   "seconds": args.seconds, "callgrind_seconds": args.callgrind_seconds, "rounds": args.rounds}
        results["same"] = compare_outputs(contenders, short, work)
        results["modules"] = module_facts(contenders)
        log("memory")
        results["memory"] = measure_memory(contenders)
        log("callgrind")
        results["callgrind"] = measure_callgrind(contenders, short, work, args.jobs)
        results["functions"] = function_table(work)
        log("CPU time")
        results["cpu"] = measure_cpu(contenders, sources, work, args.rounds)
        results["load"] = os.getloadavg()[0]
        log("build time")
        results["build"] = measure_build_time(args.jobs, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    write_section(results, args.out)
    log(f"wrote the {SECTION} section of {args.out}")


if __name__ == "__main__":
    main()
