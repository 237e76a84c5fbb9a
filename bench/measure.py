#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Runs the measurements behind BENCHMARKS.md and writes them to a results file.

Called by bench/run after the Release build; bench/report.py then writes the
report from the results file. Every figure in the report comes from this one
run: every round times each contender once, in an order that rotates from
round to round (bench_process.py, shared by every benchmark), and the figures
are medians and ratios of the same run.

  measure.py --build DIR [--results FILE] [--out BENCHMARKS.md] [--pairs N]
             [--parts speed,callgrind,parallel,memory,micro]
"""
import argparse
import datetime
import hashlib
import json
import os
import platform
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_process import Callgrind, cpu_and_wall, logger, median, rotating_rounds, run  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PRESETS = {0: 350, 2: 192, 4: 128}  # preset index: nominal kbit/s
SPEED_SECONDS = 300
CALLGRIND_SECONDS = 30
CALLGRIND_PRESET = 2
WRITE_SIZES = (4096, 44100)  # frames per write call, besides the host's default
BATCH_TRACKS = 16
BATCH_SECONDS = 60
BATCH_PRESET = 2
BATCH_ROUNDS = 3
MEMORY_SHORT_SECONDS = 60
MEMORY_LONG_SECONDS = 3600
MEMORY_PRESET = 2
ALL_PARTS = ("speed", "callgrind", "parallel", "memory", "micro")


log = logger("bench")


class Tools:
    def __init__(self, build):
        self.build = build
        self.signal = os.path.join(build, "bench", "tandrel-bench-signal")
        self.stream = os.path.join(build, "bench", "tandrel-bench-stream")
        self.convert = os.path.join(build, "bench", "tandrel-bench-convert")
        self.host = self.find(build, "tandrel-host")
        self.ffmpeg = shutil.which("ffmpeg")

    @staticmethod
    def find(build, name):
        for directory, _, files in os.walk(build):
            if name in files and os.access(os.path.join(directory, name), os.X_OK):
                return os.path.join(directory, name)
        return None

    def require_host(self):
        if self.host is None:
            sys.exit(f"error: tandrel-host was not built in {self.build}; the speed and parallel "
                     "measurements need it (is tools/tandrel-host part of this checkout?)")


# ---------------------------------------------------------------- command lines
def host_encode(tools, preset, source, output, buffer_frames=None):
    """tandrel-host encoding one file at a preset (at the host's default write size unless given)."""
    frames = ["--buffer-frames", str(buffer_frames)] if buffer_frames else []
    return [tools.host, "encode", "--preset", str(preset), "--quiet", *frames, source, output]


def oggenc_encode(preset, source, output):
    """The reference encoder at the preset's nominal rate, managed as the plug-in is."""
    return ["oggenc", "--quiet", "--managed", "-b", str(PRESETS[preset]), "--serial", "0", "-o", output, source]


def ffmpeg_encode(tools, preset, source, output):
    return [tools.ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-i", source, "-c:a", "libvorbis",
            "-b:a", f"{PRESETS[preset]}k", output]


def at_most_at_once(commands, jobs):
    """One command that runs the given commands of one program, jobs processes at a time (xargs -P)."""
    program, width = commands[0][0], len(commands[0]) - 1
    if any(command[0] != program or len(command) - 1 != width for command in commands):
        raise ValueError("the commands must run the same program with as many arguments each")
    arguments = [argument for command in commands for argument in command[1:]]
    return ["sh", "-c", f'printf "%s\\0" "$@" | xargs -0 -P "$0" -n {width} "{program}"', str(jobs), *arguments]


def make_input(tools, path, seconds, seed=1):
    if not os.path.exists(path):
        run([tools.signal, path, str(seconds), str(seed)])
    return path


def decoded_digest(ogg):
    """MD5 of the decoded PCM: equal digests mean the same audio packets."""
    raw = ogg + ".raw"
    run(["oggdec", "--quiet", "--raw", "-o", raw, ogg])
    with open(raw, "rb") as data:
        digest = hashlib.md5(data.read()).hexdigest()
    os.remove(raw)
    return digest


# ---------------------------------------------------------------- speed
def speed_commands(tools, source, work, preset):
    ours = os.path.join(work, f"ours-p{preset}.ogg")
    oggenc = os.path.join(work, f"oggenc-p{preset}.ogg")
    commands = {"tandrel-host": host_encode(tools, preset, source, ours),
                "oggenc": oggenc_encode(preset, source, oggenc)}
    outputs = {"tandrel-host": ours, "oggenc": oggenc}
    if tools.ffmpeg:
        ffmpeg = os.path.join(work, f"ffmpeg-p{preset}.ogg")
        commands["ffmpeg"] = ffmpeg_encode(tools, preset, source, ffmpeg)
        outputs["ffmpeg"] = ffmpeg
    return commands, outputs


def measure_speed(tools, work, pairs):
    tools.require_host()
    source = make_input(tools, os.path.join(work, f"input-{SPEED_SECONDS}s.wav"), SPEED_SECONDS)
    load_before = os.getloadavg()
    rows = []
    for preset in PRESETS:
        commands, outputs = speed_commands(tools, source, work, preset)
        def log_round(index, results):
            log(f"preset {preset} round {index + 1}/{pairs}: " +
                ", ".join(f"{n} {wall:.2f} s" for n, (wall, _) in results.items()))
        rounds = rotating_rounds(commands, pairs, lambda name: cpu_and_wall(commands[name]), log_round)
        times = {name: [wall for wall, _ in values] for name, values in rounds.items()}
        cpu = {name: [used for _, used in values] for name, values in rounds.items()}
        medians = {name: median(t) for name, t in times.items()}
        cpu_medians = {name: median(t) for name, t in cpu.items()}
        sizes = {name: os.path.getsize(path) for name, path in outputs.items()}
        same_audio = decoded_digest(outputs["tandrel-host"]) == decoded_digest(outputs["oggenc"])
        rows.append({"preset": preset, "kbps": PRESETS[preset], "medians": medians, "times": times,
                     "cpu_medians": cpu_medians, "cpu": cpu,
                     "sizes": sizes, "same_audio_as_oggenc": same_audio})
    return {"input_seconds": SPEED_SECONDS, "pairs": pairs, "rows": rows, "load_before": load_before,
            "load_after": os.getloadavg()}


# ---------------------------------------------------------------- callgrind
def callgrind_share(profile, ours):
    out = run([sys.executable, os.path.join(HERE, "callgrind_share.py"), profile, "--ours", ours, "--json"])
    return json.loads(out)


def start_callgrind(tools, work):
    """Starts the three profiles side by side (instruction counts do not depend on load)."""
    source = make_input(tools, os.path.join(work, f"input-{CALLGRIND_SECONDS}s.wav"), CALLGRIND_SECONDS)
    jobs = {}
    plugin_profile = os.path.join(work, "callgrind-plugin.out")
    jobs["plugin"] = ("libTandrelPlugIn", Callgrind(
        [tools.stream, "--seconds", str(CALLGRIND_SECONDS), "--preset", str(CALLGRIND_PRESET)], plugin_profile,
        ["--collect-atstart=no", "--toggle-collect=BRW_*"]))
    if tools.host:
        host_profile = os.path.join(work, "callgrind-host.out")
        jobs["host"] = (r"tandrel-host$|libTandrelPlugIn", Callgrind(
            host_encode(tools, CALLGRIND_PRESET, source, os.path.join(work, "callgrind-host.ogg")), host_profile))
        # The encoder's own cost depends on how many frames each write hands it.
        for frames in WRITE_SIZES:
            profile = os.path.join(work, f"callgrind-host-{frames}.out")
            output = os.path.join(work, f"callgrind-host-{frames}.ogg")
            jobs[f"host-{frames}"] = (r"tandrel-host$|libTandrelPlugIn", Callgrind(
                host_encode(tools, CALLGRIND_PRESET, source, output, buffer_frames=frames), profile))
    oggenc_profile = os.path.join(work, "callgrind-oggenc.out")
    jobs["oggenc"] = (r"oggenc$", Callgrind(
        oggenc_encode(CALLGRIND_PRESET, source, os.path.join(work, "callgrind-oggenc.ogg")), oggenc_profile))
    return jobs


def finish_callgrind(jobs):
    result = {"input_seconds": CALLGRIND_SECONDS}
    for name, (ours, job) in jobs.items():
        job.wait()
        result[name] = callgrind_share(job.profile, ours)
    return result


# ---------------------------------------------------------------- parallel
def job_counts(cores):
    counts = [1]
    while counts[-1] * 2 <= cores:
        counts.append(counts[-1] * 2)
    if counts[-1] != cores:
        counts.append(cores)
    return counts


def batch_commands(tools, tracks, out, jobs):
    """Ours, and as a control the same 16 tracks through oggenc, jobs processes at a time."""
    ours = [tools.host, "batch", "-j", str(jobs), "--preset", str(BATCH_PRESET), "--quiet", *tracks, "--out", out]
    encodes = [oggenc_encode(BATCH_PRESET, track, os.path.join(out, os.path.splitext(os.path.basename(track))[0] +
                                                               ".ogg")) for track in tracks]
    return {"tandrel-host": ours, "oggenc": at_most_at_once(encodes, jobs)}


def measure_parallel(tools, work, cores):
    tools.require_host()
    tracks = [make_input(tools, os.path.join(work, "batch", f"track{i:02d}.wav"), BATCH_SECONDS, i)
              for i in range(1, BATCH_TRACKS + 1)]
    out = os.path.join(work, "batch-out")
    counts = job_counts(cores)
    contenders = {(name, jobs): command for jobs in counts
                  for name, command in batch_commands(tools, tracks, out, jobs).items()}

    def run_batch(key):
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        result = cpu_and_wall(contenders[key])
        if len(os.listdir(out)) != BATCH_TRACKS:
            sys.exit(f"error: {key[0]} with {key[1]} jobs wrote {len(os.listdir(out))} of {BATCH_TRACKS} files")
        return result

    def log_round(index, results):
        log(f"batch round {index + 1}/{BATCH_ROUNDS}: " +
            ", ".join(f"-j {j} {results[('tandrel-host', j)][0]:.2f} s (oggenc {results[('oggenc', j)][0]:.2f} s)"
                      for j in counts))
    load_before = os.getloadavg()
    rounds = rotating_rounds(contenders, BATCH_ROUNDS, run_batch, log_round)
    wall = {key: [seconds for seconds, _ in values] for key, values in rounds.items()}
    cpu = {key: [used for _, used in values] for key, values in rounds.items()}
    rows = []
    for jobs in counts:
        row = {"jobs": jobs, "bound": BATCH_TRACKS / -(-BATCH_TRACKS // jobs)}  # tracks / rounds of jobs
        for name in ("tandrel-host", "oggenc"):
            wall_median = median(wall[(name, jobs)])
            row[name] = {"median": wall_median, "times": wall[(name, jobs)],
                         "speedup": median(wall[(name, 1)]) / wall_median,
                         "cpu": median(cpu[(name, jobs)]),
                         "cpu_growth": median(cpu[(name, jobs)]) / median(cpu[(name, 1)])}
        rows.append(row)
    return {"tracks": BATCH_TRACKS, "track_seconds": BATCH_SECONDS, "rounds": BATCH_ROUNDS, "preset": BATCH_PRESET,
            "rows": rows,
            "load_before": load_before, "load_after": os.getloadavg()}


# ---------------------------------------------------------------- memory
def stream_peak(tools, seconds, streams):
    out = run([tools.stream, "--seconds", str(seconds), "--streams", str(streams), "--preset",
               str(MEMORY_PRESET)])
    fields = dict(item.split("=") for item in out.split())
    return int(fields["peak_kib"]), int(fields["baseline_kib"])


def host_peak_kib(tools, source, work):
    out = subprocess.run(["/usr/bin/time", "-f", "%M",
                          *host_encode(tools, MEMORY_PRESET, source, os.path.join(work, "memory-host.ogg"))],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if out.returncode != 0:
        sys.exit(f"error: tandrel-host encode {source} failed:\n{out.stderr}")
    return int(out.stderr.strip().splitlines()[-1])


def measure_memory(tools, work, cores):
    result = {"preset": MEMORY_PRESET}
    result["short"], result["baseline"] = stream_peak(tools, MEMORY_SHORT_SECONDS, 1)
    result["long"], _ = stream_peak(tools, MEMORY_LONG_SECONDS, 1)
    counts = sorted({1, 2, 4, 8, cores})
    result["streams"] = {n: stream_peak(tools, MEMORY_SHORT_SECONDS, n)[0] for n in counts}
    top = counts[-1]
    result["per_stream"] = (result["streams"][top] - result["streams"][1]) / (top - 1) if top > 1 else 0
    if tools.host:
        result["host"] = {
            seconds: host_peak_kib(tools, make_input(tools, os.path.join(work, f"input-{seconds}s.wav"), seconds),
                                   work) for seconds in (MEMORY_SHORT_SECONDS, SPEED_SECONDS)}
    return result


# ---------------------------------------------------------------- micro
def measure_micro(tools):
    out = run([tools.convert, "--benchmark_format=json", "--benchmark_min_time=0.5"])
    return [{"frames": int(b["name"].split("/")[1]), "frames_per_second": b["frames/s"]}
            for b in json.loads(out)["benchmarks"]]


# ---------------------------------------------------------------- machine
def machine_facts(cores):
    def version(package):
        try:
            return run(["dpkg-query", "-W", "-f=${Version}\n", package]).splitlines()[0]
        except SystemExit:
            return "?"
    cpu = "?"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    ffmpeg = shutil.which("ffmpeg")
    return {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "cores": cores, "cpu": cpu, "kernel": platform.release(),
        "libvorbis": version("libvorbis0a"), "libogg": version("libogg0"),
        "vorbis_tools": version("vorbis-tools"),
        "ffmpeg": version("ffmpeg") if ffmpeg else "not installed",
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--results", help="the results file to write (default: BUILD/bench-work/results.json)")
    parser.add_argument("--out", help="also write the Markdown report (bench/report.py) from the results")
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--parts", default=",".join(ALL_PARTS))
    args = parser.parse_args()
    parts = set(args.parts.split(","))
    unknown = parts - set(ALL_PARTS)
    if unknown:
        sys.exit(f"error: unknown part(s) {', '.join(sorted(unknown))}; choose from {', '.join(ALL_PARTS)}")

    tools = Tools(os.path.abspath(args.build))
    work = os.path.join(tools.build, "bench-work")
    results_path = args.results or os.path.join(work, "results.json")
    os.makedirs(os.path.join(work, "batch"), exist_ok=True)
    cores = os.cpu_count() or 1
    results = {}
    # Instruction counts and memory peaks do not depend on load: run them
    # side by side first, then the timings alone on a quiet machine.
    callgrind = start_callgrind(tools, work) if "callgrind" in parts else None
    if "memory" in parts:
        log("memory")
        results["memory"] = measure_memory(tools, work, cores)
    if callgrind:
        log("waiting for callgrind")
        results["callgrind"] = finish_callgrind(callgrind)
    if "micro" in parts:
        log("micro-benchmark")
        results["micro"] = measure_micro(tools)
    if "speed" in parts:
        log("speed")
        results["speed"] = measure_speed(tools, work, args.pairs)
    if "parallel" in parts:
        log("parallel")
        results["parallel"] = measure_parallel(tools, work, cores)

    os.makedirs(os.path.dirname(os.path.abspath(results_path)), exist_ok=True)
    with open(results_path, "w") as raw:
        json.dump({**results, "machine": machine_facts(cores)}, raw, indent=1, default=str)
    log(f"wrote {results_path}")
    if args.out:
        write_report(results_path, args.out)


def write_report(results_path, out):
    run([sys.executable, os.path.join(HERE, "report.py"), "--results", results_path, "--out", out])
    log(f"wrote {out} from {results_path}")


if __name__ == "__main__":
    main()
