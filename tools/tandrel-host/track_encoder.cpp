/*
 * Encodes one audio input through the plug-in and puts the result where the user asked. EncodeFile
 * opens the input, prepares its tags, puts a resampler in front when the rate differs, and hands
 * the resulting source to EncodeSource. That reserves a temporary file, has the plug-in write the
 * stream into it and delivers it only when the stream has closed without error. Status, message
 * and figures travel back in a TrackOutcome, and an unfinished track has its temporary file
 * removed on the way.
 */
#include "track_encoder.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio_file.h"
#include "interrupt.h"
#include "output_path.h"
#include "output_target.h"
#include "pcm16.h"
#include "resampler.h"

namespace tandrel::host {
namespace {

// Starts from a fresh outcome, so figures gathered before the failure are lost unless the caller
// copies them over.
TrackOutcome Failed(std::string error) {
  TrackOutcome outcome;
  outcome.status = TrackOutcome::Status::kFailed;
  outcome.error = std::move(error);
  return outcome;
}

// Reads up to the buffer's frames from source into the plug-in's layout: a
// 16-bit source as it is, any other through float.
class FrameReader {
 public:
  FrameReader(FrameSource* source, int bufferFrames)
      : source_(source),
        pcm16Source_(source->pcm16()),
        bufferFrames_(bufferFrames),
        frames_(static_cast<std::size_t>(bufferFrames) * BRW_BYTES_PER_FRAME) {
    // Only the buffer for the path that Read will take is given room.
    if (pcm16Source_ != nullptr) {
      pcm16_.resize(static_cast<std::size_t>(bufferFrames) * BRW_CHANNELS);
    } else {
      samples_.resize(static_cast<std::size_t>(bufferFrames) * BRW_CHANNELS);
    }
  }

  // Returns the number of frames now in frames(), 0 at the end of the source. Failure is not in
  // the return value: the caller must look at the source's error().
  int64_t Read() {
    if (pcm16Source_ != nullptr) {
      // This path leaves both counters at zero, since nothing is converted from float; such a
      // source never leads to a clipping note.
      const int64_t count = pcm16Source_->ReadPcm16(pcm16_.data(), bufferFrames_);
      PackPcm16Bytes(pcm16_.data(), static_cast<std::size_t>(count) * BRW_CHANNELS, frames_.data());
      return count;
    }
    const int64_t count = source_->Read(samples_.data(), bufferFrames_);
    const std::size_t samples = static_cast<std::size_t>(count) * BRW_CHANNELS;
    clipped_ += static_cast<int64_t>(ToPcm16Bytes(samples_.data(), samples, frames_.data()));
    // Counted in samples, not frames: each frame adds BRW_CHANNELS to the figure.
    converted_ += static_cast<int64_t>(samples);
    return count;
  }

  // The bytes are overwritten by the next Read.
  const unsigned char* frames() const { return frames_.data(); }
  int64_t clipped() const { return clipped_; }
  int64_t converted() const { return converted_; }

 private:
  // Not owned; the source must outlive the reader.
  FrameSource* source_;
  // Null when the source offers no 16-bit access. Asked for once, so the path stays the same for
  // the whole stream.
  Pcm16Source* pcm16Source_;
  int bufferFrames_;
  std::vector<float> samples_;
  std::vector<int16_t> pcm16_;
  std::vector<unsigned char> frames_;
  int64_t clipped_ = 0;
  int64_t converted_ = 0;
};

// Pushes every frame of source into an open stream; the stream stays open.
TrackOutcome PushFrames(const PluginEntryPoints& api, BRW_StreamHandle* stream, FrameSource* source,
                        const std::string& output, int bufferFrames, ProgressRow* row) {
  FrameReader reader(source, bufferFrames);
  TrackOutcome outcome;
  outcome.status = TrackOutcome::Status::kDone;
  while (true) {
    // Looked at once per buffer, so a request takes effect after at most one more read and write.
    // The caller still closes the stream.
    if (InterruptRequested()) {
      outcome.status = TrackOutcome::Status::kInterrupted;
      return outcome;
    }
    const int64_t count = reader.Read();
    outcome.clippedSamples = reader.clipped();
    outcome.convertedSamples = reader.converted();
    // Must come before the test for the end: a failed read that delivers no frames would otherwise
    // pass for a complete track.
    if (!source->error().empty()) return Failed(source->error());
    if (count == 0) return outcome;
    if (api.WriteBuffer(stream, static_cast<int32_t>(count), reader.frames()) != BRW_STREAM_OK) {
      return Failed("writing '" + output +
                    "' failed while encoding (is the disk full, or the file too large for the file system?)");
    }
    // Added only after the plug-in has accepted the buffer, so the figure never includes frames
    // that failed to be written.
    outcome.frames += count;
    if (row != nullptr) row->SetDoneFrames(outcome.frames);
  }
}

// Besides wording the message this deletes the temporary file, so it is only for a track that did
// not finish. An interrupted track gets its own sentence and outcome.error is ignored.
std::string Describe(const TrackOutcome& outcome, const std::string& output, const std::string& temporary) {
  const bool removed = RemoveFile(temporary);
  const std::string cleanup = removed ? "; the incomplete output was removed"
                                      : "; the incomplete output '" + temporary + "' could not be removed";
  if (outcome.status == TrackOutcome::Status::kInterrupted)
    return "encoding '" + output + "' was interrupted" + cleanup;
  return outcome.error + cleanup;
}

// Streams source into temporary; the stream is closed whatever happens.
TrackOutcome EncodeInto(const PluginModule& plugin, FrameSource* source, const TrackInfo& track,
                        const std::string& output, const std::string& temporary,
                        const EncodeSettings& settings, ProgressRow* row) {
  const PluginEntryPoints& api = plugin.api();
  BRW_StreamHandle stream = nullptr;
  // The message names the output as the user gave it but the directory of the temporary file,
  // because for a device or standard output the two are unrelated.
  if (api.InitStream(temporary.c_str(), 0, settings.preset, 0, &track, &stream) != BRW_STREAM_OK) {
    return Failed("cannot write '" + output + "': the plug-in could not create its file in '" +
                  DirectoryOf(temporary) + "' (check that it is writable and that the disk has room)");
  }
  TrackOutcome outcome = PushFrames(api, &stream, source, output, settings.bufferFrames, row);
  // Done after a failed or interrupted push too, since no stream may be open when the module is
  // unloaded.
  const int32_t closed = api.CloseStream(&stream);
  // A failure to close is reported only when the push succeeded; otherwise the earlier and more
  // telling error stands.
  if (outcome.status == TrackOutcome::Status::kDone && closed != BRW_STREAM_OK) {
    outcome = Failed("writing '" + output +
                     "' failed while finishing the file (is the disk full, or the file too large?)");
  }
  return outcome;
}

std::string ClippingNote(const std::string& input, const TrackOutcome& outcome) {
  return input + ": " + std::to_string(outcome.clippedSamples) + " of " +
         std::to_string(outcome.convertedSamples) +
         " samples were past full scale and were clipped to 16 bits (lower the level of the input to "
         "avoid it)";
}

}  // namespace

// Counts the presets that the plug-in really answers for, not the number it announces. With four
// presets, index 3 passes and index 4 is refused with "presets 0 to 3".
std::string CheckPreset(const PluginModule& plugin, int index) {
  const int count = static_cast<int>(plugin.Presets().size());
  if (index >= 0 && index < count) return {};
  return "there is no preset " + std::to_string(index) + "; the plug-in has presets 0 to " +
         std::to_string(count - 1) + " (see 'tandrel-host info')";
}

TrackOutcome EncodeSource(const PluginModule& plugin, FrameSource* source, const TrackInfo& track,
                          const std::string& output, const EncodeSettings& settings, ProgressRow* row) {
  // The clock also covers delivery, including any wait for a FIFO's reader.
  const auto start = std::chrono::steady_clock::now();
  OutputTarget target;
  const std::string refused = ResolveOutputTarget(output, &target);
  if (!refused.empty()) return Failed(refused);
  const std::string base = TemporaryBaseFor(target);
  // The directory checked is the one that will hold the temporary file, which for a device is not
  // the directory of the output.
  const std::string directoryProblem = CheckOutputDirectory(DirectoryOf(base));
  if (!directoryProblem.empty()) return Failed("cannot write '" + output + "': " + directoryProblem);
  std::string error;
  const std::string temporary = ReserveTemporaryPath(base, &error);
  if (temporary.empty()) return Failed("cannot write '" + output + "': " + error);
  // A named object, so the registration lasts through delivery and clean-up until the function
  // returns.
  const TemporaryFileRegistration registration(temporary);

  TrackOutcome outcome = EncodeInto(plugin, source, track, output, temporary, settings, row);
  if (outcome.status == TrackOutcome::Status::kDone) {
    // Measured before delivery, which renames or removes the temporary file.
    outcome.bytes = FileSize(temporary);
    bool interrupted = false;
    const std::string undelivered = DeliverOutput(target, temporary, &interrupted);
    if (interrupted) outcome.status = TrackOutcome::Status::kInterrupted;
    if (!undelivered.empty()) {
      const TrackOutcome delivered = outcome;
      outcome = Failed(undelivered);
      outcome.frames = delivered.frames;
    }
  }
  if (outcome.status != TrackOutcome::Status::kDone) {
    const TrackOutcome::Status status = outcome.status;
    outcome.error = Describe(outcome, output, temporary);
    outcome.status = status;
  }
  outcome.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

TrackOutcome EncodeFile(const PluginModule& plugin, const std::string& input, const std::string& output,
                        const TagOverrides& overrides, const EncodeSettings& settings, ProgressBoard* board) {
  std::string error;
  std::unique_ptr<AudioFile> file = AudioFile::Open(input, &error);
  if (!file) return Failed(error);
  // Refused before encoding starts, because delivery would replace the input with the finished
  // file.
  if (SameFile(input, output)) {
    return Failed("cannot encode '" + input + "' onto itself; name another output file");
  }
  std::vector<std::string> notes;
  // Standard input has no file name to give the title.
  const std::string titleSource = input == kStandardStream ? std::string() : input;
  const TrackInfo track = MakeTrackInfo(ChooseTags(overrides, file->tags(), titleSource), &notes);
  for (const std::string& note : notes) board->Note(file->name() + ": " + note);

  // Points at the file or at the resampler that reads from it. Both stay owned by this function,
  // and the resampler, declared later, is destroyed first.
  FrameSource* source = file.get();
  std::unique_ptr<ResamplingSource> resampler;
  if (file->sampleRate() != kPluginSampleRate) {
    resampler = ResamplingSource::Create(file.get(), kPluginSampleRate, &error);
    if (!resampler) return Failed("cannot encode " + file->name() + ": " + error);
    board->Note(file->name() + " is at " + std::to_string(file->sampleRate()) + " Hz; converting it to " +
                std::to_string(kPluginSampleRate) + " Hz with libsoxr (high quality)");
    source = resampler.get();
  }
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so "a.wav" is kept whole;
  // "music/a.wav" is cut from position 6. The expected frames come from source, after any
  // resampling, to match the frames that PushFrames counts.
  ProgressRow* row =
      board->AddRow(input == kStandardStream ? "standard input" : input.substr(input.find_last_of('/') + 1),
                    source->expectedFrames());
  TrackOutcome outcome = EncodeSource(plugin, source, track, output, settings, row);
  // Called for failed tracks as well. It destroys the row, so the pointer must not be used
  // afterwards.
  board->FinishRow(row, outcome.frames);
  if (outcome.status == TrackOutcome::Status::kDone && outcome.clippedSamples > 0) {
    board->Note(ClippingNote(file->name(), outcome));
  }
  if (outcome.status == TrackOutcome::Status::kDone) {
    for (const std::string& note : file->EndNotes()) board->Note(note);
  }
  return outcome;
}

}  // namespace tandrel::host
