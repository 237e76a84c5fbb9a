# SPDX-License-Identifier: BSD-3-Clause
# The patched loops of the bundled libvorbis against Debian's code for them,
# on inputs whole files seldom reach: res0.c's (the nearest-entry search, the
# classification), psy.c's (noise_normalize, the coupling, the noise
# mask's fits, the tone mask's seeds), floor1.c's (the line fit's sums, the
# line walks), bitrate.c's (the variants read on demand and the stopped
# walks, against Debian's bitrate.c itself), mapping0.c's (channels whose
# block is silent left unanalysed, against Debian's mapping0.c and floor1.c
# themselves) and envelope.c's (windows of zeros left untransformed, against
# Debian's envelope.c itself). Each test builds the patched file
# itself, as the library is built, linked to the rest of the library
# (allocating with the C library, as the training program does). Defined
# for the Linux build (run by CTest) and for the DLLs' (run under Wine by
# scripts/test-windows): the same sources through each compiler.
set(TANDREL_CODEC_KERNEL_PARTS residue psy floor bitrate mapping envelope)

function(tandrel_add_codec_kernel_test part)
  _tandrel_add_codec_program(tandrel-${part}-kernels-test ${part}_kernels_test.c)
endfunction()

# The set-up tables and the LPC extrapolation of the library as this build
# makes it (setup_tables.c); scripts/test-windows compares the DLLs' with
# the Linux build's.
function(tandrel_add_codec_setup_tables)
  _tandrel_add_codec_program(tandrel-codec-setup-tables setup_tables.c)
endfunction()

function(_tandrel_add_codec_program test source)
  add_executable(${test} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${source}
                         ${PROJECT_SOURCE_DIR}/cmake/codecs/plain_allocation.c)
  set_target_properties(${test} PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
  target_include_directories(${test} PRIVATE ${_tandrel_codec_include_dirs})
  target_compile_definitions(${test} PRIVATE _REENTRANT
    "TANDREL_DEBIAN_BITRATE_C=\"${_tandrel_vorbis_dir}/lib/bitrate.c\""
    "TANDREL_DEBIAN_MAPPING0_C=\"${_tandrel_vorbis_dir}/lib/mapping0.c\""
    "TANDREL_DEBIAN_FLOOR1_C=\"${_tandrel_vorbis_dir}/lib/floor1.c\""
    "TANDREL_DEBIAN_ENVELOPE_C=\"${_tandrel_vorbis_dir}/lib/envelope.c\"")
  if(NOT WIN32)
    target_compile_definitions(${test} PRIVATE HAVE_ALLOCA_H=1)
  endif()
  target_compile_options(${test} PRIVATE -O2 -w -fsigned-char -ffast-math ${_tandrel_codec_exact_flags})
  target_link_libraries(${test} PRIVATE tandrel_vorbis tandrel_ogg m)
  if(WIN32)
    target_link_libraries(${test} PRIVATE tandrel_exact_trig)
    target_link_options(${test} PRIVATE -static -static-libgcc)
    set_target_properties(${test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  endif()
endfunction()
