# SPDX-License-Identifier: BSD-3-Clause
"""What the benchmark scripts share: a log line with the time of day, and a
command run to its end, whose failure ends the script with its error text."""
import subprocess
import sys
import time


def logger(tag):
    """A log function whose lines start with [TAG HH:MM:SS]."""
    def log(text):
        print(f"[{tag} {time.strftime('%H:%M:%S')}] {text}", flush=True)
    return log


def run(command, **kwargs):
    """Runs command and returns its standard output; exits on a failure."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if result.returncode != 0:
        sys.exit(f"error: {' '.join(command)} failed with exit code {result.returncode}:\n{result.stderr}")
    return result.stdout
