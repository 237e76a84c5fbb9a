#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The benchmarks' shared harness: the order of the rounds, the ratios they
are quoted as, a failed command, and callgrind's instruction count.

  python3 -m unittest discover -s bench -p 'test_*.py'     (bench/check-build runs it)
"""
import shutil
import sys
import tempfile
import unittest

import bench_process


class RotatingRounds(unittest.TestCase):
    def test_each_round_runs_every_contender_once_starting_one_further(self):
        calls = []
        logged = []
        results = bench_process.rotating_rounds(
            ("a", "b", "c"), 4, lambda name: calls.append(name) or f"{name}{len(calls)}",
            lambda index, values: logged.append((index, values)))
        self.assertEqual(calls, ["a", "b", "c", "b", "c", "a", "c", "a", "b", "a", "b", "c"])
        # Results are kept per contender in round order, whatever the order within the round.
        self.assertEqual(results, {"a": ["a1", "a6", "a8", "a10"], "b": ["b2", "b4", "b9", "b11"],
                                   "c": ["c3", "c5", "c7", "c12"]})
        self.assertEqual(logged[1], (1, {"a": "a6", "b": "b4", "c": "c5"}))
        self.assertEqual(len(logged), 4)

    def test_nothing_to_measure_is_refused(self):
        for names, rounds in (((), 3), (("a",), 0)):
            with self.subTest(names=names, rounds=rounds), self.assertRaises(ValueError):
                bench_process.rotating_rounds(names, rounds, lambda name: 0)


class Ratios(unittest.TestCase):
    def test_the_median_of_the_ratios_within_rounds_not_the_ratio_of_medians(self):
        # The load rose from the third round on, which caught the reference one round later:
        # the ratio of the medians says 2.0, yet four rounds of five say 0.5.
        mine = [1.0, 1.0, 4.0, 4.0, 4.0]
        reference = [2.0, 2.0, 2.0, 8.0, 8.0]
        self.assertEqual(bench_process.median(mine) / bench_process.median(reference), 2.0)
        self.assertEqual(bench_process.median_ratio(mine, reference), 0.5)
        self.assertEqual(bench_process.median_ratio(reference, mine), 2.0)
        self.assertEqual(bench_process.medians({"x": [3, 1, 2]}), {"x": 2})
        self.assertEqual(bench_process.medians({"y": [(1, 9), (1, 4)]}, key=lambda v: v[1]), {"y": 6.5})

    def test_rounds_that_do_not_pair_up_are_refused(self):
        for mine, reference in (([1.0], [1.0, 2.0]), ([], [])):
            with self.subTest(mine=mine), self.assertRaises(ValueError):
                bench_process.median_ratio(mine, reference)


class Commands(unittest.TestCase):
    def test_a_failed_command_ends_the_script_with_its_error_text(self):
        script = "import sys; sys.stderr.write('x' * 200000 + 'the cause'); sys.exit(3)"
        for call in (bench_process.run, bench_process.cpu_and_wall):
            with self.subTest(call.__name__), self.assertRaises(SystemExit) as stopped:
                call([sys.executable, "-c", script])
            self.assertIn("failed with exit code 3", str(stopped.exception.code))
            self.assertTrue(str(stopped.exception.code).endswith("the cause"))

    def test_cpu_time_is_the_process_own(self):
        wall, cpu = bench_process.cpu_and_wall(
            [sys.executable, "-c", "import time\nend = time.process_time() + 0.3\nwhile time.process_time() < end: pass"])
        self.assertGreaterEqual(cpu, 0.3)
        self.assertGreaterEqual(wall, cpu * 0.9)
        # A sleep of 2 s: the interpreter's own start costs CPU too, which a
        # busy machine has seen reach a third of a second, so the sleep is
        # long enough that half of it stays far above that.
        wall, cpu = bench_process.cpu_and_wall([sys.executable, "-c", "import time; time.sleep(2.0)"])
        self.assertGreaterEqual(wall, 2.0)
        self.assertLess(cpu, 1.0)

    def test_callgrind_report_count(self):
        report = "==41== Events    : Ir\n==41== Collected : 1234567\n==41==\n==41== I   refs:      1,234,567\n"
        self.assertEqual(bench_process.collected_instructions(report), 1234567)
        with self.assertRaises(ValueError):
            bench_process.collected_instructions("==41== I   refs:      1,234,567\n")

    @unittest.skipIf(shutil.which("valgrind") is None, "valgrind is not installed")
    def test_callgrind_counts_more_for_more_work_and_writes_the_profile(self):
        with tempfile.TemporaryDirectory() as scratch:
            loop = "i=0; while [ $i -lt {} ]; do i=$((i + 1)); done"
            jobs = {n: (["sh", "-c", loop.format(n)], f"{scratch}/{n}.out", ()) for n in (10, 20000)}
            counts = bench_process.callgrind_all(jobs, 2)
            self.assertGreater(counts[20000], counts[10] + 2_000_000)
            for n in jobs:
                with open(f"{scratch}/{n}.out") as profile:
                    self.assertIn("events: Ir", profile.read())
            with self.assertRaises(SystemExit):
                bench_process.callgrind_all({"bad": (["sh", "-c", "exit 2"],
                                                     f"{scratch}/bad.out", ())}, 1)


if __name__ == "__main__":
    unittest.main()
