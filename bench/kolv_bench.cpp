// kolv_bench.cpp -- the core's IDEA and DES throughput beside libgcrypt, Botan 2 and OpenSSL (and its stream coder beside zlib), with ours/peer ratios.
#include <benchmark/benchmark.h>
#include <botan/block_cipher.h>
#include <botan/cipher_mode.h>
#include <gcrypt.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "cipher/buffer_crypt.h"
#include "cipher/des.h"
#include "cipher/idea.h"
#include "cipher/progress.h"
#include "compression_bench.h"
#include "container_bench.h"
#include "password_file_bench.h"
#include "paired_runs.h"

namespace {

// The chunk size the program hands to EncryptBuffer; the block benchmarks use
// the same size so every ratio compares like with like.
constexpr int32_t kChunk = 32768;
constexpr int32_t kBlocks = kChunk / 8;
// EncryptBuffer's last 8 bytes are the trailer slot, which is never
// enciphered; counting only the bytes that pass through the cipher keeps its
// rate comparable with the block peers'.
constexpr int32_t kBufferCipherBytes = kChunk - 8;

// 16 characters, so the IDEA key taken from it has no zero padding.
const char kPassword[] = "k0lv-b3nch-pa55!";
static_assert(sizeof kPassword == 17, "the IDEA key is the first 16 bytes");

const uint8_t kZeroIv[8] = {};

alignas(64) uint8_t gPlain[kChunk];
alignas(64) uint8_t gWork[kChunk];

// Several chunks, each its own CFB chain, as a container holds them: ours
// encrypts them side by side, the peer runs one stream over the same bytes
// (a CFB stream cannot be split, so one stream of as many bytes is the
// most a serial CFB encryption can be handed).
constexpr int kChunksAtOnce = IDEA_MOST_STREAMS;
constexpr size_t kChunksBytes = static_cast<size_t>(kChunksAtOnce) * kChunk;
alignas(64) uint8_t gChunksWork[kChunksBytes];

uint8_t gIdeaKey[16];      // ours
uint8_t gIdeaPeerKey[16];  // the same key as the peers read it
uint8_t gDesKey[8];        // ours
uint8_t gDesPeerKey[8];    // the same key as FIPS 46 reads it

struct Peers {
  gcry_cipher_hd_t gcryIdeaCfb = nullptr;
  gcry_cipher_hd_t gcryDesEcb = nullptr;
  std::unique_ptr<Botan::Cipher_Mode> botanCfbEnc;
  std::unique_ptr<Botan::Cipher_Mode> botanCfbDec;
  std::unique_ptr<Botan::BlockCipher> botanIdea;
  EVP_CIPHER_CTX *osslDesEcb = nullptr;
  OSSL_PROVIDER *osslLegacy = nullptr;
  OSSL_PROVIDER *osslDefault = nullptr;
} gPeers;

void FillInputs() {
  // A fixed xorshift stream: the same bytes in every run and for every peer.
  uint64_t s = 0x9e3779b97f4a7c15ull;
  for (int32_t i = 0; i < kChunk; ++i) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    gPlain[i] = static_cast<uint8_t>(s >> 24);
  }

  std::memcpy(gIdeaKey, kPassword, 16);
  // Our IDEA reads each key word low byte first, the peers high byte first;
  // swapping each pair gives them the same 8 words, hence the same output.
  for (int i = 0; i < 16; i += 2) {
    gIdeaPeerKey[i] = gIdeaKey[i + 1];
    gIdeaPeerKey[i + 1] = gIdeaKey[i];
  }

  // Our DES reads key bit k (FIPS 46 numbering) from bit (k-1) mod 8 of byte
  // (k-1)/8 counted from the low end, the standard from the high end, so a
  // bit reversal of each byte maps one onto the other. The rest of the
  // difference is that PC-1 entries 28 and 56 read bits 49 and 36 instead of
  // 36 and 4: with those three bits equal, both readings give one schedule.
  std::memcpy(gDesKey, kPassword, 8);
  gDesKey[0] &= static_cast<uint8_t>(~(1u << 3));  // bit 4
  gDesKey[4] &= static_cast<uint8_t>(~(1u << 3));  // bit 36
  gDesKey[6] &= static_cast<uint8_t>(~(1u << 0));  // bit 49
  for (int i = 0; i < 8; ++i) {
    uint8_t b = gDesKey[i], r = 0;
    for (int j = 0; j < 8; ++j) r |= static_cast<uint8_t>(((b >> j) & 1u) << (7 - j));
    gDesPeerKey[i] = r;
  }
}

void LoadPlain() {
  std::memcpy(gWork, gPlain, kChunk);
}

// ---- peer set-up: once, outside the timing; key set-up stays inside it, as
// it does for ours, which sets its key for every chunk.

void OpenPeers() {
  if (!gcry_check_version(GCRYPT_VERSION)) {
    std::cerr << "libgcrypt older than " << GCRYPT_VERSION << "; its benchmarks are skipped\n";
  } else {
    // No secure memory: nothing secret here, and it would only warn.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    if (gcry_error_t e =
            gcry_cipher_open(&gPeers.gcryIdeaCfb, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CFB, 0)) {
      std::cerr << "libgcrypt IDEA-CFB: " << gcry_strerror(e) << "\n";
      gPeers.gcryIdeaCfb = nullptr;
    }
    if (gcry_error_t e =
            gcry_cipher_open(&gPeers.gcryDesEcb, GCRY_CIPHER_DES, GCRY_CIPHER_MODE_ECB, 0)) {
      std::cerr << "libgcrypt DES-ECB: " << gcry_strerror(e) << "\n";
      gPeers.gcryDesEcb = nullptr;
    }
  }

  try {
    gPeers.botanCfbEnc = Botan::Cipher_Mode::create("IDEA/CFB", Botan::ENCRYPTION);
    gPeers.botanCfbDec = Botan::Cipher_Mode::create("IDEA/CFB", Botan::DECRYPTION);
    gPeers.botanIdea = Botan::BlockCipher::create("IDEA");
  } catch (const std::exception &e) {
    std::cerr << "Botan: " << e.what() << "\n";
  }
  if (!gPeers.botanCfbEnc || !gPeers.botanCfbDec || !gPeers.botanIdea)
    std::cerr << "Botan lacks IDEA; some of its benchmarks are skipped\n";

  // DES lives in the legacy provider; loading one provider by hand stops the
  // default one from loading by itself, so load that too.
  gPeers.osslLegacy = OSSL_PROVIDER_load(nullptr, "legacy");
  gPeers.osslDefault = OSSL_PROVIDER_load(nullptr, "default");
  gPeers.osslDesEcb = EVP_CIPHER_CTX_new();
  if (!gPeers.osslLegacy || !gPeers.osslDesEcb ||
      EVP_EncryptInit_ex(gPeers.osslDesEcb, EVP_des_ecb(), nullptr, gDesPeerKey, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(gPeers.osslDesEcb, 0) != 1) {
    std::cerr << "OpenSSL DES-ECB unavailable; its benchmark is skipped\n";
    ERR_print_errors_fp(stderr);
    EVP_CIPHER_CTX_free(gPeers.osslDesEcb);
    gPeers.osslDesEcb = nullptr;
  }
}

void ClosePeers() {
  if (gPeers.gcryIdeaCfb) gcry_cipher_close(gPeers.gcryIdeaCfb);
  if (gPeers.gcryDesEcb) gcry_cipher_close(gPeers.gcryDesEcb);
  gPeers.botanCfbEnc.reset();
  gPeers.botanCfbDec.reset();
  gPeers.botanIdea.reset();
  EVP_CIPHER_CTX_free(gPeers.osslDesEcb);
  if (gPeers.osslLegacy) OSSL_PROVIDER_unload(gPeers.osslLegacy);
  if (gPeers.osslDefault) OSSL_PROVIDER_unload(gPeers.osslDefault);
}

// ---- one pass of each contender over `buf`; false when a peer refused.

void OursIdeaCfb(uint8_t *buf, bool decrypt) {
  IdeaSetKey(gIdeaKey);
  if (decrypt)
    IdeaCfbDecryptBlocks(buf, kBlocks);
  else
    IdeaCfbEncryptBlocks(buf, kBlocks);
}

gcry_error_t GcryIdeaCfb(uint8_t *buf, bool decrypt) {
  gcry_cipher_hd_t h = gPeers.gcryIdeaCfb;
  gcry_error_t e = gcry_cipher_setkey(h, gIdeaPeerKey, 16);
  if (!e) e = gcry_cipher_setiv(h, kZeroIv, 8);
  if (!e)
    e = decrypt ? gcry_cipher_decrypt(h, buf, kChunk, nullptr, 0)
                : gcry_cipher_encrypt(h, buf, kChunk, nullptr, 0);
  return e;
}

void OursIdeaCfbChunks(uint8_t *buf) {
  IdeaSetKey(gIdeaKey);
  uint8_t *chunks[kChunksAtOnce];
  int32_t blocks[kChunksAtOnce];
  for (int i = 0; i < kChunksAtOnce; ++i) {
    chunks[i] = buf + static_cast<size_t>(i) * kChunk;
    blocks[i] = kBlocks;
  }
  IdeaCfbEncryptStreams(chunks, blocks, kChunksAtOnce);
}

gcry_error_t GcryIdeaCfbStream(uint8_t *buf, size_t bytes) {
  gcry_cipher_hd_t h = gPeers.gcryIdeaCfb;
  gcry_error_t e = gcry_cipher_setkey(h, gIdeaPeerKey, 16);
  if (!e) e = gcry_cipher_setiv(h, kZeroIv, 8);
  if (!e) e = gcry_cipher_encrypt(h, buf, bytes, nullptr, 0);
  return e;
}

void BotanIdeaCfb(uint8_t *buf, bool decrypt) {
  Botan::Cipher_Mode &m = decrypt ? *gPeers.botanCfbDec : *gPeers.botanCfbEnc;
  m.set_key(gIdeaPeerKey, 16);
  m.start(kZeroIv, 8);
  m.process(buf, kChunk);
}

void BotanIdeaEcb(uint8_t *buf) {
  gPeers.botanIdea->set_key(gIdeaPeerKey, 16);
  gPeers.botanIdea->encrypt_n(buf, buf, kBlocks);
}

void OursDesEcb(uint8_t *buf) {
  DesSetEncryptKey(gDesKey);
  DesCryptBlocks(buf, kBlocks);
}

bool OsslDesEcb(uint8_t *buf) {
  int outLen = 0;
  // A null cipher keeps the one fetched at set-up and only replaces the key.
  return EVP_EncryptInit_ex(gPeers.osslDesEcb, nullptr, nullptr, gDesPeerKey, nullptr) == 1 &&
         EVP_EncryptUpdate(gPeers.osslDesEcb, buf, &outLen, buf, kChunk) == 1 && outLen == kChunk;
}

gcry_error_t GcryDesEcb(uint8_t *buf) {
  gcry_error_t e = gcry_cipher_setkey(gPeers.gcryDesEcb, gDesPeerKey, 8);
  if (!e) e = gcry_cipher_encrypt(gPeers.gcryDesEcb, buf, kChunk, nullptr, 0);
  return e;
}

// ---- the peers are only worth timing if they do the same work: the keys
// above are chosen so that they produce our ciphertext byte for byte.

void PrintCheck(const char *what, bool same) {
  std::cout << "check: " << what << (same ? " same output" : " DIFFERENT output") << "\n";
}

void CheckPeers() {
  alignas(64) static uint8_t ours[kChunk], peer[kChunk];

  std::memcpy(ours, gPlain, kChunk);
  OursIdeaCfb(ours, false);
  if (gPeers.gcryIdeaCfb) {
    std::memcpy(peer, gPlain, kChunk);
    PrintCheck("idea-cfb-encrypt ours/gcrypt",
               !GcryIdeaCfb(peer, false) && std::memcmp(ours, peer, kChunk) == 0);
  }
  if (gPeers.botanCfbEnc) {
    std::memcpy(peer, gPlain, kChunk);
    bool ok = true;
    try {
      BotanIdeaCfb(peer, false);
    } catch (const std::exception &) {
      ok = false;
    }
    PrintCheck("idea-cfb-encrypt ours/botan-cfb", ok && std::memcmp(ours, peer, kChunk) == 0);
  }
  // Every chunk of the side-by-side encryption is what one stream gives it.
  for (int i = 0; i < kChunksAtOnce; ++i)
    std::memcpy(gChunksWork + static_cast<size_t>(i) * kChunk, gPlain, kChunk);
  OursIdeaCfbChunks(gChunksWork);
  bool same = true;
  for (int i = 0; i < kChunksAtOnce; ++i)
    same = same && std::memcmp(gChunksWork + static_cast<size_t>(i) * kChunk, ours, kChunk) == 0;
  PrintCheck("idea-cfb-encrypt chunks side by side/one chunk", same);

  std::memcpy(peer, ours, kChunk);
  OursIdeaCfb(peer, true);
  PrintCheck("idea-cfb-decrypt ours/plaintext", std::memcmp(peer, gPlain, kChunk) == 0);

  std::memcpy(ours, gPlain, kChunk);
  OursDesEcb(ours);
  if (gPeers.osslDesEcb) {
    std::memcpy(peer, gPlain, kChunk);
    PrintCheck("des-ecb ours/openssl", OsslDesEcb(peer) && std::memcmp(ours, peer, kChunk) == 0);
  }
  if (gPeers.gcryDesEcb) {
    std::memcpy(peer, gPlain, kChunk);
    PrintCheck("des-ecb ours/gcrypt", !GcryDesEcb(peer) && std::memcmp(ours, peer, kChunk) == 0);
  }
}

// ---- the benchmarks. Each works in place on gWork, over and over: the
// ciphers' speed does not depend on the data, and a fresh copy per pass
// would add a memcpy to every contender's time.

void Finish(benchmark::State &state, int64_t bytesPerPass) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytesPerPass);
}

void BM_OursIdeaCfb(benchmark::State &state, bool decrypt) {
  LoadPlain();
  for (auto _ : state) {
    OursIdeaCfb(gWork, decrypt);
    benchmark::ClobberMemory();
  }
  Finish(state, kChunk);
}

void BM_GcryIdeaCfb(benchmark::State &state, bool decrypt) {
  if (!gPeers.gcryIdeaCfb) return state.SkipWithError("libgcrypt IDEA-CFB unavailable");
  LoadPlain();
  for (auto _ : state) {
    if (gcry_error_t e = GcryIdeaCfb(gWork, decrypt)) {
      state.SkipWithError(gcry_strerror(e));
      break;
    }
    benchmark::ClobberMemory();
  }
  Finish(state, kChunk);
}

void LoadChunks() {
  for (int i = 0; i < kChunksAtOnce; ++i)
    std::memcpy(gChunksWork + static_cast<size_t>(i) * kChunk, gPlain, kChunk);
}

// widest: IdeaLimitVectors' argument, to show what each width gives.
void BM_OursIdeaCfbChunks(benchmark::State &state, int widest) {
  LoadChunks();
  const int before = IdeaLimitVectors(widest);
  state.SetLabel(std::to_string(IdeaStreamLanes()) + " lanes");
  for (auto _ : state) {
    OursIdeaCfbChunks(gChunksWork);
    benchmark::ClobberMemory();
  }
  IdeaLimitVectors(before);
  Finish(state, static_cast<int64_t>(kChunksBytes));
}

void BM_GcryIdeaCfbStream(benchmark::State &state) {
  if (!gPeers.gcryIdeaCfb) return state.SkipWithError("libgcrypt IDEA-CFB unavailable");
  LoadChunks();
  for (auto _ : state) {
    if (gcry_error_t e = GcryIdeaCfbStream(gChunksWork, kChunksBytes)) {
      state.SkipWithError(gcry_strerror(e));
      break;
    }
    benchmark::ClobberMemory();
  }
  Finish(state, static_cast<int64_t>(kChunksBytes));
}

void BM_BotanIdeaCfb(benchmark::State &state, bool decrypt) {
  if (!(decrypt ? gPeers.botanCfbDec : gPeers.botanCfbEnc))
    return state.SkipWithError("Botan IDEA/CFB unavailable");
  LoadPlain();
  for (auto _ : state) {
    try {
      BotanIdeaCfb(gWork, decrypt);
    } catch (const std::exception &e) {
      state.SkipWithError(e.what());
      break;
    }
    benchmark::ClobberMemory();
  }
  Finish(state, kChunk);
}

// CFB decryption's cipher calls are independent of each other, so a block
// cipher run over many blocks at once is the ceiling for it.
void BM_BotanIdeaEcb(benchmark::State &state) {
  if (!gPeers.botanIdea) return state.SkipWithError("Botan IDEA unavailable");
  state.SetLabel(gPeers.botanIdea->provider());
  LoadPlain();
  for (auto _ : state) {
    try {
      BotanIdeaEcb(gWork);
    } catch (const std::exception &e) {
      state.SkipWithError(e.what());
      break;
    }
    benchmark::ClobberMemory();
  }
  Finish(state, kChunk);
}

void BM_OursDesEcb(benchmark::State &state) {
  LoadPlain();
  for (auto _ : state) {
    OursDesEcb(gWork);
    benchmark::ClobberMemory();
  }
  Finish(state, kChunk);
}

void BM_OsslDesEcb(benchmark::State &state) {
  if (!gPeers.osslDesEcb) return state.SkipWithError("OpenSSL DES-ECB unavailable");
  LoadPlain();
  for (auto _ : state) {
    if (!OsslDesEcb(gWork)) {
      state.SkipWithError("EVP_EncryptUpdate failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  Finish(state, kChunk);
}

void BM_GcryDesEcb(benchmark::State &state) {
  if (!gPeers.gcryDesEcb) return state.SkipWithError("libgcrypt DES-ECB unavailable");
  LoadPlain();
  for (auto _ : state) {
    if (gcry_error_t e = GcryDesEcb(gWork)) {
      state.SkipWithError(gcry_strerror(e));
      break;
    }
    benchmark::ClobberMemory();
  }
  Finish(state, kChunk);
}

void BM_EncryptBuffer(benchmark::State &state, uint16_t cipher) {
  LoadPlain();
  for (auto _ : state) {
    // EncryptBuffer adds len to this on every call; left alone it would
    // overflow on a long run.
    progressDone = 0;
    benchmark::DoNotOptimize(EncryptBuffer(gWork, kChunk, kPassword, cipher));
    benchmark::ClobberMemory();
  }
  Finish(state, kBufferCipherBytes);
}

void BM_DecryptBuffer(benchmark::State &state, uint16_t cipher) {
  LoadPlain();
  EncryptBuffer(gWork, kChunk, kPassword, cipher);
  for (auto _ : state) {
    progressDone = 0;
    int32_t len = kChunk;  // counted down by the call
    benchmark::DoNotOptimize(DecryptBuffer(gWork, &len, kPassword, cipher));
    benchmark::ClobberMemory();
  }
  Finish(state, kBufferCipherBytes);
}

// Each group holds what its ratios compare, so that they alternate.
void RegisterAll() {
  auto add = [](const char *group, const char *name, BenchBody body) {
    AddBenchmark(group, name, std::move(body));
  };
  add("idea-cfb-encrypt", "idea-cfb-encrypt/ours",
      [](benchmark::State &s) { BM_OursIdeaCfb(s, false); });
  add("idea-cfb-encrypt", "idea-cfb-encrypt/gcrypt",
      [](benchmark::State &s) { BM_GcryIdeaCfb(s, false); });
  add("idea-cfb-encrypt", "idea-cfb-encrypt/botan-cfb",
      [](benchmark::State &s) { BM_BotanIdeaCfb(s, false); });
  add("idea-cfb-encrypt", "encrypt-buffer/idea",
      [](benchmark::State &s) { BM_EncryptBuffer(s, CIPHER_IDEA); });
  add("idea-cfb-encrypt-chunks", "idea-cfb-encrypt-chunks/ours",
      [](benchmark::State &s) { BM_OursIdeaCfbChunks(s, IDEA_VECTORS_AVX2); });
  add("idea-cfb-encrypt-chunks", "idea-cfb-encrypt-chunks/ours-sse2",
      [](benchmark::State &s) { BM_OursIdeaCfbChunks(s, IDEA_VECTORS_SSE2); });
  add("idea-cfb-encrypt-chunks", "idea-cfb-encrypt-stream/gcrypt", BM_GcryIdeaCfbStream);
  add("idea-cfb-decrypt", "idea-cfb-decrypt/ours",
      [](benchmark::State &s) { BM_OursIdeaCfb(s, true); });
  add("idea-cfb-decrypt", "idea-ecb-encrypt/botan-parallel", BM_BotanIdeaEcb);
  add("idea-cfb-decrypt", "idea-cfb-decrypt/botan-cfb",
      [](benchmark::State &s) { BM_BotanIdeaCfb(s, true); });
  add("idea-cfb-decrypt", "idea-cfb-decrypt/gcrypt",
      [](benchmark::State &s) { BM_GcryIdeaCfb(s, true); });
  add("idea-cfb-decrypt", "decrypt-buffer/idea",
      [](benchmark::State &s) { BM_DecryptBuffer(s, CIPHER_IDEA); });
  add("des-ecb", "des-ecb/ours", BM_OursDesEcb);
  add("des-ecb", "des-ecb/openssl", BM_OsslDesEcb);
  add("des-ecb", "des-ecb/gcrypt", BM_GcryDesEcb);
  add("des-ecb", "encrypt-buffer/des",
      [](benchmark::State &s) { BM_EncryptBuffer(s, CIPHER_DES); });
  add("des-ecb", "decrypt-buffer/des",
      [](benchmark::State &s) { BM_DecryptBuffer(s, CIPHER_DES); });

  AddRatio("idea-cfb-encrypt/gcrypt", "idea-cfb-encrypt/ours", "idea-cfb-encrypt/gcrypt");
  AddRatio("idea-cfb-encrypt/botan-cfb", "idea-cfb-encrypt/ours", "idea-cfb-encrypt/botan-cfb");
  // A container's chunks are independent CFB chains: 16 of them side by
  // side against libgcrypt's one stream over as many bytes, labelled so.
  AddRatio("idea-cfb-encrypt 16-chunks-side-by-side/gcrypt-one-stream",
           "idea-cfb-encrypt-chunks/ours", "idea-cfb-encrypt-stream/gcrypt");
  AddRatio("idea-cfb-encrypt 16-chunks-side-by-side-sse2/gcrypt-one-stream",
           "idea-cfb-encrypt-chunks/ours-sse2", "idea-cfb-encrypt-stream/gcrypt");
  // Our CFB decryption runs many blocks at once, as CFB allows; the
  // headline holds it against Botan's parallel IDEA over as many blocks.
  // libgcrypt and Botan's CFB mode decrypt IDEA-CFB one block after the
  // other (Botan's CFB decrypts no faster than it encrypts): those lines say
  // so in their labels and measure the method, not the cipher.
  AddRatio("idea-cfb-decrypt/botan-ecb-parallel", "idea-cfb-decrypt/ours",
           "idea-ecb-encrypt/botan-parallel");
  AddRatio("idea-cfb-decrypt/botan-cfb parallel-vs-serial", "idea-cfb-decrypt/ours",
           "idea-cfb-decrypt/botan-cfb");
  AddRatio("idea-cfb-decrypt/gcrypt parallel-vs-serial", "idea-cfb-decrypt/ours",
           "idea-cfb-decrypt/gcrypt");
  AddRatio("des-ecb/openssl", "des-ecb/ours", "des-ecb/openssl");
  AddRatio("des-ecb/gcrypt", "des-ecb/ours", "des-ecb/gcrypt");
  AddRatio("encrypt-buffer-idea/gcrypt-cfb", "encrypt-buffer/idea", "idea-cfb-encrypt/gcrypt");
  AddRatio("encrypt-buffer-idea/botan-cfb", "encrypt-buffer/idea", "idea-cfb-encrypt/botan-cfb");
  AddRatio("decrypt-buffer-idea/botan-ecb-parallel", "decrypt-buffer/idea",
           "idea-ecb-encrypt/botan-parallel");
  AddRatio("decrypt-buffer-idea/botan-cfb parallel-vs-serial", "decrypt-buffer/idea",
           "idea-cfb-decrypt/botan-cfb");
  AddRatio("decrypt-buffer-idea/gcrypt-cfb parallel-vs-serial", "decrypt-buffer/idea",
           "idea-cfb-decrypt/gcrypt");
  // DES decrypts with the same rounds as it encrypts, so the buffer
  // decryption with DES is held against the peers' ECB encryption.
  AddRatio("encrypt-buffer-des/openssl-ecb", "encrypt-buffer/des", "des-ecb/openssl");
  AddRatio("encrypt-buffer-des/gcrypt-ecb", "encrypt-buffer/des", "des-ecb/gcrypt");
  AddRatio("decrypt-buffer-des/openssl-ecb", "decrypt-buffer/des", "des-ecb/openssl");
  AddRatio("decrypt-buffer-des/gcrypt-ecb", "decrypt-buffer/des", "des-ecb/gcrypt");
}

// --pairs=N, taken out of the arguments before Google Benchmark sees them:
// the rounds of every group. 3 when not given.
int TakePairsArgument(int *argc, char **argv) {
  int pairs = 3;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--pairs=", 8) == 0)
      pairs = std::max(1, std::atoi(argv[i] + 8));
    else
      argv[kept++] = argv[i];
  }
  *argc = kept;
  argv[kept] = nullptr;
  return pairs;
}

// The value of --benchmark_filter, which also decides what is registered.
std::string FilterArgument(int argc, char **argv) {
  std::string filter;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) filter = argv[i] + 19;
  return filter;
}

}  // namespace

int main(int argc, char **argv) {
  const int pairs = TakePairsArgument(&argc, argv);
  const std::string filter = FilterArgument(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  ResetProgressGlobals();
  // No window: no WM_PROGRESS and no message pump, the cipher loops alone.
  progressWindow = 0;

  FillInputs();
  OpenPeers();
  CheckPeers();
  RegisterAll();
  RegisterContainerBenchmarks();
  RegisterCompressionBenchmarks();
  RegisterPasswordFileBenchmarks();
  RegisterPairedRounds(pairs, filter);

  // Colour codes only for a terminal, so a log of the run stays readable.
  PairedReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(std::cout);

  benchmark::Shutdown();
  RemoveContainerBenchFiles();
  RemovePasswordFileBenchFiles();
  ClosePeers();
  return 0;
}
