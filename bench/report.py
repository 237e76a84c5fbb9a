#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Writes BENCHMARKS.md and the speed-up plot from the results of bench/measure.py.

Measures nothing: every figure comes from the results file of one run, so the
report can be written again (after a change of wording, or of findings.md)
without running bench/run. Sections that other tools wrote into the old
report between the lines `<!-- begin: NAME -->` and `<!-- end: NAME -->` are
kept, in their order, after the findings (where those tools add them); the
codec benchmark's section, the shipped module against oggenc on five kinds
of input, comes first instead, as the headline.

  report.py --results RESULTS.json --out BENCHMARKS.md
"""
import argparse
import datetime
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE_RATE = 44100  # frames per second of every input the bench encodes
PNG_NAME = "bench/parallel-speedup.png"  # the plot, relative to the report
BEGIN = re.compile(r"^<!-- begin: (\S+) -->[ \t]*$", re.MULTILINE)


class ReportError(Exception):
    pass


# ---------------------------------------------------------------- kept sections
def kept_sections(text):
    """Every `<!-- begin: NAME -->` ... `<!-- end: NAME -->` block of text, markers included, in order."""
    sections, names, position = [], set(), 0
    while True:
        begin = BEGIN.search(text, position)
        if begin is None:
            return sections
        name = begin.group(1)
        end = re.compile(rf"^<!-- end: {re.escape(name)} -->[ \t]*$", re.MULTILINE).search(text, begin.end())
        if end is None:
            raise ReportError(f"the section '{name}' has no line '<!-- end: {name} -->'")
        if name in names:
            raise ReportError(f"the section '{name}' appears twice")
        inner = BEGIN.search(text, begin.end(), end.start())
        if inner is not None:
            raise ReportError(f"the section '{inner.group(1)}' begins inside the section '{name}'")
        names.add(name)
        sections.append(text[begin.start():end.end()] + "\n")
        position = end.end()


def old_sections(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as old:
        text = old.read()
    try:
        return kept_sections(text)
    except ReportError as error:
        raise ReportError(f"{path}: {error}; fix its markers, then write the report again") from None


def replace_section(path, section):
    """Writes one tool's marked section into the report at path: in place of
    the section of the same name, or appended (the file is made if need be).
    section is the whole text, from its begin line to its end line."""
    name = BEGIN.search(section).group(1)
    text = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
    old = re.compile(rf"^<!-- begin: {re.escape(name)} -->[ \t]*$.*?^<!-- end: {re.escape(name)} -->[ \t]*\n?",
                     re.MULTILINE | re.S)
    if old.search(text):
        text = old.sub(lambda _: section, text, count=1)
    else:
        text = text.rstrip("\n") + ("\n\n" if text else "") + section
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


# ---------------------------------------------------------------- sections
def plot_parallel(parallel, cores, png):
    """The speed-up plot of the batch rounds (gnuplot, bench/speedup.gp)."""
    data = png + ".dat"
    with open(data, "w") as table:
        for row in parallel["rows"]:
            table.write(f"{row['jobs']} {row['tandrel-host']['speedup']:.3f} {row['bound']:.3f} "
                        f"{row['oggenc']['speedup']:.3f}\n")
    subprocess.run(["gnuplot", "-e", f"datafile='{data}'; outfile='{png}'; cores={cores}; "
         f"tracks={parallel['tracks']}", os.path.join(HERE, "speedup.gp")],
                   check=True)
    os.remove(data)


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
                     "`--managed` and the plug-in keep it on; managed, the system's libvorbis encodes every "
                     "block in all 15 of its packet variants (PACKETBLOBS) for the manager to choose from, "
                     "unmanaged in one; the plug-in's build encodes only the variants the manager reads "
                     "(1.1 to 1.6 per block). Its times show what the management costs, not a faster host.")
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
    write_sizes = sorted(int(name.split("-")[1]) for name in cg if re.fullmatch(r"host-\d+", name))
    labels = {"host": "tandrel-host encode (whole process, reads the WAV)",
              **{f"host-{f}": f"tandrel-host encode --buffer-frames {f}" for f in write_sizes},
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
        lines.append("\nlibvorbis's own count by the frames per `BRW_WriteBuffer` call. The plug-in hands the "
                     "encoder fixed blocks of 1024 frames whatever the host's buffer lengths, so the "
                     "count should not depend on them (libvorbis moves its pending input down with "
                     "memmove after every block it takes, so larger hand-overs would cost more):\n")
        lines.append("| frames per write | in libvorbis/libogg | vs oggenc's |")
        lines.append("|---|---|---|")
        sizes = [("1024 (default)", cg["host"])] + [(str(f), cg[f"host-{f}"]) for f in write_sizes]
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
             f"`tandrel-host batch -j N --preset {parallel.get('preset', 2)}` on {parallel['tracks']} tracks of "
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
        encode_rate = speed["input_seconds"] * SAMPLE_RATE / row["medians"]["tandrel-host"]
        conversion = max(r["frames_per_second"] for r in micro)
        lines.append(f"\nThe whole encode at preset 2 runs at {encode_rate / 1e6:.2f} million frames per second, "
                     f"so the conversion is about {conversion / encode_rate:,.0f} times faster than the encoder.")
    return "\n".join(lines) + "\n"


def measured_sections(facts, results):
    parts = ["# Benchmarks\n",
             "## tandrel-host and the plug-in: speed, overhead, batches, memory\n",
             "Written by `bench/run` in one run; rerun it to refresh. Timings are medians of one run; "
             "compare ratios, not absolute times from different runs.\n",
             f"- date: {facts['date']}", f"- cores (nproc): {facts['cores']}, CPU: {facts['cpu']}",
             f"- kernel {facts['kernel']}; libvorbis {facts['libvorbis']}, libogg {facts['libogg']}, "
             f"vorbis-tools {facts['vorbis_tools']}, ffmpeg {facts['ffmpeg']} (oggenc and ffmpeg on the "
             "system's shared libvorbis, the plug-in on its own build of the same sources, "
             "`cmake/tandrel_codecs.cmake`)", "- input: `tandrel-bench-signal`, 44100 Hz stereo music-like signal (chords, bass, "
             "drums, noise floor)\n"]
    if "speed" in results:
        parts.append(report_speed(results["speed"]))
    if "callgrind" in results:
        parts.append(report_callgrind(results["callgrind"]))
    if "parallel" in results:
        parts.append(report_parallel(results["parallel"], PNG_NAME))
    if "memory" in results:
        parts.append(report_memory(results["memory"]))
    if "micro" in results:
        parts.append(report_micro(results["micro"], results.get("speed")))
    return parts


# The section kept at the top: the shipped module's instructions, CPU time
# and memory per stream against oggenc, per preset and kind of input.
HEADLINE_SECTION = "codec-builds"


def section_name(section):
    return BEGIN.search(section).group(1)


def write_report(path, facts, results, findings_path=os.path.join(HERE, "findings.md")):
    """Rewrites the report at path; the other tools' sections in the old file stay."""
    kept = old_sections(path)
    headline = [section for section in kept if section_name(section) == HEADLINE_SECTION]
    parts = measured_sections(facts, results)
    parts[1:1] = headline
    with open(findings_path, encoding="utf-8") as findings:
        parts.append(findings.read())
    parts += [section for section in kept if section_name(section) != HEADLINE_SECTION]
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(parts))


# ---------------------------------------------------------------- results
def load_results(path):
    """The measured parts and the machine facts of a results file."""
    if not os.path.exists(path):
        raise ReportError(f"there is no results file {path}: measure first (bench/run, or bench/measure.py)")
    with open(path) as raw:
        try:
            results = json.load(raw)
        except ValueError as error:
            raise ReportError(f"{path} is not a results file of bench/measure.py ({error})") from None
    facts = results.pop("machine", None)
    if facts is None:  # results of a run before the machine facts were kept with them
        from measure import machine_facts
        facts = machine_facts(os.cpu_count() or 1)
        written = datetime.datetime.fromtimestamp(os.path.getmtime(path), datetime.timezone.utc)
        facts["date"] = written.strftime("%Y-%m-%d %H:%M UTC")
    return facts, results


def write_all(results_path, out):
    """The report, and the plot beside it when the results hold the batch rounds."""
    facts, results = load_results(results_path)
    if "parallel" in results:
        png = os.path.join(os.path.dirname(os.path.abspath(out)), PNG_NAME)
        os.makedirs(os.path.dirname(png), exist_ok=True)
        plot_parallel(results["parallel"], facts["cores"], png)
    write_report(out, facts, results)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--results", required=True, help="the results file of bench/measure.py")
    parser.add_argument("--out", required=True, help="the Markdown report to write")
    args = parser.parse_args()
    try:
        write_all(args.results, args.out)
    except (OSError, ReportError, subprocess.CalledProcessError) as error:
        sys.exit(f"error: {error}")
    print(f"wrote {args.out} from {args.results}")


if __name__ == "__main__":
    main()
