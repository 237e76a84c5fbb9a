// SPDX-License-Identifier: BSD-3-Clause
#include "encode/track_encoder.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "common/descriptor_copy.h"
#include "common/interrupt.h"
#include "encode/output_comments.h"
#include "encode/track_record.h"
#include "input/audio_file.h"
#include "input/pcm16.h"
#include "input/resampler.h"
#include "output/comment_header.h"
#include "output/output_path.h"
#include "output/stream_forwarder.h"
#include "output/temporary_file.h"

namespace tandrel::host {
namespace {

TrackOutcome Failed(Failure failure) {
  TrackOutcome outcome;
  outcome.status = TrackOutcome::Status::kFailed;
  outcome.shortage = ShortageOf(failure.cause);
  outcome.failure = std::move(failure);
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
    // The source's kind is settled once in the constructor, and only the sample buffer that Read()
    // will use gets any room.
    if (pcm16Source_ != nullptr) {
      pcm16_.resize(static_cast<std::size_t>(bufferFrames) * BRW_CHANNELS);
    } else {
      samples_.resize(static_cast<std::size_t>(bufferFrames) * BRW_CHANNELS);
    }
  }

  // Returns the number of frames now in frames(), 0 at the end of the source. Each call overwrites
  // the bytes of the one before.
  int64_t Read() {
    if (pcm16Source_ != nullptr) {
      const int64_t count = pcm16Source_->ReadPcm16(pcm16_.data(), bufferFrames_);
      // Samples that are 16-bit already cannot clip, so this path leaves clipped_ and converted_
      // at 0.
      PackPcm16Bytes(pcm16_.data(), static_cast<std::size_t>(count) * BRW_CHANNELS, frames_.data());
      return count;
    }
    const int64_t count = source_->Read(samples_.data(), bufferFrames_);
    const std::size_t samples = static_cast<std::size_t>(count) * BRW_CHANNELS;
    clipped_ += static_cast<int64_t>(ToPcm16Bytes(samples_.data(), samples, frames_.data()));
    // Counts samples, not frames, to match clipped_: both figures appear together in ClippingNote.
    converted_ += static_cast<int64_t>(samples);
    return count;
  }

  const unsigned char* frames() const { return frames_.data(); }
  int64_t clipped() const { return clipped_; }
  int64_t converted() const { return converted_; }

 private:
  // Not owned; the source has to outlive the reader.
  FrameSource* source_;
  Pcm16Source* pcm16Source_;
  int bufferFrames_;
  std::vector<float> samples_;
  std::vector<int16_t> pcm16_;
  std::vector<unsigned char> frames_;
  int64_t clipped_ = 0;
  int64_t converted_ = 0;
};

// A call of the plug-in that failed to write: the system's reason that its
// failed write left in errno (cleared before the call; TandrelPlugIn.h says
// errno holds it on return), when it is one that a write gives; otherwise
// what to look at.
Failure PluginWriteFailure(FailureKind kind, const std::string& output, int cause) {
  // Only errors that a write plausibly gives are believed. Any other value may be left over from
  // some unrelated call inside the plug-in and would mislead the user.
  switch (cause) {
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
    case EIO:
    case EROFS:
    case ENOMEM:
      return MakeFailure(kind, output, cause);
    default:
      break;
  }
  Failure failure = MakeFailure(kind, output);
  failure.reason = "the plug-in gave no reason; check that the disk has room";
  return failure;
}

// Pushes every frame of source into an open stream, passing on after each
// buffer what reached the file when a forwarder is given; the stream stays open.
TrackOutcome PushFrames(const PluginEntryPoints& api, BRW_StreamHandle* stream, FrameSource* source,
                        const std::string& output, int bufferFrames, ProgressRow* row,
                        StreamForwarder* forwarder) {
  FrameReader reader(source, bufferFrames);
  TrackOutcome outcome;
  outcome.status = TrackOutcome::Status::kDone;
  while (true) {
    // Checked once per buffer, so an interrupt takes effect after at most one more read, write and
    // forward.
    if (InterruptRequested()) {
      outcome.status = TrackOutcome::Status::kInterrupted;
      return outcome;
    }
    const int64_t count = reader.Read();
    // Copied before the checks below, so the outcome returned at the end of the source has the
    // full counts.
    outcome.clippedSamples = reader.clipped();
    outcome.convertedSamples = reader.converted();
    // Has to come before the test for 0: a source that breaks off may also deliver no frames, and
    // that would pass for a normal end.
    if (source->failure() != nullptr) return Failed(*source->failure());
    if (count == 0) return outcome;
    errno = 0;
    if (api.WriteBuffer(stream, static_cast<int32_t>(count), reader.frames()) != BRW_STREAM_OK) {
      // Saved at once, because building the failure message may change errno.
      const int cause = errno;
      return Failed(PluginWriteFailure(FailureKind::kWriteWhileEncoding, output, cause));
    }
    if (forwarder != nullptr) {
      MaybeFailure unsent = forwarder->Forward();
      if (unsent) return Failed(std::move(*unsent));
    }
    // Counted only after the buffer was written and, with a forwarder, passed on, so progress
    // never runs ahead of the output.
    outcome.frames += count;
    if (row != nullptr) row->SetDoneFrames(outcome.frames);
  }
}

// Removes the files killed runs left in directory, the first time a track
// of this run is written there.
void RemoveAbandonedTemporaryFilesOnce(const OutputDirectory& directory) {
  static std::mutex lock;
  static std::set<std::string> cleaned;
  {
    const std::lock_guard<std::mutex> guard(lock);
    if (!cleaned.insert(directory.path()).second) return;
  }
  RemoveAbandonedTemporaryFiles(directory);
}

// Removes an incomplete temporary file and says how that went: where it
// stays when it could not be removed (its directory may have moved).
std::string RemoveIncomplete(TemporaryFile* temporary) {
  if (temporary->Unlink()) return "the incomplete output was removed";
  temporary->Release();  // no later try behind the message's back: it stays where the message says
  return "the incomplete output " + QuotedName(temporary->WhereNow()) + " could not be removed";
}

// Closes an open stream when its scope ends, also when an exception (a
// failed allocation) passes through; Close() gives the result.
class OpenStream {
 public:
  explicit OpenStream(const PluginEntryPoints& api) : api_(api) {}
  ~OpenStream() {
    // The handle is null when no stream was opened or Close() has already run; then there is
    // nothing to close.
    if (handle_ != nullptr) api_.CloseStream(&handle_);
  }
  OpenStream(const OpenStream&) = delete;
  OpenStream& operator=(const OpenStream&) = delete;

  BRW_StreamHandle* handle() { return &handle_; }
  int32_t Close() {
    const int32_t result = api_.CloseStream(&handle_);
    // Keeps the destructor from closing the same stream a second time.
    handle_ = nullptr;  // closed, whatever the result
    return result;
  }

 private:
  // A reference, so the plug-in module must outlive this object.
  const PluginEntryPoints& api_;
  BRW_StreamHandle handle_ = nullptr;
};

// Streams source into temporary; the stream is closed whatever happens.
TrackOutcome EncodeInto(const PluginModule& plugin, FrameSource* source, const TrackInfo& track,
                        const std::string& output, TemporaryFile* temporary,
                        const EncodeSettings& settings, ProgressRow* row, StreamForwarder* forwarder) {
  const PluginEntryPoints& api = plugin.api();
  OpenStream stream(api);
  // The path through the directory's descriptor: the plug-in makes its file
  // in the directory examined, whatever stands at its name by now.
  const std::string pluginPath = temporary->pathThroughDirectory();
  errno = 0;
  if (api.InitStream(pluginPath.c_str(), 0, settings.preset, 0, &track, stream.handle()) != BRW_STREAM_OK) {
    const int cause = errno;
    Failure failure = MakeFailure(FailureKind::kWrite, output, 0,
                                  "the plug-in could not create its file in " +
                                      QuotedName(temporary->directory().path()));
    failure.reason = "check that it is writable and that the disk has room";
    TrackOutcome outcome = Failed(std::move(failure));
    outcome.shortage = ShortageOf(cause);
    return outcome;
  }
  MaybeFailure unsent = temporary->Adopt();
  if (!unsent && forwarder != nullptr) {
    unsent = forwarder->Follow(temporary);
    if (!unsent) unsent = forwarder->Forward();  // the header pages
  }
  TrackOutcome outcome =
      !unsent ? PushFrames(api, stream.handle(), source, output, settings.bufferFrames, row, forwarder)
              : Failed(std::move(*unsent));
  errno = 0;
  const int32_t closed = stream.Close();
  const int cause = errno;
  if (outcome.status == TrackOutcome::Status::kDone && closed != BRW_STREAM_OK) {
    outcome = Failed(PluginWriteFailure(FailureKind::kWriteWhileFinishing, output, cause));
  }
  return outcome;
}

long long AdoptedFileSize(const TemporaryFile& temporary) {
  struct stat info {};
  // The size is only reported, so failing to read it gives 0 and does not fail the track.
  return ::fstat(temporary.fd(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// Gives the finished file the output's comment header before it takes its
// name.
void RetagFinished(TemporaryFile* temporary, const std::vector<std::string>& comments, const std::string& output,
                   TrackOutcome* outcome) {
  MaybeFailure unwritten = ReplaceCommentHeader(temporary->fd(), comments, output);
  if (!unwritten) return;
  const int64_t frames = outcome->frames;
  *outcome = Failed(std::move(*unwritten));
  outcome->frames = frames;
}

// Hands the complete file over: the rest of the stream to a stream target,
// or the file renamed over its output. Sets the outcome's size.
void Deliver(const OutputTarget& target, TemporaryFile* temporary, StreamForwarder* forwarder,
             TrackOutcome* outcome) {
  MaybeFailure undelivered;
  if (forwarder != nullptr) {
    // The stream was closed before this, so Finish() can pass on what the plug-in wrote while
    // closing.
    undelivered = forwarder->Finish();
    outcome->bytes = forwarder->forwardedBytes();
  } else {
    // Measured before the file is handed to ReplaceWithFinished, while temporary still surely
    // holds its descriptor.
    outcome->bytes = AdoptedFileSize(*temporary);
    undelivered = ReplaceWithFinished(target, temporary);
  }
  if (!undelivered) return;
  const int64_t frames = outcome->frames;
  *outcome = Failed(std::move(*undelivered));
  // Failed() made a new outcome; the frames were encoded all the same, and EncodeFile ends the
  // progress row with this count.
  outcome->frames = frames;
}


std::string ClippingNote(const std::string& input, const TrackOutcome& outcome) {
  return QuotedName(input, Stream::kInput) + ": " + std::to_string(outcome.clippedSamples) + " of " +
         std::to_string(outcome.convertedSamples) +
         " samples were past full scale and were clipped to 16 bits (lower the level of the input to "
         "avoid it)";
}

}  // namespace

int ShortageOf(int cause) { return cause == EMFILE || cause == ENFILE || cause == ENOMEM ? cause : 0; }

TrackOutcome EncodeSource(const PluginModule& plugin, FrameSource* source, const TrackInfo& track,
                          const OutputTarget& target, const EncodeSettings& settings, ProgressRow* row,
                          const std::vector<std::string>* comments) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<StreamForwarder> forwarder;
  if (IsStreamTarget(target)) {
    // Opened first: a FIFO's reader is waited for before any file is made.
    bool interrupted = false;
    Failure error;
    forwarder = OpenStreamTarget(target, &interrupted, &error);
    if (interrupted) {
      TrackOutcome outcome;
      outcome.status = TrackOutcome::Status::kInterrupted;
      outcome.failure = MakeFailure(FailureKind::kStoppedWaiting, target.name);
      return outcome;
    }
    if (!forwarder) return Failed(std::move(error));
    if (comments != nullptr) forwarder->ReplaceComments(*comments);
  }
  const std::string base = TemporaryBaseFor(target);
  Failure error;
  std::shared_ptr<const OutputDirectory> directory = target.directory;
  if (forwarder) {
    // A file target's directory was examined and opened with the target; this is $TMPDIR.
    if (MaybeFailure directoryProblem = CheckOutputDirectory(DirectoryOf(base))) {
      return Failed(MakeFailure(FailureKind::kWrite, target.name, std::move(*directoryProblem)));
    }
    directory = OutputDirectory::Open(DirectoryOf(base), &error);
  }
  std::unique_ptr<TemporaryFile> temporary;
  if (directory) {
    RemoveAbandonedTemporaryFilesOnce(*directory);
    temporary = TemporaryFile::Reserve(directory, BaseName(base), &error);
  }
  if (!temporary) {
    const int shortage = ShortageOf(error.cause);
    TrackOutcome outcome = Failed(MakeFailure(FailureKind::kWrite, target.name, std::move(error)));
    outcome.shortage = shortage;
    return outcome;
  }
  const TemporaryFileRegistration registration(temporary->pathThroughDirectory());

  TrackOutcome outcome =
      EncodeInto(plugin, source, track, target.name, temporary.get(), settings, row, forwarder.get());
  if (outcome.status == TrackOutcome::Status::kDone && comments != nullptr && !forwarder) {
    RetagFinished(temporary.get(), *comments, target.name, &outcome);
  }
  if (outcome.status == TrackOutcome::Status::kDone) Deliver(target, temporary.get(), forwarder.get(), &outcome);
  if (outcome.status != TrackOutcome::Status::kDone) {
    if (outcome.status == TrackOutcome::Status::kInterrupted) {
      outcome.failure = MakeFailure(FailureKind::kInterrupted, target.name);
    }
    // A stream target's file has had no name since the stream was opened.
    if (!forwarder) outcome.failure.aftermath = RemoveIncomplete(temporary.get());
  }
  outcome.elapsedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

// For a source the caller has already opened. The target is settled before anything is written,
// and a refusal leaves the source unread.
TrackOutcome EncodeSourceTo(const PluginModule& plugin, FrameSource* source, const TrackInfo& track,
                            const std::string& output, const EncodeSettings& settings, ProgressRow* row) {
  OutputTarget target;
  MaybeFailure refused = ResolveOutputTarget(output, &target);
  if (!refused) refused = CheckReplaceRule(target, settings.replace);
  if (refused) return Failed(std::move(*refused));
  return EncodeSource(plugin, source, track, target, settings, row);
}

TrackOutcome EncodeFile(const PluginModule& plugin, const std::string& input, const std::string& output,
                        const TagOverrides& overrides, const EncodeSettings& settings, ProgressBoard* board,
                        int trackNumber) {
  Failure unread;
  errno = 0;
  std::unique_ptr<AudioFile> file = AudioFile::Open(input, &unread);
  if (!file) {
    // The decoders put the system's reason in words; the one errno holds
    // tells a lack of descriptors or memory (at worst, a failure thought to
    // be one is tried again and fails the same way).
    const int cause = errno;
    TrackOutcome outcome = Failed(std::move(unread));
    if (outcome.shortage == 0) outcome.shortage = ShortageOf(cause);
    return outcome;
  }
  OutputTarget target;
  MaybeFailure refused = ResolveOutputTarget(output, &target);
  if (!refused && TargetIsFile(target, input)) refused = MakeFailure(FailureKind::kEncodeOntoItself, input);
  if (!refused) refused = CheckReplaceRule(target, settings.replace);
  if (refused) return Failed(std::move(*refused));
  std::vector<std::string> notes;
  // Standard input has no file name to give the title.
  const std::string titleSource = input == kStandardStream ? std::string() : input;
  // With every tag carried, the output's comments hold the whole texts: the
  // plug-in's notes about what it cannot carry or had to cut do not apply.
  std::vector<std::string> pluginNotes;
  std::vector<std::string>* fourTagNotes = settings.pluginTagsOnly ? &notes : &pluginNotes;
  const TrackTags chosen = ChooseTags(overrides, file->tags(), titleSource, fourTagNotes);
  const TrackInfo track = MakeTrackInfo(chosen, fourTagNotes);
  std::optional<std::vector<std::string>> comments;
  if (!settings.pluginTagsOnly) comments = OutputComments(chosen, overrides, file->tags(), &notes);
  const std::string shownInput = QuotedName(input, Stream::kInput);
  for (std::string& note : notes) note = shownInput + ": " + note;

  FrameSource* source = file.get();
  std::unique_ptr<ResamplingSource> resampler;
  if (file->sampleRate() != BRW_SAMPLE_RATE) {
    Failure refused;
    resampler = ResamplingSource::Create(file.get(), BRW_SAMPLE_RATE, &refused);
    if (!resampler) {
      TrackOutcome failed = Failed(MakeFailure(FailureKind::kEncode, input, std::move(refused)));
      failed.notes = std::move(notes);
      return failed;
    }
    notes.push_back(shownInput + " is at " + std::to_string(file->sampleRate()) + " Hz; converting it to " +
                std::to_string(BRW_SAMPLE_RATE) + " Hz with libsoxr (high quality)");
    source = resampler.get();
  }
  ProgressRow* row =
      board->AddRow(input == kStandardStream ? "standard input" : BaseName(input),
                    source->expectedFrames(), trackNumber);
  TrackOutcome outcome = EncodeSource(plugin, source, track, target, settings, row, comments ? &*comments : nullptr);
  board->FinishRow(row, outcome.frames);
  if (outcome.status == TrackOutcome::Status::kDone && outcome.clippedSamples > 0) {
    notes.push_back(ClippingNote(input, outcome));
  }
  if (outcome.status == TrackOutcome::Status::kDone) {
    for (const std::string& note : file->EndNotes()) notes.push_back(note);
  }
  outcome.notes = std::move(notes);
  return outcome;
}

}  // namespace tandrel::host
