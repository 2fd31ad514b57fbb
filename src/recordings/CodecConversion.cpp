/*
 * Converts a codec recording into a WAV file. ConvertCodecRecording opens the source (regular
 * files only) and a PendingTarget, a new uniquely named file beside the target. Under the shared
 * conversion lock, a Decoding resets the library and writes a header with an estimated sample
 * count. It then reads the source block by block, passes each block to the library's DecryptBuffer
 * service, and decodes it through CELP_V64_PCM, either directly or after gathering blocks. The
 * header is then rewritten with the real count and the file is renamed onto the target; any other
 * outcome removes the target.
 */
#include "recordings/CodecConversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "base/WorkFiles.h"
#include "recordings/WavFile.h"

namespace recordings {
namespace {

// The int16 samples are written as their in-memory bytes, and WAV sample data is little-endian, so
// a big-endian build would produce byte-swapped audio.
static_assert(std::endian::native == std::endian::little, "samples are written as they lie");

// Size of the block buffer; each kind's blockBytes and skipBytes are read into it, so neither may
// exceed it.
constexpr int32_t kBlockBytes = 8000;
// Gather decodes once gathered_ reaches this size, so with 8000-byte blocks the buffer holds
// exactly three: 0, 8000, 16000, then 24000 triggers a decode.
constexpr int32_t kGatherBytes = 24000;
constexpr int32_t kSignatureBytes = 160;  // the first-block test looks at bytes 0 to 159

// Close returns close()'s result, so Commit can notice a write error reported only when the file
// is closed.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { Close(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    return *this;
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Close() {
    const int result = fd_ >= 0 ? close(fd_) : 0;
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

UniqueFd OpenSource(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  // Directories and other non-regular files yield an invalid descriptor, so they are treated like
  // a missing source.
  if (fd.valid() && (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))) fd.Close();
  return fd;
}

// The WAV under construction: a new file beside the target, renamed onto it by Commit and
// removed otherwise.
class PendingTarget {
 public:
  explicit PendingTarget(const std::string& target) : target_(target) {
    static std::atomic<unsigned> counter{0};
    // Each name is the target's temporary name plus a process-wide counter, opened with O_EXCL so
    // an existing file is never reused. After 100 taken names, or any error other than EEXIST,
    // valid() stays false.
    for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
      path_ = base::TemporaryNameOf(target) + std::to_string(counter++);
      fd_ = UniqueFd(open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
      if (!fd_.valid() && errno != EEXIST) break;
    }
  }
  ~PendingTarget() {
    if (committed_) return;
    if (fd_.valid()) {
      fd_.Close();
      unlink(path_.c_str());
    }
    unlink(target_.c_str());  // a failed conversion leaves no target, so the next play retries
  }
  PendingTarget(const PendingTarget&) = delete;
  PendingTarget& operator=(const PendingTarget&) = delete;

  bool valid() const { return fd_.valid(); }

  // Loops over partial writes and retries on EINTR; a zero-byte or failed write throws with the
  // target's name.
  void Write(const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
      const ssize_t done = write(fd_.get(), bytes, length);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) Fail("Cannot write ");
      bytes += done;
      length -= static_cast<size_t>(done);
    }
  }

  // The header's sizes are set to the samples actually written.
  void CorrectHeader(uint64_t samplesWritten) {
    const std::string header = MakeWavHeader(samplesWritten);
    // Overwrites the estimated header written by Run at offset 0; a short write counts as a
    // failure.
    if (pwrite(fd_.get(), header.data(), header.size(), 0) != kWavHeaderBytes) {
      Fail("Cannot write ");
    }
  }

  void Commit() {
    if (fd_.Close() != 0) Fail("Cannot write ");
    if (rename(path_.c_str(), target_.c_str()) != 0) Fail("Cannot replace ");
    // Set only after the rename succeeds, so any earlier throw leaves the destructor to remove the
    // target.
    committed_ = true;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw std::runtime_error(what + target_ + ": " + std::strerror(errno));
  }

  std::string target_;
  std::string path_;
  UniqueFd fd_;
  bool committed_ = false;
};

// Reads up to `length` bytes; a read that fails counts as the end of the source.
int32_t ReadUpTo(int fd, uint8_t* into, int32_t length) {
  // Fewer than `length` bytes means end of source or a read error; ReadBlocks takes a short count
  // as the last block.
  int32_t got = 0;
  while (got < length) {
    const ssize_t done = read(fd, into + got, static_cast<size_t>(length - got));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) break;
    got += static_cast<int32_t>(done);
  }
  return got;
}

// A ".V64" stream whose first block starts like G.729 records is decoded as ".729".
bool StartsLikeG729Records(const uint8_t* block) {
  // Byte 0 must be 20 or 30 and byte 64 must equal it; for example 20 and 20 passes, but 20 and 30
  // fails. Bytes 31–63 and 95–159 must also be zero.
  const bool markers = (block[0] == 20 || block[0] == 30) && block[64] == block[0];
  const auto zero = [block](int from, int to) {
    return std::all_of(block + from, block + to + 1, [](uint8_t b) { return b == 0; });
  };
  return markers && zero(31, 63) && zero(95, 159);
}

// One conversion's buffers, taken once.
struct Buffers {
  std::vector<uint8_t> block = std::vector<uint8_t>(kBlockBytes);
  std::vector<uint8_t> gather = std::vector<uint8_t>(kGatherBytes);
  std::vector<int16_t> out1 = std::vector<int16_t>(kDecoderOut1Bytes / 2);
  std::vector<int16_t> out2 = std::vector<int16_t>(kDecoderOut2Bytes / 2);
  std::vector<int16_t> out3 = std::vector<int16_t>(kDecoderOut3Bytes / 2);
  std::vector<int16_t> out4 = std::vector<int16_t>(kDecoderOut4Bytes / 2);
};

class Decoding {
 public:
  Decoding(const CodecLibrary& codec, const RecordingKind& kind, int source, PendingTarget& target)
      : codec_(codec), kind_(&kind), source_(source), target_(target) {}

  // Everything that calls into the library; the caller holds the conversion lock.
  void Run() {
    // The leading skipBytes are read into the block buffer and discarded; the rest of the stream
    // is then handled as ".V64", first-block test included.
    if (kind_->skipBytes > 0) {
      ReadUpTo(source_, buffers_.block.data(), kind_->skipBytes);
      kind_ = &KindOfExtension(".V64");
    }
    // Called with null buffers before any data is passed; the numbers go in the length argument,
    // and these calls hold the conversion lock like every other library call.
    for (int32_t code : {-2, -3, -8}) {
      codec_.CELP_V64_PCM(nullptr, nullptr, nullptr, nullptr, nullptr, code, 0);
    }
    // A placeholder sized from the stream length; CorrectHeader overwrites it with the real sample
    // count before commit.
    const std::string header = MakeWavHeader(EstimateSamples(*kind_, GetStreamSize(source_)));
    target_.Write(header.data(), header.size());
    ReadBlocks();
    // Covers a source that ends on a block boundary: no read is short, so Gather never saw `last`.
    // For example, a 16000-byte source with 8000-byte blocks leaves 16000 bytes here.
    if (gathered_ > 0) DecodeGathered();
  }

  uint64_t SamplesWritten() const { return samplesWritten_; }

 private:
  void ReadBlocks() {
    uint8_t* block = buffers_.block.data();
    bool firstBlock = true;
    for (;;) {
      const int32_t got = ReadUpTo(source_, block, kind_->blockBytes);
      if (got == 0) break;
      // A source whose length is a multiple of blockBytes never sets `last`; the loop ends on the
      // following zero-byte read instead.
      const bool last = got < kind_->blockBytes;
      codec_.ServiceCall("DecryptBuffer", kind_->v36Blocks ? 1 : 0, last ? 1 : 0, 0, 0, block, 0, 0,
                         0);
      // The test runs before the block is gathered or decoded, so a switch to ".729" already
      // applies to this first block.
      if (firstBlock && kind_->name == ".V64") TestFirstBlock(got);
      firstBlock = false;
      if (kind_->gathered) {
        Gather(block, got, last);
      } else if (kind_->output != DecoderOutput::None) {
        // A full block is passed with the kind's fullBlockLength, and a short last block with the
        // bytes actually read.
        Decode(block, last ? got : kind_->fullBlockLength);
      }
    }
  }

  void TestFirstBlock(int32_t got) {
    uint8_t* block = buffers_.block.data();
    // Bytes past a short first block test as zero, not as whatever decryption left there.
    if (got < kSignatureBytes) std::fill(block + got, block + kSignatureBytes, 0);
    if (StartsLikeG729Records(block)) kind_ = &KindOfExtension(".729");
  }

  void Gather(const uint8_t* block, int32_t got, bool last) {
    std::copy_n(block, got, buffers_.gather.data() + gathered_);
    gathered_ += got;
    if (gathered_ >= kGatherBytes || last) DecodeGathered();
  }

  void DecodeGathered() {
    Decode(buffers_.gather.data(), gathered_);
    gathered_ = 0;
  }

  void Decode(const uint8_t* data, int32_t length) {
    const int32_t returned =
        codec_.CELP_V64_PCM(data, buffers_.out1.data(), buffers_.out2.data(), buffers_.out3.data(),
                            buffers_.out4.data(), length, kind_->mode);
    // A negative return writes nothing, and a larger one is capped at kMaxDecodedSamples.
    const int32_t count = std::clamp(returned, 0, kMaxDecodedSamples);
    // Kinds whose output is not Second take their samples from out4.
    const auto& samples = kind_->output == DecoderOutput::Second ? buffers_.out2 : buffers_.out4;
    target_.Write(samples.data(), static_cast<size_t>(count) * 2);
    samplesWritten_ += static_cast<uint64_t>(count);
  }

  const CodecLibrary& codec_;
  // A pointer because Run and TestFirstBlock switch the kind partway through.
  const RecordingKind* kind_;
  int source_;
  PendingTarget& target_;
  Buffers buffers_;
  int32_t gathered_ = 0;
  uint64_t samplesWritten_ = 0;
};

}  // namespace

void ConvertCodecRecording(const std::string& source, const std::string& target,
                           const ConversionServices& services) {
  const RecordingKind& kind = KindOfExtension(RecordingExtension(source));
  UniqueFd input = OpenSource(source);
  // Constructed before the checks below, so even an early return removes the target through its
  // destructor.
  PendingTarget output(target);
  if (!input.valid() || !output.valid()) return;
  if (!services.codec) {
    services.log("Cannot convert " + source + ": the codec library is not available");
    return;
  }
  try {
    Decoding decoding(*services.codec, kind, input.get(), output);
    {
      // The lock covers only the library calls; correcting the header and committing touch just
      // the file.
      std::lock_guard<std::mutex> guard(services.lock);
      decoding.Run();
    }
    output.CorrectHeader(decoding.SamplesWritten());
    output.Commit();
  } catch (const std::exception& e) {
    services.log(e.what());
  } catch (...) {
    services.log("Conversion of " + source + " failed");
  }
}

}  // namespace recordings
