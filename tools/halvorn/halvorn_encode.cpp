// Writes a recording of the stand-in library's formats from a 16-bit, 8,000 Hz, mono PCM WAV file.
#include <cctype>
#include <exception>
#include <iostream>
#include <string>

#include "HalvornEncoder.h"

namespace {

// Exit status 2 marks bad arguments, shared with the key check; failures reading or encoding
// return 1.
int Usage() {
  std::cerr << "usage: halvorn-encode --key W0,W1,W2,W3 KIND INPUT.wav OUTPUT\n"
               "  KIND: .WAV .V64 .729 .V36 .C10 .C11 .C12 .C20 .C30\n"
               "  key words in decimal or hexadecimal with the prefix 0x\n";
  return 2;
}

// Lets ".v64" match ".V64"; the unsigned char cast keeps std::toupper defined for bytes above 127.
std::string UpperCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  // Expects exactly --key, key, kind, input WAV and output path, in that order.
  if (argc != 6 || std::string(argv[1]) != "--key") return Usage();
  const auto key = halvorn::ParseKey(argv[2]);
  if (!key) {
    std::cerr << "halvorn-encode: the key must be four 32-bit words separated by commas\n";
    return 2;
  }
  try {
    const auto samples = halvorn::ReadPcmWav(argv[4]);
    // The encoding is built before WriteFileBytes runs, so an unwritable kind throws without
    // writing output.
    halvorn::WriteFileBytes(argv[5], halvorn::EncodeRecording(samples, UpperCase(argv[3]), *key));
  } catch (const std::exception& e) {
    std::cerr << "halvorn-encode: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
