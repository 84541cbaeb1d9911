#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Watches the folder syncs of the file layer: which folder each one synced, what the watched
// file held at that moment, and whether a temporary file was still beside it. Fails every sync
// with FailWith when that is set.
struct TFolderSyncWatch {
    struct TSync {
        std::string Folder, Content;
        int Entries = 0;
    };
    static inline std::vector<TSync> Syncs;
    static inline std::string Watched;
    static inline int FailWith = 0;

    static int Sync(int Handle) {
        TSync seen;
        seen.Folder = fs::read_symlink("/proc/self/fd/" + std::to_string(Handle)).string();
        seen.Content = ReadWholeFile(Watched);
        for (const auto& entry : fs::directory_iterator(seen.Folder)) (void)entry, ++seen.Entries;
        Syncs.push_back(seen);
        if (FailWith) {
            errno = FailWith;
            return -1;
        }
        return fsync(Handle);
    }

    explicit TFolderSyncWatch(std::string File) : FPrevious(SetFolderSync(Sync)) {
        Syncs.clear();
        Watched = std::move(File);
        FailWith = 0;
    }
    ~TFolderSyncWatch() { SetFolderSync(FPrevious); }

private:
    TFolderSync FPrevious;
};

TEST(UniqueFileName, FindsTheFirstFreeCounter) {
    TTempDir dir;
    // Not existing: unchanged, own extension kept.
    EXPECT_EQ(UniqueFileName(dir / "new.dat", ".txt", false), dir / "new.dat");

    dir.Write("run.txt", "");
    EXPECT_EQ(UniqueFileName(dir / "run.txt", ".txt", false), dir / "run_000.txt");

    dir.Write("run_007.txt", "");
    // With 008 taken as well, the count from 007 has to go on to 009; adding one just once would
    // hit an existing file.
    dir.Write("run_008.txt", "");
    EXPECT_EQ(UniqueFileName(dir / "run_007.txt", ".txt", false), dir / "run_009.txt");

    // The three characters after the underscore are no number, so they give way to 000 instead of
    // being kept in front of it.
    dir.Write("my_abc.txt", "");
    EXPECT_EQ(UniqueFileName(dir / "my_abc.txt", ".txt", false), dir / "my_000.txt");

    // The three characters read as a negative number go on from it.
    dir.Write("ab_-12.txt", "");
    EXPECT_EQ(UniqueFileName(dir / "ab_-12.txt", ".txt", false), dir / "ab_-11.txt");
    dir.Write("ab_-05.txt", "");
    EXPECT_EQ(UniqueFileName(dir / "ab_-05.txt", ".txt", false), dir / "ab_-04.txt");

    // Three digits are a minimum width: 999 goes on to 1000 rather than wrapping round.
    dir.Write("big_999.out", "");
    EXPECT_EQ(UniqueFileName(dir / "big_999.out", ".out", false), dir / "big_1000.out");

    // The extension is replaced by Ext for the search.
    dir.Write("data.scr", "");
    // data.txt itself is free, yet the result has a counter: what matters is that the name as
    // given, data.scr, is taken.
    EXPECT_EQ(UniqueFileName(dir / "data.scr", ".txt", false), dir / "data_000.txt");
}

TEST(UniqueFileName, NotifyLogsTheNewName) {
    TTempDir dir;
    dir.Write("a.txt", "");
    TScopedMessageList list;
    UniqueFileName(dir / "a.txt", ".txt", true);
    ASSERT_EQ(list.Messages.size(), 1u);
    const std::string& logged = list.Messages[0].first;
    // The last 10 characters are a comma, a blank and the time as hh:mm:ss, which changes from run
    // to run.
    EXPECT_EQ(logged.substr(0, logged.size() - 10), "File name changed to a_000.txt - Ok");
}

TEST(FileUtils, AtomicWriteReplacesWholeFile) {
    TTempDir dir;
    std::string file = dir / "settings.ini";
    WriteFileAtomically(file, "old content that is long");
    // The second text is shorter, so remains of the first would show if the file were overwritten
    // in place without being cut.
    WriteFileAtomically(file, "new");
    EXPECT_EQ(ReadWholeFile(file), "new");
    // No temporary file is left behind.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_THROW(WriteFileAtomically(dir / "missing/sub/file", "x"), EVesquinError);
}

// A new file must survive a power loss once it was written: its folder entry is synced after the
// rename, when the folder holds the new content under the final name and no temporary file.
TEST(FileUtils, AtomicWriteSyncsTheFolderAfterTheRename) {
    TTempDir dir;
    const std::string file = dir / "settings.ini";
    TFolderSyncWatch watch(file);
    for (const std::string content : {"first", "second, longer"}) {
        TFolderSyncWatch::Syncs.clear();
        WriteFileAtomically(file, content);
        ASSERT_EQ(TFolderSyncWatch::Syncs.size(), 1u) << content;
        const TFolderSyncWatch::TSync& sync = TFolderSyncWatch::Syncs[0];
        EXPECT_EQ(sync.Folder, fs::canonical(dir.Path()).string());
        EXPECT_EQ(sync.Content, content);
        EXPECT_EQ(sync.Entries, 1);
    }
}

// A disk that fails the folder sync leaves the write in doubt, which the caller must hear of; a
// file system that cannot sync folders at all is no failure.
TEST(FileUtils, AFailedFolderSyncNamesTheFile) {
    TTempDir dir;
    const std::string file = dir / "settings.ini";
    TFolderSyncWatch watch(file);
    const std::pair<int, bool> cases[] = {{EIO, true}, {ENOSPC, true}, {EINVAL, false}};
    for (const auto& [code, fails] : cases) {
        TFolderSyncWatch::FailWith = code;
        const std::string error = ErrorOf([&] { WriteFileAtomically(file, "x"); });
        if (fails) {
            EXPECT_NE(error.find("settings.ini"), std::string::npos) << code;
            EXPECT_NE(error.find(std::strerror(code)), std::string::npos) << code;
        } else {
            EXPECT_EQ(error, "") << code;
        }
        EXPECT_EQ(ErrorOf([&] { SyncFolder(dir.Path()); }).empty(), !fails) << code;
    }
}

// While this program updates a file of a folder, another program's update waits; this thread may
// take the lock again inside its own update.
TEST(FileUtils, AFolderUpdateLockKeepsOtherProcessesOutAndNests) {
    TTempDir dir;
    const std::string file = dir / "Vesquin.ini";
    auto anotherProcessGetsIt = [&] {
        const pid_t pid = fork();
        if (pid == 0) {
            const int folder = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
            _exit(folder >= 0 && flock(folder, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_TRUE(anotherProcessGetsIt());
    {
        const TFolderUpdateLock outer(file);
        ASSERT_TRUE(outer.Held());
        EXPECT_FALSE(anotherProcessGetsIt());
        {
            const TFolderUpdateLock inner(dir / "script.dat");
            EXPECT_TRUE(inner.Held());
        }
        EXPECT_FALSE(anotherProcessGetsIt()); // the outer one holds it still
    }
    EXPECT_TRUE(anotherProcessGetsIt());
}

// A new file gets what the umask allows; a rewritten one keeps its own permissions, also those
// the umask would take away.
TEST(FileUtils, AtomicWriteKeepsPermissionsOrFollowsTheUmask) {
    TTempDir dir;
    auto modeOf = [](const std::string& File) {
        struct stat info {};
        stat(File.c_str(), &info);
        return info.st_mode & 07777;
    };
    // With 027 a new file gets 0666 without those bits, that is 0640. The modes 0664 and 0600 both
    // differ from it and so prove that the old mode was kept.
    const mode_t saved = umask(027);
    const std::string fresh = dir / "fresh.txt";
    WriteFileAtomically(fresh, "a");
    const std::string shared = dir.Write("shared.txt", "a");
    chmod(shared.c_str(), 0664);
    WriteFileAtomically(shared, "b");
    const std::string secret = dir.Write("secret.txt", "a");
    chmod(secret.c_str(), 0600);
    WriteFileAtomically(secret, "b");
    umask(saved);
    EXPECT_EQ(modeOf(fresh), 0640u);
    EXPECT_EQ(modeOf(shared), 0664u);
    EXPECT_EQ(modeOf(secret), 0600u);
    EXPECT_EQ(ReadWholeFile(shared), "b");
}

TEST(FileUtils, ReadFileBytesReadsEverythingOrNamesTheFile) {
    TTempDir dir;
    std::string content(200000, '\0');
    // 7 and 256 share no factor, so the content runs through all 256 byte values, zero and line
    // ends included, and any text conversion would show.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    std::string file = dir.Write("blob.bin", content);
    std::vector<uint8_t> bytes = ReadFileBytes(file);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
    EXPECT_TRUE(ReadFileBytes(dir.Write("empty", "")).empty());
    EXPECT_NE(ErrorOf([&] { ReadFileBytes(dir / "missing.bin"); }).find("missing.bin"),
              std::string::npos);
    EXPECT_THROW(ReadFileBytes(dir.Path()), EVesquinError);
}

TEST(FileUtils, PathParts) {
    EXPECT_EQ(ExtractFilePath("/a/b/c.vqd"), "/a/b/");
    EXPECT_EQ(ExtractFileName("/a/b/c.vqd"), "c.vqd");
    EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
    EXPECT_EQ(ExtractFileExt("/a/c.VQD"), ".VQD");
    EXPECT_EQ(ChangeFileExt("/a/c.vqd", ".txt"), "/a/c.txt");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/data"), "/data/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/data/"), "/data/");
}

TEST(FileUtils, JoinFolderAndNameGivesAbsolutePathsAndNeverTheRootForAnEmptyFolder) {
    std::string here = std::filesystem::current_path().string();
    // In the root folder, "/" would double the slash in the expected paths.
    if (here == "/") here.clear();
    const std::pair<std::pair<const char*, const char*>, std::string> cases[] = {
        {{"", "run.vqd"}, here + "/run.vqd"},
        {{".", "run.vqd"}, here + "/run.vqd"},
        {{"data", "run.vqd"}, here + "/data/run.vqd"},
        {{"", "data/run.vqd"}, here + "/data/run.vqd"},
        {{"/data", "run.vqd"}, "/data/run.vqd"},
        {{"/data/./", "./run.vqd"}, "/data/run.vqd"},
        {{"/data//", "sub//run.vqd"}, "/data/sub/run.vqd"},
        {{"/data/", "../run.vqd"}, "/data/../run.vqd"}, // a link may lead ".." elsewhere
        {{"/data", ""}, "/data/"},
        {{"", ""}, here + "/"},
    };
    for (const auto& [parts, path] : cases)
        EXPECT_EQ(JoinFolderAndName(parts.first, parts.second), path)
            << "\"" << parts.first << "\" + \"" << parts.second << "\"";
}

// A relative --home or VESQUIN_HOME names a folder below the working folder at the start: the
// program folder is that folder's absolute path, whatever the working folder is later.
TEST(FileUtils, ARelativeProgramFolderIsMadeAbsolute) {
    TTempDir dir;
    const fs::path started = fs::current_path();
    fs::current_path(dir.Path());
    const std::string here = fs::current_path().string();
    SetProgramFolder("./home/");
    setenv("VESQUIN_HOME", "env-home", 1);
    fs::current_path(started);
    EXPECT_EQ(ProgramFolder(), here + "/home");
    SetProgramFolder("");
    fs::current_path(dir.Path());
    EXPECT_EQ(ProgramFolder(), here + "/env-home");
    fs::current_path(started);
    unsetenv("VESQUIN_HOME");
}

TEST(FileUtils, ProgramFolderPrefersTheExplicitChoice) {
    SetProgramFolder("/opt/beamline/");
    EXPECT_EQ(ProgramFolder(), "/opt/beamline");
    // An empty text withdraws the explicit choice, so the environment variable counts next, and
    // without it a fallback that is not empty.
    SetProgramFolder("");
    setenv("VESQUIN_HOME", "/srv/vesquin", 1);
    EXPECT_EQ(ProgramFolder(), "/srv/vesquin");
    unsetenv("VESQUIN_HOME");
    EXPECT_FALSE(ProgramFolder().empty());
}

} // namespace
