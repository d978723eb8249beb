// Text files: byte-exact reading, result codes for real and injected failures, and a save that
// leaves the old file as it was whenever any step fails.
#include "console/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "temp_dir.h"
#include "text/error_text.h"

namespace {

class Files : public ::testing::Test {
  protected:
    void SetUp() override { ClearFileFailures(); }
    void TearDown() override { ClearFileFailures(); }

    // The whole file, or the code of the first failing step.
    static int16_t ReadAll(const std::string& name, std::string& bytes) {
        static InputFile file;
        bytes.clear();
        int16_t code = OpenForReading(file, name);
        if (code != FileOk) return code;
        for (;;) {
            uint8_t byte = 0;
            FileRead got = FileRead::Byte;
            code = ReadByte(file, byte, got);
            if (code != FileOk || got == FileRead::End) break;
            if (got == FileRead::Byte) bytes.push_back(static_cast<char>(byte));
        }
        CloseInput(file);
        return code;
    }

    static int16_t Save(const std::string& name, const std::string& text) {
        static OutputFile file;
        int16_t code = CreateForSaving(file, name);
        if (code == FileOk) code = WriteText(file, text);
        if (code == FileOk) code = FinishSaving(file);
        AbandonSaving(file);  // nothing left to do after a finished or a failed save
        return code;
    }

    harness::TempDir dir;
};

TEST(FileResultCodes, ErrnoValuesGiveTheCodesOfTheErrorTable) {
    struct Case {
        int err;
        FileDirection direction;
        int16_t code;
        const char* text;
    };
    const Case cases[] = {
        {ENOENT, FileDirection::Reading, 2, "File not found"},
        {ENOTDIR, FileDirection::Reading, 3, "Path not found"},
        {EMFILE, FileDirection::Reading, 4, "Too many open files"},
        {ENFILE, FileDirection::Writing, 4, "Too many open files"},
        {EACCES, FileDirection::Writing, 5, "File access denied"},
        {EPERM, FileDirection::Writing, 5, "File access denied"},
        {EISDIR, FileDirection::Reading, 5, "File access denied"},
        {EIO, FileDirection::Reading, 100, "Disk read error"},
        {ENOSPC, FileDirection::Writing, 101, "Disk full"},
        {EDQUOT, FileDirection::Writing, 101, "Disk full"},
        {EFBIG, FileDirection::Writing, 101, "Disk full"},
        {EROFS, FileDirection::Writing, 150, "Disk is write protected"},
        {ENODEV, FileDirection::Reading, 152, "Drive not ready"},
        {ENXIO, FileDirection::Writing, 152, "Drive not ready"},
        {EIO, FileDirection::Writing, 160, "Device write fault"},
        {EPIPE, FileDirection::Writing, 160, "Device write fault"},  // the reader went away
        // Anything else is a failure all the same, with a code the table does not list.
        {EINVAL, FileDirection::Reading, FileFailed, "Cause unknown"},
        {EAGAIN, FileDirection::Writing, FileFailed, "Cause unknown"},
        {0, FileDirection::Writing, FileFailed, "Cause unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(FileResultFromErrno(c.err, c.direction), c.code);
        EXPECT_EQ(ErrorText(FileResultFromErrno(c.err, c.direction)), c.text);
    }
}

TEST_F(Files, ReadsEveryByteAsItIsAcrossBufferRefills) {
    std::string bytes;
    for (int i = 0; i < 3 * FileBufferSize + 17; ++i)
        bytes.push_back(static_cast<char>(i * 7 % 256));
    bytes += std::string("\r\n\n\r\x1A\0\xFF", 7);
    dir.Write("data", bytes);
    std::string got;
    EXPECT_EQ(ReadAll(dir / "data", got), FileOk);
    EXPECT_EQ(got, bytes);

    dir.Write("empty", "");
    EXPECT_EQ(ReadAll(dir / "empty", got), FileOk);
    EXPECT_EQ(got, "");
}

TEST_F(Files, BlockReadsGiveTheSameBytesAndMixWithByteReads) {
    std::string bytes;
    for (int i = 0; i < 2 * FileBufferSize + 5; ++i) bytes.push_back(static_cast<char>(i % 251));
    dir.Write("data", bytes);
    static InputFile file;
    ASSERT_EQ(OpenForReading(file, dir / "data"), FileOk);
    std::string got;
    uint8_t byte = 0;
    FileRead read = FileRead::Waiting;
    ASSERT_EQ(ReadByte(file, byte, read), FileOk);
    ASSERT_EQ(read, FileRead::Byte);
    got.push_back(static_cast<char>(byte));
    bool atEnd = false;
    int blocks = 0;
    for (;;) {
        const uint8_t* data = nullptr;
        int count = -1;
        ASSERT_EQ(ReadBlock(file, data, count, atEnd), FileOk);
        if (atEnd) {
            EXPECT_EQ(count, 0);
            break;
        }
        ASSERT_GT(count, 0);
        got.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
        ++blocks;
    }
    CloseInput(file);
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(blocks, 3);  // the rest of the first buffer, then two refills

    dir.Write("empty", "");
    ASSERT_EQ(OpenForReading(file, dir / "empty"), FileOk);
    const uint8_t* data = nullptr;
    int count = -1;
    EXPECT_EQ(ReadBlock(file, data, count, atEnd), FileOk);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(count, 0);
    CloseInput(file);

    ASSERT_EQ(OpenForReading(file, dir / "data"), FileOk);
    InjectFileFailure(FileStep::Read, EIO);
    EXPECT_EQ(ReadBlock(file, data, count, atEnd), DiskReadError);
    EXPECT_EQ(count, 0);
    CloseInput(file);
}

TEST_F(Files, OpeningForReadingFailsWithTheCodeOfTheCause) {
    dir.Write("plain", "x");
    std::filesystem::create_directory(dir.Path() / "folder");
    struct Case {
        std::string name;
        int16_t code;
    };
    const Case cases[] = {
        {dir / "missing", FileNotFound},
        {"", FileNotFound},
        {dir / "no-such-folder/NAMES.EN", PathNotFound},
        {dir / "plain/NAMES.EN", PathNotFound},  // a file used as a directory
        {dir / "folder", FileAccessDenied},      // a directory given as the file
    };
    std::string got;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(c.name, got), c.code);
    }
}

TEST_F(Files, InjectedFailuresOfOpenAndReadGiveTheirCodes) {
    dir.Write("data", std::string(FileBufferSize + 10, 'a'));
    std::string got;

    InjectFileFailure(FileStep::Open, EACCES);
    EXPECT_EQ(ReadAll(dir / "data", got), FileAccessDenied);
    InjectFileFailure(FileStep::Open, EMFILE);
    EXPECT_EQ(ReadAll(dir / "data", got), TooManyOpenFiles);
    EXPECT_EQ(ReadAll(dir / "data", got), FileOk) << "an injection fires once";

    // The first buffer arrives, the second read fails.
    InjectFileFailure(FileStep::Read, EIO, 1);
    EXPECT_EQ(ReadAll(dir / "data", got), DiskReadError);
    EXPECT_EQ(got.size(), static_cast<std::size_t>(FileBufferSize));
}

TEST_F(Files, AFifoWithNoWriterReadsAsEmptyInsteadOfHanging) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::string got;
    EXPECT_EQ(ReadAll(dir / "fifo", got), FileOk);
    EXPECT_EQ(got, "");
}

// A writer that sends nothing: the read comes back every FileWaitMs to say so.
TEST_F(Files, AFifoWhoseWriterIsSilentReadsAsWaiting) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const int writer = open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "ab", 2), 2);
    static InputFile file;
    ASSERT_EQ(OpenForReading(file, dir / "fifo"), FileOk);
    uint8_t byte = 0;
    FileRead got = FileRead::End;
    std::string bytes;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ReadByte(file, byte, got), FileOk);
        ASSERT_EQ(got, FileRead::Byte);
        bytes.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(bytes, "ab");
    EXPECT_EQ(ReadByte(file, byte, got), FileOk);
    EXPECT_EQ(got, FileRead::Waiting);
    close(writer);
    EXPECT_EQ(ReadByte(file, byte, got), FileOk);
    EXPECT_EQ(got, FileRead::End) << "the writer has gone";
    CloseInput(file);
}

TEST_F(Files, ExistsForAnythingButADirectory) {
    dir.Write("plain", "");
    std::filesystem::create_directory(dir.Path() / "folder");
    EXPECT_TRUE(FileExists(dir / "plain"));
    EXPECT_FALSE(FileExists(dir / "folder"));
    EXPECT_FALSE(FileExists(dir / "missing"));
    EXPECT_FALSE(FileExists(dir / "plain/x"));
}

TEST_F(Files, SaveWritesTheBytesExactlyAndLeavesNoTemporaryFile) {
    std::string text = "\"0000C0123456\",\"a\"\r\n";
    for (int i = 0; i < 500; ++i)
        text += "\"FFFFFFFFFFFF\",\"twelve chars\"\r\n";  // past one buffer
    ASSERT_EQ(Save(dir / "NAMES.EN", text), FileOk);
    EXPECT_EQ(dir.Read("NAMES.EN"), text);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"NAMES.EN"});

    ASSERT_EQ(Save(dir / "NAMES.EN", "short\r\n"), FileOk);
    EXPECT_EQ(dir.Read("NAMES.EN"), "short\r\n")
        << "a replaced file has nothing left of the old one";
    ASSERT_EQ(Save(dir / "NAMES.EN", ""), FileOk);
    EXPECT_EQ(dir.Read("NAMES.EN"), "");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"NAMES.EN"});
}

TEST_F(Files, SaveInTheWorkingDirectoryByAPlainName) {
    harness::InDirectory here(dir.Path());
    ASSERT_EQ(Save("NAMES.EN", "x\r\n"), FileOk);
    EXPECT_EQ(dir.Read("NAMES.EN"), "x\r\n");
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"NAMES.EN"});
}

TEST_F(Files, AReplacedFileKeepsItsPermissions) {
    dir.Write("NAMES.EN", "old");
    ASSERT_EQ(chmod((dir / "NAMES.EN").c_str(), 0640), 0);
    ASSERT_EQ(Save(dir / "NAMES.EN", "new"), FileOk);
    struct stat st;
    ASSERT_EQ(stat((dir / "NAMES.EN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file gets what the umask allows, as a plainly created file would.
    const mode_t mask = umask(022);
    ASSERT_EQ(Save(dir / "NEW.EN", "new"), FileOk);
    umask(mask);
    ASSERT_EQ(stat((dir / "NEW.EN").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(Files, SaveThroughASymbolicLinkWritesTheFileItNames) {
    std::filesystem::create_directory(dir.Path() / "real");
    dir.Write("real/NAMES.EN", "old");
    std::filesystem::create_symlink(dir.Path() / "real/NAMES.EN", dir.Path() / "link");
    ASSERT_EQ(Save(dir / "link", "new"), FileOk);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link"));
    EXPECT_EQ(dir.Read("real/NAMES.EN"), "new");
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"link", "real"}));
}

// A dangling link gets its file made where it points; a relative link is relative to its own
// folder; a chain of links leads to the last one's file. The links stay links.
TEST_F(Files, SaveThroughADanglingOrRelativeLinkMakesTheFileItNames) {
    std::filesystem::create_directory(dir.Path() / "sub");
    std::filesystem::create_symlink("NEW.EN", dir.Path() / "dangling");
    std::filesystem::create_symlink("../TOP.EN", dir.Path() / "sub/up");
    std::filesystem::create_symlink("sub/up", dir.Path() / "chain");
    ASSERT_EQ(Save(dir / "dangling", "a"), FileOk);
    EXPECT_EQ(dir.Read("NEW.EN"), "a");
    ASSERT_EQ(Save(dir / "chain", "b"), FileOk);
    EXPECT_EQ(dir.Read("TOP.EN"), "b");
    for (const char* link : {"dangling", "chain", "sub/up"})
        EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / link)) << link;
    EXPECT_EQ(dir.Entries(),
              (std::set<std::string>{"NEW.EN", "TOP.EN", "chain", "dangling", "sub"}));

    std::filesystem::create_symlink("loop", dir.Path() / "loop");
    EXPECT_NE(Save(dir / "loop", "c"), FileOk);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "loop"));
}

// Names are code page 437 as typed; the file system gets them in UTF-8.
TEST_F(Files, NamesReachTheFileSystemInUtf8) {
    const std::string cafe = "caf\x82.en";     // é is 130
    const std::string upper = "CAF\x90.EN";    // É is 144
    const std::string shade = "\xB0\xDB.nam";  // ░ and █
    dir.Write("café.en", "x");
    std::string got;
    EXPECT_EQ(ReadAll(dir / cafe, got), FileOk);
    EXPECT_EQ(got, "x");
    EXPECT_TRUE(FileExists(dir / cafe));
    ASSERT_EQ(Save(dir / upper, "y"), FileOk);
    ASSERT_EQ(Save(dir / shade, "z"), FileOk);
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"café.en", "CAFÉ.EN", "░█.nam"}));
    EXPECT_EQ(dir.Read("CAFÉ.EN"), "y");
}

// Root may write any file; an ordinary user is who a refusal is for. Running as root, the
// test takes the identity of nobody for a while (the folder is opened to everybody).
class AsOrdinaryUser {
  public:
    AsOrdinaryUser() {
        if (geteuid() != 0) {
            active_ = true;
            return;
        }
        active_ = setegid(65534) == 0 && seteuid(65534) == 0;
    }
    ~AsOrdinaryUser() {
        if (getuid() == 0) {
            [[maybe_unused]] const int a = seteuid(0);
            [[maybe_unused]] const int b = setegid(0);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;
    bool Active() const { return active_; }

  private:
    bool active_ = false;
};

TEST_F(Files, AFileThatMayNotBeWrittenIsNotReplaced) {
    const bool root = geteuid() == 0;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
    // Root's own file in a folder everybody may write: renaming over it would hand it over.
    if (root) {
        dir.Write("ROOT.EN", "root's");
        ASSERT_EQ(chmod((dir / "ROOT.EN").c_str(), 0644), 0);
    }
    struct stat st;
    {
        const AsOrdinaryUser user;
        if (!user.Active()) GTEST_SKIP() << "cannot take another identity";
        // The user's own file, made read-only.
        dir.Write("MINE.EN", "mine");
        ASSERT_EQ(chmod((dir / "MINE.EN").c_str(), 0444), 0);
        std::filesystem::create_symlink("MINE.EN", dir.Path() / "link");
        EXPECT_EQ(Save(dir / "MINE.EN", "new"), FileAccessDenied);
        EXPECT_EQ(Save(dir / "link", "new"), FileAccessDenied);
        if (root) {
            EXPECT_EQ(Save(dir / "ROOT.EN", "new"), FileAccessDenied);
        }
        // A file the user may write is saved as ever.
        EXPECT_EQ(Save(dir / "OPEN.EN", "open"), FileOk);
        EXPECT_EQ(Save(dir / "OPEN.EN", "again"), FileOk);
        ASSERT_EQ(stat((dir / "MINE.EN").c_str(), &st), 0);
    }
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(dir.Read("MINE.EN"), "mine");
    EXPECT_EQ(dir.Read("OPEN.EN"), "again");
    if (root) {
        EXPECT_EQ(dir.Read("ROOT.EN"), "root's");
        ASSERT_EQ(stat((dir / "ROOT.EN").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
    }
    std::set<std::string> expected{"MINE.EN", "OPEN.EN", "link"};
    if (root) expected.insert("ROOT.EN");
    EXPECT_EQ(dir.Entries(), expected);
}

// What a signal handler calls: the temporary file of a save under way goes, and nothing else.
TEST_F(Files, AnUnfinishedSaveCanBeRemovedFromASignalHandler) {
    dir.Write("NAMES.EN", "old");
    static OutputFile file;
    ASSERT_EQ(CreateForSaving(file, dir / "NAMES.EN"), FileOk);
    ASSERT_EQ(WriteText(file, std::string(2 * FileBufferSize, 'x')), FileOk);
    EXPECT_EQ(dir.Entries().size(), 2u) << "the temporary file is there";
    RemoveUnfinishedSave();
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"NAMES.EN"});
    EXPECT_EQ(dir.Read("NAMES.EN"), "old");
    AbandonSaving(file);

    // Once a save is finished or given up there is nothing to remove.
    ASSERT_EQ(Save(dir / "NAMES.EN", "new"), FileOk);
    RemoveUnfinishedSave();
    EXPECT_EQ(dir.Read("NAMES.EN"), "new");
    ASSERT_EQ(CreateForSaving(file, dir / "OTHER.EN"), FileOk);
    AbandonSaving(file);
    dir.Write("OTHER.EN", "made since");
    RemoveUnfinishedSave();
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"NAMES.EN", "OTHER.EN"}));
}

// Two saves under way at once (the names screen's and the metrics writer's): the handler
// removes both temporary files, and each save then fails as one whose file went; one that
// finished meanwhile is no longer the handler's.
TEST_F(Files, EverySaveUnderWayIsTheSignalHandlers) {
    static OutputFile names, metrics, done;
    ASSERT_EQ(CreateForSaving(names, dir / "NAMES.EN"), FileOk);
    ASSERT_EQ(CreateForSaving(metrics, dir / "q.prom"), FileOk);
    ASSERT_EQ(CreateForSaving(done, dir / "done.prom"), FileOk);
    ASSERT_EQ(WriteText(done, "kept\n"), FileOk);
    ASSERT_EQ(FinishSaving(done), FileOk);
    EXPECT_EQ(dir.Entries().size(), 3u) << "two temporary files and the finished one";
    RemoveUnfinishedSave();
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"done.prom"});
    EXPECT_EQ(dir.Read("done.prom"), "kept\n");
    EXPECT_EQ(FinishSaving(names), PathNotFound);
    EXPECT_EQ(FinishSaving(metrics), PathNotFound);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"done.prom"});
}

TEST_F(Files, EveryFailingStepOfASaveLeavesTheOldFileAsItWas) {
    const std::string old = "\"0000C0123456\",\"kept\"\r\n";
    struct Case {
        FileStep step;
        int err;
        int skip;
        int16_t code;
    };
    const Case cases[] = {
        {FileStep::Create, EROFS, 0, DiskWriteProtected},
        {FileStep::Create, EACCES, 0, FileAccessDenied},
        {FileStep::Create, EMFILE, 0, TooManyOpenFiles},
        {FileStep::Write, ENOSPC, 0, DiskFull},
        {FileStep::Write, EIO, 1, DeviceWriteFault},  // the first buffer is written, not the next
        {FileStep::Sync, EIO, 0, DeviceWriteFault},
        {FileStep::Close, ENOSPC, 0, DiskFull},
        {FileStep::Rename, EACCES, 0, FileAccessDenied},
        {FileStep::Rename, EROFS, 0, DiskWriteProtected},
    };
    std::string text;
    for (int i = 0; i < 300; ++i) text += "\"FFFFFFFFFFFF\",\"replacement\"\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.step));
        SCOPED_TRACE(c.err);
        dir.Write("NAMES.EN", old);
        InjectFileFailure(c.step, c.err, c.skip);
        EXPECT_EQ(Save(dir / "NAMES.EN", text), c.code);
        EXPECT_EQ(dir.Read("NAMES.EN"), old);
        EXPECT_EQ(dir.Entries(), std::set<std::string>{"NAMES.EN"});
        ClearFileFailures();
    }
}

TEST_F(Files, SaveIntoAMissingFolderOrOntoAFolderFails) {
    dir.Write("plain", "x");
    std::filesystem::create_directory(dir.Path() / "folder");
    EXPECT_EQ(Save(dir / "no-such-folder/NAMES.EN", "x"), PathNotFound);
    EXPECT_EQ(Save(dir / "plain/NAMES.EN", "x"), PathNotFound);
    EXPECT_EQ(Save(dir / "folder", "x"), FileAccessDenied);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "folder"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "folder"));
    EXPECT_EQ(dir.Entries(), (std::set<std::string>{"folder", "plain"}));
}

// A file-size limit makes the real write fail part-way, as a full disk does.
TEST_F(Files, ASaveThatRunsOutOfRoomLeavesTheOldFileAsItWas) {
    const std::string old = "\"0000C0123456\",\"kept\"\r\n";
    dir.Write("NAMES.EN", old);
    std::string text;
    for (int i = 0; i < 1024; ++i) text += "\"FFFFFFFFFFFF\",\"replacement\"\r\n";

    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 5000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int16_t code = Save(dir / "NAMES.EN", text);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(code, DiskFull);
    EXPECT_EQ(dir.Read("NAMES.EN"), old);
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"NAMES.EN"});
}

// Something that is not a plain file is written in place and never replaced by one.
TEST_F(Files, ADeviceOrFifoIsWrittenInPlaceNotReplaced) {
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(Save(dir / "fifo", "x"), DriveNotReady) << "a FIFO nobody reads";
    struct stat st;
    ASSERT_EQ(lstat((dir / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.Entries(), std::set<std::string>{"fifo"});

    // A truly full device.
    EXPECT_EQ(Save("/dev/full", std::string(2 * FileBufferSize, 'x')), DiskFull);
    ASSERT_EQ(lstat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(Save("/dev/null", "x"), FileOk);
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The tables read at start-up: a regular file, no larger than the limit, and no more than the
// limit read even when the file grows after it was opened.
TEST_F(Files, ATableIsReadFromARegularFileUpToItsLimit) {
    dir.Write("table", std::string(100, 'x'));
    static InputFile file;
    ASSERT_EQ(OpenRegularForReading(file, dir / "table", 100), FileOk);
    int count = 0;
    for (;;) {
        const uint8_t* data = nullptr;
        int n = 0;
        bool atEnd = false;
        ASSERT_EQ(ReadBlock(file, data, n, atEnd), FileOk);
        if (atEnd) break;
        count += n;
    }
    CloseInput(file);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(OpenRegularForReading(file, dir / "table", 99), FileTooLarge);
    EXPECT_EQ(file.fd, -1);

    ASSERT_EQ(OpenRegularForReading(file, dir / "table", 100), FileOk);
    {
        std::ofstream grow(dir / "table", std::ios::binary | std::ios::app);
        grow << std::string(FileBufferSize, 'y');
    }
    int16_t code = FileOk;
    for (int reads = 0; code == FileOk && reads < 10; ++reads) {
        const uint8_t* data = nullptr;
        int n = 0;
        bool atEnd = false;
        code = ReadBlock(file, data, n, atEnd);
        if (atEnd) break;
    }
    EXPECT_EQ(code, FileTooLarge);
    CloseInput(file);

    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(OpenRegularForReading(file, dir / "fifo", 100), FileIsFifo);
    EXPECT_EQ(OpenRegularForReading(file, "/dev/zero", 100), FileIsDevice);
    EXPECT_EQ(OpenRegularForReading(file, dir.Path().string(), 100), FileIsDirectory);
    EXPECT_EQ(OpenRegularForReading(file, dir / "missing", 100), FileNotFound);
    // The screen's own load reads pipes and devices as ever.
    ASSERT_EQ(OpenForReading(file, "/dev/zero"), FileOk);
    CloseInput(file);
}

// A link the rule refuses is there for the overwrite question, is never saved through, and is
// named for the command line's message; the next save that refuses none says nothing of it.
TEST_F(Files, ARefusedLinkIsThereButNeverSavedThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
    std::filesystem::create_directory(dir.Path() / "tmp");
    ASSERT_EQ(chmod((dir / "tmp").c_str(), 01777), 0);
    dir.Write("precious", "precious");
    std::filesystem::create_symlink(dir / "precious", dir.Path() / "tmp/NAMES.EN");
    ASSERT_EQ(lchown((dir / "tmp/NAMES.EN").c_str(), 65534, 65534), 0);
    EXPECT_TRUE(FileExists(dir / "tmp/NAMES.EN"));

    static OutputFile file;
    EXPECT_EQ(CreateForSaving(file, dir / "tmp/NAMES.EN"), FileAccessDenied);
    EXPECT_EQ(LinkRefusalText(file),
              "the symbolic link " + (dir / "tmp/NAMES.EN") +
                  " is not followed: it belongs to uid 65534, neither this user nor the owner of "
                  "its world-writable sticky directory");
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(file.dir, -1);
    ASSERT_EQ(CreateForSaving(file, dir / "tmp/OTHER.EN"), FileOk);
    EXPECT_EQ(LinkRefusalText(file), "");
    AbandonSaving(file);
    EXPECT_EQ(dir.Read("precious"), "precious");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path() / "tmp"),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
