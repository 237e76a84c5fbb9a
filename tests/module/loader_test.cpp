// SPDX-License-Identifier: BSD-3-Clause
// The shared loader: every entry point of the header's table resolved from
// the built module, and failures that name their cause.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin_loader.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace tandrel::test {
namespace {

// Unloading clears the table but keeps the module object, so the entry points can still be
// inspected afterwards, and a second Unload is harmless and also answers true.
TEST(Loader, ResolvesEveryEntryPointOfTheTableAndUnloads) {
  loader::LoadFailure failure;
  std::unique_ptr<loader::Module> module = loader::Module::Open(PluginModule::DefaultPath(), &failure);
  ASSERT_NE(nullptr, module) << failure.Describe(PluginModule::DefaultPath());
  std::vector<std::string> missing;
// Expanded once for each row of BRW_ENTRY_POINTS, so a new row is checked without a change here.
// Names are collected instead of stopping at the first, so a failure lists every missing one.
#define TANDREL_TEST_RESOLVED(name, result, params) \
  if (module->entryPoints().name == nullptr) missing.push_back("BRW_" #name);
  BRW_ENTRY_POINTS(TANDREL_TEST_RESOLVED)
#undef TANDREL_TEST_RESOLVED
  EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
  EXPECT_EQ(BRW_SUPPORT_WORD, module->entryPoints().GetPlugInSupportInfo());
  EXPECT_TRUE(module->Unload());
  EXPECT_EQ(nullptr, module->entryPoints().GetPlugInSupportInfo);
  EXPECT_TRUE(module->Unload());
}

// The two fields of LoadFailure tell the causes apart: here the system message is set and
// missingEntryPoint stays null. Only the start of the description is compared, as the system's
// wording varies.
TEST(Loader, AFileThatIsNoModuleGivesTheSystemsReason) {
  TempDir dir;
  const std::string path = dir.File("not-a-module.so");
  WriteFileBytes(path, "plain text, not a shared object");
  loader::LoadFailure failure;
  EXPECT_EQ(nullptr, loader::Module::Open(path, &failure));
  EXPECT_EQ(nullptr, failure.missingEntryPoint);
  EXPECT_FALSE(failure.systemMessage.empty());
  EXPECT_NE(std::string::npos, failure.Describe(path).find("cannot load '" + path + "': "));
}

#ifdef TANDREL_INCOMPLETE_PLUGIN_PATH
// The opposite case: the file loads, so there is no system message, and the missing name comes
// from the table.
TEST(Loader, AModuleWithoutEveryEntryPointNamesTheFirstMissingOne) {
  loader::LoadFailure failure;
  EXPECT_EQ(nullptr, loader::Module::Open(TANDREL_INCOMPLETE_PLUGIN_PATH, &failure));
  ASSERT_NE(nullptr, failure.missingEntryPoint);
  EXPECT_STREQ("BRW_GetPlugInInfo", failure.missingEntryPoint);
  EXPECT_TRUE(failure.systemMessage.empty());
  EXPECT_EQ(std::string("'") + TANDREL_INCOMPLETE_PLUGIN_PATH + "' has no entry point BRW_GetPlugInInfo",
            failure.Describe(TANDREL_INCOMPLETE_PLUGIN_PATH));
}
#endif

}  // namespace
}  // namespace tandrel::test
