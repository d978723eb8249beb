#include "console/files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/keys.h"
#include "text/utf8.h"

namespace {

struct Injection {
    bool armed;
    int err;
    int skip;
};
// A test seam at the system calls themselves, below every caller that could be handed it; no
// program path arms it.
Injection g_injections[static_cast<int>(FileStep::Count)];

bool Injected(FileStep step) {
    Injection& in = g_injections[static_cast<int>(step)];
    if (!in.armed) return false;
    if (in.skip > 0) {
        --in.skip;
        return false;
    }
    in.armed = false;
    errno = in.err;
    return true;
}

// The name, code page 437 text as the screen shows it, as a C string in the system's
// encoding (UTF-8), so that "café" names the file that the system's own tools show as "café".
// False when it does not fit or holds a NUL, which no file name can.
bool CopyPath(std::string_view name, char (&path)[FilePathCapacity]) {
    if (name.find('\0') != std::string_view::npos) return false;
    std::string encoded;
    for (const char c : name) {
        const uint8_t code = static_cast<uint8_t>(c);
        if (code >= 32 && code < 127) {
            encoded += c;
        } else {
            AppendUtf8(encoded, Cp437ToUnicode(code));
        }
    }
    if (encoded.size() >= FilePathCapacity) return false;
    std::memcpy(path, encoded.c_str(), encoded.size() + 1);
    return true;
}

// Why a name could not be copied: too long for any path, or a NUL in it.
int16_t CopyFailureCode(std::string_view name) {
    return name.find('\0') != std::string_view::npos ? FileNotFound : FileFailed;
}

// The temporary files of the saves in progress, for a signal handler to remove: one slot a
// save, as two threads may save at once (the names screen's, the metrics writer's). A slot is
// claimed (Filling), its name written, then marked Named; the handler removes only Named ones.
// Set and cleared with every signal blocked on the saving thread, so that its own handler
// sees either no name or a whole one.
constexpr int SaveSlots = 4;
enum SlotState : int { Free, Filling, Named };
struct UnfinishedSave {
    std::atomic<int> state{Free};
    char path[FilePathCapacity];
};
UnfinishedSave g_unfinishedSaves[SaveSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// The slot of a save whose temporary file was just made, or -1 when every slot is taken (the
// file is then left to the save's own clean-up alone).
int RecordUnfinishedSave(const char* temp) {
    for (int i = 0; i < SaveSlots; ++i) {
        int expected = Free;
        if (!g_unfinishedSaves[i].state.compare_exchange_strong(expected, Filling)) continue;
        std::memcpy(g_unfinishedSaves[i].path, temp, std::strlen(temp) + 1);
        g_unfinishedSaves[i].state.store(Named, std::memory_order_release);
        return i;
    }
    return -1;
}

void ForgetUnfinishedSave(int slot) {
    if (slot >= 0) g_unfinishedSaves[slot].state.store(Free, std::memory_order_release);
}

class SignalsBlocked {
  public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  private:
    sigset_t old_;
};

// Follows a symbolic link, and a link to a link, to the name of the file it comes to (which
// may not exist yet: saving through a dangling link creates its file). 0, or an errno value.
int FollowLinks(char (&path)[FilePathCapacity]) {
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        char link[FilePathCapacity];
        const ssize_t n = readlink(path, link, sizeof link - 1);
        if (n < 0) return errno;
        link[n] = '\0';
        if (link[0] == '/') {
            std::memcpy(path, link, static_cast<std::size_t>(n) + 1);
            continue;
        }
        // A relative link is relative to the folder the link is in.
        const char* slash = std::strrchr(path, '/');
        const std::size_t dirLength =
            slash == nullptr ? 0 : static_cast<std::size_t>(slash - path + 1);
        if (dirLength + static_cast<std::size_t>(n) >= FilePathCapacity) return ENAMETOOLONG;
        std::memcpy(path + dirLength, link, static_cast<std::size_t>(n) + 1);
    }
    return ELOOP;
}

// A missing name is "file not found" only when the directory it should be in is there.
int16_t MissingCode(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return FileNotFound;
    char dir[FilePathCapacity];
    const std::size_t n = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(dir, path, n);
    dir[n] = '\0';
    struct stat st;
    if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return FileNotFound;
    return PathNotFound;
}

int16_t OpenFailureCode(int err, const char* path, FileDirection direction) {
    if (err == ENOENT) return MissingCode(path);
    return FileResultFromErrno(err, direction);
}

int OpenRetrying(const char* path, int flags) {
    int fd;
    do fd = open(path, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opened without blocking so that a FIFO with no writer cannot hang the program; reads and
// writes block as usual afterwards.
void MakeBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

int16_t Flush(OutputFile& file) {
    int done = 0;
    while (done < file.filled) {
        if (Injected(FileStep::Write)) return FileResultFromErrno(errno, FileDirection::Writing);
        const ssize_t n =
            write(file.fd, file.buffer + done, static_cast<std::size_t>(file.filled - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileResultFromErrno(errno, FileDirection::Writing);
        }
        if (n == 0) return FileFailed;
        done += static_cast<int>(n);
    }
    file.filled = 0;
    return FileOk;
}

// The rename is on the disk only once the directory is. A file system that cannot sync a
// directory (EINVAL) has nothing to sync; a real failure is the caller's to report.
int SyncDirectoryOf(const char* path) {
    char dir[FilePathCapacity];
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::strcpy(dir, ".");
    } else {
        const std::size_t n = slash == path ? 1 : static_cast<std::size_t>(slash - path);
        std::memcpy(dir, path, n);
        dir[n] = '\0';
    }
    const int fd = OpenRetrying(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int err = 0;
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    close(fd);
    return err;
}

}  // namespace

int16_t FileResultFromErrno(int err, FileDirection direction) {
    switch (err) {
        case 0:
            return FileFailed;  // a failure without a cause is still a failure
        case ENOENT:
            return FileNotFound;
        case ENOTDIR:
            return PathNotFound;
        case EMFILE:
        case ENFILE:
            return TooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
            return FileAccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return DiskFull;
        case EROFS:
            return DiskWriteProtected;
        case ENODEV:
        case ENXIO:
            return DriveNotReady;
        case EIO:
            return direction == FileDirection::Reading ? DiskReadError : DeviceWriteFault;
        case EPIPE:
            return DeviceWriteFault;  // a pipe or FIFO whose reader went away
        default:
            return FileFailed;
    }
}

int16_t OpenForReading(InputFile& file, std::string_view name) {
    file.fd = -1;
    file.filled = 0;
    file.next = 0;
    char path[FilePathCapacity];
    if (!CopyPath(name, path)) return CopyFailureCode(name);
    if (Injected(FileStep::Open)) return OpenFailureCode(errno, path, FileDirection::Reading);
    const int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return OpenFailureCode(errno, path, FileDirection::Reading);
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return FileAccessDenied;
    }
    // A pipe or a device stays non-blocking: a writer that sends nothing must not keep the
    // program from its keyboard.
    if (S_ISREG(st.st_mode)) MakeBlocking(fd);
    file.fd = fd;
    return FileOk;
}

int16_t ReadByte(InputFile& file, uint8_t& byte, FileRead& got) {
    got = FileRead::Byte;
    if (file.fd < 0) return FileFailed;
    if (file.next >= file.filled) {
        if (Injected(FileStep::Read)) return FileResultFromErrno(errno, FileDirection::Reading);
        ssize_t n;
        for (;;) {
            n = read(file.fd, file.buffer, sizeof file.buffer);
            if (n >= 0 || (errno != EINTR && errno != EAGAIN)) break;
            if (errno == EAGAIN) {
                struct pollfd p = {file.fd, POLLIN, 0};
                if (poll(&p, 1, FileWaitMs) == 0) {
                    got = FileRead::Waiting;
                    return FileOk;
                }
            }
        }
        if (n < 0) return FileResultFromErrno(errno, FileDirection::Reading);
        if (n == 0) {
            got = FileRead::End;
            return FileOk;
        }
        file.filled = static_cast<int>(n);
        file.next = 0;
    }
    byte = file.buffer[file.next++];
    return FileOk;
}

void CloseInput(InputFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
}

bool FileExists(std::string_view name) {
    char path[FilePathCapacity];
    if (!CopyPath(name, path)) return false;
    struct stat st;
    return stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

int16_t CreateForSaving(OutputFile& file, std::string_view name) {
    file.fd = -1;
    file.replacing = false;
    file.signalSlot = -1;
    file.filled = 0;
    file.temp[0] = '\0';
    if (!CopyPath(name, file.target)) return CopyFailureCode(name);
    if (file.target[0] == '\0') return FileNotFound;

    // Save through a symbolic link to the file it names, rather than replacing the link.
    if (const int err = FollowLinks(file.target); err != 0)
        return OpenFailureCode(err, file.target, FileDirection::Writing);

    if (Injected(FileStep::Create))
        return OpenFailureCode(errno, file.target, FileDirection::Writing);

    struct stat st;
    mode_t mode;
    bool keepOwner = false;
    if (stat(file.target, &st) == 0) {
        // The rename would replace a file that may not be written, as writing it in place
        // would not: refuse as opening it would have.
        if (S_ISREG(st.st_mode) && faccessat(AT_FDCWD, file.target, W_OK, AT_EACCESS) != 0)
            return FileResultFromErrno(errno, FileDirection::Writing);
        if (!S_ISREG(st.st_mode)) {
            // A device, a FIFO or a directory: written in place (a directory refuses), never
            // replaced by a plain file.
            const int fd = OpenRetrying(file.target, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) return OpenFailureCode(errno, file.target, FileDirection::Writing);
            MakeBlocking(fd);
            file.fd = fd;
            return FileOk;
        }
        mode = st.st_mode & 07777;
        keepOwner = true;
    } else if (errno == ENOENT) {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    } else {
        return OpenFailureCode(errno, file.target, FileDirection::Writing);
    }

    const char* slash = std::strrchr(file.target, '/');
    const std::size_t dirLength =
        slash == nullptr ? 0 : static_cast<std::size_t>(slash - file.target + 1);
    const int written =
        std::snprintf(file.temp, sizeof file.temp, "%.*s.%s.XXXXXX", static_cast<int>(dirLength),
                      file.target, file.target + dirLength);
    if (written < 0 || written >= static_cast<int>(sizeof file.temp)) {
        file.temp[0] = '\0';
        return FileFailed;
    }
    int fd;
    {
        const SignalsBlocked blocked;
        fd = mkostemp(file.temp, O_CLOEXEC);
        if (fd >= 0) file.signalSlot = static_cast<int8_t>(RecordUnfinishedSave(file.temp));
    }
    if (fd < 0) {
        const int err = errno;
        file.temp[0] = '\0';
        // The temporary name is new, so a missing entry is a missing directory.
        return err == ENOENT ? PathNotFound : FileResultFromErrno(err, FileDirection::Writing);
    }
    file.fd = fd;
    file.replacing = true;
    // The new file must not end up with other permissions than the one it replaces.
    if (fchmod(fd, mode) != 0) {
        const int err = errno;
        AbandonSaving(file);
        return FileResultFromErrno(err, FileDirection::Writing);
    }
    if (keepOwner && fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only root can give the file back to its owner; anybody else's save stays theirs.
    }
    return FileOk;
}

int16_t WriteText(OutputFile& file, std::string_view text) {
    if (file.fd < 0) return FileFailed;
    while (!text.empty()) {
        const std::size_t room = static_cast<std::size_t>(FileBufferSize - file.filled);
        const std::size_t n = text.size() < room ? text.size() : room;
        std::memcpy(file.buffer + file.filled, text.data(), n);
        file.filled += static_cast<int>(n);
        text.remove_prefix(n);
        if (file.filled == FileBufferSize) {
            const int16_t code = Flush(file);
            if (code != FileOk) {
                AbandonSaving(file);
                return code;
            }
        }
    }
    return FileOk;
}

int16_t FinishSaving(OutputFile& file) {
    if (file.fd < 0) return FileFailed;
    int16_t code = Flush(file);
    if (code == FileOk && file.replacing) {
        if (Injected(FileStep::Sync) || fsync(file.fd) != 0)
            code = FileResultFromErrno(errno, FileDirection::Writing);
    }
    if (code != FileOk) {
        AbandonSaving(file);
        return code;
    }
    const int fd = file.fd;
    file.fd = -1;
    // Linux closes the descriptor even when close reports an error; the error still counts.
    int err = Injected(FileStep::Close) ? errno : 0;
    if (close(fd) != 0 && err == 0) err = errno;
    if (err != 0) {
        AbandonSaving(file);
        return FileResultFromErrno(err, FileDirection::Writing);
    }
    if (!file.replacing) return FileOk;
    bool renamed;
    {
        const SignalsBlocked blocked;
        renamed = !Injected(FileStep::Rename) && rename(file.temp, file.target) == 0;
        if (renamed) {
            ForgetUnfinishedSave(file.signalSlot);
            file.signalSlot = -1;
        }
    }
    if (!renamed) {
        const int renameErr = errno;
        code = renameErr == ENOENT ? PathNotFound
                                   : FileResultFromErrno(renameErr, FileDirection::Writing);
        AbandonSaving(file);
        return code;
    }
    file.temp[0] = '\0';
    file.replacing = false;
    // The new text is in place; only its durability is in doubt, which is still a write fault.
    const int syncErr = SyncDirectoryOf(file.target);
    return syncErr == 0 ? FileOk : FileResultFromErrno(syncErr, FileDirection::Writing);
}

void AbandonSaving(OutputFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    if (file.replacing && file.temp[0] != '\0') {
        const SignalsBlocked blocked;
        unlink(file.temp);
        ForgetUnfinishedSave(file.signalSlot);
        file.signalSlot = -1;
    }
    file.temp[0] = '\0';
    file.replacing = false;
    file.filled = 0;
}

void RemoveUnfinishedSave() {
    for (UnfinishedSave& save : g_unfinishedSaves) {
        int expected = Named;
        if (save.state.compare_exchange_strong(expected, Free)) unlink(save.path);
    }
}

void InjectFileFailure(FileStep step, int err, int skip) {
    g_injections[static_cast<int>(step)] = Injection{true, err, skip};
}

void ClearFileFailures() {
    for (Injection& in : g_injections) in = Injection{false, 0, 0};
}

int16_t ReadBlock(InputFile& file, const uint8_t*& data, int& count, bool& atEnd) {
    data = file.buffer;
    count = 0;
    uint8_t first = 0;
    FileRead got = FileRead::Waiting;
    int16_t code = FileOk;
    // Refills the buffer when it is empty. Whoever reads in blocks has no keyboard to watch,
    // so a pipe that keeps it waiting is simply asked again.
    while (code == FileOk && got == FileRead::Waiting) code = ReadByte(file, first, got);
    atEnd = got == FileRead::End;
    if (code != FileOk || atEnd) return code;
    data = file.buffer + file.next - 1;
    count = file.filled - file.next + 1;
    file.next = file.filled;
    return FileOk;
}
