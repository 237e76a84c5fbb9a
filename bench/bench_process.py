# SPDX-License-Identifier: BSD-3-Clause
"""What every benchmark script shares, so that each is measured the same way:

  * logger, run: a log line with the time of day; a command run to its end,
    whose failure ends the script with its error text;
  * cpu_and_wall: one run of a command, its wall time and the CPU time
    (user + system) the process itself spent;
  * rotating_rounds: every contender once per round, the order rotating from
    round to round, so that a change of load on the machine hits all alike;
  * median, medians, median_ratio: what the rounds are quoted as;
  * Callgrind: one process under callgrind, started now and waited for
    later (several may run side by side: instruction counts do not depend on
    load), giving the instructions collected and the profile written.
"""
import os
import re
from statistics import median
import subprocess
import sys
import tempfile
import time


def logger(tag):
    """A log function whose lines start with [TAG HH:MM:SS]."""
    def log(text):
        print(f"[{tag} {time.strftime('%H:%M:%S')}] {text}", flush=True)
    return log


def fail(command, code, errors):
    sys.exit(f"error: {' '.join(command)} failed with exit code {code}:\n{errors}")


def run(command, **kwargs):
    """Runs command and returns its standard output; exits on a failure."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if result.returncode != 0:
        fail(command, result.returncode, result.stderr)
    return result.stdout


def cpu_and_wall(command, env=None):
    """Wall seconds and CPU seconds (user + system) of one run of command,
    whose output is dropped. CPU time is what the process and its waited-for
    children spent; it is less disturbed than wall time by other work on a
    shared machine. Its error text goes to a file, which cannot fill up and
    stall it as a pipe read only at the end could."""
    with tempfile.TemporaryFile() as errors:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=errors, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            errors.seek(0)
            fail(command, process.returncode, errors.read().decode(errors="replace"))
    return wall, usage.ru_utime + usage.ru_stime


def rotation(names, round_index):
    """The order of round round_index: names, rotated by the round's number."""
    shift = round_index % len(names)
    return list(names[shift:]) + list(names[:shift])


def rotating_rounds(names, rounds, measure, log=None):
    """Runs measure(name) for every name once per round, in an order that
    rotates from round to round; returns name -> the list of its results, in
    round order. log, if given, is called after every round as
    log(round_index, {name: that round's result})."""
    names = list(names)
    if not names or rounds < 1:
        raise ValueError("rotating rounds need at least one contender and one round")
    results = {name: [] for name in names}
    for round_index in range(rounds):
        for name in rotation(names, round_index):
            results[name].append(measure(name))
        if log:
            log(round_index, {name: results[name][-1] for name in names})
    return results


def medians(results, key=lambda value: value):
    """name -> the median of key(result) over that name's rounds."""
    return {name: median(key(value) for value in values) for name, values in results.items()}


def median_ratio(mine, reference):
    """The median of the ratios taken within each round (mine[i] / reference[i]):
    the two ran close together there, so this is less moved by a change of
    load than the ratio of the medians."""
    if len(mine) != len(reference) or not mine:
        raise ValueError("per-round ratios need as many rounds of each, and at least one")
    return median(m / r for m, r in zip(mine, reference))


COLLECTED = re.compile(r"^==\d+== Collected : (\d+)$", re.MULTILINE)


def collected_instructions(report):
    """The instruction count in callgrind's closing report (its standard error)."""
    match = COLLECTED.search(report)
    if not match:
        raise ValueError(f"no instruction count in callgrind's report:\n{report}")
    return int(match.group(1))


class Callgrind:
    """command under callgrind, writing its profile to profile; extra are
    further callgrind options (e.g. --collect-atstart=no). The process starts
    at once; wait() ends the script if it failed and returns the number of
    instructions collected."""

    def __init__(self, command, profile, extra=()):
        self.command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={profile}", *extra, *command]
        self.profile = profile
        self.errors = tempfile.TemporaryFile()
        self.process = subprocess.Popen(self.command, stdout=subprocess.DEVNULL, stderr=self.errors)

    def wait(self):
        code = self.process.wait()
        self.errors.seek(0)
        report = self.errors.read().decode(errors="replace")
        self.errors.close()
        if code != 0:
            fail(self.command, code, report)
        try:
            return collected_instructions(report)
        except ValueError as error:
            sys.exit(f"error: {' '.join(self.command)}: {error}")


def callgrind_all(jobs, workers):
    """jobs: key -> (command, profile, extra). Runs them under callgrind, at
    most workers at a time; returns key -> instructions collected."""
    pending = list(jobs.items())
    running = []
    counts = {}
    while pending or running:
        while pending and len(running) < max(1, workers):
            key, (command, profile, extra) = pending.pop(0)
            running.append((key, Callgrind(command, profile, extra)))
        key, job = running.pop(0)
        counts[key] = job.wait()
    return counts
