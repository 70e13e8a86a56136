/* parallel_pack.cpp -- one file compressed into one stream by several threads, segment by segment */
#include "compression/parallel_pack.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "cipher/byte_order.h"
#include "cipher/progress.h"
#include "cipher/wipe.h"
#include "compression/pack_stream.h"
#include "compression/stream_codes.h"
#include "compression/worker_budget.h"

namespace {

/* Input is read in pieces of this size: the coder asks for 4096 bytes at
   a time, and a system call per request would cost a tenth of the run. */
constexpr uint32_t kReadPiece = 65536;
/* The calling thread's output of a segment that is not yet next in the
   stream waits in a buffer of this size (the coder's pieces are at most
   2048 bytes); when it is full the thread waits for the segments before.
   The workers' whole segments are the memory that parallel runs cost. */
constexpr uint32_t kCallerHeld = 65536;
constexpr uint32_t kCoderPiece = 2048;
constexpr uint32_t kJoinPiece = PARALLEL_JOIN_PIECE;
constexpr int kMaxDictionary = 4096;
constexpr int kMostWorkers = 64;
/* Pieces between the joiner and the file, when they are sealed: enough
   that every thread may seal one while others wait to be written, and
   that a batch may gather while the one before is sealed and written. */
constexpr int kPiecesPerLane = 4;
constexpr int kSealBatch = PARALLEL_SEAL_BATCH;
constexpr int kMostPieces = kPiecesPerLane * (kMostWorkers + 1);
static_assert(kMostPieces >= 2 * kSealBatch, "room for two batches");

struct Run;

/* One compressing thread; the calling thread's lane is the first. All but
   `segment` and `done`, which change under the run's lock, belong to the
   lane's own thread: the caller reads a worker's output only while the
   worker waits for it to be joined. */
struct Lane {
  Run *run;
  bool caller;
  void *workArea;
  uint8_t *piece;
  uint32_t pieceUsed, pieceFilled;
  int64_t next, end;  // offsets of the segment's unread input
  uint8_t dictionary[kMaxDictionary];
  uint8_t *output;
  uint32_t capacity;
  uint32_t length;    // bytes in output
  uint32_t mostUsed;  // the most bytes output ever held, for the wipe
  uint64_t bits;      // the segment's bits, once it is compressed
  uint64_t heldOut;   // bits of the caller's segment already joined
  int64_t segment;    // the segment held, -1 none
  bool done;          // its output is complete and waits to be joined
  int index;          // in the run's lanes
};

/* The stream as it is put together, on the calling thread: the bits not
   yet making a whole byte, and whole bytes not yet written. */
struct Joiner {
  uint32_t carry;
  int carryBits;
  uint32_t length;
  bool refused;
  uint8_t *piece;  // own, or the piece of the ring being filled
  uint8_t own[kJoinPiece];
};

/* A whole piece of the stream on its way to the file when pieces are
   sealed. */
enum PieceState { kFree, kToSeal, kSealing, kSealed };

struct Piece {
  uint8_t *buffer;  // sealFront + kJoinPiece + sealBack bytes
  uint32_t count;
  uint32_t size;     // once sealed
  PieceState state;  // under lock
};

struct Run {
  const ParallelPack *job = nullptr;
  int64_t segments = 0;
  /* The caller's lane first, then the workers' in the order they came;
     only the caller reads the list. */
  Lane *lanes[kMostWorkers + 1] = {};
  int laneCount = 0;
  std::thread threads[kMostWorkers];
  int started = 0;
  std::mutex lock;
  /* Each thread is woken for what it waits for alone: with many threads,
     waking them all for every piece would cost the caller more than the
     pieces. The caller: a segment done, a piece sealed, the run ending. A
     worker: its segment joined, a piece to seal while it is idle, no more
     pieces, the run ending. */
  std::condition_variable callerWake;
  std::condition_variable laneWake[kMostWorkers + 1];
  bool laneIdle[kMostWorkers + 1] = {};  // under lock
  int64_t nextSegment = 0;               // the next to be taken (under lock)
  int64_t joined = 0;  // segments in the stream, changed by the caller only (under lock)
  /* Stop, a failed read or a refused output: every lane ends its segment
     at its next read and takes no other. */
  std::atomic<bool> ending{false};
  std::atomic<int64_t> bytesRead{0};
  bool stopped = false;      // the caller's only
  uint16_t readFailure = 0;  // 100 + DOS code (under lock)
  int64_t failedSegment = 0;
  bool overflow = false;  // under lock
  Joiner joiner;
  /* Sealing: the pieces from piecesWritten to piecesFilled (ring position
     n % ringSize), each waiting to be sealed, being sealed, or sealed and
     waiting to be written; both counts change under lock. */
  bool sealing = false;
  Piece ring[kMostPieces] = {};
  int ringSize = 0;
  int64_t piecesWritten = 0;
  int64_t piecesFilled = 0;
  bool noMorePieces = false;  // under lock: the caller joins no more
};

void WakeEveryone(Run *run) {
  run->callerWake.notify_all();
  for (int i = 1; i <= kMostWorkers; ++i) run->laneWake[i].notify_all();
}

/* Under the lock, so that a worker between its test and its wait cannot
   miss the signal. */
void EndRun(Run *run) {
  {
    std::lock_guard<std::mutex> hold(run->lock);
    run->ending = true;
  }
  WakeEveryone(run);
}

/* A read failure of the earliest segment is the one the serial run would
   have met first. */
void ReadFailed(Run *run, int64_t segment, int16_t code) {
  {
    std::lock_guard<std::mutex> hold(run->lock);
    if (run->readFailure == 0 || segment < run->failedSegment) {
      run->readFailure = (uint16_t)(100 + code);
      run->failedSegment = segment;
    }
  }
  EndRun(run);
}

/* Reads count bytes at offset, or fewer only at the end of the file. */
int16_t ReadRange(SystemFile file, uint8_t *buffer, uint32_t count, int64_t offset, uint32_t *got) {
  *got = 0;
  while (*got < count) {
    uint32_t done = 0;
    int16_t code = SystemReadAt(file, buffer + *got, count - *got, offset + *got, &done);
    if (code != 0) return code;
    if (done == 0) break;
    *got += done;
  }
  return 0;
}

/* ---- Sealing, on any thread */

/* Under lock: up to `most` of the oldest pieces waiting to be sealed, into
   found; returns how many. */
int PiecesToSeal(Run *run, Piece *found[], int most) {
  int count = 0;
  for (int64_t n = run->piecesWritten; n < run->piecesFilled && count < most; ++n) {
    Piece *piece = &run->ring[n % run->ringSize];
    if (piece->state == kToSeal) found[count++] = piece;
  }
  return count;
}

/* Under lock: whether a sealer should take pieces now. Sealed together
   they cost a fraction of what they cost one by one, so the workers wait
   for a whole batch until the last pieces are joined; the caller, which
   seals when it has nothing else to do or must, takes what there is. */
bool SealingDue(Run *run) {
  Piece *found[kSealBatch];
  return PiecesToSeal(run, found, kSealBatch) >= (run->noMorePieces ? 1 : kSealBatch);
}

/* Under hold: seals the oldest pieces waiting, a batch at most, when at
   least `fewest` wait; hold is released meanwhile. False when it sealed
   none. */
bool SealWaiting(Run *run, std::unique_lock<std::mutex> &hold, int fewest) {
  Piece *pieces[kSealBatch];
  const int count = PiecesToSeal(run, pieces, kSealBatch);
  if (count == 0 || count < fewest) return false;
  uint8_t *buffers[kSealBatch];
  uint32_t counts[kSealBatch], sizes[kSealBatch];
  for (int i = 0; i < count; ++i) {
    pieces[i]->state = kSealing;
    buffers[i] = pieces[i]->buffer;
    counts[i] = pieces[i]->count;
  }
  hold.unlock();
  run->job->sealer(buffers, counts, sizes, count, run->job->context);
  hold.lock();
  for (int i = 0; i < count; ++i) {
    pieces[i]->size = sizes[i];
    pieces[i]->state = kSealed;
  }
  run->callerWake.notify_one();
  return true;
}

/* A worker's or the waiting caller's turn at sealing; false when it
   sealed nothing. */
bool SealSome(Run *run, bool caller) {
  std::unique_lock<std::mutex> hold(run->lock);
  return SealWaiting(run, hold, caller || run->noMorePieces ? 1 : kSealBatch);
}

/* ---- Joining, on the calling thread */

/* Writes the sealed pieces next in the stream, and at least those before
   piece `until`: those it seals here, or waits for the thread sealing them. */
void WriteSealed(Run *run, int64_t until) {
  for (;;) {
    Piece *piece;
    {
      std::unique_lock<std::mutex> hold(run->lock);
      if (run->piecesWritten == run->piecesFilled) return;
      piece = &run->ring[run->piecesWritten % run->ringSize];
      if (piece->state != kSealed && run->piecesWritten >= until) return;
      if (piece->state == kToSeal) SealWaiting(run, hold, 1);
      run->callerWake.wait(hold, [piece] { return piece->state == kSealed; });
    }
    Joiner &j = run->joiner;
    if (!j.refused && !run->job->sealedWriter(piece->buffer, piece->size, run->job->context)) {
      j.refused = true;
      EndRun(run);
    }
    std::lock_guard<std::mutex> hold(run->lock);
    piece->state = kFree;
    run->piecesWritten++;
  }
}

/* A whole piece goes to the sealers; the joiner goes on in the next one,
   once it is free. */
void HandOverPiece(Run *run) {
  Joiner &j = run->joiner;
  {
    std::lock_guard<std::mutex> hold(run->lock);
    Piece &piece = run->ring[run->piecesFilled % run->ringSize];
    piece.count = j.length;
    piece.state = kToSeal;
    run->piecesFilled++;
    /* One idle worker for a whole batch; a busy one looks before its next
       segment. */
    for (int i = 1; i < run->laneCount && SealingDue(run); ++i) {
      if (!run->laneIdle[i]) continue;
      run->laneIdle[i] = false;
      run->laneWake[i].notify_one();
      break;
    }
  }
  j.length = 0;
  WriteSealed(run, run->piecesFilled - (run->ringSize - 1));
  j.piece = run->ring[run->piecesFilled % run->ringSize].buffer + run->job->sealFront;
}

void FlushJoined(Run *run) {
  Joiner &j = run->joiner;
  if (run->sealing) {
    if (j.length == kJoinPiece) {
      HandOverPiece(run);
      return;
    }
    /* The last piece, not whole: after all the sealed ones. */
    WriteSealed(run, run->piecesFilled);
  }
  if (j.length > 0 && !j.refused && !run->job->writer(j.piece, j.length, run->job->context)) {
    j.refused = true;
    EndRun(run);
  }
  j.length = 0;
}

/* Appends the first `bits` bits of bytes, first bit lowest, at the bit
   where the stream ends. The whole stream passes through here on the
   calling thread, which with many workers does little else: a byte at a
   time, incompressible data made this loop the run's bound, so whole
   bytes go eight at a time (or copied, when the stream ends on a byte). */
void JoinBits(Run *run, const uint8_t *bytes, uint64_t bits) {
  Joiner &j = run->joiner;
  const uint64_t whole = bits / 8;
  for (uint64_t i = 0; i < whole;) {
    const uint64_t room = kJoinPiece - j.length;
    const uint32_t n = (uint32_t)(whole - i < room ? whole - i : room);
    uint8_t *out = j.piece + j.length;
    const uint8_t *in = bytes + i;
    if (j.carryBits == 0) {
      memcpy(out, in, n);
    } else {
      /* carry holds carryBits (1 to 7) bits; each input word moves up by
         that many, and its top bits are the next carry. */
      const int shift = j.carryBits;
      uint64_t carry = j.carry;
      uint32_t k = 0;
      for (; k + 8 <= n; k += 8) {
        const uint64_t word = LoadLittle64(in + k);
        StoreLittle64(out + k, carry | word << shift);
        carry = word >> (64 - shift);
      }
      for (; k < n; ++k) {
        const uint64_t value = carry | (uint64_t)in[k] << shift;
        out[k] = (uint8_t)value;
        carry = value >> 8;
      }
      j.carry = (uint32_t)carry;
    }
    j.length += n;
    i += n;
    if (j.length == kJoinPiece) FlushJoined(run);
  }
  const int rest = (int)(bits % 8);
  if (rest == 0) return;
  j.carry |= (uint32_t)(bytes[whole] & ((1u << rest) - 1)) << j.carryBits;
  j.carryBits += rest;
  if (j.carryBits >= 8) {
    j.piece[j.length++] = (uint8_t)j.carry;
    j.carry >>= 8;
    j.carryBits -= 8;
    if (j.length == kJoinPiece) FlushJoined(run);
  }
}

/* Joins the finished segments of the workers that are next in the stream. */
void JoinFinished(Run *run) {
  for (;;) {
    Lane *lane = nullptr;
    {
      std::lock_guard<std::mutex> hold(run->lock);
      for (int i = 1; i < run->laneCount && lane == nullptr; ++i)
        if (run->lanes[i]->segment == run->joined && run->lanes[i]->done) lane = run->lanes[i];
    }
    if (lane == nullptr || run->ending) return;
    /* The worker waits for its segment to be taken and touches its output
       only after that. */
    JoinBits(run, lane->output, lane->bits);
    {
      std::lock_guard<std::mutex> hold(run->lock);
      lane->segment = -1;
      lane->done = false;
      run->joined++;
    }
    run->laneWake[lane->index].notify_one();
  }
}

/* The calling thread's dispatch point. True when the run is ending. */
bool CallerDispatch(Run *run) {
  if (run->ending) return true;
  if (run->job->dispatch(run->bytesRead.load(), run->job->context)) {
    run->stopped = true;
    EndRun(run);
    return true;
  }
  JoinFinished(run);
  if (run->sealing) WriteSealed(run, 0);
  return run->ending;
}

/* Dispatches and joins until `segments` are in the stream or the run ends;
   false when it ends. Waits in steps short enough for Stop to be seen as
   quickly as in the serial run. */
bool WaitForJoined(Run *run, int64_t segments) {
  while (!CallerDispatch(run) && run->joined < segments) {
    if (SealSome(run, true)) continue;
    std::unique_lock<std::mutex> hold(run->lock);
    run->callerWake.wait_for(hold, std::chrono::milliseconds(PUMP_INTERVAL_MS), [run] {
      if (run->ending) return true;
      for (int i = 1; i < run->laneCount; ++i)
        if (run->lanes[i]->segment == run->joined && run->lanes[i]->done) return true;
      return false;
    });
  }
  return !run->ending;
}

/* The caller's held output when its segment is next: all but the last
   byte, which the coder may still fill. */
void JoinHeldOutput(Run *run, Lane *lane) {
  if (lane->length < 2) return;
  const uint32_t whole = lane->length - 1;
  JoinBits(run, lane->output, (uint64_t)whole * 8);
  lane->heldOut += (uint64_t)whole * 8;
  lane->output[0] = lane->output[whole];
  lane->length = 1;
}

/* ---- Compressing a segment, on any lane */

uint16_t LaneReader(uint8_t *buffer, uint16_t capacity, void *context) {
  Lane *lane = (Lane *)context;
  Run *run = lane->run;
  if (lane->caller ? CallerDispatch(run) : run->ending.load()) return 0;
  if (lane->pieceUsed == lane->pieceFilled) {
    const int64_t left = lane->end - lane->next;
    if (left == 0) return 0;
    const uint32_t want = left < (int64_t)kReadPiece ? (uint32_t)left : kReadPiece;
    uint32_t got = 0;
    int16_t code = ReadRange(run->job->source, lane->piece, want, lane->next, &got);
    /* A segment that ends early would leave a hole in the stream, with
       every later repetition copying the wrong bytes. */
    if (code == 0 && got < want) code = 30;
    if (code != 0) {
      ReadFailed(run, lane->segment, code);
      return 0;
    }
    lane->pieceUsed = 0;
    lane->pieceFilled = got;
    lane->next += got;
    run->bytesRead += got;
  }
  uint32_t count = lane->pieceFilled - lane->pieceUsed;
  if (count > capacity) count = capacity;
  memcpy(buffer, lane->piece + lane->pieceUsed, count);
  lane->pieceUsed += count;
  return (uint16_t)count;
}

void LaneWriter(const uint8_t *buffer, uint16_t count, void *context) {
  Lane *lane = (Lane *)context;
  Run *run = lane->run;
  if (run->ending) return;
  if (lane->caller && lane->length + count > lane->capacity) {
    /* Only what comes before it keeps this segment out of the stream. */
    if (!WaitForJoined(run, lane->segment)) return;
    JoinHeldOutput(run, lane);
  }
  if (lane->length + count > lane->capacity) {
    /* PackSegmentBound says it cannot happen. */
    {
      std::lock_guard<std::mutex> hold(run->lock);
      run->overflow = true;
    }
    EndRun(run);
    return;
  }
  memcpy(lane->output + lane->length, buffer, count);
  lane->length += count;
  if (lane->length > lane->mostUsed) lane->mostUsed = lane->length;
  if (lane->caller && run->joined == lane->segment) JoinHeldOutput(run, lane);
}

/* Compresses segment s into the lane's output; lane->bits tells its size.
   After a failure the run is ending and the output is of no use. */
void CompressSegment(Lane *lane, int64_t s) {
  Run *run = lane->run;
  const ParallelPack *job = run->job;
  const int64_t start = s * job->segmentSize;
  const int64_t end = start + job->segmentSize < job->size ? start + job->segmentSize : job->size;
  const int dictionary = start < job->dictionarySize ? (int)start : job->dictionarySize;
  lane->next = start;
  lane->end = end;
  lane->pieceUsed = 0;
  lane->pieceFilled = 0;
  lane->length = 0;
  lane->heldOut = 0;
  lane->bits = 0;
  uint32_t got = 0;
  int16_t code =
      ReadRange(job->source, lane->dictionary, (uint32_t)dictionary, start - dictionary, &got);
  if (code == 0 && got < (uint32_t)dictionary) code = 30;
  if (code != 0) {
    ReadFailed(run, s, code);
    return;
  }
  PackSegment(LaneReader, LaneWriter, job->literalMode, job->dictionarySize, lane->dictionary,
              (uint16_t)dictionary, lane, lane->workArea, &lane->bits);
  if (lane->next != end && !run->ending) ReadFailed(run, s, 30);
}

/* Gives the lane the next segment; false when none is left or the run
   is ending. */
bool TakeSegment(Lane *lane) {
  Run *run = lane->run;
  std::lock_guard<std::mutex> hold(run->lock);
  if (run->ending || run->nextSegment == run->segments) return false;
  lane->segment = run->nextSegment++;
  return true;
}

/* Under lock: waits until ready() says so, idle (a piece may wake it)
   meanwhile. */
template <typename Ready>
void WaitAsIdle(Lane *lane, std::unique_lock<std::mutex> &hold, Ready ready) {
  Run *run = lane->run;
  while (!ready()) {
    run->laneIdle[lane->index] = true;
    run->laneWake[lane->index].wait(hold);
    run->laneIdle[lane->index] = false;
  }
}

/* Sealing comes first: the pieces it holds up are the stream's. */
void WorkerMain(Lane *lane) {
  Run *run = lane->run;
  for (;;) {
    if (SealSome(run, false)) continue;
    if (!TakeSegment(lane)) break;
    CompressSegment(lane, lane->segment);
    std::unique_lock<std::mutex> hold(run->lock);
    lane->done = true;
    run->callerWake.notify_one();
    for (;;) {
      WaitAsIdle(lane, hold,
                 [run, lane] { return lane->segment == -1 || run->ending || SealingDue(run); });
      if (run->ending) return;
      if (lane->segment == -1) break;
      SealWaiting(run, hold, 1);
    }
  }
  /* No segment left to take: the pieces of those still under way. */
  std::unique_lock<std::mutex> hold(run->lock);
  for (;;) {
    WaitAsIdle(lane, hold, [run] { return run->ending || run->noMorePieces || SealingDue(run); });
    if (run->ending || !SealWaiting(run, hold, 1)) return;
  }
}

/* A lane with its buffers: the caller's held output is small, a worker's
   holds a whole segment. Null when they cannot be had. */
Lane *NewLane(Run *run, bool caller) {
  const ParallelPack *job = run->job;
  const uint64_t bound = PackSegmentBound((uint64_t)job->segmentSize, job->literalMode) + 8;
  if (bound > UINT32_MAX) return nullptr;
  Lane *lane = (Lane *)calloc(1, sizeof(Lane));
  if (lane == nullptr) return nullptr;
  lane->run = run;
  lane->caller = caller;
  lane->segment = -1;
  lane->capacity = caller ? kCallerHeld + kCoderPiece : (uint32_t)bound;
  /* Pages of an output that a segment never reaches are never touched,
     so a compressible file costs less than the bound. */
  lane->output = (uint8_t *)malloc(lane->capacity);
  lane->piece = (uint8_t *)malloc(kReadPiece);
  lane->workArea = caller ? job->workArea : malloc(PACK_WORK_AREA_SIZE);
  return lane;
}

bool LaneComplete(const Lane *lane) {
  return lane->output != nullptr && lane->piece != nullptr && lane->workArea != nullptr;
}

void FreeLane(Lane *lane) {
  if (lane->output != nullptr) WipeSecret(lane->output, lane->mostUsed);
  if (lane->piece != nullptr) WipeSecret(lane->piece, kReadPiece);
  WipeSecret(lane->dictionary, sizeof lane->dictionary);
  if (!lane->caller && lane->workArea != nullptr) {
    WipeSecret(lane->workArea, PACK_WORK_AREA_SIZE);
    free(lane->workArea);
  }
  free(lane->output);
  free(lane->piece);
  free(lane);
}

/* Starts count workers on threads the budget gave; what cannot be had
   (memory, a thread the system will not start) goes back to it. */
void AddWorkers(Run *run, int count) {
  int added = 0;
  for (; added < count && run->started < kMostWorkers; ++added) {
    Lane *lane = NewLane(run, false);
    if (lane != nullptr && !LaneComplete(lane)) {
      FreeLane(lane);
      lane = nullptr;
    }
    if (lane == nullptr) break;
    lane->index = run->laneCount;
    run->lanes[run->laneCount++] = lane;
    try {
      run->threads[run->started] = std::thread(WorkerMain, lane);
    } catch (const std::system_error &) {
      run->lanes[--run->laneCount] = nullptr;
      FreeLane(lane);
      break;
    }
    run->started++;
  }
  GiveBackWorkers(count - added);
}

/* Threads that became spare after the run began (a file run whose workers
   found no more files) are taken as far as the segments not yet taken
   would keep them busy. */
void TakeLateWorkers(Run *run) {
  int64_t left;
  {
    std::lock_guard<std::mutex> hold(run->lock);
    left = run->segments - run->nextSegment;
  }
  int64_t useful = left - 1 - run->started;
  if (useful > kMostWorkers - run->started) useful = kMostWorkers - run->started;
  if (useful <= 0) return;
  const int taken = TakeSpareWorkers((int)useful);
  if (taken > 0) AddWorkers(run, taken);
}

size_t PieceBufferSize(const ParallelPack *job) {
  return (size_t)job->sealFront + kJoinPiece + job->sealBack;
}

/* The ring of pieces for the lanes there are; with fewer than two pieces
   (no memory) the caller seals nothing and writes every piece plain. */
void StartSealing(Run *run) {
  /* A run that starts alone expects threads to come. */
  int wanted = kPiecesPerLane * (run->laneCount > 2 ? run->laneCount : 2);
  if (wanted < 2 * kSealBatch) wanted = 2 * kSealBatch;
  while (run->ringSize < wanted) {
    uint8_t *buffer = (uint8_t *)malloc(PieceBufferSize(run->job));
    if (buffer == nullptr) break;
    run->ring[run->ringSize++].buffer = buffer;
  }
  if (run->ringSize < 2) return;
  run->sealing = true;
  run->joiner.piece = run->ring[0].buffer + run->job->sealFront;
}

/* The calling thread's part: its own segments and the joining of all.
   With this many workers or more, joining, writing and waking them keeps
   it busy, and a segment of its own would hold all of them up. */
constexpr int kWorkersForAJoiner = 6;

void CallerMain(Run *run) {
  Lane *lane = run->lanes[0];
  for (;;) {
    TakeLateWorkers(run);
    if (run->laneCount - 1 >= kWorkersForAJoiner) {
      if (run->joined == run->segments) break;
      if (!WaitForJoined(run, run->joined + 1)) return;
      continue;
    }
    if (!TakeSegment(lane)) break;
    CompressSegment(lane, lane->segment);
    if (!WaitForJoined(run, lane->segment)) return;
    JoinBits(run, lane->output, lane->bits - lane->heldOut);
    {
      std::lock_guard<std::mutex> hold(run->lock);
      lane->segment = -1;
      lane->length = 0;
      run->joined++;
    }
  }
  if (!WaitForJoined(run, run->segments)) return;
  /* The last dispatch point sees all of the source read, as the serial
     run's last read does. */
  if (CallerDispatch(run)) return;
  const uint8_t endCode[2] = {(uint8_t)stream_codes::kEndCode,
                              (uint8_t)(stream_codes::kEndCode >> 8)};
  JoinBits(run, endCode, stream_codes::kEndCodeLength);
  Joiner &j = run->joiner;
  if (j.carryBits > 0) {
    j.piece[j.length++] = (uint8_t)j.carry;
    j.carryBits = 0;
  }
  FlushJoined(run);
}

}  // namespace

uint16_t PackFileInParallel(const ParallelPack *job) {
  if (stream_codes::DictionaryCode(job->dictionarySize) == 0) return PACK_BAD_DICTIONARY;
  if (job->literalMode != CMP_BINARY && job->literalMode != CMP_ASCII) return PACK_BAD_MODE;
  if (job->segmentSize <= 0 || job->size <= job->segmentSize) return PACK_SERIAL_ONLY;
  const int64_t segments = (job->size + job->segmentSize - 1) / job->segmentSize;
  const int workers =
      TakeSpareWorkers(segments - 1 < kMostWorkers ? (int)(segments - 1) : kMostWorkers);
  if (workers == 0 && !SpareWorkersMayCome()) return PACK_SERIAL_ONLY;
  Run *run = new (std::nothrow) Run;
  Lane *caller = nullptr;
  if (run != nullptr) {
    run->job = job;
    run->segments = segments;
    caller = NewLane(run, true);
  }
  if (caller != nullptr && LaneComplete(caller)) {
    run->lanes[run->laneCount++] = caller;
    AddWorkers(run, workers);
  } else {
    GiveBackWorkers(workers);
  }
  if (run == nullptr || run->laneCount == 0 || (workers > 0 && run->started == 0)) {
    if (caller != nullptr) FreeLane(caller);
    delete run;
    return PACK_SERIAL_ONLY;
  }
  memset(&run->joiner, 0, sizeof run->joiner);
  run->joiner.piece = run->joiner.own;
  if (job->sealer != nullptr) StartSealing(run);
  const uint8_t header[2] = {(uint8_t)job->literalMode,
                             (uint8_t)stream_codes::DictionaryCode(job->dictionarySize)};
  JoinBits(run, header, 16);

  CallerMain(run);
  {
    std::lock_guard<std::mutex> hold(run->lock);
    run->noMorePieces = true;
  }
  WakeEveryone(run);
  /* What was joined goes out however the run ended, as the serial coder
     writes on after a Stop: the writer's owner may need to see bytes to
     end its output as a stopped one. */
  FlushJoined(run);
  /* Whatever ended the caller's part, no worker waits on after it. */
  EndRun(run);
  for (int i = 0; i < run->started; ++i) run->threads[i].join();
  GiveBackWorkers(run->started);

  uint16_t result = PACK_OK;
  if (run->readFailure != 0)
    result = run->readFailure;
  else if (run->stopped)
    result = PACK_ABORTED;
  else if (run->overflow)
    result = PACK_MEMORY_ERROR;
  WipeSecret(run->joiner.own, sizeof run->joiner.own);
  for (int i = 0; i < run->ringSize; ++i) {
    WipeSecret(run->ring[i].buffer, PieceBufferSize(job));
    free(run->ring[i].buffer);
  }
  for (int i = 0; i < run->laneCount; ++i) FreeLane(run->lanes[i]);
  delete run;
  return result;
}
