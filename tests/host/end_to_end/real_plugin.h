/* SPDX-License-Identifier: BSD-3-Clause */
// For test plug-ins that hand their calls on to the real module: the module,
// loaded once at TANDREL_REAL_PLUGIN_PATH, and its entry points by name.
#pragma once

#include <dlfcn.h>

namespace tandrel::test {

inline void* RealEntryPoint(const char* name) {
  static void* const module = ::dlopen(TANDREL_REAL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  return module != nullptr ? ::dlsym(module, name) : nullptr;
}

template <typename Fn>
Fn Lookup(const char* name) {
  return reinterpret_cast<Fn>(RealEntryPoint(name));
}

}  // namespace tandrel::test
