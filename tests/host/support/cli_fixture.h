/* SPDX-License-Identifier: BSD-3-Clause */
// A private directory per test, with helpers to name files in it and to read
// back what the host wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/decoders.h"
#include "support/temp_dir.h"

namespace tandrel::test {

class CliTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.File(name); }
  const std::string& Dir() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// True when text contains part.
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The comments a file must carry, in their order.
inline std::vector<std::string> Comments(const std::string& title, const std::string& artist,
                                         const std::string& album, const std::string& track) {
  return {"title=" + title, "artist=" + artist, "album=" + album, "tracknumber=" + track};
}

}  // namespace tandrel::test
