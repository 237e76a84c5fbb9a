#!/usr/bin/env python3
"""Runs the measurements behind BENCHMARKS.md and writes it.

Called by bench/run after the Release build. Every figure in the report comes
from this one run: timings alternate between the contenders (A B A B ...) and
are quoted as medians and ratios of the same run.

  measure.py --build DIR --out BENCHMARKS.md [--pairs N] [--parts speed,callgrind,parallel,memory,micro]
"""
import argparse
import datetime
import hashlib
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PRESETS = {0: 350, 2: 192, 4: 128}  # preset index: nominal kbit/s
SPEED_SECONDS = 300
CALLGRIND_SECONDS = 30
WRITE_SIZES = (4096, 44100)  # frames per write call, besides the host's default
BATCH_TRACKS = 16
BATCH_SECONDS = 60
BATCH_PRESET = 2
BATCH_ROUNDS = 3
MEMORY_SHORT_SECONDS = 60
MEMORY_LONG_SECONDS = 3600
MEMORY_PRESET = 2
ALL_PARTS = ("speed", "callgrind", "parallel", "memory", "micro")


def log(message):
    print(f"[bench {time.strftime('%H:%M:%S')}] {message}", flush=True)


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if result.returncode != 0:
        sys.exit(f"error: {' '.join(command)} failed with exit code {result.returncode}:\n{result.stderr}")
    return result.stdout


def timed(command):
    """Wall seconds of one run of command."""
    return timed_with_cpu(command)[0]


def timed_with_cpu(command):
    """Wall seconds and CPU seconds (user + system) of one run of command.

    CPU time is what the process itself spent; it is less disturbed than wall
    time by other work on a shared machine."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    errors = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"error: {' '.join(command)} failed with exit code {process.returncode}:\n{errors}")
    return wall, usage.ru_utime + usage.ru_stime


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
    kbps = PRESETS[preset]
    ours = os.path.join(work, f"ours-p{preset}.ogg")
    oggenc = os.path.join(work, f"oggenc-p{preset}.ogg")
    commands = {
        "tandrel-host": [tools.host, "encode", "--preset", str(preset), "--quiet", source, ours],
        "oggenc": ["oggenc", "--quiet", "--managed", "-b", str(kbps), "--serial", "0", "-o", oggenc, source],
    }
    outputs = {"tandrel-host": ours, "oggenc": oggenc}
    if tools.ffmpeg:
        ffmpeg = os.path.join(work, f"ffmpeg-p{preset}.ogg")
        commands["ffmpeg"] = [tools.ffmpeg, "-nostdin", "-loglevel", "error", "-y", "-i", source, "-c:a",
                              "libvorbis", "-b:a", f"{kbps}k", ffmpeg]
        outputs["ffmpeg"] = ffmpeg
    return commands, outputs


def measure_speed(tools, work, pairs):
    tools.require_host()
    source = make_input(tools, os.path.join(work, f"input-{SPEED_SECONDS}s.wav"), SPEED_SECONDS)
    load_before = os.getloadavg()
    rows = []
    for preset in PRESETS:
        commands, outputs = speed_commands(tools, source, work, preset)
        times = {name: [] for name in commands}
        cpu = {name: [] for name in commands}
        for pair in range(pairs):
            for name, command in commands.items():
                wall, used = timed_with_cpu(command)
                times[name].append(wall)
                cpu[name].append(used)
            log(f"preset {preset} round {pair + 1}/{pairs}: " +
                ", ".join(f"{n} {t[-1]:.2f} s" for n, t in times.items()))
        medians = {name: statistics.median(t) for name, t in times.items()}
        cpu_medians = {name: statistics.median(t) for name, t in cpu.items()}
        sizes = {name: os.path.getsize(path) for name, path in outputs.items()}
        same_audio = decoded_digest(outputs["tandrel-host"]) == decoded_digest(outputs["oggenc"])
        rows.append({"preset": preset, "kbps": PRESETS[preset], "medians": medians, "times": times,
                     "cpu_medians": cpu_medians, "cpu": cpu,
                     "sizes": sizes, "same_audio_as_oggenc": same_audio})
    return {"input_seconds": SPEED_SECONDS, "pairs": pairs, "rows": rows, "load_before": load_before,
            "load_after": os.getloadavg()}


# ---------------------------------------------------------------- callgrind
def callgrind_command(output, command, extra=()):
    return ["valgrind", "--tool=callgrind", f"--callgrind-out-file={output}", *extra, *command]


def callgrind_share(profile, ours):
    out = run([sys.executable, os.path.join(HERE, "callgrind_share.py"), profile, "--ours", ours, "--json"])
    return json.loads(out)


def start_callgrind(tools, work):
    """Starts the three profiles side by side (instruction counts do not depend on load)."""
    source = make_input(tools, os.path.join(work, f"input-{CALLGRIND_SECONDS}s.wav"), CALLGRIND_SECONDS)
    jobs = {}
    plugin_profile = os.path.join(work, "callgrind-plugin.out")
    jobs["plugin"] = (plugin_profile, "libTandrelPlugIn", callgrind_command(
        plugin_profile, [tools.stream, "--seconds", str(CALLGRIND_SECONDS), "--preset", "2"],
        ["--collect-atstart=no", "--toggle-collect=BRW_*"]))
    if tools.host:
        host_profile = os.path.join(work, "callgrind-host.out")
        jobs["host"] = (host_profile, r"tandrel-host$|libTandrelPlugIn", callgrind_command(
            host_profile, [tools.host, "encode", "--preset", "2", "--quiet", source,
                           os.path.join(work, "callgrind-host.ogg")]))
        # The encoder's own cost depends on how many frames each write hands it.
        for frames in WRITE_SIZES:
            profile = os.path.join(work, f"callgrind-host-{frames}.out")
            jobs[f"host-{frames}"] = (profile, r"tandrel-host$|libTandrelPlugIn", callgrind_command(
                profile, [tools.host, "encode", "--preset", "2", "--quiet", "--buffer-frames", str(frames),
                          source, os.path.join(work, f"callgrind-host-{frames}.ogg")]))
    oggenc_profile = os.path.join(work, "callgrind-oggenc.out")
    jobs["oggenc"] = (oggenc_profile, r"oggenc$", callgrind_command(
        oggenc_profile, ["oggenc", "--quiet", "--managed", "-b", "192", "--serial", "0", "-o",
                         os.path.join(work, "callgrind-oggenc.ogg"), source]))
    processes = {name: (profile, ours, subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                                        stderr=subprocess.PIPE, text=True))
                 for name, (profile, ours, command) in jobs.items()}
    return processes


def finish_callgrind(processes):
    result = {"input_seconds": CALLGRIND_SECONDS}
    for name, (profile, ours, process) in processes.items():
        _, errors = process.communicate()
        if process.returncode != 0:
            sys.exit(f"error: callgrind of {name} failed:\n{errors}")
        result[name] = callgrind_share(profile, ours)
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
    control = ["sh", "-c", 'printf "%s\\n" "$@" | xargs -P "$0" -I{} sh -c \'oggenc --quiet --managed -b '
               f'{PRESETS[BATCH_PRESET]} --serial 0 -o "{out}/$(basename "$1" .wav).ogg" "$1"\' _ {{}}',
               str(jobs), *tracks]
    return {"tandrel-host": ours, "oggenc": control}


def measure_parallel(tools, work, cores):
    tools.require_host()
    tracks = [make_input(tools, os.path.join(work, "batch", f"track{i:02d}.wav"), BATCH_SECONDS, i)
              for i in range(1, BATCH_TRACKS + 1)]
    out = os.path.join(work, "batch-out")
    counts = job_counts(cores)
    wall = {(name, jobs): [] for jobs in counts for name in ("tandrel-host", "oggenc")}
    cpu = {key: [] for key in wall}
    load_before = os.getloadavg()
    for round_index in range(BATCH_ROUNDS):
        for jobs in counts:
            for name, command in batch_commands(tools, tracks, out, jobs).items():
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                seconds, used = timed_with_cpu(command)
                if len(os.listdir(out)) != BATCH_TRACKS:
                    sys.exit(f"error: {name} with {jobs} jobs wrote {len(os.listdir(out))} of {BATCH_TRACKS} files")
                wall[(name, jobs)].append(seconds)
                cpu[(name, jobs)].append(used)
        log(f"batch round {round_index + 1}/{BATCH_ROUNDS}: " +
            ", ".join(f"-j {j} {wall[('tandrel-host', j)][-1]:.2f} s (oggenc {wall[('oggenc', j)][-1]:.2f} s)"
                      for j in counts))
    rows = []
    for jobs in counts:
        row = {"jobs": jobs, "bound": BATCH_TRACKS / -(-BATCH_TRACKS // jobs)}  # tracks / rounds of jobs
        for name in ("tandrel-host", "oggenc"):
            median = statistics.median(wall[(name, jobs)])
            row[name] = {"median": median, "times": wall[(name, jobs)],
                         "speedup": statistics.median(wall[(name, 1)]) / median,
                         "cpu": statistics.median(cpu[(name, jobs)]),
                         "cpu_growth": statistics.median(cpu[(name, jobs)]) / statistics.median(cpu[(name, 1)])}
        rows.append(row)
    return {"tracks": BATCH_TRACKS, "track_seconds": BATCH_SECONDS, "rounds": BATCH_ROUNDS, "rows": rows,
            "load_before": load_before, "load_after": os.getloadavg()}


def plot_parallel(parallel, cores, png):
    data = png + ".dat"
    with open(data, "w") as table:
        for row in parallel["rows"]:
            table.write(f"{row['jobs']} {row['tandrel-host']['speedup']:.3f} {row['bound']:.3f} "
                        f"{row['oggenc']['speedup']:.3f}\n")
    run(["gnuplot", "-e", f"datafile='{data}'; outfile='{png}'; cores={cores}; "
         f"tracks={parallel['tracks']}", os.path.join(HERE, "speedup.gp")])
    os.remove(data)


# ---------------------------------------------------------------- memory
def stream_peak(tools, seconds, streams):
    out = run([tools.stream, "--seconds", str(seconds), "--streams", str(streams), "--preset",
               str(MEMORY_PRESET)])
    fields = dict(item.split("=") for item in out.split())
    return int(fields["peak_kib"]), int(fields["baseline_kib"])


def host_peak_kib(tools, source, work):
    out = subprocess.run(["/usr/bin/time", "-f", "%M", tools.host, "encode", "--preset", str(MEMORY_PRESET),
                          "--quiet", source, os.path.join(work, "memory-host.ogg")],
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


# ---------------------------------------------------------------- report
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


def verdict(ok):
    return "met" if ok else "**missed**"


def report_speed(speed):
    names = list(speed["rows"][0]["medians"])
    lines = [f"### Speed against the reference encoder\n",
             f"One {speed['input_seconds'] // 60}-minute input, {speed['pairs']} alternating rounds "
             f"({' '.join(names)} in turn), medians of wall time; the ratio is ours / oggenc "
             "(target at most 1.00). `tandrel-host encode --preset P` against "
             "`oggenc --managed -b KBPS --serial 0`"
             + (" and `ffmpeg -c:a libvorbis -b:a KBPSk`" if "ffmpeg" in names else "") + ".\n",
             "| preset | kbit/s | " + " | ".join(f"{n} wall s" for n in names) +
             " | ours/oggenc | " + ("ours/ffmpeg | " if "ffmpeg" in names else "") +
             "same audio as oggenc | target |",
             "|---|---|" + "---|" * len(names) + "---|" + ("---|" if "ffmpeg" in names else "") + "---|---|"]
    for row in speed["rows"]:
        m = row["medians"]
        ratio = m["tandrel-host"] / m["oggenc"]
        cells = [str(row["preset"]), str(row["kbps"])] + [f"{m[n]:.2f}" for n in names] + [f"{ratio:.3f}"]
        if "ffmpeg" in names:
            cells.append(f"{m['tandrel-host'] / m['ffmpeg']:.3f}")
        cells += ["yes" if row["same_audio_as_oggenc"] else "no", verdict(ratio <= 1.0)]
        lines.append("| " + " | ".join(cells) + " |")
    lines.append("")
    lines.append("The same rounds in CPU time (user + system of each process), which other work on the machine "
                 "disturbs less than wall time:\n")
    lines.append("| preset | " + " | ".join(f"{n} CPU s" for n in names) + " | ours/oggenc | target |")
    lines.append("|---|" + "---|" * len(names) + "---|---|")
    for row in speed["rows"]:
        c = row["cpu_medians"]
        ratio = c["tandrel-host"] / c["oggenc"]
        lines.append(f"| {row['preset']} | " + " | ".join(f"{c[n]:.2f}" for n in names) +
                     f" | {ratio:.3f} | {verdict(ratio <= 1.0)} |")
    lines.append(f"\nLoad average (1, 5, 15 min) before the rounds: "
                 f"{', '.join(f'{x:.1f}' for x in speed['load_before'])}; after: "
                 f"{', '.join(f'{x:.1f}' for x in speed['load_after'])}.\n")
    lines.append("Every single wall time, in seconds, in the order run:\n")
    for row in speed["rows"]:
        for name in names:
            lines.append(f"- preset {row['preset']}, {name}: " + ", ".join(f"{t:.2f}" for t in row["times"][name]))
    lines.append("\nOutput sizes (bytes): " + "; ".join(
        f"preset {row['preset']}: " + ", ".join(f"{n} {row['sizes'][n]}" for n in names) for row in speed["rows"]))
    if "ffmpeg" in names:
        lines.append("\nffmpeg is not the same work: with `-b:a` alone it sets libvorbis up for the nominal rate "
                     "and then switches its bitrate management off (rate by estimate), whereas oggenc "
                     "`--managed` and the plug-in keep it on; managed, libvorbis encodes every block in all "
                     "15 of its packet variants (PACKETBLOBS) for the manager to choose from, unmanaged in one. "
                     "Its times show what the management costs, not a faster host.")
    lines.append("\"Same audio\" compares the MD5 of the PCM that oggdec decodes from both files: equal "
                 "means both ran the same encoder on the same samples with the same set-up.")
    return "\n".join(lines) + "\n"


def report_callgrind(cg):
    lines = ["### Our overhead (instructions, callgrind)\n",
             f"One stream, preset 2, a {cg['input_seconds']}-second input. \"Libraries\" is the inclusive "
             "count of every call our code makes into libvorbis, libvorbisenc and libogg; \"ours\" is "
             "everything else (our functions, the C library and libsndfile calls we make, start-up). "
             "Target: ours under 1 %.\n",
             "| run | total instructions | in libvorbis/libogg | ours | ours % | target |",
             "|---|---|---|---|---|---|"]
    labels = {"host": "tandrel-host encode (whole process, reads the WAV)",
              **{f"host-{f}": f"tandrel-host encode --buffer-frames {f}" for f in WRITE_SIZES},
              "plugin": "plug-in alone (inside the BRW_ calls of the stream driver)",
              "oggenc": "oggenc (whole process, for comparison)"}
    for name in ("host", "plugin", "oggenc"):
        if name not in cg:
            continue
        r = cg[name]
        target = verdict(r["rest_percent"] < 1.0) if name != "oggenc" else "-"
        lines.append(f"| {labels[name]} | {r['total']:,} | {r['codec']:,} | {r['rest']:,} | "
                     f"{r['rest_percent']:.3f} | {target} |")
    if "host" in cg:
        lines.append(f"\nInstructions, tandrel-host / oggenc: {cg['host']['total'] / cg['oggenc']['total']:.4f}.")
        lines.append("\nlibvorbis's own count depends on how many frames each write call hands it (it moves "
                     "its pending input down with memmove after every block it takes), so the host writes "
                     "1024 frames per call by default, as oggenc does:\n")
        lines.append("| frames per write | in libvorbis/libogg | vs oggenc's |")
        lines.append("|---|---|---|")
        sizes = [("1024 (default)", cg["host"])] + [(str(f), cg[f"host-{f}"]) for f in WRITE_SIZES
                                                     if f"host-{f}" in cg]
        for label, r in sizes:
            lines.append(f"| {label} | {r['codec']:,} | {r['codec'] / cg['oggenc']['codec']:.4f} |")
    for name in ("host", "plugin", "oggenc"):
        if name not in cg:
            continue
        r = cg[name]
        lines.append(f"\nWhere \"ours\" goes, {labels[name]}: own functions {r['ours_own']:,}, calls into "
                     f"other libraries {r['ours_called_libraries']:,}, start-up and other "
                     f"{r['startup_and_other']:,}. Largest items:\n")
        for item, cost in (r["top_own"][:4] + r["top_called"][:4]):
            if cost > 0:
                lines.append(f"- {cost:,}  `{item}`")
    return "\n".join(lines) + "\n"


def report_parallel(parallel, png_name):
    lines = ["### Parallel streams (batch)\n",
             f"`tandrel-host batch -j N --preset {BATCH_PRESET}` on {parallel['tracks']} tracks of "
             f"{parallel['track_seconds']} s each, {parallel['rounds']} rounds cycling through the job counts, "
             "medians. As a control, the same tracks through `oggenc`, N processes at a time (`xargs -P N`): "
             "what the machine itself gives N independent encoders. The bound is the best speed-up the track "
             "count allows (16 tracks in rounds of N). CPU growth is the total CPU time (user + system) "
             "against -j 1: above 1.00 each encode got slower per core, which no scheduling can undo. "
             "Target: speed-up at least 0.8 x N up to the core count.\n",
             "| -j | wall s | speed-up | CPU growth | oggenc wall s | oggenc speed-up | oggenc CPU growth | "
             "bound | target 0.8 x N |",
             "|---|---|---|---|---|---|---|---|---|"]
    for row in parallel["rows"]:
        ours, control = row["tandrel-host"], row["oggenc"]
        lines.append(f"| {row['jobs']} | {ours['median']:.2f} | {ours['speedup']:.2f} | {ours['cpu_growth']:.2f} | "
                     f"{control['median']:.2f} | {control['speedup']:.2f} | {control['cpu_growth']:.2f} | "
                     f"{row['bound']:.2f} | {verdict(ours['speedup'] >= 0.8 * row['jobs'])} |")
    lines.append(f"\nLoad average (1, 5, 15 min) before: {', '.join(f'{x:.1f}' for x in parallel['load_before'])}; "
                 f"after: {', '.join(f'{x:.1f}' for x in parallel['load_after'])}.")
    lines.append(f"\n![Parallel speed-up]({png_name})")
    return "\n".join(lines) + "\n"


def report_memory(memory):
    diff = memory["long"] - memory["short"]
    lines = ["### Memory\n",
             f"Peak resident memory (VmHWM) of the stream driver, which loads the plug-in and pushes generated "
             f"music through it, preset {memory['preset']}. Target: the 1-minute and 60-minute peaks within "
             "1 MiB (1024 KiB).\n",
             "| stream | peak KiB |", "|---|---|",
             f"| none yet (plug-in loaded) | {memory['baseline']} |",
             f"| 1 minute | {memory['short']} |", f"| 60 minutes | {memory['long']} |",
             f"\n60 min - 1 min: {diff} KiB ({verdict(abs(diff) <= 1024)}).\n",
             "| parallel 1-minute streams | peak KiB |", "|---|---|"]
    for streams, peak in memory["streams"].items():
        lines.append(f"| {streams} | {peak} |")
    lines.append(f"\nPer extra stream: {memory['per_stream']:.0f} KiB.")
    if "host" in memory:
        lines.append("\n`tandrel-host encode` (peak RSS from /usr/bin/time): " + ", ".join(
            f"{int(seconds) // 60}-minute input {kib} KiB" for seconds, kib in memory["host"].items()) + ".")
    return "\n".join(lines) + "\n"


def report_micro(micro, speed):
    lines = ["### Sample conversion (Google Benchmark)\n",
             "`tandrel::stream::ConvertFrames`, 16-bit stereo frames to two float arrays.\n",
             "| frames per call | frames per second |", "|---|---|"]
    for row in micro:
        lines.append(f"| {row['frames']} | {row['frames_per_second'] / 1e6:,.0f} million |")
    if speed:
        row = next(r for r in speed["rows"] if r["preset"] == 2)
        encode_rate = speed["input_seconds"] * 44100 / row["medians"]["tandrel-host"]
        conversion = max(r["frames_per_second"] for r in micro)
        lines.append(f"\nThe whole encode at preset 2 runs at {encode_rate / 1e6:.2f} million frames per second, "
                     f"so the conversion is about {conversion / encode_rate:,.0f} times faster than the encoder.")
    return "\n".join(lines) + "\n"


def write_report(path, facts, results, png_name):
    parts = ["# Benchmarks\n",
             "Written by `bench/run` in one run; rerun it to refresh. Timings are medians of one run; "
             "compare ratios, not absolute times from different runs.\n",
             f"- date: {facts['date']}", f"- cores (nproc): {facts['cores']}, CPU: {facts['cpu']}",
             f"- kernel {facts['kernel']}; libvorbis {facts['libvorbis']}, libogg {facts['libogg']}, "
             f"vorbis-tools {facts['vorbis_tools']}, ffmpeg {facts['ffmpeg']} (all on the same shared "
             "libvorbis)", "- input: `tandrel-bench-signal`, 44100 Hz stereo music-like signal (chords, bass, "
             "drums, noise floor)\n"]
    if "speed" in results:
        parts.append(report_speed(results["speed"]))
    if "callgrind" in results:
        parts.append(report_callgrind(results["callgrind"]))
    if "parallel" in results:
        parts.append(report_parallel(results["parallel"], png_name))
    if "memory" in results:
        parts.append(report_memory(results["memory"]))
    if "micro" in results:
        parts.append(report_micro(results["micro"], results.get("speed")))
    with open(os.path.join(HERE, "findings.md")) as findings:
        parts.append(findings.read())
    parts.extend(marked_sections(path))
    with open(path, "w") as out:
        out.write("\n".join(parts))


def marked_sections(path):
    """Sections that other benchmarks write into the report between
    "<!-- begin: NAME -->" and "<!-- end: NAME -->"; kept as they are."""
    if not os.path.exists(path):
        return []
    with open(path) as old:
        text = old.read()
    return [match.group(0) + "\n" for match in
            re.finditer(r"^<!-- begin: ([\w-]+) -->$.*?^<!-- end: \1 -->$", text, re.S | re.M)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True, help="the Markdown report to write")
    parser.add_argument("--pairs", type=int, default=7)
    parser.add_argument("--parts", default=",".join(ALL_PARTS))
    parser.add_argument("--report-only", action="store_true",
                        help="measure nothing: write the report again from the last run's results.json")
    args = parser.parse_args()
    parts = set(args.parts.split(","))
    unknown = parts - set(ALL_PARTS)
    if unknown:
        sys.exit(f"error: unknown part(s) {', '.join(sorted(unknown))}; choose from {', '.join(ALL_PARTS)}")

    tools = Tools(os.path.abspath(args.build))
    work = os.path.join(tools.build, "bench-work")
    os.makedirs(os.path.join(work, "batch"), exist_ok=True)
    cores = os.cpu_count() or 1
    png_name = "bench/parallel-speedup.png"
    png = os.path.join(os.path.dirname(os.path.abspath(args.out)), png_name)
    results = {}
    raw_path = os.path.join(work, "results.json")
    if args.report_only:
        with open(raw_path) as raw:
            results = json.load(raw)
        facts = results.pop("machine", None)
        if facts is None:  # results of a run before the machine facts were kept with them
            facts = machine_facts(cores)
            written = datetime.datetime.fromtimestamp(os.path.getmtime(raw_path), datetime.timezone.utc)
            facts["date"] = written.strftime("%Y-%m-%d %H:%M UTC")
        write_report(args.out, facts, results, png_name)
        log(f"wrote {args.out} from {raw_path}")
        return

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
        plot_parallel(results["parallel"], cores, png)

    facts = machine_facts(cores)
    with open(raw_path, "w") as raw:
        json.dump({**results, "machine": facts}, raw, indent=1, default=str)
    write_report(args.out, facts, results, png_name)
    log(f"wrote {args.out}")


if __name__ == "__main__":
    main()
