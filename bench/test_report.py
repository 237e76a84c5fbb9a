#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""The report writer keeps the sections other tools wrote into BENCHMARKS.md.

  python3 -m unittest discover -s bench -p 'test_*.py'     (bench/check-build runs it)
"""
import os
import tempfile
import unittest

import report

FACTS = {"date": "2026-01-02 03:04 UTC", "cores": 4, "cpu": "test CPU", "kernel": "6.0", "libvorbis": "1.3.7",
         "libogg": "1.3.5", "vorbis_tools": "1.4.2", "ffmpeg": "not installed"}


def memory_results(long_peak):
    return {"memory": {"preset": 2, "baseline": 3000, "short": 6000, "long": long_peak,
                       "streams": {"1": 6000, "4": 9000}, "per_stream": 1000}}


DLL_SECTION = """<!-- begin: dll-speed -->
### DLL speed under Wine

| arch | s |
|---|---|
| i686 | 1.25 |
<!-- end: dll-speed -->
"""
BUFFER_SECTION = """<!-- begin: buffer-sizes -->
### Buffer sizes

Text that mentions <!-- end: dll-speed --> inline is still part of this section.
<!-- end: buffer-sizes -->
"""


class ReportRewrite(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.scratch.name, "BENCHMARKS.md")
        self.findings = os.path.join(self.scratch.name, "findings.md")
        with open(self.findings, "w") as findings:
            findings.write("### Findings\n\nWhat the profiles showed.\n")

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, results):
        report.write_report(self.path, FACTS, results, findings_path=self.findings)
        with open(self.path) as written:
            return written.read()

    def write_old_file(self, text):
        with open(self.path, "w") as old:
            old.write(text)

    def test_keeps_other_tools_sections_verbatim_in_order_and_replaces_the_measured_figures(self):
        first = self.write(memory_results(6100))
        # Other tools put their sections anywhere: among the measured ones, and after the findings.
        heading_end = first.index("### Memory")
        self.write_old_file(first[:heading_end] + DLL_SECTION + "\n" + first[heading_end:] + "\n" + BUFFER_SECTION)

        rewritten = self.write(memory_results(7300))

        self.assertIn(DLL_SECTION, rewritten)
        self.assertIn(BUFFER_SECTION, rewritten)
        self.assertLess(rewritten.index(DLL_SECTION), rewritten.index(BUFFER_SECTION))
        self.assertIn("| 60 minutes | 7300 |", rewritten)
        self.assertNotIn("| 60 minutes | 6100 |", rewritten)
        self.assertLess(rewritten.index("What the profiles showed."), rewritten.index(DLL_SECTION))
        self.assertTrue(rewritten.endswith(BUFFER_SECTION))
        self.assertEqual(rewritten.count("### Findings"), 1)
        # A second rewrite gives the same file: nothing doubles, nothing moves.
        self.assertEqual(self.write(memory_results(7300)), rewritten)

    def test_the_codec_benchmarks_section_heads_the_report_and_stays_there(self):
        codec = "<!-- begin: codec-builds -->\n## libogg and libvorbis\n| 4 | 0.183 |\n<!-- end: codec-builds -->\n"
        self.write_old_file(self.write(memory_results(6100)) + "\n" + codec + "\n" + BUFFER_SECTION)

        rewritten = self.write(memory_results(7300))

        self.assertTrue(rewritten.startswith("# Benchmarks\n"))
        self.assertLess(rewritten.index(codec), rewritten.index("Written by `bench/run`"))
        self.assertLess(rewritten.index(codec), rewritten.index("### Memory"))
        self.assertLess(rewritten.index("What the profiles showed."), rewritten.index(BUFFER_SECTION))
        self.assertEqual(rewritten.count(codec), 1)
        self.assertEqual(self.write(memory_results(7300)), rewritten)

    def test_without_an_old_file_writes_only_the_measured_sections_and_the_findings(self):
        written = self.write(memory_results(6100))
        self.assertNotIn("<!--", written)
        self.assertTrue(written.startswith("# Benchmarks\n"))

    def test_refuses_broken_markers_and_leaves_the_old_file_as_it_was(self):
        broken = {
            "no end": "# Benchmarks\n<!-- begin: dll-speed -->\n| i686 | 1.25 |\n",
            "end of another": "<!-- begin: dll-speed -->\nx\n<!-- end: buffer-sizes -->\n",
            "twice": DLL_SECTION + DLL_SECTION,
            "nested": "<!-- begin: outer -->\n" + DLL_SECTION + "<!-- end: outer -->\n",
        }
        for case, text in broken.items():
            with self.subTest(case):
                self.write_old_file(text)
                with self.assertRaises(report.ReportError):
                    self.write(memory_results(6100))
                with open(self.path) as unchanged:
                    self.assertEqual(unchanged.read(), text)


    def test_a_tool_replaces_only_its_own_section_or_appends_it(self):
        self.write_old_file("# Benchmarks\n\n" + DLL_SECTION + "\n" + BUFFER_SECTION + "tail\n")
        new_dll = DLL_SECTION.replace("1.25", "1.05")
        report.replace_section(self.path, new_dll)
        with open(self.path) as written:
            self.assertEqual(written.read(), "# Benchmarks\n\n" + new_dll + "\n" + BUFFER_SECTION + "tail\n")
        os.remove(self.path)
        report.replace_section(self.path, BUFFER_SECTION)
        with open(self.path) as written:
            self.assertEqual(written.read(), BUFFER_SECTION)


if __name__ == "__main__":
    unittest.main()
