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
   vector decryption asks. */
static thread_local int avx2Usable = -1;
#endif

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
static inline uint32_t Mul(uint32_t a, uint32_t b)
{
    uint32_t p = a * b;
    if (__builtin_expect(p == 0, 0))
        return (1 - a - b) & 0xFFFF;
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
static inline uint32_t Add(uint32_t a, uint32_t b)
{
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
                                                              uint32_t *w3, uint32_t *w4)
{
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

void IdeaSetKey(const uint8_t key[16])
{
    for (int i = 0; i < 8; i++)
        subkeys[i] = LoadLittle16(key + 2 * i);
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

void IdeaEncryptBlock(uint8_t block[8])
{
    uint32_t x1 = LoadBig16(block), x2 = LoadBig16(block + 2);
    uint32_t x3 = LoadBig16(block + 4), x4 = LoadBig16(block + 6);
    EncryptWords(&x1, &x2, &x3, &x4);
    StoreBig16(block, (uint16_t)x1);
    StoreBig16(block + 2, (uint16_t)x2);
    StoreBig16(block + 4, (uint16_t)x3);
    StoreBig16(block + 6, (uint16_t)x4);
}

void IdeaCfbEncryptBlocks(uint8_t *blocks, int32_t count)
{
    /* Serial by nature: each block's cipher input is the ciphertext just
       made, so the speed is the latency of one block encryption. */
    uint32_t r1 = feedback[0], r2 = feedback[1], r3 = feedback[2], r4 = feedback[3];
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
    feedback[0] = (uint16_t)r1;
    feedback[1] = (uint16_t)r2;
    feedback[2] = (uint16_t)r3;
    feedback[3] = (uint16_t)r4;
}

/* Decryption one block at a time: the portable path and the tail of the
   vector passes. The ciphertext is read before the block is overwritten
   because it is the next block's cipher input. */
static void DecryptBlocksPlain(uint8_t *blocks, int32_t count)
{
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
static uint64_t FeedbackRaw(void)
{
    uint8_t bytes[8];
    for (int i = 0; i < 4; i++)
        StoreBig16(bytes + 2 * i, feedback[i]);
    uint64_t raw;
    memcpy(&raw, bytes, 8);
    return raw;
}

static void SetFeedbackRaw(uint64_t raw)
{
    uint8_t bytes[8];
    memcpy(bytes, &raw, 8);
    for (int i = 0; i < 4; i++)
        feedback[i] = LoadBig16(bytes + 2 * i);
}

/* SSE2 (part of every x86-64): eight blocks per pass, word i of all eight
   in one vector of 16-bit lanes. */

/* Mul on eight lanes against subkey j. mullo and mulhi give the halves of
   the 32-bit product, and lo <= hi is taken as the borrow: lo == hi would
   make the product hi * 65537, which a nonzero product of two numbers
   below the prime 65537 cannot be, so it happens only for a zero product.
   There the sum so far is 1 and the true result 1 - a - b, so the last
   step adds -a - b in exactly those lanes. */
static inline __attribute__((always_inline)) __m128i MulSse2(__m128i a, int j)
{
    const __m128i b = _mm_load_si128((const __m128i *)wideKeys[j]);
    const __m128i negB = _mm_load_si128((const __m128i *)wideNegKeys[j]);
    __m128i lo = _mm_mullo_epi16(a, b);
    __m128i hi = _mm_mulhi_epu16(a, b);
    __m128i borrow = _mm_cmpeq_epi16(_mm_subs_epu16(lo, hi), _mm_setzero_si128());
    __m128i r = _mm_sub_epi16(_mm_sub_epi16(lo, hi), borrow);
    __m128i zeroProduct = _mm_cmpeq_epi16(lo, hi);
    return _mm_add_epi16(r, _mm_and_si128(zeroProduct, _mm_sub_epi16(negB, a)));
}

static inline __attribute__((always_inline)) __m128i AddSse2(__m128i a, int j)
{
    return _mm_add_epi16(a, _mm_load_si128((const __m128i *)wideKeys[j]));
}

/* Blocks are big-endian words; the lanes are read little-endian. */
static inline __attribute__((always_inline)) __m128i SwapBytesSse2(__m128i v)
{
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

static void DecryptPassesSse2(uint8_t *blocks, int32_t passes)
{
    /* The previous pass's last 16 bytes; its upper block is the cipher
       input of this pass's first block. */
    __m128i carry = _mm_set_epi64x((long long)FeedbackRaw(), 0);
    for (int32_t pass = 0; pass < passes; pass++) {
        uint8_t *p = blocks + (size_t)64 * pass;
        __m128i c0 = _mm_loadu_si128((const __m128i *)p);
        __m128i c1 = _mm_loadu_si128((const __m128i *)(p + 16));
        __m128i c2 = _mm_loadu_si128((const __m128i *)(p + 32));
        __m128i c3 = _mm_loadu_si128((const __m128i *)(p + 48));

        /* Block k is deciphered with E(ciphertext k - 1): the cipher
           inputs are the ciphertexts moved up by one block. */
        __m128i i0 = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(carry), _mm_castsi128_pd(c0), 1));
        __m128i i1 = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(c0), _mm_castsi128_pd(c1), 1));
        __m128i i2 = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(c1), _mm_castsi128_pd(c2), 1));
        __m128i i3 = _mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(c2), _mm_castsi128_pd(c3), 1));
        carry = c3;
        i0 = SwapBytesSse2(i0);
        i1 = SwapBytesSse2(i1);
        i2 = SwapBytesSse2(i2);
        i3 = SwapBytesSse2(i3);

        /* Transpose: from two blocks per vector to one word per vector. */
        __m128i s0 = _mm_unpacklo_epi16(i0, i1), s1 = _mm_unpackhi_epi16(i0, i1);
        __m128i s2 = _mm_unpacklo_epi16(i2, i3), s3 = _mm_unpackhi_epi16(i2, i3);
        __m128i u0 = _mm_unpacklo_epi16(s0, s1), u1 = _mm_unpackhi_epi16(s0, s1);
        __m128i u2 = _mm_unpacklo_epi16(s2, s3), u3 = _mm_unpackhi_epi16(s2, s3);
        __m128i x1 = _mm_unpacklo_epi64(u0, u2), x2 = _mm_unpackhi_epi64(u0, u2);
        __m128i x3 = _mm_unpacklo_epi64(u1, u3), x4 = _mm_unpackhi_epi64(u1, u3);

#pragma GCC unroll 8
        for (int z = 0; z < 6 * IDEA_ROUNDS; z += 6) {
            x1 = MulSse2(x1, z);
            x2 = AddSse2(x2, z + 1);
            x3 = AddSse2(x3, z + 2);
            x4 = MulSse2(x4, z + 3);
            __m128i t1 = MulSse2(_mm_xor_si128(x1, x3), z + 4);
            __m128i t2 = MulSse2(_mm_add_epi16(_mm_xor_si128(x2, x4), t1), z + 5);
            t1 = _mm_add_epi16(t1, t2);
            x1 = _mm_xor_si128(x1, t2);
            x4 = _mm_xor_si128(x4, t1);
            __m128i swap = _mm_xor_si128(x2, t1);
            x2 = _mm_xor_si128(x3, t2);
            x3 = swap;
        }
        __m128i y1 = MulSse2(x1, 48);
        __m128i y2 = AddSse2(x3, 49);
        __m128i y3 = AddSse2(x2, 50);
        __m128i y4 = MulSse2(x4, 51);

        /* Transpose back to blocks. */
        __m128i v0 = _mm_unpacklo_epi16(y1, y2), v1 = _mm_unpackhi_epi16(y1, y2);
        __m128i v2 = _mm_unpacklo_epi16(y3, y4), v3 = _mm_unpackhi_epi16(y3, y4);
        __m128i o0 = SwapBytesSse2(_mm_unpacklo_epi32(v0, v2));
        __m128i o1 = SwapBytesSse2(_mm_unpackhi_epi32(v0, v2));
        __m128i o2 = SwapBytesSse2(_mm_unpacklo_epi32(v1, v3));
        __m128i o3 = SwapBytesSse2(_mm_unpackhi_epi32(v1, v3));
        _mm_storeu_si128((__m128i *)p, _mm_xor_si128(c0, o0));
        _mm_storeu_si128((__m128i *)(p + 16), _mm_xor_si128(c1, o1));
        _mm_storeu_si128((__m128i *)(p + 32), _mm_xor_si128(c2, o2));
        _mm_storeu_si128((__m128i *)(p + 48), _mm_xor_si128(c3, o3));
    }
    SetFeedbackRaw((uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(carry, carry)));
}

/* AVX2: sixteen blocks per pass, the same steps on 256-bit vectors. The
   unpack instructions work within each 128-bit half, so the lanes hold the
   blocks in an order other than 0..15; that is harmless because the
   transposition back undoes it. The pass is kept small enough for the
   sixteen registers (the constants are memory operands from the static
   tables): a spill costs time, and 64-bit Windows keeps the stack only
   16-byte aligned, which GCC has not always handled for 256-bit spills.
   Selected at run time, so only these functions are built for AVX2. */

#define IDEA_AVX2 __attribute__((target("avx2"), always_inline))

/* As MulSse2; AVX2 has an unsigned max for the lo <= hi test. */
static inline IDEA_AVX2 __m256i MulAvx2(__m256i a, int j)
{
    const __m256i b = _mm256_load_si256((const __m256i *)wideKeys[j]);
    const __m256i negB = _mm256_load_si256((const __m256i *)wideNegKeys[j]);
    __m256i lo = _mm256_mullo_epi16(a, b);
    __m256i hi = _mm256_mulhi_epu16(a, b);
    __m256i borrow = _mm256_cmpeq_epi16(_mm256_max_epu16(lo, hi), hi);
    __m256i r = _mm256_sub_epi16(_mm256_sub_epi16(lo, hi), borrow);
    __m256i zeroProduct = _mm256_cmpeq_epi16(lo, hi);
    return _mm256_add_epi16(r, _mm256_and_si256(zeroProduct, _mm256_sub_epi16(negB, a)));
}

static inline IDEA_AVX2 __m256i AddAvx2(__m256i a, int j)
{
    return _mm256_add_epi16(a, _mm256_load_si256((const __m256i *)wideKeys[j]));
}

static inline IDEA_AVX2 __m256i SwapBytesAvx2(__m256i v)
{
    const __m256i order = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                           1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    return _mm256_shuffle_epi8(v, order);
}

__attribute__((target("avx2"))) static void DecryptPassesAvx2(uint8_t *blocks, int32_t passes)
{
    /* Holds the previous pass's last block in its lowest 64 bits. */
    __m256i carry = _mm256_set_epi64x(0, 0, 0, (long long)FeedbackRaw());
    for (int32_t pass = 0; pass < passes; pass++) {
        uint8_t *p = blocks + (size_t)128 * pass;
        __m256i c0 = _mm256_loadu_si256((const __m256i *)p);
        __m256i c1 = _mm256_loadu_si256((const __m256i *)(p + 32));
        __m256i c2 = _mm256_loadu_si256((const __m256i *)(p + 64));
        __m256i c3 = _mm256_loadu_si256((const __m256i *)(p + 96));

        /* Rotate each vector up by one block, then let the lowest block
           come from the vector before: the ciphertexts moved up by one. */
        __m256i r0 = _mm256_permute4x64_epi64(c0, _MM_SHUFFLE(2, 1, 0, 3));
        __m256i r1 = _mm256_permute4x64_epi64(c1, _MM_SHUFFLE(2, 1, 0, 3));
        __m256i r2 = _mm256_permute4x64_epi64(c2, _MM_SHUFFLE(2, 1, 0, 3));
        __m256i r3 = _mm256_permute4x64_epi64(c3, _MM_SHUFFLE(2, 1, 0, 3));
        __m256i i0 = SwapBytesAvx2(_mm256_blend_epi32(r0, carry, 0x03));
        __m256i i1 = SwapBytesAvx2(_mm256_blend_epi32(r1, r0, 0x03));
        __m256i i2 = SwapBytesAvx2(_mm256_blend_epi32(r2, r1, 0x03));
        __m256i i3 = SwapBytesAvx2(_mm256_blend_epi32(r3, r2, 0x03));
        carry = r3;

        __m256i s0 = _mm256_unpacklo_epi16(i0, i1), s1 = _mm256_unpackhi_epi16(i0, i1);
        __m256i s2 = _mm256_unpacklo_epi16(i2, i3), s3 = _mm256_unpackhi_epi16(i2, i3);
        __m256i u0 = _mm256_unpacklo_epi16(s0, s1), u1 = _mm256_unpackhi_epi16(s0, s1);
        __m256i u2 = _mm256_unpacklo_epi16(s2, s3), u3 = _mm256_unpackhi_epi16(s2, s3);
        __m256i x1 = _mm256_unpacklo_epi64(u0, u2), x2 = _mm256_unpackhi_epi64(u0, u2);
        __m256i x3 = _mm256_unpacklo_epi64(u1, u3), x4 = _mm256_unpackhi_epi64(u1, u3);

#pragma GCC unroll 8
        for (int z = 0; z < 6 * IDEA_ROUNDS; z += 6) {
            x1 = MulAvx2(x1, z);
            x2 = AddAvx2(x2, z + 1);
            x3 = AddAvx2(x3, z + 2);
            x4 = MulAvx2(x4, z + 3);
            __m256i t1 = MulAvx2(_mm256_xor_si256(x1, x3), z + 4);
            __m256i t2 = MulAvx2(_mm256_add_epi16(_mm256_xor_si256(x2, x4), t1), z + 5);
            t1 = _mm256_add_epi16(t1, t2);
            x1 = _mm256_xor_si256(x1, t2);
            x4 = _mm256_xor_si256(x4, t1);
            __m256i swap = _mm256_xor_si256(x2, t1);
            x2 = _mm256_xor_si256(x3, t2);
            x3 = swap;
        }
        __m256i y1 = MulAvx2(x1, 48);
        __m256i y2 = AddAvx2(x3, 49);
        __m256i y3 = AddAvx2(x2, 50);
        __m256i y4 = MulAvx2(x4, 51);

        __m256i v0 = _mm256_unpacklo_epi16(y1, y2), v1 = _mm256_unpackhi_epi16(y1, y2);
        __m256i v2 = _mm256_unpacklo_epi16(y3, y4), v3 = _mm256_unpackhi_epi16(y3, y4);
        __m256i o0 = SwapBytesAvx2(_mm256_unpacklo_epi32(v0, v2));
        __m256i o1 = SwapBytesAvx2(_mm256_unpackhi_epi32(v0, v2));
        __m256i o2 = SwapBytesAvx2(_mm256_unpacklo_epi32(v1, v3));
        __m256i o3 = SwapBytesAvx2(_mm256_unpackhi_epi32(v1, v3));
        _mm256_storeu_si256((__m256i *)p, _mm256_xor_si256(c0, o0));
        _mm256_storeu_si256((__m256i *)(p + 32), _mm256_xor_si256(c1, o1));
        _mm256_storeu_si256((__m256i *)(p + 64), _mm256_xor_si256(c2, o2));
        _mm256_storeu_si256((__m256i *)(p + 96), _mm256_xor_si256(c3, o3));
    }
    SetFeedbackRaw((uint64_t)_mm_cvtsi128_si64(_mm256_castsi256_si128(carry)));
}

/* Asked once: the answer cannot change while the program runs. */
static bool Avx2Usable(void)
{
    if (avx2Usable < 0) {
        __builtin_cpu_init();
        avx2Usable = __builtin_cpu_supports("avx2") ? 1 : 0;
    }
    return avx2Usable != 0;
}
#endif

void IdeaCfbDecryptBlocks(uint8_t *blocks, int32_t count)
{
    /* Unlike encryption, every cipher input is a ciphertext already at
       hand, so many blocks go through the cipher side by side. */
#if IDEA_X86_64
    if (count >= 16 && Avx2Usable()) {
        int32_t passes = count / 16;
        DecryptPassesAvx2(blocks, passes);
        blocks += (size_t)128 * passes;
        count -= 16 * passes;
    }
    if (count >= 8) {
        int32_t passes = count / 8;
        DecryptPassesSse2(blocks, passes);
        blocks += (size_t)64 * passes;
        count -= 8 * passes;
    }
#endif
    DecryptBlocksPlain(blocks, count);
}

void IdeaCfbBlock(uint8_t block[8], uint8_t direction)
{
    if (direction == 0)
        IdeaCfbEncryptBlocks(block, 1);
    else
        DecryptBlocksPlain(block, 1);
}
