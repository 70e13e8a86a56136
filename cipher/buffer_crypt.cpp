/* buffer_crypt.cpp -- password encryption of memory buffers with a check value */
#include "cipher/buffer_crypt.h"

#include "cipher/byte_order.h"

#include "cipher/des.h"
#include "cipher/idea.h"

/* The record WM_PROGRESS points to; one instance, valid during the send. */
static thread_local ProgressRecord progressRecord;

/* A dispatch point looks at the clock at least this often (in blocks) even
   when no progress message falls due, so a buffer whose length is not a
   multiple of 8 still lets Stop through. */
#define PUMP_STRIDE_BLOCKS 25

/* Copies the first n bytes of the password into key, every byte from the
   terminating NUL on counting as zero (never reading past the NUL). */
static void DeriveKey(const char *password, uint8_t *key, int n) {
  int i = 0;
  for (; i < n && password[i] != '\0'; i++) key[i] = (uint8_t)password[i];
  for (; i < n; i++) key[i] = 0;
}

/* The second byte of the password; 0 when it has fewer than two. */
static uint8_t CheckCharacter(const char *password) {
  return password[0] == '\0' ? 0 : (uint8_t)password[1];
}

static void SetUpKey(const char *password, uint16_t cipher, bool decrypt) {
  if (cipher == CIPHER_DES) {
    uint8_t key[8];
    DeriveKey(password, key, 8);
    if (decrypt)
      DesSetDecryptKey(key);
    else
      DesSetEncryptKey(key);
  } else {
    /* CFB runs the block cipher forward in both directions. */
    uint8_t key[16];
    DeriveKey(password, key, 16);
    IdeaSetKey(key);
  }
}

static void SendProgress(int32_t len, int32_t remaining) {
  FillProgressRecord(&progressRecord, progressDone + (len - remaining), progressTotal);
  SendProgressMessage(progressWindow, &progressRecord);
}

static uint32_t FoldBlocks(uint32_t check, const uint8_t *blocks, int32_t count,
                           uint8_t checkChar) {
  for (int32_t i = 0; i < count; i++) check = (check + blocks[8 * i]) ^ checkChar;
  return check;
}

static void CryptBlocks(uint8_t *blocks, int32_t count, uint16_t cipher, bool decrypt) {
  if (count <= 0) return;
  if (cipher == CIPHER_DES)
    DesCryptBlocks(blocks, count);
  else if (decrypt)
    IdeaCfbDecryptBlocks(blocks, count);
  else
    IdeaCfbEncryptBlocks(blocks, count);
}

/* Number of blocks while more than 8 bytes remain: ceil((remaining - 8) / 8). */
static int32_t BlocksFor(int32_t remaining) {
  return remaining > 8 ? (int32_t)(((int64_t)remaining - 8 + 7) / 8) : 0;
}

/* Blocks that follow the block at `remaining` before the next one at which
   the loop must pump or report: a progress message is due where the
   remaining count is a multiple of 50, and the clock is looked at every
   PUMP_STRIDE_BLOCKS blocks. Between two such blocks nothing can raise
   stopFlag, since only dispatched messages do, so those blocks go through
   the cipher in one call (several at once when decrypting IDEA). */
static int32_t QuietBlocksAfter(int32_t remaining) {
  int32_t quiet = 0;
  for (int32_t r = remaining - 8; r > 8 && quiet < PUMP_STRIDE_BLOCKS - 1; r -= 8) {
    if (r % 50 == 0) break;
    quiet++;
  }
  return quiet;
}

/* The check slot must lie inside the buffer: callers lay buffers out so
   that it does, but a length that is not a multiple of 8 (or below 4)
   would otherwise reach past its end. */
static bool SlotFits(int32_t remaining) {
  return remaining >= 4;
}

uint32_t EncryptBuffer(uint8_t *buffer, int32_t len, const char *password, uint16_t cipher) {
  stopFlag = 0;
  SetUpKey(password, cipher, false);
  const uint8_t checkChar = CheckCharacter(password);
  uint32_t check = 0;
  int32_t remaining = len;
  uint8_t *position = buffer;

  if (progressWindow == 0) {
    /* No window: nothing is dispatched, so nothing can stop the loop. */
    int32_t count = BlocksFor(remaining);
    check = FoldBlocks(check, position, count, checkChar);
    CryptBlocks(position, count, cipher, false);
    position += 8 * count;
    remaining -= 8 * count;
  } else {
    while (remaining > 8 && !stopFlag) {
      /* The block at a dispatch point: fold, pump, report, encrypt. */
      check = FoldBlocks(check, position, 1, checkChar);
      PumpPendingMessage();
      if (remaining % 50 == 0) SendProgress(len, remaining);
      CryptBlocks(position, 1, cipher, false);
      position += 8;
      remaining -= 8;
      if (stopFlag) break;
      int32_t quiet = QuietBlocksAfter(remaining + 8);
      check = FoldBlocks(check, position, quiet, checkChar);
      CryptBlocks(position, quiet, cipher, false);
      position += 8 * quiet;
      remaining -= 8 * quiet;
    }
    SendProgress(len, remaining);
  }

  if (SlotFits(remaining)) StoreLittle32(position, check);
  progressDone += len;
  return check;
}

void EncryptBuffers(uint8_t *const buffers[], const int32_t lens[], int count, const char *password,
                    uint16_t cipher, uint32_t checks[]) {
  SetUpKey(password, cipher, false);
  const uint8_t checkChar = CheckCharacter(password);
  for (int first = 0; first < count; first += IDEA_MOST_STREAMS) {
    const int group = count - first < IDEA_MOST_STREAMS ? count - first : IDEA_MOST_STREAMS;
    int32_t blocks[IDEA_MOST_STREAMS];
    uint32_t folded[IDEA_MOST_STREAMS];
    /* The check value folds plaintext, so it is taken before the blocks
       are encrypted. */
    for (int i = 0; i < group; i++) {
      blocks[i] = BlocksFor(lens[first + i]);
      folded[i] = FoldBlocks(0, buffers[first + i], blocks[i], checkChar);
    }
    if (cipher == CIPHER_DES) {
      for (int i = 0; i < group; i++) CryptBlocks(buffers[first + i], blocks[i], cipher, false);
    } else {
      IdeaCfbEncryptStreams(buffers + first, blocks, group);
    }
    for (int i = 0; i < group; i++) {
      if (SlotFits(lens[first + i] - 8 * blocks[i]))
        StoreLittle32(buffers[first + i] + 8 * blocks[i], folded[i]);
      if (checks != nullptr) checks[first + i] = folded[i];
    }
  }
}

bool DecryptBuffer(uint8_t *buffer, int32_t *len, const char *password, uint16_t cipher) {
  stopFlag = 0;
  SetUpKey(password, cipher, true);
  const uint8_t checkChar = CheckCharacter(password);
  const int32_t startLen = *len;
  uint32_t check = 0;
  uint8_t *position = buffer;

  if (progressWindow == 0) {
    int32_t count = BlocksFor(*len);
    CryptBlocks(position, count, cipher, true);
    check = FoldBlocks(check, position, count, checkChar);
    position += 8 * count;
    *len -= 8 * count;
  } else {
    while (*len > 8 && !stopFlag) {
      /* Decryption folds behind the block step, so both directions fold
         the same plaintext bytes. */
      PumpPendingMessage();
      if (*len % 50 == 0) SendProgress(startLen, *len);
      CryptBlocks(position, 1, cipher, true);
      check = FoldBlocks(check, position, 1, checkChar);
      position += 8;
      *len -= 8;
      if (stopFlag) break;
      int32_t quiet = QuietBlocksAfter(*len + 8);
      CryptBlocks(position, quiet, cipher, true);
      check = FoldBlocks(check, position, quiet, checkChar);
      position += 8 * quiet;
      *len -= 8 * quiet;
    }
    SendProgress(startLen, *len);
  }

  bool stopped = stopFlag != 0;
  bool matches = SlotFits(*len) && LoadLittle32(position) == check;
  progressDone += startLen;
  return matches && !stopped;
}
