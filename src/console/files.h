#pragma once
// Text files, byte for byte (no line-end or encoding translation). Every operation gives a
// result code, 0 for success, in the codes that ErrorText knows. File names are code page 437
// text, as typed and shown on the screen; they reach the system in its encoding, UTF-8. Names
// from the command line are the system's own already, and are used as they are.
//
// A save never harms the file that was there: the text goes to a new temporary file in the
// target's directory, which is flushed to the disk and then renamed over the target; on any
// failure the temporary file is removed. A file that may not be written is not replaced (File
// access denied), and a symbolic link is saved through to the file it names.
//
// Links are followed only where the kernel's fs.protected_symlinks would follow them, whatever
// the system's setting: a link in a world-writable sticky directory (/tmp) only when it
// belongs to the user who saves or to the directory's owner, so that nobody can plant a link
// there that makes root write where it points. The name is taken a component at a time on open
// descriptors (O_NOFOLLOW, the checked link's own text read from it), and the save works in the
// directory it reached, so that nothing swapped in after a check is ever followed.

#include <cstdint>
#include <string>
#include <string_view>

constexpr int16_t FileOk = 0;
constexpr int16_t FileNotFound = 2;
constexpr int16_t PathNotFound = 3;
constexpr int16_t TooManyOpenFiles = 4;
constexpr int16_t FileAccessDenied = 5;
constexpr int16_t DiskReadError = 100;
constexpr int16_t DiskFull = 101;
constexpr int16_t DiskWriteProtected = 150;
constexpr int16_t DriveNotReady = 152;
constexpr int16_t DeviceWriteFault = 160;
// Any other failure: a code the error table does not list.
constexpr int16_t FileFailed = 1;
// What the command line's own files may not be (its tables must be regular files of bounded
// size, the metrics file a regular file). No screen shows these: the error table has no text
// for them; FileErrorText (console/error_text.h) has.
constexpr int16_t FileIsDirectory = 1001;
constexpr int16_t FileIsFifo = 1002;
constexpr int16_t FileIsSocket = 1003;
constexpr int16_t FileIsDevice = 1004;
constexpr int16_t FileTooLarge = 1005;

enum class FileDirection : uint8_t { Reading, Writing };
// The code for an errno value; an I/O error is a read or a write fault by the direction.
int16_t FileResultFromErrno(int err, FileDirection direction);

// Where a file's name comes from: typed on the screen (code page 437, encoded for the system)
// or given to the program (the command line's arguments, default paths: the system's bytes).
enum class FileNameFrom : uint8_t { Screen, System };

constexpr int FileBufferSize = 4096;
// WriteText hands a text this long or longer to the system in one write, past the buffer.
constexpr std::size_t FileDirectWriteBytes = 64 * 1024;
constexpr int FilePathCapacity = 4096;

// How long a read waits for a pipe or a device that has nothing yet, before it lets its
// caller look at the keyboard.
constexpr int FileWaitMs = 100;

struct InputFile {
    int fd = -1;
    int filled = 0;
    int next = 0;
    int64_t limit = -1;  // the most bytes that may be read, -1 for no limit
    int64_t taken = 0;   // bytes read so far
    uint8_t buffer[FileBufferSize];
};

// A directory given as the file is refused with FileAccessDenied.
int16_t OpenForReading(InputFile& file, std::string_view name);
// For a table read whole at start-up, by a name that is the system's own: only a regular
// file of at most maxBytes is opened (FileIsDirectory, FileIsFifo, FileIsSocket or
// FileIsDevice, and FileTooLarge, otherwise), and a read that would go past maxBytes, as of a
// file that grows meanwhile, fails with FileTooLarge.
int16_t OpenRegularForReading(InputFile& file, std::string_view name, int64_t maxBytes);
// The most a table read at start-up (an ethers file, the vendor registry) may be: ten times
// the registry as it stands, and far from what a start-up can take.
constexpr int64_t MaxTableFileBytes = int64_t{256} << 20;
enum class FileRead : uint8_t {
    Byte,     // byte holds the next byte
    End,      // the physical end of the file
    Waiting,  // a pipe or device gave nothing for FileWaitMs: ask again
};
int16_t ReadByte(InputFile& file, uint8_t& byte, FileRead& got);
void CloseInput(InputFile& file);

// Whether something other than a directory has this name (readable or not), so that a save
// asks before it replaces it. A link that a save would not follow counts: it is there.
bool FileExists(std::string_view name);

struct OutputFile {
    int fd = -1;
    // The directory the target is in, as the name led to it: held from the start of the save
    // to its end, and everything the save does there is done relative to it.
    int dir = -1;
    // True: writing the temporary file that replaces the target at the end. False: the target
    // is a device or the like, written in place.
    bool replacing = false;
    int8_t signalSlot = -1;  // where a signal handler finds the temporary file's name
    int filled = 0;
    char target[FilePathCapacity];  // the target's name in dir
    char temp[FilePathCapacity];    // the temporary file's name in dir
    // A save refused for a symbolic link: the link, as the name reached it, and its owner.
    char refusedLink[FilePathCapacity];
    uint32_t refusedLinkOwner = 0;
    uint8_t buffer[FileBufferSize];
};

// What a save may replace or write to. AnyFile: a regular file is replaced, a device or a FIFO
// written in place, a directory refused with FileAccessDenied. RegularFile: only a regular
// file (or none yet), the others refused with FileIsDirectory, FileIsFifo and the like.
enum class SaveTarget : uint8_t { AnyFile, RegularFile };

// Creates the temporary file for a save of the named file. The target is untouched until
// FinishSaving succeeds. A link that may not be followed gives FileAccessDenied, with the link
// in refusedLink (LinkRefusalText tells of it).
int16_t CreateForSaving(OutputFile& file, std::string_view name,
                        SaveTarget target = SaveTarget::AnyFile,
                        FileNameFrom from = FileNameFrom::Screen);
// After a save that was refused for a symbolic link: one line that names the link and says why
// it was not followed. Empty when the last CreateForSaving refused no link.
std::string LinkRefusalText(const OutputFile& file);
int16_t WriteText(OutputFile& file, std::string_view text);
// Flushes, syncs, closes and puts the file in place of the target. On failure the temporary
// file is gone and the target is as it was.
int16_t FinishSaving(OutputFile& file);
// Gives the save up: the temporary file is removed, the target stays as it was.
void AbandonSaving(OutputFile& file);
// For a signal handler that ends the program: removes the temporary file of every save that
// is under way, on any thread. Async-signal-safe.
void RemoveUnfinishedSave();

// Failure injection for tests (permissions cannot be tested by chmod when running as root):
// the call of a step that follows `skip` successful ones fails with errno err, once, without
// running. Link is the reading of a symbolic link that has passed its check.
enum class FileStep : uint8_t { Open, Read, Create, Write, Sync, Close, Rename, Link, Count };
void InjectFileFailure(FileStep step, int err, int skip = 0);
// For tests of races: hook(context) runs once, just before the call of the step that follows
// `skip` others (a link swapped between its check and its reading, a file swapped before the
// rename).
void SetFileHook(FileStep step, void (*hook)(void* context), void* context, int skip = 0);
// Clears the failures and the hooks.
void ClearFileFailures();

// The bytes the buffer holds next, refilling it when it is used up: data and count (at least
// 1) stay valid until the next read. atEnd is set, and count 0, at the physical end. Mixes with
// ReadByte. For files too large to take byte by byte at start-up.
int16_t ReadBlock(InputFile& file, const uint8_t*& data, int& count, bool& atEnd);
