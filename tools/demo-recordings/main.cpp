// brimcade-demo-recordings DIR: writes the recordings that the demo's calls name into the demo
// program folder DIR (made by brimcade-demo, with Halvorn.so and VR/Player/ConvertFile in place).
// Codec recordings are encrypted with the folder's CodecKey, the container recording is made by the
// folder's own converter, and the archived recording is an AES-256 zip with ArchivePassword.

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "HalvornEncoder.h"
#include "RecordingPool.h"
#include "base/ProgramFolder.h"
#include "base/Settings.h"
#include "recordings/RunProgram.h"

namespace {

namespace fs = std::filesystem;

// Each recording gets 20 seconds at 8,000 samples a second, so 160,000 samples go to
// SpeechLikeSignal.
constexpr size_t kSecondsOfAudio = 20;
constexpr size_t kSampleRate = 8000;

// Returns the extension with its dot, from the last dot on: "rec.a.KVX" gives ".KVX".
// WriteRecordings compares it case-sensitively with ".KVX" and ".vxq".
std::string Extension(const std::string& file) {
  return file.substr(file.rfind('.'));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The container comes from the program folder's own converter, run in ulaw mode on a temporary WAV
// beside the target and waited for. The temporary WAV is removed whatever the exit code, and only
// then does a non-zero code throw.
void WriteContainer(const std::string& folder, const std::vector<int16_t>& audio,
                    const std::string& target) {
  const std::string source = target + ".source.wav";
  halvorn::WritePcmWav(source, audio);
  recordings::RunOptions wait;
  wait.Wait = true;
  const int32_t code = recordings::RunProgram(folder + "VR/Player/ConvertFile",
                                              "--make-kvx ulaw " + source + " " + target, wait);
  fs::remove(source);
  if (code != 0) throw std::runtime_error("the converter could not write " + target);
}

void WriteArchive(const std::vector<int16_t>& audio, const std::string& target,
                  const std::string& password) {
  const std::string wavPath = target + ".wav";
  halvorn::WritePcmWav(wavPath, audio);
  const std::string wav = ReadBytes(wavPath);
  fs::remove(wavPath);

  // The archive holds one member named after the target's stem: "x/rec.vxq" holds "rec.wav".
  const std::string member = fs::path(target).stem().string() + ".wav";
  archive* writer = archive_write_new();
  archive_entry* entry = archive_entry_new();
  // The && chain stops at the first failing step, so the entry is written only when the format,
  // AES-256 encryption, passphrase and open all succeed.
  const bool ok = archive_write_set_format_zip(writer) == ARCHIVE_OK &&
                  archive_write_set_options(writer, "zip:encryption=aes256") == ARCHIVE_OK &&
                  archive_write_set_passphrase(writer, password.c_str()) == ARCHIVE_OK &&
                  archive_write_open_filename(writer, target.c_str()) == ARCHIVE_OK;
  if (ok) {
    archive_entry_set_pathname(entry, member.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(wav.size()));
    archive_write_header(writer, entry);
    archive_write_data(writer, wav.data(), wav.size());
  }
  // The error text is copied while the writer still exists, because the writer is freed before the
  // throw.
  const std::string error = archive_error_string(writer) ? archive_error_string(writer) : "";
  archive_entry_free(entry);
  // Close and free run on both paths, so a failed open does not leak the writer or the entry.
  archive_write_close(writer);
  archive_write_free(writer);
  if (!ok) throw std::runtime_error("cannot write " + target + ": " + error);
}

void WriteRecordings(const std::string& folder) {
  const base::IniFile ini = base::ReadSettings();
  const auto key = halvorn::ParseKey(ini.ReadString("SYSTEM", "CodecKey", ""));
  if (!key) throw std::runtime_error("Brimcade.ini has no usable CodecKey");
  const std::string password = ini.ReadString("SYSTEM", "ArchivePassword", "");
  const std::string storage =
      base::ToLocalPath(ini.ReadString("Server", "StoragePath", folder + "VR/files/"));

  // The seed goes up by one for each pool entry, so each recording has its own audio, and a given
  // pool order yields the same audio on every run.
  uint32_t seed = 1;
  for (const demo::StoredRecording& recording : demo::kRecordingPool) {
    const auto audio = halvorn::SpeechLikeSignal(kSecondsOfAudio * kSampleRate, seed++);
    fs::create_directories(storage + recording.folder);
    const std::string target = storage + recording.folder + "/" + recording.file;
    const std::string kind = Extension(recording.file);
    // Container recordings go through the folder's converter and archives go into the zip. Any
    // other extension goes to EncodeRecording with the folder's CodecKey.
    if (kind == ".KVX") {
      WriteContainer(folder, audio, target);
    } else if (kind == ".vxq") {
      WriteArchive(audio, target, password);
    } else {
      halvorn::WriteFileBytes(target, halvorn::EncodeRecording(audio, kind, *key));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: brimcade-demo-recordings DIR\n";
    return 2;
  }
  try {
    // The folder given on the command line becomes the program folder, and its path is handed to
    // WriteRecordings as the base for the converter path and the default storage path.
    base::SetProgramFolder(argv[1]);
    WriteRecordings(base::ProgramFolder());
  } catch (const std::exception& e) {
    std::cerr << "brimcade-demo-recordings: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
