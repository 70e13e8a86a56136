/* file_system_posix.cpp -- the system's file and folder calls on POSIX, with DOS codes */
#include "platform/file_system.h"

#include "platform/fault_seam.h"

#include "platform/posix/file_system_posix.h"

#include <errno.h>
#include <atomic>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/* Buffers in the runs are sized by the header's constant; a path the system
   takes must fit them. */
static_assert(SYSTEM_PATH_SIZE == PATH_MAX, "SYSTEM_PATH_SIZE is the system's PATH_MAX");

bool IsPathSeparator(char c) {
  return c == '/';
}

int16_t SystemCurrentFolder(char *folder, size_t size) {
  if (size < 2 || getcwd(folder, size - 1) == nullptr) {
    if (size > 0) folder[0] = '\0';
    return errno == ERANGE || size < 2 ? 206 : SystemErrnoCode(errno, nullptr, true);
  }
  size_t length = strlen(folder);
  if (length == 0 || folder[length - 1] != '/') {
    folder[length] = '/';
    folder[length + 1] = '\0';
  }
  return 0;
}

/* Windows has no errno; each row gives the code Windows (as far as Wine
   shows it) reports for the same condition, or the nearest DOS code where
   Windows has one beyond 104. */
static const struct {
  int error;
  int16_t code;
  int16_t readCode; /* when the failing call was a read, if that differs */
  // clang-format off
} errnoCodes[] = {
  /* 3 instead when a folder on the way is missing: see SystemErrnoCode. */
  {ENOENT, 2, 0},
  {ENOTDIR, 3, 0},
  /* A name part over NAME_MAX or a path over PATH_MAX; Windows would say
     123 or 206, which DOS does not know, and DOS answered a path it could
     not use with 3. */
  {ENAMETOOLONG, 3, 0},
  /* A loop of symbolic links: a path that cannot be followed. */
  {ELOOP, 3, 0},
  {EMFILE, 4, 0},
  {ENFILE, 4, 0},
  {EACCES, 5, 0},
  /* Immutable files (chattr +i) among others. */
  {EPERM, 5, 0},
  /* A read-only mount: Wine reports 5 for writes there, not 19. */
  {EROFS, 5, 0},
  /* Windows refuses to open a folder as a file with 5. */
  {EISDIR, 5, 0},
  /* A running program or a busy file: what Windows reports as a sharing
     violation. */
  {ETXTBSY, 32, 0},
  {EBUSY, 32, 0},
  {EBADF, 6, 0},
  {ENOMEM, 8, 0},
  /* A pipe or a terminal has no position. */
  {ESPIPE, 25, 0},
  {ENOSPC, 39, 0},
  {EDQUOT, 39, 0},
  /* The file cannot grow any more: to the program, as to DOS, no space. */
  {EFBIG, 39, 0},
  {EEXIST, 80, 0},
  /* Another file system: Windows' ERROR_NOT_SAME_DEVICE. */
  {EXDEV, 17, 0},
  /* A failing device: DOS told write faults from read faults. */
  {EIO, 29, 30},
  {EINVAL, 87, 0},
};
// clang-format on

/* The folder that holds path: the text up to its last separator, "." for a
   bare name. False when it does not fit. */
static bool FolderOf(const char *path, char folder[SYSTEM_PATH_SIZE]) {
  const char *slash = strrchr(path, '/');
  if (slash == nullptr) {
    strcpy(folder, ".");
    return true;
  }
  size_t length = slash == path ? 1 : (size_t)(slash - path);
  if (length >= SYSTEM_PATH_SIZE) return false;
  memcpy(folder, path, length);
  folder[length] = '\0';
  return true;
}

static bool FolderOfExists(const char *path) {
  char folder[SYSTEM_PATH_SIZE];
  if (!FolderOf(path, folder)) return false;
  struct stat status;
  return stat(folder, &status) == 0 && S_ISDIR(status.st_mode);
}

int16_t SystemErrnoCode(int error, const char *path, bool reading) {
  /* POSIX says ENOENT both for a missing file and for a missing folder on
     the way; Windows tells them apart. */
  if (error == ENOENT && path != nullptr && !FolderOfExists(path)) return 3;
  for (const auto &row : errnoCodes)
    if (row.error == error) return reading && row.readCode != 0 ? row.readCode : row.code;
  return 31;
}

/* Failures of read, write and ftruncate on a descriptor. POSIX says EBADF
   both for a descriptor that is not open and for one opened without that
   access; Windows says 6 for the first and 5 for the second. */
static int16_t TransferCode(int error, SystemFile file, bool reading) {
  if (error == EBADF && fcntl((int)file, F_GETFL) != -1) return 5;
  return SystemErrnoCode(error, nullptr, reading);
}

/* What flock says on a file system that keeps no locks (some network and
   user-space ones). */
static bool LocksUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}

int16_t SystemOpen(const char *path, int access, int disposition, SystemFile *file) {
  *file = SYSTEM_FILE_NONE;
  int flags = O_CLOEXEC;
  switch (access) {
    case SYSTEM_ACCESS_READ:
      flags |= O_RDONLY;
      break;
    case SYSTEM_ACCESS_WRITE:
      flags |= O_WRONLY;
      break;
    case SYSTEM_ACCESS_READWRITE:
      flags |= O_RDWR;
      break;
    default:
      return 87;
  }
  mode_t mode = 0666;
  switch (disposition) {
    case SYSTEM_OPEN_EXISTING:
      break;
    case SYSTEM_OPEN_ALWAYS:
      flags |= O_CREAT;
      break;
    case SYSTEM_CREATE_EMPTY:
      flags |= O_CREAT | O_TRUNC;
      break;
    case SYSTEM_CREATE_PRIVATE:
    case SYSTEM_CREATE_PARTIAL:
      /* O_EXCL already refuses a link at the name, a dangling one included,
       which would otherwise create its target wherever it points;
       O_NOFOLLOW says so where O_EXCL might be weakened (old NFS). */
      flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
      mode = 0600;
      break;
    default:
      return 87;
  }
  int fd = -1;
  bool answered = false;
#ifdef O_NOATIME
  /* Reading a file leaves even its access time as it was (a check of a
     container changes nothing on the disk); the kernel allows that only
     to the file's owner, so others read it the ordinary way. */
  if (access == SYSTEM_ACCESS_READ) {
    do fd = open(path, flags | O_NOATIME, mode);
    while (fd < 0 && errno == EINTR);
    answered = fd >= 0 || errno != EPERM;
  }
#endif
  if (!answered) {
    do fd = open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return SystemErrnoCode(errno, path, false);

  /* POSIX opens a folder for reading; Windows does not open it as a file. */
  struct stat status;
  if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(fd);
    return 5;
  }
  /* The umask may take bits away from 0600 too, and a partial output that
     its owner cannot write back is as useless as one others can read. */
  bool private_ = disposition == SYSTEM_CREATE_PRIVATE || disposition == SYSTEM_CREATE_PARTIAL;
  if (private_ && (status.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
    int16_t code = SystemErrnoCode(errno, nullptr, false);
    close(fd);
    unlink(path);
    return code;
  }
  if (disposition == SYSTEM_CREATE_PARTIAL) {
    /* A sweep may open the new file and take its lock before this does,
       and remove it: the name is then someone else's affair, and the
       caller tries another. A file system without locks holds nothing,
       and the output is written all the same. */
    struct stat named;
    bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if ((!locked && !LocksUnsupported(errno)) || lstat(path, &named) != 0 ||
        named.st_ino != status.st_ino || named.st_dev != status.st_dev) {
      close(fd);
      return 80;
    }
  }
  *file = fd;
  return 0;
}

int16_t SystemRead(SystemFile file, void *buffer, uint32_t count, uint32_t *done) {
  *done = 0;
  ssize_t got;
  do got = read((int)file, buffer, count);
  while (got < 0 && errno == EINTR);
  if (got < 0) return TransferCode(errno, file, true);
  *done = (uint32_t)got;
  return 0;
}

int16_t SystemReadAt(SystemFile file, void *buffer, uint32_t count, int64_t offset,
                     uint32_t *done) {
  *done = 0;
  ssize_t got;
  do got = pread((int)file, buffer, count, (off_t)offset);
  while (got < 0 && errno == EINTR);
  if (got < 0) return TransferCode(errno, file, true);
  *done = (uint32_t)got;
  return 0;
}

static int16_t WriteAll(SystemFile file, const void *buffer, uint32_t count) {
  const char *bytes = (const char *)buffer;
  while (count > 0) {
    /* On a nearly full disk write stores what fits and says so without an
       error; the next one then names the cause. */
    ssize_t done = write((int)file, bytes, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      return TransferCode(errno, file, false);
    }
    if (done == 0) return 39;
    bytes += done;
    count -= (uint32_t)done;
  }
  return 0;
}

int16_t SystemWrite(SystemFile file, const void *buffer, uint32_t count) {
  int16_t code = WriteAll(file, buffer, count);
  FAULT_POINT();
  return code;
}

int16_t SystemSeek(SystemFile file, int64_t offset, int origin, int64_t *position) {
  int whence;
  switch (origin) {
    case SYSTEM_SEEK_BEGIN:
      whence = SEEK_SET;
      break;
    case SYSTEM_SEEK_CURRENT:
      whence = SEEK_CUR;
      break;
    case SYSTEM_SEEK_END:
      whence = SEEK_END;
      break;
    default:
      return 87;
  }
  off_t now = lseek((int)file, (off_t)offset, whence);
  if (now < 0) {
    /* With a valid origin, lseek says EINVAL only for a position before
       the start. */
    return errno == EINVAL ? 25 : SystemErrnoCode(errno, nullptr, false);
  }
  if (position != nullptr) *position = (int64_t)now;
  return 0;
}

int16_t SystemSetEnd(SystemFile file) {
  /* Linux says EINVAL for a descriptor without write access; the access
     is asked first so that it reads as Windows' 5. */
  int flags = fcntl((int)file, F_GETFL);
  if (flags == -1) return 6;
  if ((flags & O_ACCMODE) == O_RDONLY) return 5;
  off_t position = lseek((int)file, 0, SEEK_CUR);
  if (position < 0) return SystemErrnoCode(errno, nullptr, false);
  int result;
  do result = ftruncate((int)file, position);
  while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : TransferCode(errno, file, false);
}

int16_t SystemFlush(SystemFile file) {
  int result;
  do result = fsync((int)file);
  while (result != 0 && errno == EINTR);
  int16_t code = result == 0 ? 0 : SystemErrnoCode(errno, nullptr, false);
  FAULT_POINT();
  return code;
}

int16_t SystemClose(SystemFile file) {
  /* No retry on EINTR: Linux has released the descriptor by then, and a
     second close could hit one that another open just received. */
  return close((int)file) == 0 ? 0 : SystemErrnoCode(errno, nullptr, false);
}

static int16_t RemoveFile(const char *path) {
  struct stat status;
  if (lstat(path, &status) != 0) return SystemErrnoCode(errno, path, false);
  /* Windows deletes neither folders nor read-only files, whoever asks;
     Wine takes a file without write bits as read-only. A link is deleted
     as itself, whatever its target's bits. */
  if (S_ISDIR(status.st_mode) || (!S_ISLNK(status.st_mode) && (status.st_mode & 0222) == 0))
    return 5;
  return unlink(path) == 0 ? 0 : SystemErrnoCode(errno, path, false);
}

int16_t SystemDelete(const char *path) {
  int16_t code = RemoveFile(path);
  FAULT_POINT();
  return code;
}

/* ENOENT from a rename may mean either name's folder. */
static int16_t RenameCode(int error, const char *from, const char *to) {
  int16_t code = SystemErrnoCode(error, from, false);
  if (code == 2 && !FolderOfExists(to)) return 3;
  return code;
}

static int16_t RenameWithoutReplacing(const char *from, const char *to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  /* EINVAL: a file system that does not know the flag (and old kernels
     ENOSYS); anything else is the answer. */
  if (errno != EINVAL && errno != ENOSYS) return RenameCode(errno, from, to);
#endif
  /* A second name, then no first: link never replaces either. For a moment
     both names exist; a crash then leaves the same file under both, never
     a name lost. */
  if (link(from, to) == 0) {
    if (unlink(from) == 0) return 0;
    int error = errno;
    unlink(to);
    return RenameCode(error, from, to);
  }
  /* File systems without hard links (FAT, some network ones) say EPERM or
     EOPNOTSUPP; a folder cannot be linked either. Only there is there a
     moment in which another program could slip a file in under `to`, which
     the rename would then replace. */
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return RenameCode(errno, from, to);
  struct stat status;
  if (lstat(to, &status) == 0) return 80;
  if (errno != ENOENT) return RenameCode(errno, from, to);
  return rename(from, to) == 0 ? 0 : RenameCode(errno, from, to);
}

static void IdentityOf(const struct stat *status, SystemFileIdentity *identity);

/* Aside names made by this process. */
static std::atomic<uint32_t> asideCounter{0};

/* path's folder + ASIDE_PREFIX + id + "-" + number + "-" + its name; false
   when that is longer than a name or a path may be. */
static bool MakeAsideName(const char *path, char aside[SYSTEM_PATH_SIZE]) {
  const char *slash = strrchr(path, '/');
  const char *name = slash == nullptr ? path : slash + 1;
  size_t folder = (size_t)(name - path);
  char front[64];
  snprintf(front, sizeof front, "%s%lu-%lu-", ASIDE_PREFIX, (unsigned long)getpid(),
           (unsigned long)++asideCounter);
  if (strlen(front) + strlen(name) > NAME_MAX ||
      folder + strlen(front) + strlen(name) >= SYSTEM_PATH_SIZE)
    return false;
  memcpy(aside, path, folder);
  strcpy(aside + folder, front);
  strcat(aside, name);
  return true;
}

static bool SameAsIdentity(const struct stat *status, const SystemFileIdentity *identity) {
  SystemFileIdentity now;
  IdentityOf(status, &now);
  return S_ISREG(status->st_mode) && SystemFileUnchanged(identity, &now);
}

/* Another program's open of a leased file is signalled to the lease's
   holder with SIGIO, whose default ends the process: a reader of the aside
   file would kill the run between its test and the unlink. The signal is
   ignored (unless the program handles it); the opener just waits for the
   release, which follows at once. */
static bool LeaseBreaksLeaveTheProcessAlone(void) {
  struct sigaction now;
  if (sigaction(SIGIO, nullptr, &now) == 0 && now.sa_handler == SIG_DFL &&
      !(now.sa_flags & SA_SIGINFO))
    signal(SIGIO, SIG_IGN);
  return true;
}

int16_t SystemDeleteIfUnchanged(const char *path, const SystemFileIdentity *identity) {
  char aside[SYSTEM_PATH_SIZE];
  if (!MakeAsideName(path, aside)) {
    /* No name to set it aside under: the test is as close to the
       deletion as the system lets it be. */
    struct stat status;
    if (stat(path, &status) != 0 || !SameAsIdentity(&status, identity)) return SYSTEM_FILE_CHANGED;
    return SystemDelete(path);
  }
  /* Whatever the name means at this instant is what is set aside; a save
     after it makes a new file under the name, which stays. */
  int16_t code = RenameWithoutReplacing(path, aside);
  FAULT_POINT();
  if (code == 2 || code == 3) return SYSTEM_FILE_CHANGED;
  if (code != 0) return code;
  int fd;
  do fd = open(aside, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int error = errno;
    /* A sweep of another run put it back meanwhile: the run keeps both. */
    if (error == ENOENT) return SYSTEM_FILE_CHANGED;
    RenameWithoutReplacing(aside, path);
    if (error != ELOOP) return SystemErrnoCode(error, aside, true);
    /* A link named alone: what the run read is the file it leads to, and
       the link is the entry to delete. */
    struct stat target;
    if (stat(path, &target) != 0 || !SameAsIdentity(&target, identity)) return SYSTEM_FILE_CHANGED;
    return SystemDelete(path);
  }
  /* A write lease is granted only while no other descriptor has the file
     open: a program that opened it before it was set aside could still
     write to it after the test, and its bytes would go with the file. Such
     a file stays, in use. Where leases are not had (another owner's file,
     a file system without them) the test below is all there is. While the
     lease is held, whoever opens the aside file waits for its release. */
  struct stat opened;
  static const bool leaseBreaksHarmless = LeaseBreaksLeaveTheProcessAlone();
  (void)leaseBreaksHarmless;
  if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0 && (errno == EAGAIN || errno == EBUSY)) {
    code = 32;
  } else if (fstat(fd, &opened) != 0) {
    code = SystemErrnoCode(errno, nullptr, false);
  } else if (S_ISREG(opened.st_mode) && (opened.st_mode & 0222) == 0) {
    /* Refused as SystemDelete refuses it. */
    code = 5;
  } else if (SameAsIdentity(&opened, identity)) {
    code = unlink(aside) == 0 ? 0 : SystemErrnoCode(errno, aside, false);
    FAULT_POINT();
    close(fd);
    return code;
  } else {
    code = SYSTEM_FILE_CHANGED;
  }
  /* Not to be deleted: its name back, and the output stays beside it.
     Should the name be taken again already, the aside file waits for the
     next run, which puts it back or names both. */
  RenameWithoutReplacing(aside, path);
  close(fd);
  return code;
}

int16_t SystemPutBackIfUnheld(const char *from, const char *to, bool *moved) {
  *moved = false;
  int fd;
  do fd = open(from, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT || errno == ELOOP ? 0 : SystemErrnoCode(errno, from, true);
  int16_t code = 0;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 || LocksUnsupported(errno)) {
    code = RenameWithoutReplacing(from, to);
    FAULT_POINT();
    if (code == 0)
      *moved = true;
    else if (code == 2)
      code = 0;
  } else if (errno != EWOULDBLOCK) {
    code = SystemErrnoCode(errno, nullptr, false);
  }
  close(fd);
  return code;
}

int16_t SystemRenameNew(const char *from, const char *to) {
  int16_t code = RenameWithoutReplacing(from, to);
  FAULT_POINT();
  return code;
}

int16_t SystemRenameOver(const char *from, const char *to) {
  int16_t code = rename(from, to) == 0 ? 0 : RenameCode(errno, from, to);
  FAULT_POINT();
  return code;
}

int16_t SystemCommitRename(SystemFile file, const char *from, const char *to, bool replace) {
  /* The lock belongs to the open file and moves with it. */
  int16_t code = replace ? SystemRenameOver(from, to) : SystemRenameNew(from, to);
  close((int)file);
  return code;
}

int16_t SystemRemoveIfUnheld(const char *path, bool *removed) {
  *removed = false;
  int fd;
  do fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    /* Gone meanwhile (its writer finished), or a link put in its place. */
    if (errno == ENOENT || errno == ELOOP) return 0;
    return SystemErrnoCode(errno, path, true);
  }
  int16_t code = 0;
  struct stat opened, named;
  /* Without locks on the file system no writer can be seen: the partial
     is taken for a leftover, and a run still writing it, if any, fails to
     put it in place and keeps its input. */
  bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (!locked && !LocksUnsupported(errno)) {
    if (errno != EWOULDBLOCK) code = SystemErrnoCode(errno, nullptr, false);
  } else if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && lstat(path, &named) == 0 &&
             named.st_ino == opened.st_ino && named.st_dev == opened.st_dev) {
    /* Removed while the lock is held, so no writer can take the file in
       between; its mode does not matter, as it is no user's file. */
    if (unlink(path) == 0)
      *removed = true;
    else if (errno != ENOENT)
      code = SystemErrnoCode(errno, path, false);
    FAULT_POINT();
  }
  close(fd);
  return code;
}

static void IdentityOf(const struct stat *status, SystemFileIdentity *identity) {
  identity->volume = (uint64_t)status->st_dev;
  identity->number = (uint64_t)status->st_ino;
  identity->size = (int64_t)status->st_size;
  identity->modified = (int64_t)status->st_mtim.tv_sec * 1000000000 + status->st_mtim.tv_nsec;
}

int16_t SystemIdentifyFile(SystemFile file, SystemFileIdentity *identity) {
  struct stat status;
  if (fstat((int)file, &status) != 0) return SystemErrnoCode(errno, nullptr, false);
  IdentityOf(&status, identity);
  return 0;
}

int16_t SystemIdentifyPath(const char *path, SystemFileIdentity *identity) {
  struct stat status;
  if (stat(path, &status) != 0) return SystemErrnoCode(errno, path, false);
  IdentityOf(&status, identity);
  return 0;
}

int16_t SystemIdentifyStandardStream(int stream, SystemFileIdentity *identity) {
  struct stat status;
  if ((stream != 1 && stream != 2) || fstat(stream, &status) != 0 || !S_ISREG(status.st_mode))
    return 6;
  IdentityOf(&status, identity);
  return 0;
}

int16_t SystemWriteTarget(const char *path, char *target, size_t size) {
  struct stat status;
  if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved) != nullptr) {
      if (strlen(resolved) >= size) return 206;
      strcpy(target, resolved);
      return 0;
    }
    /* A link that leads nowhere yet: the file is made where it points. */
    char link[PATH_MAX];
    ssize_t length = readlink(path, link, sizeof link - 1);
    if (length > 0) {
      link[length] = '\0';
      const char *slash = strrchr(path, '/');
      size_t folder = link[0] == '/' || slash == nullptr ? 0 : (size_t)(slash - path + 1);
      if (folder + (size_t)length >= size) return 206;
      memcpy(target, path, folder);
      memcpy(target + folder, link, (size_t)length + 1);
      return 0;
    }
  }
  if (strlen(path) >= size) return 206;
  strcpy(target, path);
  return 0;
}

static int16_t FlushFolder(const char *path) {
  char folder[SYSTEM_PATH_SIZE];
  if (!FolderOf(path, folder)) return 3;
  int fd;
  do fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  /* The folder itself missing is a path that cannot be found. */
  if (fd < 0) return errno == ENOENT ? 3 : SystemErrnoCode(errno, folder, false);
  int result;
  do result = fsync(fd);
  while (result != 0 && errno == EINTR);
  int16_t code = result == 0 ? 0 : SystemErrnoCode(errno, nullptr, false);
  close(fd);
  return code;
}

int16_t SystemFlushFolderOf(const char *path) {
  int16_t code = FlushFolder(path);
  FAULT_POINT();
  return code;
}

int16_t SystemCopyAttributes(SystemFile from, SystemFile to) {
  struct stat status;
  if (fstat((int)from, &status) != 0) return SystemErrnoCode(errno, nullptr, false);
  /* The permission bits only: a set-user or set-group bit on a decrypted
     file would hand its owner's rights to whoever runs it. */
  if (fchmod((int)to, status.st_mode & 0777) != 0) return SystemErrnoCode(errno, nullptr, false);
  /* The access time stays: that the output was read is no news about the
     original. */
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = status.st_mtim;
  if (futimens((int)to, times) != 0) return SystemErrnoCode(errno, nullptr, false);
  return 0;
}

int16_t SystemPathKind(const char *path, int *kind) {
  *kind = SYSTEM_KIND_NONE;
  struct stat status;
  if (lstat(path, &status) != 0) {
    /* ENOTDIR: a file where a folder on the way should be, so nothing
       below it. */
    if (errno == ENOENT || errno == ENOTDIR) return 0;
    return SystemErrnoCode(errno, path, false);
  }
  if (S_ISREG(status.st_mode))
    *kind = SYSTEM_KIND_FILE;
  else if (S_ISDIR(status.st_mode))
    *kind = SYSTEM_KIND_FOLDER;
  else
    *kind = SYSTEM_KIND_OTHER;
  return 0;
}

uint32_t SystemProcessId(void) {
  return (uint32_t)getpid();
}
