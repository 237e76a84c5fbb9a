// SPDX-License-Identifier: BSD-3-Clause
// Every wrong use of the command line, the parser's own findings included,
// is told in one form: "error: WHAT (see 'tandrel-host COMMAND --help')."
// and exits with 2, printing nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_process.h"

namespace tandrel::test {
namespace {

// Runs a table of faulty command lines through one parameterised test. A row pairs the arguments
// with the exact text expected on standard error; the test body hands the arguments to RunHost and
// compares what comes back. Rows share no state, so their order is free and a new case needs only
// a new row.
struct UsageLines {
  // Must be unique in the table and made of letters, digits and underscores, since it becomes part
  // of the test's name.
  const char* name;
  // Starts at the command or option; the program's own name is left out.
  std::vector<std::string> args;
  // Compared whole, final line feed included, so one extra note fails the row.
  std::string err;  // all of standard error
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// UsageLines; without it, a failure would show the struct's raw bytes.
void PrintTo(const UsageLines& c, std::ostream* out) { *out << c.name; }

class HostUsageLines : public ::testing::TestWithParam<UsageLines> {};

TEST_P(HostUsageLines, AreTheProgramsOwnFormAndExitWithTwo) {
  const HostRun run = RunHost(GetParam().args);
  // EXPECT rather than ASSERT: a wrong status still lets the texts be compared and shown.
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.err, GetParam().err);
  EXPECT_EQ(run.out, "");
}

// Messages use the long name whichever was typed: in given_twice, -p 1 and --preset 2 count as two
// uses of --preset.
INSTANTIATE_TEST_SUITE_P(
    Parser, HostUsageLines,
    ::testing::Values(
        UsageLines{"required_option", {"batch", "a.wav"}, "error: --out is required (see 'tandrel-host batch --help').\n"},
        UsageLines{"required_argument", {"encode"}, "error: INPUT is required (see 'tandrel-host encode --help').\n"},
        UsageLines{"no_command", {"--quiet"}, "error: no command given; the commands are info, encode, batch and demo (see "
                   "'tandrel-host --help').\n"},
        UsageLines{"value_missing", {"encode", "a.wav", "--preset"},
                   "error: --preset needs a value (N) (see 'tandrel-host encode --help').\n"},
        UsageLines{"directory_missing", {"batch", "a.wav", "--out"},
                   "error: --out needs a value (DIR) (see 'tandrel-host batch --help').\n"},
        UsageLines{"given_twice", {"encode", "-p", "1", "a.wav", "--preset", "2"},
                   "error: --preset is given 2 times; it takes one value (see 'tandrel-host encode --help').\n"},
        UsageLines{"preset_not_a_number", {"encode", "--preset", "abc", "a.wav"},
                   "error: --preset: takes a whole number, not 'abc' (see 'tandrel-host encode --help').\n"},
        UsageLines{"excluded_together", {"demo", "-p", "1", "-b", "192"},
                   "error: --preset excludes --bitrate (see 'tandrel-host demo --help').\n"},
        UsageLines{"range_check", {"batch", "-j", "0", "a.wav", "-o", "d"},
                   "error: --jobs: takes a number from 1 to 1024, not '0' (see 'tandrel-host batch --help').\n"},
        UsageLines{"not_expected", {"info", "extra"}, "error: not expected: extra (see 'tandrel-host info --help').\n"},
        UsageLines{"unknown_command", {"bogus"},
                   "error: unknown command 'bogus'; the commands are info, encode, batch and demo (see "
                   "'tandrel-host --help').\n"},
        // After the error, the hint for a file name taken for an option.
        UsageLines{"dash_name_and_missing_value", {"encode", "-x.wav", "--track"},
                   "error: --track needs a value (N) (see 'tandrel-host encode --help').\n"
                   "note: '-x.wav' is taken for an option. If it is a file name, put '--' before it "
                   "(tandrel-host encode -- -x.wav) or write it as './-x.wav'.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tandrel::test
