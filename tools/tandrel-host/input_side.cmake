# SPDX-License-Identifier: BSD-3-Clause
# The sources that turn an input file into frames and notes, relative to
# this folder: tandrel_host_core builds them with the rest, and the input
# fuzzer (fuzz/, a build without the tools) builds exactly these, so a file
# added here reaches both.
set(TANDREL_HOST_INPUT_SIDE_SOURCES
  common/descriptor_copy.cpp
  common/failure.cpp
  input/audio_file.cpp
  input/channel_mix.cpp
  input/input_length.cpp
  input/length_judge.cpp
  input/mp3_input.cpp
  input/ogg_page_check.cpp
  input/pcm16.cpp
  input/resampler.cpp
  input/sndfile_input.cpp
  input/standard_input.cpp
  input/tag_reader.cpp
  input/vorbis_chain_input.cpp
  ui/duration_text.cpp
)
