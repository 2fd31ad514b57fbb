#pragma once
// Halvorn.so: the stand-in codec and decryption library, loaded at run time with dlopen.
//
// Entry points
//   ServiceCall(command, a, b, c, d, pointer, e, f, g), result 0 done, -1 unknown command or
//   missing pointer:
//     "EncryptionKey": a, b, c, d are the four 32-bit key words in stored order; the pointer is
//       the program folder (kept, unused). Until a key arrives the key is four zero words.
//     "DecryptBuffer": decrypts the block at `pointer` in place: 4,500 bytes when a is 1 (a ".V36"
//       block), else 8,000 bytes; the caller's buffer must hold that many. b (set for a short,
//       last block) changes nothing: a short block is decrypted over the full length as well.
//   CELP_V64_PCM(input, out1, out2, out3, out4, length, mode):
//     length < 0 is a reset (pointers may be null): -1 all decoders, -2 the G.729 decoders,
//       -3 the GSM decoder, -8 the ADPCM decoders; other codes change nothing. Result 0.
//     Otherwise decodes `length` bytes of plain data of `mode` and returns the count of 16-bit
//       samples written to out2 (modes 1, 8, 9, 103, 105) or out4 (modes 0, 2, 3); 0 for an
//       unknown mode or a null pointer. Only whole frames are decoded, and no more than the
//       64,000 samples an output buffer holds. out1 and out3 are not touched.
//   State (key and decoders) is process-wide and not locked: callers serialise their calls.
//
// Cipher
//   Each block is XORed with a keystream that depends only on the key and the byte's position in
//   the block (the interface passes neither the block's length nor its place in the file). With
//   the key words k0..k3, L = k1:k0 and H = k3:k2 as 64-bit numbers, the keystream byte at
//   position i is byte (i mod 8), least significant first, of
//       SplitMix64((L + 0x9E3779B97F4A7C15 * (2 * floor(i / 8) + D + 1)) XOR H)
//   where D is 0 for 8,000-byte blocks and 2^32 for 4,500-byte ".V36" blocks, and
//   SplitMix64(z): z = (z ^ z >> 30) * 0xBF58476D1CE4E5B9; z = (z ^ z >> 27) * 0x94D049BB133111EB;
//   result z ^ z >> 31 (all modulo 2^64). Encryption is the same XOR. This hides recordings from a
//   casual look only: every block of a file shares one keystream.
//
// Recording formats (plain data after decryption; n samples of 8,000 Hz 16-bit mono per S bytes)
//   mode 103 ".V64": G.711 A-law, one byte a sample.
//   ".WAV": a 58-byte A-law WAV head (RIFF, 18-byte fmt chunk with format 6, fact chunk, data
//     chunk header), not encrypted, then a ".V64" stream in blocks counted from byte 58.
//   mode 0 ".729": records of 160 bytes for 160 samples, two G.729 (8 kbit/s, bcg729) frames each:
//     byte 0 a marker and bytes 1-10 the first frame, byte 64 a marker and bytes 65-74 the second,
//     every other byte 0. Marker 20: a frame to decode; any other (30 for a lost frame): the frame
//     is concealed from the ones before. A record's two markers are written alike.
//   mode 1 ".C10": G.729 (bcg729) frames of 10 bytes for 80 samples back to back; 8 samples a
//     byte, as the estimate S x 8 asks (G.729 runs at 8 kbit/s, 1,000 bytes a second).
//   mode 8 ".C11": GSM 06.10 frames of 33 bytes for 160 samples; each full 8,000-byte block holds
//     242 frames (7,986 bytes) and 14 bytes of padding; a file's last block holds frames only.
//   mode 105 ".V36": IMA ADPCM frames of 45 bytes for 80 samples: the predictor (16-bit little
//     endian), the step index (0-88), two zero bytes, then 80 four-bit codes, low nibble first.
//     A block of 4,500 bytes holds 100 frames.
//   mode 9 ".C12" and mode 2 ".C20": two-bit ADPCM (sign bit, magnitude bit of half or one and a
//     half IMA steps; the step index moves down one or up two), four samples a byte, no frames;
//     ".C12" puts the first sample in the highest two bits, ".C20" in the lowest.
//   mode 3 ".C30": frames of 16 bytes for 60 samples: the step index, then 60 two-bit codes as
//     ".C12"; the predictor runs on across frames.
//   Bytes after the last whole frame or record of a decode call are not decoded.
#include <cstdint>

#define HALVORN_EXPORT __attribute__((visibility("default")))

extern "C" {
HALVORN_EXPORT int32_t ServiceCall(const char* command, int32_t a, int32_t b, int32_t c, int32_t d,
                                   void* pointer, int32_t e, int32_t f, int32_t g);
HALVORN_EXPORT int32_t CELP_V64_PCM(const void* input, void* out1, void* out2, void* out3,
                                    void* out4, int32_t length, int32_t mode);
}
