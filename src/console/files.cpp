#include "console/files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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
struct Hook {
    void (*run)(void*);
    void* context;
    int skip;
};
// A test seam at the system calls themselves, below every caller that could be handed it; no
// program path arms it.
Injection g_injections[static_cast<int>(FileStep::Count)];
Hook g_hooks[static_cast<int>(FileStep::Count)];

bool Injected(FileStep step) {
    Hook& hook = g_hooks[static_cast<int>(step)];
    if (hook.run != nullptr && hook.skip-- == 0) {
        void (*run)(void*) = hook.run;
        hook.run = nullptr;
        run(hook.context);
    }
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

// The name as a C string in the system's encoding (UTF-8): a screen's, code page 437 text as
// the screen shows it, is encoded, so that "café" names the file that the system's own tools
// show as "café"; the system's own is taken as it is. False when it does not fit or holds a
// NUL, which no file name can.
bool CopyPath(std::string_view name, char (&path)[FilePathCapacity],
              FileNameFrom from = FileNameFrom::Screen) {
    if (name.find('\0') != std::string_view::npos) return false;
    std::string encoded;
    for (const char c : name) {
        const uint8_t code = static_cast<uint8_t>(c);
        if ((code >= 32 && code < 127) || from == FileNameFrom::System) {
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
    int dir = -1;  // the directory the save's walk reached; path is its name there
    char path[FilePathCapacity];
};
UnfinishedSave g_unfinishedSaves[SaveSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// The slot of a save whose temporary file was just made, or -1 when every slot is taken (the
// file is then left to the save's own clean-up alone).
int RecordUnfinishedSave(int dir, const char* temp) {
    for (int i = 0; i < SaveSlots; ++i) {
        int expected = Free;
        if (!g_unfinishedSaves[i].state.compare_exchange_strong(expected, Filling)) continue;
        g_unfinishedSaves[i].dir = dir;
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

// ---- Reaching a save's target, one component at a time ------------------------------------

constexpr int MaxLinks = 40;  // as the kernel allows, before ELOOP
// A chain of links may not make the name to go through grow without bound.
constexpr std::size_t MaxPendingName = 4 * FilePathCapacity;

// The directory a name leads to and the last component's name in it.
struct Reached {
    int dir = -1;  // O_PATH, the caller's to close
    std::string name;
    bool exists = false;
    struct stat st {};  // of the entry itself when it exists (never a link)
};

// The link the rule refused, for the message.
struct Refusal {
    std::string link;
    uint32_t owner = 0;
};

int OpenDirectoryPath(const char* path) {
    int fd;
    do fd = open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::string Joined(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string joined = dir;
    if (joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

// The kernel's fs.protected_symlinks: in a directory that is sticky and writable by everybody,
// a link is followed only when it belongs to the user who follows it or to the directory's
// owner.
bool MayFollow(const struct stat& dir, const struct stat& link) {
    const bool shared = (dir.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    return !shared || link.st_uid == geteuid() || link.st_uid == dir.st_uid;
}

// Walks the name from the working directory (or the root) on descriptors: every component is
// opened with O_NOFOLLOW, a link is checked on its own descriptor and its text read from that
// same descriptor, so that no link swapped in after a check can be followed. A dangling last
// link leads to the entry it names, which need not exist. 0, or an errno value: EACCES for a
// link the rule refuses (in refusal), EISDIR for a name that ends at a directory.
int ReachTarget(const char* path, Reached& out, Refusal& refusal) {
    std::string pending = path;
    std::size_t at = 0;
    std::string shown;  // the directory reached so far, as text for messages
    int dir = -1;
    int links = 0;
    const auto fail = [&dir](int err) {
        if (dir >= 0) close(dir);
        return err;
    };
    const auto startAtRoot = [&dir, &shown]() {
        const int fd = OpenDirectoryPath("/");
        if (fd < 0) return false;
        if (dir >= 0) close(dir);
        dir = fd;
        shown = "/";
        return true;
    };
    if (pending.starts_with('/')) {
        if (!startAtRoot()) return errno;
    } else if ((dir = OpenDirectoryPath(".")) < 0) {
        return errno;
    }
    for (;;) {
        while (at < pending.size() && pending[at] == '/') ++at;
        if (at >= pending.size()) return fail(EISDIR);  // the name ends at a directory
        std::size_t end = pending.find('/', at);
        if (end == std::string::npos) end = pending.size();
        std::size_t next = end;
        while (next < pending.size() && pending[next] == '/') ++next;
        const std::string component = pending.substr(at, end - at);
        const bool last = next >= pending.size();
        const bool slashAfter = end < pending.size();  // so a directory is meant

        if (component == "." || component == "..") {
            if (last) return fail(EISDIR);
            const int fd = openat(dir, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return fail(errno);
            close(dir);
            dir = fd;
            shown = Joined(shown, component);
            at = next;
            continue;
        }

        const int fd = openat(dir, component.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT && last && !slashAfter) {
                out.dir = dir;
                out.name = component;
                out.exists = false;
                return 0;
            }
            return fail(err);
        }
        struct stat st;
        if (fstat(fd, &st) != 0) {
            const int err = errno;
            close(fd);
            return fail(err);
        }

        if (S_ISLNK(st.st_mode)) {
            struct stat dirStat;
            if (fstat(dir, &dirStat) != 0) {
                const int err = errno;
                close(fd);
                return fail(err);
            }
            if (!MayFollow(dirStat, st)) {
                close(fd);
                refusal.link = Joined(shown, component);
                refusal.owner = st.st_uid;
                return fail(EACCES);
            }
            if (++links > MaxLinks) {
                close(fd);
                return fail(ELOOP);
            }
            char text[FilePathCapacity];
            ssize_t n = -1;
            if (!Injected(FileStep::Link)) n = readlinkat(fd, "", text, sizeof text);
            const int err = errno;
            close(fd);
            if (n < 0) return fail(err);
            if (n == 0) return fail(ENOENT);
            if (n >= static_cast<ssize_t>(sizeof text)) return fail(ENAMETOOLONG);
            // The link's text in place of its name; a relative one goes on from the directory
            // the link is in, where the walk stands.
            std::string rest = pending.substr(end);
            pending.assign(text, static_cast<std::size_t>(n));
            pending += rest;
            if (pending.size() > MaxPendingName) return fail(ENAMETOOLONG);
            at = 0;
            if (text[0] == '/' && !startAtRoot()) return fail(errno);
            continue;
        }

        if (S_ISDIR(st.st_mode) && !last) {
            close(dir);
            dir = fd;
            shown = Joined(shown, component);
            at = next;
            continue;
        }
        close(fd);
        if (!S_ISDIR(st.st_mode) && slashAfter) return fail(ENOTDIR);
        out.dir = dir;
        out.name = component;
        out.exists = true;
        out.st = st;
        return 0;
    }
}

// The code for a name that did not lead to a place for the target.
int16_t ReachFailureCode(int err, SaveTarget target) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return PathNotFound;
        case EISDIR:
            return target == SaveTarget::RegularFile ? FileIsDirectory : FileAccessDenied;
        default:
            return FileResultFromErrno(err, FileDirection::Writing);
    }
}

// What a file that is not a regular one is, as a code.
int16_t NotRegularCode(mode_t mode) {
    if (S_ISDIR(mode)) return FileIsDirectory;
    if (S_ISFIFO(mode)) return FileIsFifo;
    if (S_ISSOCK(mode)) return FileIsSocket;
    return FileIsDevice;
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

int16_t WriteAll(OutputFile& file, const uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        if (Injected(FileStep::Write)) return FileResultFromErrno(errno, FileDirection::Writing);
        const ssize_t n = write(file.fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileResultFromErrno(errno, FileDirection::Writing);
        }
        if (n == 0) return FileFailed;
        done += static_cast<std::size_t>(n);
    }
    return FileOk;
}

int16_t Flush(OutputFile& file) {
    const int16_t code = WriteAll(file, file.buffer, static_cast<std::size_t>(file.filled));
    if (code == FileOk) file.filled = 0;
    return code;
}

// The rename is on the disk only once the directory is. A file system that cannot sync a
// directory (EINVAL) has nothing to sync; a real failure is the caller's to report.
int SyncDirectory(int dir) {
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int err = 0;
    if (fsync(fd) != 0 && errno != EINVAL && errno != EROFS) err = errno;
    close(fd);
    return err;
}

void CloseDirectory(OutputFile& file) {
    if (file.dir >= 0) close(file.dir);
    file.dir = -1;
}

// Six characters of a temporary name, new at every call (from any thread).
void TemporarySuffix(char (&suffix)[7]) {
    static std::atomic<uint64_t> state{
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        static_cast<uint64_t>(getpid()) << 32};
    uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int i = 0; i < 6; ++i) {
        suffix[i] = Letters[z % 62];
        z /= 62;
    }
    suffix[6] = '\0';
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

namespace {

// Opens the name for reading, without blocking on a FIFO, and tells what it is.
int16_t OpenInput(InputFile& file, std::string_view name, FileNameFrom from, struct stat& st) {
    file.fd = -1;
    file.filled = 0;
    file.next = 0;
    file.limit = -1;
    file.taken = 0;
    char path[FilePathCapacity];
    if (!CopyPath(name, path, from)) return CopyFailureCode(name);
    if (Injected(FileStep::Open)) return OpenFailureCode(errno, path, FileDirection::Reading);
    const int fd = OpenRetrying(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return OpenFailureCode(errno, path, FileDirection::Reading);
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        return FileResultFromErrno(err, FileDirection::Reading);
    }
    file.fd = fd;
    return FileOk;
}

}  // namespace

int16_t OpenForReading(InputFile& file, std::string_view name) {
    struct stat st;
    const int16_t code = OpenInput(file, name, FileNameFrom::Screen, st);
    if (code != FileOk) return code;
    if (S_ISDIR(st.st_mode)) {
        CloseInput(file);
        return FileAccessDenied;
    }
    // A pipe or a device stays non-blocking: a writer that sends nothing must not keep the
    // program from its keyboard.
    if (S_ISREG(st.st_mode)) MakeBlocking(file.fd);
    return FileOk;
}

int16_t OpenRegularForReading(InputFile& file, std::string_view name, int64_t maxBytes) {
    struct stat st;
    const int16_t code = OpenInput(file, name, FileNameFrom::System, st);
    if (code != FileOk) return code;
    if (!S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        CloseInput(file);
        return S_ISREG(st.st_mode) ? FileTooLarge : NotRegularCode(st.st_mode);
    }
    MakeBlocking(file.fd);
    file.limit = maxBytes;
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
        file.taken += n;
        if (file.limit >= 0 && file.taken > file.limit) return FileTooLarge;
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
    if (!CopyPath(name, path) || path[0] == '\0') return false;
    Reached reached;
    Refusal refusal;
    const int err = ReachTarget(path, reached, refusal);
    if (err != 0) return err == EACCES && !refusal.link.empty();
    close(reached.dir);
    return reached.exists && !S_ISDIR(reached.st.st_mode);
}

int16_t CreateForSaving(OutputFile& file, std::string_view name, SaveTarget target,
                        FileNameFrom from) {
    if (file.fd >= 0 || file.dir >= 0) AbandonSaving(file);
    file.replacing = false;
    file.signalSlot = -1;
    file.filled = 0;
    file.target[0] = '\0';
    file.temp[0] = '\0';
    file.refusedLink[0] = '\0';
    file.refusedLinkOwner = 0;
    char path[FilePathCapacity];
    if (!CopyPath(name, path, from)) return CopyFailureCode(name);
    if (path[0] == '\0') return FileNotFound;

    // Saved through a symbolic link to the file it names, rather than replacing the link,
    // wherever the link may be followed.
    Reached reached;
    Refusal refusal;
    if (const int err = ReachTarget(path, reached, refusal); err != 0) {
        if (!refusal.link.empty()) {
            const std::size_t n = std::min(refusal.link.size(), sizeof file.refusedLink - 1);
            std::memcpy(file.refusedLink, refusal.link.data(), n);
            file.refusedLink[n] = '\0';
            file.refusedLinkOwner = refusal.owner;
        }
        return ReachFailureCode(err, target);
    }
    file.dir = reached.dir;
    std::memcpy(file.target, reached.name.c_str(), reached.name.size() + 1);

    const auto fail = [&file](int16_t code) {
        AbandonSaving(file);
        return code;
    };
    if (Injected(FileStep::Create))
        return fail(errno == ENOENT ? PathNotFound
                                    : FileResultFromErrno(errno, FileDirection::Writing));

    const struct stat& st = reached.st;
    mode_t mode;
    bool keepOwner = false;
    if (reached.exists) {
        if (S_ISDIR(st.st_mode))
            return fail(target == SaveTarget::RegularFile ? FileIsDirectory : FileAccessDenied);
        if (!S_ISREG(st.st_mode)) {
            if (target == SaveTarget::RegularFile) return fail(NotRegularCode(st.st_mode));
            // A device or a FIFO: written in place, never replaced by a plain file. Opened
            // without following a link swapped in since, and only if it is still the same.
            int fd;
            do
                fd = openat(file.dir, file.target,
                            O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            while (fd < 0 && errno == EINTR);
            if (fd < 0) {
                const int err = errno;
                return fail(err == ELOOP ? FileAccessDenied
                                         : FileResultFromErrno(err, FileDirection::Writing));
            }
            struct stat now;
            if (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
                close(fd);
                return fail(FileAccessDenied);
            }
            MakeBlocking(fd);
            file.fd = fd;
            return FileOk;
        }
        // The rename would replace a file that may not be written, as writing it in place
        // would not: refuse as opening it would have.
        if (faccessat(file.dir, file.target, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
            return fail(FileResultFromErrno(errno, FileDirection::Writing));
        mode = st.st_mode & 07777;
        keepOwner = true;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    // A new name beside the target, never an entry that is there already (a link planted
    // under it included).
    int fd = -1;
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && fd < 0 && err == EEXIST; ++attempt) {
        char suffix[7];
        TemporarySuffix(suffix);
        const int written =
            std::snprintf(file.temp, sizeof file.temp, ".%s.%s", file.target, suffix);
        if (written < 0 || written >= static_cast<int>(sizeof file.temp)) {
            file.temp[0] = '\0';
            return fail(FileFailed);
        }
        const SignalsBlocked blocked;
        fd =
            openat(file.dir, file.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            file.signalSlot = static_cast<int8_t>(RecordUnfinishedSave(file.dir, file.temp));
        } else {
            err = errno;
        }
    }
    if (fd < 0) {
        file.temp[0] = '\0';
        // The temporary name is new, so a missing entry is a missing directory.
        return fail(err == ENOENT ? PathNotFound
                                  : FileResultFromErrno(err, FileDirection::Writing));
    }
    file.fd = fd;
    file.replacing = true;
    // The new file must not end up with other permissions than the one it replaces.
    if (fchmod(fd, mode) != 0) return fail(FileResultFromErrno(errno, FileDirection::Writing));
    if (keepOwner && fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only root can give the file back to its owner; anybody else's save stays theirs.
    }
    return FileOk;
}

std::string LinkRefusalText(const OutputFile& file) {
    if (file.refusedLink[0] == '\0') return {};
    return std::string("the symbolic link ") + file.refusedLink +
           " is not followed: it belongs to uid " + std::to_string(file.refusedLinkOwner) +
           ", neither this user nor the owner of its world-writable sticky directory";
}

int16_t WriteText(OutputFile& file, std::string_view text) {
    if (file.fd < 0) return FileFailed;
    // A long text goes in one write of its own: a file of tens of megabytes is not 4 KB calls.
    if (text.size() >= FileDirectWriteBytes) {
        int16_t code = Flush(file);
        if (code == FileOk)
            code = WriteAll(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        if (code != FileOk) AbandonSaving(file);
        return code;
    }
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
    if (!file.replacing) {
        CloseDirectory(file);
        return FileOk;
    }
    bool renamed;
    {
        const SignalsBlocked blocked;
        // Within the directory the name led to: whatever has come to stand at the target's
        // name since (a link too) is replaced, never followed.
        renamed = !Injected(FileStep::Rename) &&
                  renameat(file.dir, file.temp, file.dir, file.target) == 0;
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
    const int syncErr = SyncDirectory(file.dir);
    CloseDirectory(file);
    return syncErr == 0 ? FileOk : FileResultFromErrno(syncErr, FileDirection::Writing);
}

void AbandonSaving(OutputFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    if (file.replacing && file.temp[0] != '\0' && file.dir >= 0) {
        const SignalsBlocked blocked;
        unlinkat(file.dir, file.temp, 0);
        ForgetUnfinishedSave(file.signalSlot);
        file.signalSlot = -1;
    }
    CloseDirectory(file);
    file.temp[0] = '\0';
    file.replacing = false;
    file.filled = 0;
}

void RemoveUnfinishedSave() {
    for (UnfinishedSave& save : g_unfinishedSaves) {
        int expected = Named;
        if (save.state.compare_exchange_strong(expected, Free)) unlinkat(save.dir, save.path, 0);
    }
}

void InjectFileFailure(FileStep step, int err, int skip) {
    g_injections[static_cast<int>(step)] = Injection{true, err, skip};
}

void SetFileHook(FileStep step, void (*hook)(void* context), void* context, int skip) {
    g_hooks[static_cast<int>(step)] = Hook{hook, context, skip};
}

void ClearFileFailures() {
    for (Injection& in : g_injections) in = Injection{false, 0, 0};
    for (Hook& hook : g_hooks) hook = Hook{nullptr, nullptr, 0};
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
