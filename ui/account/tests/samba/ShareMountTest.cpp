// The mount layer against the Samba server that with_samba_server.sh starts.
#include "ui/account/UShareMount.h"
#include "ui/account/tests/samba/SambaTestEnv.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace fs = std::filesystem;

namespace {

// Gives each test the server's data and a folder path of its own, which is not created here, since
// a mount puts its link there.
class ShareMountTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp() also skips the test body, so no test runs with an empty server name.
        if (Env("VESQUIN_TEST_SMB_SERVER").empty())
            GTEST_SKIP() << "run through with_samba_server.sh";
        // GoogleTest builds a new fixture object for each test, so the counter has to be static to
        // give E-Account-1, E-Account-2 and so on. Whatever a failed test leaves behind is then
        // not in the next one's way.
        Folder = fs::path(Env("HOME")) / ("E-Account-" + std::to_string(++Count));
    }
    const std::string Server = Env("VESQUIN_TEST_SMB_SERVER");
    const std::string Account = Env("VESQUIN_TEST_SMB_ACCOUNT");
    const std::string Password = Env("VESQUIN_TEST_SMB_PASSWORD");
    const fs::path Share = Env("VESQUIN_TEST_SMB_SHARE");
    fs::path Folder;
    static inline int Count = 0;
};

TEST_F(ShareMountTest, FileWrittenThroughTheFolderIsOnTheServer) {
    TShareMount mount(Server);
    const TMountResult result = mount.Mount(Account, Password, Folder);
    // Fatal on failure: without the mount the lines below would write into a plain path.
    ASSERT_TRUE(result.Ok) << result.Code << " " << result.Text;
    ASSERT_TRUE(fs::is_symlink(Folder));
    // The stream is a temporary and closes at the semicolon, so the text is on its way to the
    // server before Share, the server's own folder, is read.
    std::ofstream(Folder / "written.txt") << "through the mount\n";
    EXPECT_EQ(ReadAll(Share / "written.txt"), "through the mount\n");
    // The opposite direction: a file put down on the server's side must show through the link.
    std::ofstream(Share / "served.txt") << "from the server\n";
    EXPECT_EQ(ReadAll(Folder / "served.txt"), "from the server\n");

    const TMountResult unmounted = mount.Unmount();
    ASSERT_TRUE(unmounted.Ok) << unmounted.Text;
    EXPECT_FALSE(fs::exists(fs::symlink_status(Folder)));
    EXPECT_FALSE(mount.Mounted());
    // Both ends have to go: the link the user sees and the local path behind it.
    EXPECT_FALSE(fs::exists(fs::symlink_status(mount.LocalPath())));
}

TEST_F(ShareMountTest, WrongPasswordReportsPermissionDenied) {
    TShareMount mount(Server);
    const TMountResult result = mount.Mount(Account, Password + "x", Folder);
    EXPECT_FALSE(result.Ok);
    // The code tells a refused login from a server that cannot be reached; the dialog shows it in
    // its message.
    EXPECT_EQ(result.Code, G_IO_ERROR_PERMISSION_DENIED) << result.Text;
    EXPECT_FALSE(fs::exists(fs::symlink_status(Folder)));
    // A second try with the right password works.
    ASSERT_TRUE(mount.Mount(Account, Password, Folder).Ok);
    EXPECT_TRUE(mount.Unmount().Ok);
}

TEST_F(ShareMountTest, HostileAccountNameNeverReachesTheServer) {
    TShareMount mount(Server);
    // Covers a climb at the start, one in the middle, a space and a bare parent folder.
    for (const char* name : {"../etc", "vqtest/../x", "a b", ".."}) {
        const TMountResult result = mount.Mount(name, Password, Folder);
        EXPECT_FALSE(result.Ok) << name;
        // INVALID_ARGUMENT rather than PERMISSION_DENIED shows that the name was turned down, not
        // the login.
        EXPECT_EQ(result.Code, G_IO_ERROR_INVALID_ARGUMENT) << name;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(Folder)));
}

TEST_F(ShareMountTest, AFolderInUseIsNeitherTakenNorUnmounted) {
    // The user's own files at the place stay untouched.
    fs::create_directories(Folder);
    // A folder with content is refused with EXISTS and keeps its file.
    std::ofstream(Folder / "mine.txt") << "keep";
    TShareMount mount(Server);
    const TMountResult taken = mount.Mount(Account, Password, Folder);
    EXPECT_FALSE(taken.Ok);
    EXPECT_EQ(taken.Code, G_IO_ERROR_EXISTS);
    EXPECT_EQ(ReadAll(Folder / "mine.txt"), "keep");
    // Clears the path, which the next mount needs free for its link.
    fs::remove_all(Folder);

    // An open file on the share keeps it mounted.
    ASSERT_TRUE(mount.Mount(Account, Password, Folder).Ok);
    std::ofstream(Folder / "open.txt") << "busy";
    // The writing stream is closed already; this descriptor alone keeps the share busy.
    const int open = ::open((Folder / "open.txt").c_str(), O_RDONLY);
    ASSERT_GE(open, 0);
    const TMountResult busy = mount.Unmount();
    EXPECT_FALSE(busy.Ok);
    EXPECT_EQ(busy.Code, G_IO_ERROR_BUSY);
    // A refused unmount must change nothing: the link still works, and the same object can unmount
    // once the file is closed.
    EXPECT_TRUE(mount.Mounted());
    EXPECT_EQ(ReadAll(Folder / "open.txt"), "busy");
    ::close(open);
    EXPECT_TRUE(mount.Unmount().Ok);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Folder)));
}

TEST_F(ShareMountTest, UnmountLeavesAMountOfSomeoneElse) {
    TShareMount first(Server);
    // The order matters: the first mounter owns the mount, the second finds it in place.
    ASSERT_TRUE(first.Mount(Account, Password, Folder).Ok);
    // A second mounter finds the share mounted already: it shows it but does not own it.
    TShareMount second(Server);
    const fs::path otherFolder = Folder.string() + "-other";
    ASSERT_TRUE(second.Mount(Account, Password, otherFolder).Ok);
    // Succeeds although the share stays mounted, because only the second folder's link is removed.
    ASSERT_TRUE(second.Unmount().Ok);
    EXPECT_FALSE(fs::exists(fs::symlink_status(otherFolder)));
    // The "/." makes the lookup go through the link into the share, so a link left dangling would
    // fail here.
    EXPECT_TRUE(fs::exists(Folder / "."));
    EXPECT_TRUE(first.Unmount().Ok);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Folder)));
}

TEST_F(ShareMountTest, ServerThatDoesNotAnswerIsAFailureWithItsText) {
    // Port 1 on loopback: nobody listens there.
    TShareMount mount("127.0.0.1:1");
#if defined(__SANITIZE_ADDRESS__)
    // GIO keeps 8 bytes it allocates inside its own dispatch when the server cannot be
    // reached; the mounts that reach the server are checked for leaks as everything else.
    __lsan::ScopedDisabler gioKeepsABlock;
#endif
    const TMountResult result = mount.Mount(Account, Password, Folder);
    EXPECT_FALSE(result.Ok);
    // The dialog has only this text to explain the failure, so it must not be empty.
    EXPECT_FALSE(result.Text.empty());
    EXPECT_FALSE(mount.Mounted());
    EXPECT_FALSE(fs::exists(fs::symlink_status(Folder)));
}

// What stands at the place before a mount: an empty folder the user made for the share, or a
// link to nothing that an earlier mount left.
enum class TPlace { EmptyFolder, DanglingLink };

void MakePlace(const fs::path& Folder, TPlace Place) {
    if (Place == TPlace::EmptyFolder) {
        fs::create_directory(Folder);
        fs::permissions(Folder, fs::perms::owner_all | fs::perms::group_read);
    } else {
        fs::create_directory_symlink(Folder.string() + "-gone", Folder);
    }
}

// Whether Folder is still what MakePlace made.
::testing::AssertionResult PlaceKept(const fs::path& Folder, TPlace Place) {
    const fs::file_status status = fs::symlink_status(Folder);
    if (Place == TPlace::EmptyFolder) {
        if (!fs::is_directory(status)) return ::testing::AssertionFailure() << "folder gone";
        if (!fs::is_empty(Folder)) return ::testing::AssertionFailure() << "folder not empty";
        if (status.permissions() != (fs::perms::owner_all | fs::perms::group_read))
            return ::testing::AssertionFailure() << "folder's permissions changed";
        return ::testing::AssertionSuccess();
    }
    if (!fs::is_symlink(status)) return ::testing::AssertionFailure() << "link gone";
    if (fs::read_symlink(Folder) != Folder.string() + "-gone")
        return ::testing::AssertionFailure() << "link leads elsewhere";
    return ::testing::AssertionSuccess();
}

// A mount that fails leaves the place as it was; the next one that succeeds takes it.
TEST_F(ShareMountTest, AFailedMountLeavesThePlaceAsItWas) {
    const struct {
        const char* What;
        std::string Server;
        std::string Password;
        TPlace Place;
    } cases[] = {
        {"unreachable server, empty folder", "127.0.0.1:1", Password, TPlace::EmptyFolder},
        {"unreachable server, dangling link", "127.0.0.1:1", Password, TPlace::DanglingLink},
        {"wrong password, empty folder", Server, Password + "x", TPlace::EmptyFolder},
        {"wrong password, dangling link", Server, Password + "x", TPlace::DanglingLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const fs::path folder = Folder.string() + "-" + std::to_string(&c - cases);
        MakePlace(folder, c.Place);
        {
            TShareMount mount(c.Server);
#if defined(__SANITIZE_ADDRESS__)
            // As in the test of a server that does not answer.
            __lsan::ScopedDisabler gioKeepsABlock;
#endif
            const TMountResult failed = mount.Mount(Account, c.Password, folder);
            EXPECT_FALSE(failed.Ok);
            EXPECT_FALSE(mount.Mounted());
            EXPECT_TRUE(PlaceKept(folder, c.Place));
        }
        TShareMount mount(Server);
        const TMountResult mounted = mount.Mount(Account, Password, folder);
        ASSERT_TRUE(mounted.Ok) << mounted.Text;
        EXPECT_TRUE(fs::is_symlink(folder));
        EXPECT_EQ(fs::read_symlink(folder), mount.LocalPath());
        EXPECT_TRUE(mount.Unmount().Ok);
    }
}

// Needs no server, so it uses no fixture and is not skipped. Its suite has another name because
// GoogleTest does not allow TEST and TEST_F in one suite.
TEST(ShareMount, UnmountWithNothingMountedDoesNothing) {
    TShareMount mount("127.0.0.1:1");
    EXPECT_TRUE(mount.Unmount().Ok);
    EXPECT_FALSE(mount.Mounted());
}

} // namespace
