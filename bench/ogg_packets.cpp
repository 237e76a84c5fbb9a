// SPDX-License-Identifier: BSD-3-Clause
// tandrel-bench-ogg-packets FILE: the complete packets of a one-stream Ogg
// file, one line of hex digits each, in order. It reads the pages with the
// tests' own reader (tests/support/ogg_pages.cpp), so that the benchmarks
// and the tests share one reading of the framing.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/ogg_pages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "error: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const tandrel::test::OggFile file = tandrel::test::ReadOggPages(bytes.str());
  if (!file.error.empty()) {
    std::fprintf(stderr, "error: %s is not a sequence of Ogg pages: %s\n", argv[1], file.error.c_str());
    return 1;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string line;
  for (const tandrel::test::OggPacket& packet : file.packets) {
    line.clear();
    for (const char c : packet.bytes) {
      const auto byte = static_cast<unsigned char>(c);
      line += kDigits[byte >> 4];
      line += kDigits[byte & 15];
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
