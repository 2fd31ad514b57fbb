#pragma once
// Writes recordings in the stand-in library's formats (see Halvorn.h), for tests and the demo.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "HalvornCodecs.h"

namespace halvorn {

// The kinds the encoder writes: ".WAV", ".V64", ".729", ".V36", ".C10", ".C11", ".C12", ".C20",
// ".C30".
const std::vector<std::string>& EncodableKinds();

// The whole recording file of `kind` holding the samples (8,000 Hz, 16-bit, mono), encrypted with
// the key. The audio is padded with silence to whole frames. Throws std::invalid_argument for a
// kind it does not write.
std::string EncodeRecording(const std::vector<int16_t>& samples, const std::string& kind,
                            const Key& key);

// The plain (decrypted) codec stream of `kind`, without the ".WAV" head.
std::string EncodePlainStream(const std::vector<int16_t>& samples, const std::string& kind);

// Encrypts (or decrypts) a stream in place, block by block from its first byte.
void EncryptStream(std::string& stream, bool v36Blocks, const Key& key);

// "w0,w1,w2,w3", each word in decimal or hexadecimal with the prefix "0x".
std::optional<Key> ParseKey(const std::string& text);

// 16-bit, 8,000 Hz, mono PCM WAV files. ReadPcmWav throws std::runtime_error naming what is wrong.
std::vector<int16_t> ReadPcmWav(const std::string& path);
void WritePcmWav(const std::string& path, const std::vector<int16_t>& samples);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// Voice-like test audio: a pitched pulse train through changing formant resonators, in syllables
// with pauses. The same seed gives the same samples.
std::vector<int16_t> SpeechLikeSignal(size_t sampleCount, uint32_t seed = 1);

}  // namespace halvorn
