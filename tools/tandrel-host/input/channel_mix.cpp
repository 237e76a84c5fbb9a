// SPDX-License-Identifier: BSD-3-Clause
#include "input/channel_mix.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace tandrel::host {
namespace {

// Computed at start-up, since std::sqrt is no constant expression in standard C++. It has to stay
// above kPlacements, which copies it: objects of one source file are initialised in the order they
// are written.
const float kMinus3dB = static_cast<float>(1.0 / std::sqrt(2.0));
constexpr float kMinus6dB = 0.5f;

// One speaker position with its gains into the two outputs. The name is also what LayoutName
// compares, so renaming one here means changing the strings there.
struct Placement {
  int position;  // SF_CHANNEL_MAP_*
  const char* name;
  float left;
  float right;
};

// The plain and the FRONT_ values share a name and gains, so either spelling gives the same
// layout. The LFE is listed with zero gains because a position missing from this table makes Plan
// refuse the whole input.
const Placement kPlacements[] = {
    {SF_CHANNEL_MAP_LEFT, "L", 1.0f, 0.0f},
    {SF_CHANNEL_MAP_FRONT_LEFT, "L", 1.0f, 0.0f},
    {SF_CHANNEL_MAP_RIGHT, "R", 0.0f, 1.0f},
    {SF_CHANNEL_MAP_FRONT_RIGHT, "R", 0.0f, 1.0f},
    {SF_CHANNEL_MAP_CENTER, "C", kMinus3dB, kMinus3dB},
    {SF_CHANNEL_MAP_FRONT_CENTER, "C", kMinus3dB, kMinus3dB},
    {SF_CHANNEL_MAP_LFE, "LFE", 0.0f, 0.0f},
    {SF_CHANNEL_MAP_REAR_LEFT, "Lb", kMinus3dB, 0.0f},
    {SF_CHANNEL_MAP_REAR_RIGHT, "Rb", 0.0f, kMinus3dB},
    {SF_CHANNEL_MAP_SIDE_LEFT, "Ls", kMinus3dB, 0.0f},
    {SF_CHANNEL_MAP_SIDE_RIGHT, "Rs", 0.0f, kMinus3dB},
    {SF_CHANNEL_MAP_REAR_CENTER, "Cb", kMinus6dB, kMinus6dB},
};

// 5.1 and 7.1 in the order of WAVE's channel mask bits, which FLAC keeps.
const std::vector<int> kStandardOrder51 = {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT,
                                           SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_LFE,
                                           SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
const std::vector<int> kStandardOrder71 = {SF_CHANNEL_MAP_FRONT_LEFT, SF_CHANNEL_MAP_FRONT_RIGHT,
                                           SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_LFE,
                                           SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT,
                                           SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};

// Null for a position the table lacks; otherwise a pointer into the static table, which stays
// valid.
const Placement* PlacementOf(int position) {
  for (const Placement& placement : kPlacements) {
    if (placement.position == position) return &placement;
  }
  return nullptr;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names) all += (all.empty() ? "" : " ") + name;
  return all;
}

// "5.1" and "7.1" by their usual names, in whatever order the channels come
// (WAVE's, Vorbis's); any other layout channel by channel.
std::string LayoutName(const std::vector<std::string>& names) {
  // Sorts a copy, because the fallback below still needs the names in channel order.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  const std::string set = Joined(sorted);
  // These strings must be in byte order, capitals before small letters: Vorbis's L C R Lb Rb LFE
  // sorts to "C L LFE Lb R Rb". A surround pair at the back or at the side counts as 5.1.
  if (set == "C L LFE Lb R Rb" || set == "C L LFE Ls R Rs") return "5.1";
  if (set == "C L LFE Lb Ls R Rb Rs") return "7.1";
  return Joined(names);
}

}  // namespace

// Vorbis puts the centre second and the LFE last. With an empty map, Plan would take six channels
// in WAVE order and send the centre to the right output. Other counts get an empty map.
std::vector<int> VorbisChannelMap(int channels) {
  constexpr int kLeft = SF_CHANNEL_MAP_FRONT_LEFT;
  constexpr int kCentre = SF_CHANNEL_MAP_FRONT_CENTER;
  constexpr int kRight = SF_CHANNEL_MAP_FRONT_RIGHT;
  switch (channels) {
    case 3:
      return {kLeft, kCentre, kRight};
    case 4:
      return {kLeft, kRight, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    case 5:
      return {kLeft, kCentre, kRight, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    case 6:
      return {kLeft, kCentre, kRight, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_LFE};
    case 7:
      return {kLeft,
              kCentre,
              kRight,
              SF_CHANNEL_MAP_SIDE_LEFT,
              SF_CHANNEL_MAP_SIDE_RIGHT,
              SF_CHANNEL_MAP_REAR_CENTER,
              SF_CHANNEL_MAP_LFE};
    case 8:
      return {kLeft,
              kCentre,
              kRight,
              SF_CHANNEL_MAP_SIDE_LEFT,
              SF_CHANNEL_MAP_SIDE_RIGHT,
              SF_CHANNEL_MAP_REAR_LEFT,
              SF_CHANNEL_MAP_REAR_RIGHT,
              SF_CHANNEL_MAP_LFE};
    default:
      return {};
  }
}

bool StereoMix::Plan(int channels, const std::vector<int>& map) {
  const std::vector<int>* positions = &map;
  if (map.empty() && channels == 6) positions = &kStandardOrder51;
  if (map.empty() && channels == 8) positions = &kStandardOrder71;
  // An empty map with, say, 4 channels ends here, as 0 positions do not match 4. The earlier plan
  // is still untouched at this point.
  if (static_cast<int>(positions->size()) != channels) return false;
  left_.clear();
  right_.clear();
  std::vector<std::string> names;
  bool hasLeft = false;
  bool hasRight = false;
  for (const int position : *positions) {
    const Placement* placement = PlacementOf(position);
    // The gains gathered so far remain, so Mix and Note are meaningful only after a Plan that
    // returned true.
    if (placement == nullptr) return false;
    left_.push_back(placement->left);
    right_.push_back(placement->right);
    names.emplace_back(placement->name);
    hasLeft = hasLeft || placement->left > 0.0f;
    hasRight = hasRight || placement->right > 0.0f;
  }
  layout_ = LayoutName(names);
  // A layout that leaves one output silent is refused, such as L with Ls; a centre alone feeds
  // both sides.
  return hasLeft && hasRight;
}

// Needs room for 2 * frames floats in stereo and reads channels() floats a frame from input. Sums
// are not scaled back: 5.1 with 1.0 in every channel gives 1 + 0.707 + 0.707, about 2.41, on each
// side.
void StereoMix::Mix(const float* input, int64_t frames, float* stereo) const {
  const std::size_t count = left_.size();
  for (int64_t frame = 0; frame < frames; ++frame) {
    const float* in = input + static_cast<std::size_t>(frame) * count;
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t c = 0; c < count; ++c) {
      left += left_[c] * in[c];
      right += right_[c] * in[c];
    }
    stereo[2 * frame] = left;
    stereo[2 * frame + 1] = right;
  }
}

std::string StereoMix::Note() const {
  return "its " + std::to_string(channels()) + " channels (" + layout_ +
         ") were mixed down to stereo with the ITU-R BS.775 coefficients (centre and surrounds at -3 dB, the LFE "
         "channel left out)";
}

}  // namespace tandrel::host
