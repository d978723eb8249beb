#pragma once
// Text files, byte for byte (no line-end or encoding translation). Every operation gives a
// result code, 0 for success, in the codes that ErrorText knows. File names are code page 437
// text, as typed and shown on the screen; they reach the system in its encoding, UTF-8.
//
// A save never harms the file that was there: the text goes to a new temporary file in the
// target's directory, which is flushed to the disk and then renamed over the target; on any
// failure the temporary file is removed. A file that may not be written is not replaced (File
// access denied), and a symbolic link is saved through to the file it names.

#include <cstdint>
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

enum class FileDirection : uint8_t { Reading, Writing };
// The code for an errno value; an I/O error is a read or a write fault by the direction.
int16_t FileResultFromErrno(int err, FileDirection direction);

constexpr int FileBufferSize = 4096;
constexpr int FilePathCapacity = 4096;

// How long a read waits for a pipe or a device that has nothing yet, before it lets its
// caller look at the keyboard.
constexpr int FileWaitMs = 100;

struct InputFile {
    int fd = -1;
    int filled = 0;
    int next = 0;
    uint8_t buffer[FileBufferSize];
};

// A directory given as the file is refused with FileAccessDenied.
int16_t OpenForReading(InputFile& file, std::string_view name);
enum class FileRead : uint8_t {
    Byte,     // byte holds the next byte
    End,      // the physical end of the file
    Waiting,  // a pipe or device gave nothing for FileWaitMs: ask again
};
int16_t ReadByte(InputFile& file, uint8_t& byte, FileRead& got);
void CloseInput(InputFile& file);

// Whether something other than a directory has this name (readable or not), so that a save
// asks before it replaces it.
bool FileExists(std::string_view name);

struct OutputFile {
    int fd = -1;
    // True: writing the temporary file that replaces the target at the end. False: the target
    // is a device or the like, written in place.
    bool replacing = false;
    int8_t signalSlot = -1;  // where a signal handler finds the temporary file's name
    int filled = 0;
    char target[FilePathCapacity];
    char temp[FilePathCapacity];
    uint8_t buffer[FileBufferSize];
};

// Creates the temporary file for a save of the named file. The target is untouched until
// FinishSaving succeeds.
int16_t CreateForSaving(OutputFile& file, std::string_view name);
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
// running.
enum class FileStep : uint8_t { Open, Read, Create, Write, Sync, Close, Rename, Count };
void InjectFileFailure(FileStep step, int err, int skip = 0);
void ClearFileFailures();

// The bytes the buffer holds next, refilling it when it is used up: data and count (at least
// 1) stay valid until the next read. atEnd is set, and count 0, at the physical end. Mixes with
// ReadByte. For files too large to take byte by byte at start-up.
int16_t ReadBlock(InputFile& file, const uint8_t*& data, int& count, bool& atEnd);
