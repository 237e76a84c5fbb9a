# SPDX-License-Identifier: BSD-3-Clause
# The encoder libraries of the module: libogg and libvorbis/libvorbisenc.
#
# By default the project builds them itself from Debian's source packages of
# exactly the installed versions (fetched by scripts/install-deps, through
# scripts/fetch-codec-sources; found here without writing) and links them
# statically into the module, with the flags that make them fastest while the
# files stay byte for byte those of Debian's own library:
#   libogg     -O2 -ffast-math -fsigned-char
#   libvorbis  -O3 -ffast-math -fsigned-char, but mdct.c and lpc.c at -O2
#              (at -O3 their inlining and a vectorised reduction change the
#              output), profile-guided from a training run on a signal of
#              its own, mdct.c and lpc.c left out of the profile;
#   both       LTO into the module, -ffunction-sections and --gc-sections,
#              and on x86 -mno-recip (true division: no estimate instructions);
#   libvorbis  with the patches of cmake/codecs/patches/ applied to a copy of
#              its lib/: SSE2 forms of hot loops that give the scalar code's
#              very results.
# GCC only: clang (and FMA contraction, or -march above the baseline) change
# libvorbis's results, so another compiler gets the system libraries.
#
# -DTANDREL_SYSTEM_VORBIS=ON links the distribution's shared libraries instead.
#
# Gives: tandrel_codecs (what the module's objects link), the imported
# PkgConfig::OGG, ::VORBIS and ::VORBISENC of the system (tests and tools read
# files back with them), TANDREL_CODECS ("bundled" or "system") and
# tandrel_link_codecs_into_module(TARGET).

option(TANDREL_SYSTEM_VORBIS "Link the distribution's shared libogg and libvorbis instead of the project's faster build of them" OFF)
set(TANDREL_CODEC_SOURCES "${PROJECT_SOURCE_DIR}/deps" CACHE PATH
    "Where Debian's libogg and libvorbis sources are unpacked (shared with scripts/build-windows)")
option(TANDREL_CODEC_PGO "Profile-guided build of the bundled libvorbis (a training run during the build)" ON)
set(TANDREL_CODEC_TRAINING_RUNNER "" CACHE STRING
    "Runs the profile training program when cross-compiling (e.g. wine); empty: no profile-guided step then")

find_package(PkgConfig REQUIRED)
set(_tandrel_need_system_pkgs ON)
if(WIN32 AND NOT TANDREL_SYSTEM_VORBIS)
  set(_tandrel_need_system_pkgs OFF)  # nothing else of a Windows build reads Ogg files
endif()

# The configuration only looks for the sources (scripts/fetch-codec-sources
# --locate): it writes nothing outside the build directory and runs no
# apt-get. Fetching them is scripts/install-deps's work.
if(TANDREL_CODEC_SOURCES STREQUAL "${PROJECT_SOURCE_DIR}/deps")
  set(_tandrel_fetch_command "${PROJECT_SOURCE_DIR}/scripts/install-deps")
else()
  set(_tandrel_fetch_command "TANDREL_CODEC_SOURCES='${TANDREL_CODEC_SOURCES}' ${PROJECT_SOURCE_DIR}/scripts/install-deps")
endif()
set(_tandrel_fast_build_hint
    "For the faster build: on Debian, run ${_tandrel_fetch_command} once (as root or with sudo when it must add a deb-src entry; it fetches the sources), use GCC, and configure again without -DTANDREL_SYSTEM_VORBIS=ON.")

# Decides which build of the libraries the module gets; sets TANDREL_CODECS
# and, for the bundled one, _tandrel_ogg_dir and _tandrel_vorbis_dir.
function(_tandrel_choose_codecs)
  if(TANDREL_SYSTEM_VORBIS)
    set(TANDREL_CODECS system PARENT_SCOPE)
    message(STATUS "Encoder libraries: the system's shared libogg and libvorbis (TANDREL_SYSTEM_VORBIS=ON)")
    return()
  endif()
  if(NOT CMAKE_C_COMPILER_ID STREQUAL "GNU")
    set(TANDREL_CODECS system PARENT_SCOPE)
    message(STATUS "Encoder libraries: the system's shared libogg and libvorbis, because the C compiler is "
                   "${CMAKE_C_COMPILER_ID}: libvorbis built by another compiler than GCC gives other files. "
                   "${_tandrel_fast_build_hint}")
    return()
  endif()
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/fetch-codec-sources --locate ${TANDREL_CODEC_SOURCES}
                  OUTPUT_VARIABLE fetched ERROR_VARIABLE fetch_log RESULT_VARIABLE fetch_result)
  string(REGEX MATCH "libogg ([^\n]+)" _ "${fetched}")
  set(ogg_dir "${CMAKE_MATCH_1}")
  string(REGEX MATCH "libvorbis ([^\n]+)" _ "${fetched}")
  set(vorbis_dir "${CMAKE_MATCH_1}")
  if(NOT fetch_result EQUAL 0 OR NOT EXISTS "${ogg_dir}/src/framing.c" OR NOT EXISTS "${vorbis_dir}/lib/vorbisenc.c")
    string(REGEX MATCH "error: [^\n]+" reason "${fetch_log}")
    if(NOT reason)
      set(reason "scripts/fetch-codec-sources --locate failed:\n${fetch_log}")
    endif()
    if(_tandrel_need_system_pkgs)
      message(WARNING "The Debian sources of libogg and libvorbis are not at hand (${reason}).\n"
                      "The module is linked to the system's shared libraries instead: the same files, "
                      "about a tenth slower.\n${_tandrel_fast_build_hint}")
      set(TANDREL_CODECS system PARENT_SCOPE)
      return()
    endif()
    message(FATAL_ERROR "The Debian sources of libogg and libvorbis are not at hand (${reason}). ${_tandrel_fast_build_hint}")
  endif()
  set(TANDREL_CODECS bundled PARENT_SCOPE)
  set(_tandrel_ogg_dir "${ogg_dir}" PARENT_SCOPE)
  set(_tandrel_vorbis_dir "${vorbis_dir}" PARENT_SCOPE)
endfunction()

_tandrel_choose_codecs()
# The system's libraries: for the module when it links them, and for the
# tests and tools, which read Ogg files, in every build but Windows'.
if(_tandrel_need_system_pkgs OR TANDREL_CODECS STREQUAL "system")
  pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
  pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis)
  pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
endif()

add_library(tandrel_codecs INTERFACE)

# Nothing of the project's own flags reaches the libraries (warnings as
# errors, sanitizer or fuzzer instrumentation): they get their flags alone,
# so the sanitizer builds carry the same uninstrumented libraries as the
# system's shared ones.
function(_tandrel_codec_target name kind)
  add_library(${name} ${kind} ${ARGN})
  set_target_properties(${name} PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "" POSITION_INDEPENDENT_CODE ON
                                           C_VISIBILITY_PRESET hidden)
  target_include_directories(${name} PRIVATE ${_tandrel_codec_include_dirs})
  target_compile_definitions(${name} PRIVATE _REENTRANT)
  if(NOT WIN32)
    target_compile_definitions(${name} PRIVATE HAVE_ALLOCA_H=1)
  endif()
  target_compile_options(${name} PRIVATE -w -fsigned-char -ffast-math -ffunction-sections -fdata-sections
                                         -flto=auto -ffat-lto-objects ${_tandrel_codec_exact_flags}
                                         ${_tandrel_codec_stack_flags})
endfunction()

# True division and square root on x86: with -ffast-math GCC would compute a
# vectorised float division as a reciprocal estimate (rcpps) and a Newton
# step, and the estimate instructions (rcp*, rsqrt*) give other results on
# another maker's processors, so the files would stop matching the system
# library's there. The identity gate checks every build's code for them.
# (1/sqrtf(x) would still become rsqrtss under -ffast-math; libvorbis and
# libogg have no such expression, and the gate would name one.)
set(_tandrel_codec_exact_flags)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(_tandrel_codec_exact_flags -mno-recip)
endif()

# 32-bit Windows promises a function only a 4-byte aligned stack, so by
# default every function that keeps an SSE2 value on the stack first aligns
# its own frame, at the cost of a register of the eight. The libraries take
# the 16 bytes as given instead: the plug-in's entry points that lead into
# them (the stream calls, the about box) align the stack once
# (TANDREL_ALIGNS_STACK), and so do the
# libraries' qsort comparisons, which the C library calls
# (libvorbis-callback-stack.patch).
set(_tandrel_codec_stack_flags)
if(WIN32 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i[3-6]86|x86)$")
  set(_tandrel_codec_stack_flags -mincoming-stack-boundary=4)
endif()

# libvorbis's lib/ with the project's patches (cmake/codecs/patches/
# libvorbis-*.patch, in name order) applied: a copy in the build directory,
# since the unpacked sources are shared by every build. Files the patches
# leave as they were keep their time stamps, so a new configuration rebuilds
# only what changed. Sets _tandrel_vorbis_lib.
function(_tandrel_patch_vorbis_sources)
  set(lib ${_tandrel_codec_bin}/libvorbis/lib)
  set(staging ${_tandrel_codec_bin}/libvorbis-staging)
  file(GLOB patches ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/codecs/patches/libvorbis-*.patch)
  list(SORT patches)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})
  find_program(TANDREL_PATCH patch REQUIRED)
  file(REMOVE_RECURSE ${staging})
  file(COPY ${_tandrel_vorbis_dir}/lib DESTINATION ${staging})
  foreach(patch IN LISTS patches)
    execute_process(COMMAND ${TANDREL_PATCH} -p1 --forward --batch --quiet -d ${staging} -i ${patch}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${patch} does not apply to ${_tandrel_vorbis_dir}/lib:\n${output}"
                          "The patches are made for Debian's libvorbis 1.3.7; with another version, "
                          "configure with -DTANDREL_SYSTEM_VORBIS=ON.")
    endif()
  endforeach()
  file(GLOB_RECURSE files RELATIVE ${staging}/lib ${staging}/lib/*)
  foreach(file IN LISTS files)
    get_filename_component(dir ${lib}/${file} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${staging}/lib/${file} ${lib}/${file} ONLY_IF_DIFFERENT)
  endforeach()
  file(REMOVE_RECURSE ${staging})
  set(_tandrel_vorbis_lib ${lib} PARENT_SCOPE)
endfunction()

# One file of libvorbis as a source of its own in DIR, so each build of it
# (instrumented, profiled) has its own source properties and object path.
function(_tandrel_vorbis_wrapper dir file out)
  set(wrapper ${_tandrel_codec_bin}/${dir}/${file})
  file(CONFIGURE OUTPUT ${wrapper} CONTENT "#include \"${_tandrel_vorbis_lib}/${file}\"\n")
  set(${out} ${wrapper} PARENT_SCOPE)
endfunction()

if(TANDREL_CODECS STREQUAL "system")
  target_link_libraries(tandrel_codecs INTERFACE PkgConfig::VORBISENC PkgConfig::VORBIS PkgConfig::OGG)
else()
  set(_tandrel_codec_bin ${PROJECT_BINARY_DIR}/codecs)
  # libogg's type header, as its configure writes it for a C99 system.
  set(INCLUDE_INTTYPES_H 1)
  set(INCLUDE_STDINT_H 1)
  set(INCLUDE_SYS_TYPES_H 1)
  set(SIZE16 int16_t)
  set(USIZE16 uint16_t)
  set(SIZE32 int32_t)
  set(USIZE32 uint32_t)
  set(SIZE64 int64_t)
  set(USIZE64 uint64_t)
  configure_file(${_tandrel_ogg_dir}/include/ogg/config_types.h.in ${_tandrel_codec_bin}/include/ogg/config_types.h @ONLY)
  _tandrel_patch_vorbis_sources()
  set(_tandrel_codec_include_dirs ${_tandrel_codec_bin}/include ${_tandrel_ogg_dir}/include
      ${_tandrel_vorbis_dir}/include ${_tandrel_vorbis_lib})
  # Their allocation goes through the plug-in's checked functions.
  include(${CMAKE_CURRENT_LIST_DIR}/codecs/allocation.cmake)

  _tandrel_codec_target(tandrel_ogg STATIC ${_tandrel_ogg_dir}/src/bitwise.c ${_tandrel_ogg_dir}/src/framing.c)
  target_compile_options(tandrel_ogg PRIVATE -O2)

  set(_tandrel_vorbis_files
      smallft.c block.c envelope.c window.c lsp.c analysis.c synthesis.c psy.c info.c floor1.c floor0.c
      res0.c mapping0.c registry.c codebook.c sharedbook.c lookup.c bitrate.c vorbisenc.c)
  set(_tandrel_vorbis_unprofiled_files mdct.c lpc.c)

  # mdct.c and lpc.c: -O2, no profile.
  set(unprofiled)
  foreach(file IN LISTS _tandrel_vorbis_unprofiled_files)
    _tandrel_vorbis_wrapper(plain ${file} wrapper)
    list(APPEND unprofiled ${wrapper})
  endforeach()
  _tandrel_codec_target(tandrel_vorbis_unprofiled OBJECT ${unprofiled})
  target_compile_options(tandrel_vorbis_unprofiled PRIVATE -O2)

  set(_tandrel_profile_dir ${_tandrel_codec_bin}/profile)
  set(profiled_sources)
  set(training_sources)
  # The instrumented and the final object of a file are told the same dump
  # name: GCC keys the profile of a static function (most of libvorbis's
  # hot code) on it, and names the profile file after it, so with the
  # objects' own, different paths only the public functions would find
  # their counts.
  foreach(file IN LISTS _tandrel_vorbis_files)
    set(profile_key -dumpdir ${_tandrel_codec_bin}/pgo/ -dumpbase ${file})
    _tandrel_vorbis_wrapper(training ${file} wrapper)
    set_source_files_properties(${wrapper} PROPERTIES COMPILE_OPTIONS "${profile_key}")
    list(APPEND training_sources ${wrapper})
    _tandrel_vorbis_wrapper(profiled ${file} wrapper)
    set_source_files_properties(${wrapper} PROPERTIES COMPILE_OPTIONS "${profile_key}")
    list(APPEND profiled_sources ${wrapper})
  endforeach()

  # Cross-compiled without a way to run the training program: no profile.
  set(_tandrel_profiled ${TANDREL_CODEC_PGO})
  if(_tandrel_profiled AND CMAKE_CROSSCOMPILING AND NOT TANDREL_CODEC_TRAINING_RUNNER)
    set(_tandrel_profiled OFF)
    message(STATUS "Encoder libraries: no profile-guided step (cross-compiling, no TANDREL_CODEC_TRAINING_RUNNER)")
  endif()

  _tandrel_codec_target(tandrel_vorbis_profiled OBJECT ${profiled_sources})
  target_compile_options(tandrel_vorbis_profiled PRIVATE -O3)
  if(_tandrel_profiled)
    # The instrumented build and its training program.
    _tandrel_codec_target(tandrel_vorbis_training OBJECT ${training_sources})
    target_compile_options(tandrel_vorbis_training PRIVATE -O3 -fprofile-generate=${_tandrel_profile_dir})
    add_executable(tandrel-codec-training ${CMAKE_CURRENT_LIST_DIR}/codecs/vorbis_training.c
                                          ${CMAKE_CURRENT_LIST_DIR}/codecs/plain_allocation.c)
    set_target_properties(tandrel-codec-training PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
    target_include_directories(tandrel-codec-training PRIVATE ${_tandrel_codec_include_dirs})
    target_compile_options(tandrel-codec-training PRIVATE -O2 -fsigned-char)
    target_link_libraries(tandrel-codec-training PRIVATE tandrel_vorbis_training tandrel_vorbis_unprofiled
                                                         tandrel_ogg m)
    target_link_options(tandrel-codec-training PRIVATE -fprofile-generate)
    set(runner ${TANDREL_CODEC_TRAINING_RUNNER})
    separate_arguments(runner)
    set(stamp ${_tandrel_codec_bin}/profile.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${_tandrel_profile_dir}
      COMMAND ${runner} $<TARGET_FILE:tandrel-codec-training>
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS tandrel-codec-training
      COMMENT "Training libvorbis's profile on a signal of its own"
      VERBATIM)
    add_custom_target(tandrel_codec_profile DEPENDS ${stamp})
    add_dependencies(tandrel_vorbis_profiled tandrel_codec_profile)
    set_source_files_properties(${profiled_sources} PROPERTIES OBJECT_DEPENDS ${stamp})
    # A profile that is not found is a wiring fault here, not a cold function.
    # -w would silence that error too, so these objects keep GCC's default
    # warnings (libvorbis gives none there) with only this one an error.
    get_target_property(options tandrel_vorbis_profiled COMPILE_OPTIONS)
    list(REMOVE_ITEM options -w)
    set_target_properties(tandrel_vorbis_profiled PROPERTIES COMPILE_OPTIONS "${options}")
    target_compile_options(tandrel_vorbis_profiled PRIVATE -fprofile-use=${_tandrel_profile_dir}
      -Werror=missing-profile)
  endif()

  _tandrel_codec_target(tandrel_vorbis STATIC $<TARGET_OBJECTS:tandrel_vorbis_profiled>
                                             $<TARGET_OBJECTS:tandrel_vorbis_unprofiled>)
  target_link_libraries(tandrel_vorbis PUBLIC tandrel_ogg m)
  target_include_directories(tandrel_codecs SYSTEM INTERFACE ${_tandrel_codec_bin}/include
                             ${_tandrel_ogg_dir}/include ${_tandrel_vorbis_dir}/include)
  target_link_libraries(tandrel_codecs INTERFACE tandrel_vorbis tandrel_ogg)
  message(STATUS "Encoder libraries: built here from ${_tandrel_ogg_dir} and ${_tandrel_vorbis_dir}, "
                 "linked into the module (the fast build; -DTANDREL_SYSTEM_VORBIS=ON for the system's)")

  # Their copyright notices go with the module.
  install(FILES ${_tandrel_ogg_dir}/COPYING DESTINATION ${TANDREL_DOC_DIR}/libogg)
  install(FILES ${_tandrel_ogg_dir}/debian/copyright DESTINATION ${TANDREL_DOC_DIR}/libogg RENAME copyright.debian)
  install(FILES ${_tandrel_vorbis_dir}/COPYING DESTINATION ${TANDREL_DOC_DIR}/libvorbis)
  install(FILES ${_tandrel_vorbis_dir}/debian/copyright DESTINATION ${TANDREL_DOC_DIR}/libvorbis RENAME copyright.debian)
endif()

# The module's link: the libraries' LTO objects are optimised across files
# here, and what the module does not reach is dropped. With the bundled
# libraries on Linux, the same objects are also linked to the system's
# libraries as system-codecs/libTandrelPlugIn.so, the module the identity
# gate and the benchmarks hold the fast one against.
function(tandrel_link_codecs_into_module target)
  if(NOT TANDREL_CODECS STREQUAL "bundled")
    return()
  endif()
  target_link_options(${target} PRIVATE -flto=auto -Wl,--gc-sections)
  if(WIN32)
    # The link map beside the DLL, which release builds strip: the identity
    # gate names the functions of the DLL's code with it.
    target_link_options(${target} PRIVATE -Wl,-Map=$<TARGET_FILE:${target}>.map)
    return()
  endif()
  add_library(TandrelPlugInSystemCodecs SHARED $<TARGET_OBJECTS:tandrel_core> $<TARGET_OBJECTS:tandrel_memory>)
  target_link_libraries(TandrelPlugInSystemCodecs PRIVATE PkgConfig::VORBISENC PkgConfig::VORBIS PkgConfig::OGG)
  # The module's own link options (its export list), less the LTO of the bundled libraries.
  target_link_options(TandrelPlugInSystemCodecs PRIVATE
    "$<FILTER:$<TARGET_PROPERTY:${target},LINK_OPTIONS>,EXCLUDE,^-flto>")
  set_target_properties(TandrelPlugInSystemCodecs PROPERTIES OUTPUT_NAME TandrelPlugIn PREFIX lib
    LINKER_LANGUAGE C LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/system-codecs)
  add_dependencies(TandrelPlugInSystemCodecs tandrel_export_lists)
  # The gate compares the libraries' build, which sanitizer builds share
  # uninstrumented: it runs in the plain builds only.
  if(TANDREL_BUILD_TESTS AND TANDREL_BUILD_TOOLS AND NOT TANDREL_SANITIZERS)
    enable_testing()
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/codec_identity ${PROJECT_BINARY_DIR}/tests/codec_identity)
  endif()
endfunction()
