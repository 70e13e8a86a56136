/* idea.cpp -- the IDEA block cipher in 64-bit cipher feedback mode */
#include "cipher/idea.h"

#include "cipher/byte_order.h"

#include <string.h>

#if defined(__GNUC__) && defined(__x86_64__)
#define IDEA_X86_64 1
#include <immintrin.h>
#else
#define IDEA_X86_64 0
#endif

enum {
  IDEA_ROUNDS = 8,
  IDEA_SUBKEYS = 6 * IDEA_ROUNDS + 4 /* 52 */
};

/* Z1..Z52 at indices 0..51. */
static thread_local uint16_t subkeys[IDEA_SUBKEYS];

/* The last ciphertext block as four words (zero after IdeaSetKey). */
static thread_local uint16_t feedback[4];

#if IDEA_X86_64
/* Each subkey repeated across a 256-bit vector (the SSE2 pass reads the
   first half), and beside it the negated subkey that the multiplication
   needs when a product is zero. Filled by IdeaSetKey so that the vector
   passes load their constants instead of broadcasting them on every use;
   static rather than on the stack because 64-bit Windows does not keep the
   stack 32-byte aligned. */
alignas(32) static thread_local uint16_t wideKeys[IDEA_SUBKEYS][16];
alignas(32) static thread_local uint16_t wideNegKeys[IDEA_SUBKEYS][16];

/* Whether the processor and the system run AVX2: -1 until the first
   vector pass asks. */
static thread_local int avx2Usable = -1;
#endif

/* IdeaLimitVectors: the widest vector passes this thread may take. */
static thread_local int vectorLimit = IDEA_VECTORS_AVX2;

/* Words travel in 32-bit variables that always hold a value below 65536,
   so that nothing has to be masked on the critical path. */

/* a * b modulo 65537, the word 0 standing for 65536 (a, b < 65536). Since
   65536 = -1 (mod 65537), hi * 65536 + lo = lo - hi; a negative lo - hi
   needs 65537 added, which in 16 bits is adding 1. The 32-bit product of
   two words is zero only when a factor is 0, and then the true result is
   65537 - a - b. No division: three of these lie on every round's critical
   path. The zero case is a branch, rare for data and fixed for a subkey,
   so it is predicted; a cmov instead lengthens the path, and measured
   10 to 15% slower in the serial encryption. */
static inline uint32_t Mul(uint32_t a, uint32_t b) {
  uint32_t p = a * b;
  if (__builtin_expect(p == 0, 0)) return (1 - a - b) & 0xFFFF;
  uint32_t lo = p & 0xFFFF, hi = p >> 16;
#if IDEA_X86_64
  /* A 16-bit sub and adc on the zero-extended low half leave the upper
       bits zero. Written in C, the compiler masks the result again before
       the next multiply, and the serial encryption loses about 10%. */
  __asm__("subw %w1, %w0\n\tadcw $0, %w0" : "+r"(lo) : "r"(hi) : "cc");
  return lo;
#else
  return (lo - hi + (lo < hi)) & 0xFFFF;
#endif
}

/* a + b modulo 65536 (a, b < 65536), for the same reason as above: a 16-bit
   add drops the carry without a separate mask. */
static inline uint32_t Add(uint32_t a, uint32_t b) {
#if IDEA_X86_64
  __asm__("addw %w1, %w0" : "+r"(a) : "r"(b) : "cc");
  return a;
#else
  return (a + b) & 0xFFFF;
#endif
}

/* The eight rounds and the output transformation on four words in place.
   Unrolled, so the subkeys are constant offsets, and the words stay in
   registers. */
static inline __attribute__((always_inline)) void EncryptWords(uint32_t *w1, uint32_t *w2,
                                                               uint32_t *w3, uint32_t *w4) {
  uint32_t x1 = *w1, x2 = *w2, x3 = *w3, x4 = *w4;
  const uint16_t *z = subkeys;
#pragma GCC unroll 8
  for (int round = 0; round < IDEA_ROUNDS; round++, z += 6) {
    x1 = Mul(x1, z[0]);
    x2 = Add(x2, z[1]);
    x3 = Add(x3, z[2]);
    x4 = Mul(x4, z[3]);
    uint32_t t1 = Mul(x1 ^ x3, z[4]);
    uint32_t t2 = Mul(Add(x2 ^ x4, t1), z[5]);
    t1 = Add(t1, t2);
    x1 ^= t2;
    x4 ^= t1;
    uint32_t swap = x2 ^ t1;
    x2 = x3 ^ t2;
    x3 = swap;
  }
  *w1 = Mul(x1, z[0]);
  *w2 = Add(x3, z[1]);
  *w3 = Add(x2, z[2]);
  *w4 = Mul(x4, z[3]);
}

void IdeaSetKey(const uint8_t key[16]) {
  for (int i = 0; i < 8; i++) subkeys[i] = LoadLittle16(key + 2 * i);
  /* Each further group of eight is the previous group's 128 bits rotated
       left by 25: its word r is the low 7 bits of word r + 1 of that group
       followed by the high 9 bits of word r + 2. */
  for (int j = 8; j < IDEA_SUBKEYS; j++) {
    const uint16_t *previous = subkeys + (j & ~7) - 8;
    int r = j & 7;
    subkeys[j] = (uint16_t)(previous[(r + 1) & 7] << 9 | previous[(r + 2) & 7] >> 7);
  }
  memset(feedback, 0, sizeof feedback);
#if IDEA_X86_64
  for (int j = 0; j < IDEA_SUBKEYS; j++) {
    for (int lane = 0; lane < 16; lane++) {
      wideKeys[j][lane] = subkeys[j];
      wideNegKeys[j][lane] = (uint16_t)-subkeys[j];
    }
  }
#endif
}

void IdeaEncryptBlock(uint8_t block[8]) {
  uint32_t x1 = LoadBig16(block), x2 = LoadBig16(block + 2);
  uint32_t x3 = LoadBig16(block + 4), x4 = LoadBig16(block + 6);
  EncryptWords(&x1, &x2, &x3, &x4);
  StoreBig16(block, (uint16_t)x1);
  StoreBig16(block + 2, (uint16_t)x2);
  StoreBig16(block + 4, (uint16_t)x3);
  StoreBig16(block + 6, (uint16_t)x4);
}

/* Encryption of one stream from the register reg, left at its last
   ciphertext. Serial by nature: each block's cipher input is the
   ciphertext just made, so the speed is the latency of one block
   encryption. */
static void EncryptBlocksPlain(uint16_t reg[4], uint8_t *blocks, int32_t count) {
  uint32_t r1 = reg[0], r2 = reg[1], r3 = reg[2], r4 = reg[3];
  for (int32_t i = 0; i < count; i++) {
    uint8_t *b = blocks + (size_t)8 * i;
    EncryptWords(&r1, &r2, &r3, &r4);
    r1 ^= LoadBig16(b);
    r2 ^= LoadBig16(b + 2);
    r3 ^= LoadBig16(b + 4);
    r4 ^= LoadBig16(b + 6);
    StoreBig16(b, (uint16_t)r1);
    StoreBig16(b + 2, (uint16_t)r2);
    StoreBig16(b + 4, (uint16_t)r3);
    StoreBig16(b + 6, (uint16_t)r4);
  }
  reg[0] = (uint16_t)r1;
  reg[1] = (uint16_t)r2;
  reg[2] = (uint16_t)r3;
  reg[3] = (uint16_t)r4;
}

void IdeaCfbEncryptBlocks(uint8_t *blocks, int32_t count) {
  EncryptBlocksPlain(feedback, blocks, count);
}

/* Decryption one block at a time: the portable path and the tail of the
   vector passes. The ciphertext is read before the block is overwritten
   because it is the next block's cipher input. */
static void DecryptBlocksPlain(uint8_t *blocks, int32_t count) {
  uint32_t r1 = feedback[0], r2 = feedback[1], r3 = feedback[2], r4 = feedback[3];
  for (int32_t i = 0; i < count; i++) {
    uint8_t *b = blocks + (size_t)8 * i;
    EncryptWords(&r1, &r2, &r3, &r4);
    uint32_t c1 = LoadBig16(b), c2 = LoadBig16(b + 2);
    uint32_t c3 = LoadBig16(b + 4), c4 = LoadBig16(b + 6);
    StoreBig16(b, (uint16_t)(r1 ^ c1));
    StoreBig16(b + 2, (uint16_t)(r2 ^ c2));
    StoreBig16(b + 4, (uint16_t)(r3 ^ c3));
    StoreBig16(b + 6, (uint16_t)(r4 ^ c4));
    r1 = c1;
    r2 = c2;
    r3 = c3;
    r4 = c4;
  }
  feedback[0] = (uint16_t)r1;
  feedback[1] = (uint16_t)r2;
  feedback[2] = (uint16_t)r3;
  feedback[3] = (uint16_t)r4;
}

#if IDEA_X86_64
/* The vector passes hold the feedback register as the raw 8 bytes of a
   ciphertext block, as they load blocks from memory. */
static uint64_t FeedbackRaw(void) {
  uint8_t bytes[8];
  for (int i = 0; i < 4; i++) StoreBig16(bytes + 2 * i, feedback[i]);
  uint64_t raw;
  memcpy(&raw, bytes, 8);
  return raw;
}

static void SetFeedbackRaw(uint64_t raw) {
  uint8_t bytes[8];
  memcpy(bytes, &raw, 8);
  for (int i = 0; i < 4; i++) feedback[i] = LoadBig16(bytes + 2 * i);
}

/* The vector passes. A pass runs as many blocks through the cipher as a
   vector has 16-bit lanes, word i of every block in one vector: eight with
   SSE2 (__m128i, part of every x86-64), sixteen with AVX2 (__m256i).
   Decryption takes consecutive blocks of one stream; encryption, whose
   next cipher input is the ciphertext just made, takes one block from each
   of as many independent streams. The steps are the templates further
   down, over the vector type V; what differs between the two instruction
   sets is only the overloads here.

   Every overload takes and gives its vectors through pointers: the
   templates are not built for AVX2, and a 256-bit vector passed by value
   between a function built for AVX2 and one that is not changes the
   calling convention (GCC warns, clang refuses). Each entry point is
   flattened into one function built for its own instruction set, so no
   call and no pointer is left in the code that runs. */

/* ---- SSE2 ---- */

static inline void LoadBlocks(__m128i *v, const uint8_t *p) {
  *v = _mm_loadu_si128((const __m128i *)p);
}

static inline void StoreBlocks(uint8_t *p, const __m128i *v) {
  _mm_storeu_si128((__m128i *)p, *v);
}

/* *a ^= *b and *a += *b, lane by lane (the sum modulo 65536). */
static inline void Xor(__m128i *a, const __m128i *b) {
  *a = _mm_xor_si128(*a, *b);
}

static inline void Add(__m128i *a, const __m128i *b) {
  *a = _mm_add_epi16(*a, *b);
}

static inline void Zero(__m128i *a) {
  *a = _mm_setzero_si128();
}

static inline void AddKey(__m128i *a, int j) {
  *a = _mm_add_epi16(*a, _mm_load_si128((const __m128i *)wideKeys[j]));
}

/* Mul on every lane against subkey j. mullo and mulhi give the halves of
   the 32-bit product, and lo <= hi is taken as the borrow: lo == hi would
   make the product hi * 65537, which a nonzero product of two numbers
   below the prime 65537 cannot be, so it happens only for a zero product.
   There the sum so far is 1 and the true result 1 - a - b, so the last
   step adds -a - b in exactly those lanes. SSE2 has no unsigned compare:
   lo <= hi is a saturated lo - hi of zero. */
static inline void MulKey(__m128i *a, int j) {
  const __m128i b = _mm_load_si128((const __m128i *)wideKeys[j]);
  const __m128i negB = _mm_load_si128((const __m128i *)wideNegKeys[j]);
  __m128i lo = _mm_mullo_epi16(*a, b);
  __m128i hi = _mm_mulhi_epu16(*a, b);
  __m128i borrow = _mm_cmpeq_epi16(_mm_subs_epu16(lo, hi), _mm_setzero_si128());
  __m128i r = _mm_sub_epi16(_mm_sub_epi16(lo, hi), borrow);
  __m128i zeroProduct = _mm_cmpeq_epi16(lo, hi);
  *a = _mm_add_epi16(r, _mm_and_si128(zeroProduct, _mm_sub_epi16(negB, *a)));
}

/* Blocks are big-endian words; the lanes are read little-endian. */
static inline void SwapBytes(__m128i *v) {
  *v = _mm_or_si128(_mm_slli_epi16(*v, 8), _mm_srli_epi16(*v, 8));
}

/* The low and the high halves of a and b interleaved in units of 16, 32
   or 64 bits (the unpack instructions). */
static inline void Interleave16(__m128i *lo, __m128i *hi, const __m128i *a, const __m128i *b) {
  *lo = _mm_unpacklo_epi16(*a, *b);
  *hi = _mm_unpackhi_epi16(*a, *b);
}

static inline void Interleave32(__m128i *lo, __m128i *hi, const __m128i *a, const __m128i *b) {
  *lo = _mm_unpacklo_epi32(*a, *b);
  *hi = _mm_unpackhi_epi32(*a, *b);
}

static inline void Interleave64(__m128i *lo, __m128i *hi, const __m128i *a, const __m128i *b) {
  *lo = _mm_unpacklo_epi64(*a, *b);
  *hi = _mm_unpackhi_epi64(*a, *b);
}

/* The carry is the previous pass's last 16 bytes; its upper block is the
   cipher input of this pass's first block. */
static inline void StartCarry(__m128i *carry, uint64_t raw) {
  *carry = _mm_set_epi64x((long long)raw, 0);
}

static inline uint64_t CarriedBlock(const __m128i *carry) {
  return (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(*carry, *carry));
}

/* The cipher inputs of a pass: its ciphertexts c moved up by one block,
   the first coming from the carry, which then takes this pass's end. */
static inline void CipherInputs(__m128i in[4], __m128i *carry, const __m128i c[4]) {
  in[0] = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(*carry), _mm_castsi128_pd(c[0]), 1));
  in[1] = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(c[0]), _mm_castsi128_pd(c[1]), 1));
  in[2] = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(c[1]), _mm_castsi128_pd(c[2]), 1));
  in[3] = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(c[2]), _mm_castsi128_pd(c[3]), 1));
  *carry = c[3];
}

/* The streams' passes take one block from each of eight places, two to a
   vector, and put the results back there. */
static inline void GatherBlocks(__m128i in[4], uint8_t *const at[8]) {
#pragma GCC unroll 4
  for (int k = 0; k < 4; k++)
    in[k] = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)at[2 * k]),
                               _mm_loadl_epi64((const __m128i *)at[2 * k + 1]));
}

static inline void ScatterBlocks(uint8_t *const at[8], const __m128i out[4]) {
#pragma GCC unroll 4
  for (int k = 0; k < 4; k++) {
    _mm_storel_epi64((__m128i *)at[2 * k], out[k]);
    _mm_storeh_pd((double *)at[2 * k + 1], _mm_castsi128_pd(out[k]));
  }
}

/* ---- AVX2 ----
   The same steps on 256-bit vectors. The unpack instructions work within
   each 128-bit half, so the lanes hold the blocks in an order other than
   0..15; that is harmless because the transposition back undoes it. The
   pass is kept small enough for the sixteen registers (the constants are
   memory operands from the static tables): a spill costs time, and 64-bit
   Windows keeps the stack only 16-byte aligned, which GCC has not always
   handled for 256-bit spills. Selected at run time, so only these
   functions are built for AVX2. */

#define IDEA_AVX2 __attribute__((target("avx2")))

static inline IDEA_AVX2 void LoadBlocks(__m256i *v, const uint8_t *p) {
  *v = _mm256_loadu_si256((const __m256i *)p);
}

static inline IDEA_AVX2 void StoreBlocks(uint8_t *p, const __m256i *v) {
  _mm256_storeu_si256((__m256i *)p, *v);
}

static inline IDEA_AVX2 void Xor(__m256i *a, const __m256i *b) {
  *a = _mm256_xor_si256(*a, *b);
}

static inline IDEA_AVX2 void Add(__m256i *a, const __m256i *b) {
  *a = _mm256_add_epi16(*a, *b);
}

static inline IDEA_AVX2 void Zero(__m256i *a) {
  *a = _mm256_setzero_si256();
}

static inline IDEA_AVX2 void AddKey(__m256i *a, int j) {
  *a = _mm256_add_epi16(*a, _mm256_load_si256((const __m256i *)wideKeys[j]));
}

/* As the SSE2 MulKey; AVX2 has an unsigned max for the lo <= hi test. */
static inline IDEA_AVX2 void MulKey(__m256i *a, int j) {
  const __m256i b = _mm256_load_si256((const __m256i *)wideKeys[j]);
  const __m256i negB = _mm256_load_si256((const __m256i *)wideNegKeys[j]);
  __m256i lo = _mm256_mullo_epi16(*a, b);
  __m256i hi = _mm256_mulhi_epu16(*a, b);
  __m256i borrow = _mm256_cmpeq_epi16(_mm256_max_epu16(lo, hi), hi);
  __m256i r = _mm256_sub_epi16(_mm256_sub_epi16(lo, hi), borrow);
  __m256i zeroProduct = _mm256_cmpeq_epi16(lo, hi);
  *a = _mm256_add_epi16(r, _mm256_and_si256(zeroProduct, _mm256_sub_epi16(negB, *a)));
}

static inline IDEA_AVX2 void SwapBytes(__m256i *v) {
  const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0,
                                         3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
  *v = _mm256_shuffle_epi8(*v, order);
}

static inline IDEA_AVX2 void Interleave16(__m256i *lo, __m256i *hi, const __m256i *a,
                                          const __m256i *b) {
  *lo = _mm256_unpacklo_epi16(*a, *b);
  *hi = _mm256_unpackhi_epi16(*a, *b);
}

static inline IDEA_AVX2 void Interleave32(__m256i *lo, __m256i *hi, const __m256i *a,
                                          const __m256i *b) {
  *lo = _mm256_unpacklo_epi32(*a, *b);
  *hi = _mm256_unpackhi_epi32(*a, *b);
}

static inline IDEA_AVX2 void Interleave64(__m256i *lo, __m256i *hi, const __m256i *a,
                                          const __m256i *b) {
  *lo = _mm256_unpacklo_epi64(*a, *b);
  *hi = _mm256_unpackhi_epi64(*a, *b);
}

/* The carry holds the previous pass's last block in its lowest 64 bits. */
static inline IDEA_AVX2 void StartCarry(__m256i *carry, uint64_t raw) {
  *carry = _mm256_set_epi64x(0, 0, 0, (long long)raw);
}

static inline IDEA_AVX2 uint64_t CarriedBlock(const __m256i *carry) {
  return (uint64_t)_mm_cvtsi128_si64(_mm256_castsi256_si128(*carry));
}

/* Each vector rotated up by one block, then its lowest block taken from
   the vector before: the ciphertexts moved up by one. */
static inline IDEA_AVX2 void CipherInputs(__m256i in[4], __m256i *carry, const __m256i c[4]) {
  __m256i r0 = _mm256_permute4x64_epi64(c[0], _MM_SHUFFLE(2, 1, 0, 3));
  __m256i r1 = _mm256_permute4x64_epi64(c[1], _MM_SHUFFLE(2, 1, 0, 3));
  __m256i r2 = _mm256_permute4x64_epi64(c[2], _MM_SHUFFLE(2, 1, 0, 3));
  __m256i r3 = _mm256_permute4x64_epi64(c[3], _MM_SHUFFLE(2, 1, 0, 3));
  in[0] = _mm256_blend_epi32(r0, *carry, 0x03);
  in[1] = _mm256_blend_epi32(r1, r0, 0x03);
  in[2] = _mm256_blend_epi32(r2, r1, 0x03);
  in[3] = _mm256_blend_epi32(r3, r2, 0x03);
  *carry = r3;
}

/* As for SSE2, four blocks to a vector. */
static inline IDEA_AVX2 void GatherBlocks(__m256i in[4], uint8_t *const at[16]) {
#pragma GCC unroll 4
  for (int k = 0; k < 4; k++) {
    __m128i lo = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)at[4 * k]),
                                    _mm_loadl_epi64((const __m128i *)at[4 * k + 1]));
    __m128i hi = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)at[4 * k + 2]),
                                    _mm_loadl_epi64((const __m128i *)at[4 * k + 3]));
    in[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
}

static inline IDEA_AVX2 void ScatterBlocks(uint8_t *const at[16], const __m256i out[4]) {
#pragma GCC unroll 4
  for (int k = 0; k < 4; k++) {
    __m128i lo = _mm256_castsi256_si128(out[k]);
    __m128i hi = _mm256_extracti128_si256(out[k], 1);
    _mm_storel_epi64((__m128i *)at[4 * k], lo);
    _mm_storeh_pd((double *)at[4 * k + 1], _mm_castsi128_pd(lo));
    _mm_storel_epi64((__m128i *)at[4 * k + 2], hi);
    _mm_storeh_pd((double *)at[4 * k + 3], _mm_castsi128_pd(hi));
  }
}

/* ---- The passes, for either vector type ---- */

/* Transpose: from whole blocks in each vector to word i + 1 of every block
   in w[i]. */
template <typename V>
static inline void BlocksToWords(V w[4], const V in[4]) {
  V s0, s1, s2, s3, u0, u1, u2, u3;
  Interleave16(&s0, &s1, &in[0], &in[1]);
  Interleave16(&s2, &s3, &in[2], &in[3]);
  Interleave16(&u0, &u1, &s0, &s1);
  Interleave16(&u2, &u3, &s2, &s3);
  Interleave64(&w[0], &w[1], &u0, &u2);
  Interleave64(&w[2], &w[3], &u1, &u3);
}

/* And back, each block to the place its ciphertext came from. */
template <typename V>
static inline void WordsToBlocks(V out[4], const V w[4]) {
  V v0, v1, v2, v3;
  Interleave16(&v0, &v1, &w[0], &w[1]);
  Interleave16(&v2, &v3, &w[2], &w[3]);
  Interleave32(&out[0], &out[1], &v0, &v2);
  Interleave32(&out[2], &out[3], &v1, &v3);
}

/* EncryptWords on every lane: w[0..3] are the words 1 to 4. */
template <typename V>
static inline void EncryptLanes(V w[4]) {
  V x1 = w[0], x2 = w[1], x3 = w[2], x4 = w[3];
#pragma GCC unroll 8
  for (int z = 0; z < 6 * IDEA_ROUNDS; z += 6) {
    MulKey(&x1, z);
    AddKey(&x2, z + 1);
    AddKey(&x3, z + 2);
    MulKey(&x4, z + 3);
    V t1 = x1;
    Xor(&t1, &x3);
    MulKey(&t1, z + 4);
    V t2 = x2;
    Xor(&t2, &x4);
    Add(&t2, &t1);
    MulKey(&t2, z + 5);
    Add(&t1, &t2);
    Xor(&x1, &t2);
    Xor(&x4, &t1);
    V swap = x2;
    Xor(&swap, &t1);
    x2 = x3;
    Xor(&x2, &t2);
    x3 = swap;
  }
  MulKey(&x1, 6 * IDEA_ROUNDS);
  AddKey(&x3, 6 * IDEA_ROUNDS + 1);
  AddKey(&x2, 6 * IDEA_ROUNDS + 2);
  MulKey(&x4, 6 * IDEA_ROUNDS + 3);
  w[0] = x1;
  w[1] = x3;
  w[2] = x2;
  w[3] = x4;
}

/* passes whole passes of 4 * sizeof(V) bytes from blocks on, continuing
   the feedback register and leaving it at the last ciphertext. */
template <typename V>
static inline void DecryptPasses(uint8_t *blocks, int32_t passes) {
  V carry;
  StartCarry(&carry, FeedbackRaw());
  for (int32_t pass = 0; pass < passes; pass++) {
    uint8_t *p = blocks + 4 * sizeof(V) * (size_t)pass;
    V c[4], in[4], w[4], out[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) LoadBlocks(&c[k], p + sizeof(V) * k);
    /* Block k is deciphered with E(ciphertext k - 1). */
    CipherInputs(in, &carry, c);
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) SwapBytes(&in[k]);
    BlocksToWords(w, in);
    EncryptLanes(w);
    WordsToBlocks(out, w);
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
      SwapBytes(&out[k]);
      Xor(&out[k], &c[k]);
      StoreBlocks(p + sizeof(V) * k, &out[k]);
    }
  }
  SetFeedbackRaw(CarriedBlock(&carry));
}

/* Up to one stream a lane, each from a zero register. The register stays
   in word form in x from block to block: only the plaintext going in and
   the ciphertext coming out are transposed. A lane without a stream, or
   whose stream has ended, works on a spare block of its own, so every
   pass is the same code; the passes go on while the longest stream lasts. */
template <typename V>
static inline void EncryptStreamGroup(uint8_t *const streams[], const int32_t counts[], int count) {
  constexpr int kLanes = sizeof(V) / 2;
  alignas(16) uint8_t spare[8 * kLanes];
  memset(spare, 0, sizeof spare);
  uint8_t *at[kLanes];
  size_t step[kLanes];
  int32_t left[kLanes];
  for (int l = 0; l < kLanes; l++) {
    const bool used = l < count && counts[l] > 0;
    at[l] = used ? streams[l] : spare + 8 * l;
    step[l] = used ? 8 : 0;
    left[l] = used ? counts[l] : 0;
  }
  V x[4];
#pragma GCC unroll 4
  for (int k = 0; k < 4; k++) Zero(&x[k]);
  for (;;) {
    /* Blocks until the next stream ends. */
    int32_t blocks = 0;
    for (int l = 0; l < kLanes; l++)
      if (left[l] > 0 && (blocks == 0 || left[l] < blocks)) blocks = left[l];
    if (blocks == 0) break;
    for (int32_t b = 0; b < blocks; b++) {
      V in[4], p[4], out[4];
      EncryptLanes(x);
      GatherBlocks(in, at);
#pragma GCC unroll 4
      for (int k = 0; k < 4; k++) SwapBytes(&in[k]);
      BlocksToWords(p, in);
#pragma GCC unroll 4
      for (int k = 0; k < 4; k++) Xor(&x[k], &p[k]);
      WordsToBlocks(out, x);
#pragma GCC unroll 4
      for (int k = 0; k < 4; k++) SwapBytes(&out[k]);
      ScatterBlocks(at, out);
      for (int l = 0; l < kLanes; l++) at[l] += step[l];
    }
    for (int l = 0; l < kLanes; l++) {
      if (left[l] == 0) continue;
      left[l] -= blocks;
      if (left[l] == 0) {
        at[l] = spare + 8 * l;
        step[l] = 0;
      }
    }
  }
}

__attribute__((flatten)) static void EncryptStreamsSse2(uint8_t *const streams[],
                                                        const int32_t counts[], int count) {
  EncryptStreamGroup<__m128i>(streams, counts, count);
}

__attribute__((target("avx2"), flatten)) static void EncryptStreamsAvx2(uint8_t *const streams[],
                                                                        const int32_t counts[],
                                                                        int count) {
  EncryptStreamGroup<__m256i>(streams, counts, count);
}

__attribute__((flatten)) static void DecryptPassesSse2(uint8_t *blocks, int32_t passes) {
  DecryptPasses<__m128i>(blocks, passes);
}

__attribute__((target("avx2"), flatten)) static void DecryptPassesAvx2(uint8_t *blocks,
                                                                       int32_t passes) {
  DecryptPasses<__m256i>(blocks, passes);
}

/* Asked once: the answer cannot change while the program runs. */
static bool Avx2Usable(void) {
  if (avx2Usable < 0) {
    __builtin_cpu_init();
    avx2Usable = __builtin_cpu_supports("avx2") ? 1 : 0;
  }
  return avx2Usable != 0;
}
#endif

int IdeaLimitVectors(int widest) {
  int before = vectorLimit;
  vectorLimit = widest;
  return before;
}

int IdeaStreamLanes(void) {
#if IDEA_X86_64
  if (vectorLimit >= IDEA_VECTORS_AVX2 && Avx2Usable()) return 16;
  if (vectorLimit >= IDEA_VECTORS_SSE2) return 8;
#endif
  return 1;
}

void IdeaCfbEncryptStreams(uint8_t *const streams[], const int32_t blockCounts[], int count) {
  const int lanes = IdeaStreamLanes();
  while (count > 0) {
    int group = count < lanes ? count : lanes;
#if IDEA_X86_64
    /* Eight streams or fewer fill an SSE2 pass, which costs half an AVX2
       one; a lone stream goes faster through the plain code. */
    if (group > 8)
      EncryptStreamsAvx2(streams, blockCounts, group);
    else if (group > 1)
      EncryptStreamsSse2(streams, blockCounts, group);
#endif
    if (group == 1) {
      uint16_t reg[4] = {0, 0, 0, 0};
      EncryptBlocksPlain(reg, streams[0], blockCounts[0]);
    }
    streams += group;
    blockCounts += group;
    count -= group;
  }
}

void IdeaCfbDecryptBlocks(uint8_t *blocks, int32_t count) {
  /* Unlike encryption, every cipher input is a ciphertext already at
       hand, so many blocks go through the cipher side by side. */
#if IDEA_X86_64
  if (count >= 16 && vectorLimit >= IDEA_VECTORS_AVX2 && Avx2Usable()) {
    int32_t passes = count / 16;
    DecryptPassesAvx2(blocks, passes);
    blocks += (size_t)128 * passes;
    count -= 16 * passes;
  }
  if (count >= 8 && vectorLimit >= IDEA_VECTORS_SSE2) {
    int32_t passes = count / 8;
    DecryptPassesSse2(blocks, passes);
    blocks += (size_t)64 * passes;
    count -= 8 * passes;
  }
#endif
  DecryptBlocksPlain(blocks, count);
}

void IdeaCfbBlock(uint8_t block[8], uint8_t direction) {
  if (direction == 0)
    IdeaCfbEncryptBlocks(block, 1);
  else
    DecryptBlocksPlain(block, 1);
}
