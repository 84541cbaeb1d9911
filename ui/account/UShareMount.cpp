#include "ui/account/UShareMount.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gio/gio.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int MountTimeout = 60;  // s: a server that does not answer
constexpr int FolderTimeout = 10; // s: until the FUSE folder shows a fresh mount
constexpr int BusyRetries = 30;   // of 100 ms: until FUSE has let go of closed files

template <typename T> struct TUnref {
    void operator()(T* Object) const { g_object_unref(Object); }
};
template <typename T> using TRef = std::unique_ptr<T, TUnref<T>>;

TMountResult Failure(int Code, std::string Text) {
    return {false, Code, std::move(Text)};
}

TMountResult Failure(GError* Error) {
    TMountResult result = Failure(Error->code, Error->message);
    g_error_free(Error);
    return result;
}

TMountResult ErrnoFailure(int Errno, const std::string& What) {
    return Failure(g_io_error_from_errno(Errno), What + ": " + std::strerror(Errno));
}

TMountResult InUse(const std::string& Folder) {
    return Failure(G_IO_ERROR_EXISTS, Folder + " is in use: it is not an empty folder.");
}

// Runs one asynchronous GIO call on a main context of its own, so that neither the caller's event
// loop (Qt's, when it runs on GLib) nor any other source runs meanwhile.
class TPrivateLoop {
public:
    TPrivateLoop() : FContext(g_main_context_new()) {
        g_main_context_push_thread_default(FContext);
    }
    ~TPrivateLoop() {
        g_main_context_pop_thread_default(FContext);
        g_main_context_unref(FContext);
    }
    // Iterates until Done, cancelling the call once the time-out has passed.
    void Run(const bool& Done, GCancellable* Cancel) {
        const gint64 deadline = g_get_monotonic_time() + gint64{MountTimeout} * G_USEC_PER_SEC;
        while (!Done) {
            if (g_get_monotonic_time() > deadline) g_cancellable_cancel(Cancel);
            if (!g_main_context_iteration(FContext, FALSE)) g_usleep(10000);
        }
    }

private:
    GMainContext* FContext;
};

struct TMountCall {
    std::string Account;
    std::string Password;
    int Asked = 0;
    bool Refused = false;
    bool Done = false;
    GError* Error = nullptr;
};

// The first request gets the account and the password; a second one means the server refused
// them, and is answered by giving up instead of asking again.
void AnswerPassword(GMountOperation* Operation, const char*, const char*, const char*,
                    GAskPasswordFlags, gpointer Data) {
    auto& call = *static_cast<TMountCall*>(Data);
    if (++call.Asked > 1) {
        call.Refused = true;
        g_mount_operation_reply(Operation, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    g_mount_operation_set_username(Operation, call.Account.c_str());
    g_mount_operation_set_password(Operation, call.Password.c_str());
    // The password is kept by the program's own secret-store rules, not by GVfs.
    g_mount_operation_set_password_save(Operation, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(Operation, G_MOUNT_OPERATION_HANDLED);
}

void RefuseQuestion(GMountOperation* Operation, const char*, const char**, gpointer) {
    g_mount_operation_reply(Operation, G_MOUNT_OPERATION_ABORTED);
}

TMountResult MountShare(const std::string& Uri, const std::string& Account,
                        const std::string& Password, bool& AlreadyMounted) {
    TPrivateLoop loop;
    TRef<GFile> share(g_file_new_for_uri(Uri.c_str()));
    // Mounted already (by the user or another program): shown, but not mounted again, which
    // GVfs would refuse anyway.
    GError* notMounted = nullptr;
    if (TRef<GMount> existing(g_file_find_enclosing_mount(share.get(), nullptr, &notMounted));
        existing) {
        AlreadyMounted = true;
        return {};
    }
    g_clear_error(&notMounted);
    TRef<GMountOperation> operation(g_mount_operation_new());
    TRef<GCancellable> cancel(g_cancellable_new());
    TMountCall call{Account, Password};
    g_signal_connect(operation.get(), "ask-password", G_CALLBACK(AnswerPassword), &call);
    g_signal_connect(operation.get(), "ask-question", G_CALLBACK(RefuseQuestion), &call);
    g_file_mount_enclosing_volume(
        share.get(), G_MOUNT_MOUNT_NONE, operation.get(), cancel.get(),
        [](GObject* Source, GAsyncResult* Result, gpointer Data) {
            auto& done = *static_cast<TMountCall*>(Data);
            g_file_mount_enclosing_volume_finish(G_FILE(Source), Result, &done.Error);
            done.Done = true;
        },
        &call);
    loop.Run(call.Done, cancel.get());
    AlreadyMounted = false;
    if (call.Refused) {
        if (call.Error) g_error_free(call.Error);
        return Failure(G_IO_ERROR_PERMISSION_DENIED,
                       "The server refused the account name or the password.");
    }
    if (call.Error && g_error_matches(call.Error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
        g_error_free(call.Error);
        AlreadyMounted = true;
        return {};
    }
    if (call.Error) return Failure(call.Error);
    return {};
}

TMountResult UnmountShare(const std::string& Uri) {
    TPrivateLoop loop;
    TRef<GFile> share(g_file_new_for_uri(Uri.c_str()));
    GError* error = nullptr;
    TRef<GMount> mount(g_file_find_enclosing_mount(share.get(), nullptr, &error));
    if (!mount) {
        // Gone already (the server or GVfs ended it): nothing left to unmount.
        g_error_free(error);
        return {};
    }
    TRef<GCancellable> cancel(g_cancellable_new());
    struct {
        bool Done = false;
        GError* Error = nullptr;
    } call;
    g_mount_unmount_with_operation(
        mount.get(), G_MOUNT_UNMOUNT_NONE, nullptr, cancel.get(),
        [](GObject* Source, GAsyncResult* Result, gpointer Data) {
            auto& done = *static_cast<decltype(call)*>(Data);
            g_mount_unmount_with_operation_finish(G_MOUNT(Source), Result, &done.Error);
            done.Done = true;
        },
        &call);
    loop.Run(call.Done, cancel.get());
    if (call.Error) return Failure(call.Error);
    return {};
}

// The local folder GVfs's FUSE daemon shows the mounted share in.
std::string LocalPathOf(const std::string& Uri) {
    TRef<GFile> share(g_file_new_for_uri(Uri.c_str()));
    char* path = g_file_get_path(share.get());
    std::string result = path ? path : "";
    g_free(path);
    return result;
}

// Right after a share was mounted again, the FUSE folder answers from a stale cache with I/O
// errors for a moment; the mount is reported only once its folder can be read.
int WaitForFolder(const std::string& Path) {
    const gint64 deadline = g_get_monotonic_time() + gint64{FolderTimeout} * G_USEC_PER_SEC;
    for (;;) {
        if (::access(Path.c_str(), R_OK) == 0) return 0;
        if (g_get_monotonic_time() > deadline) return errno;
        g_usleep(100000);
    }
}

// What stands where the user wants the share: the link goes only where nothing of the user's
// is, that is nothing, a link that leads nowhere (an earlier mount's leftover) or an empty
// folder (made for the share).
enum class TPlace { Missing, DanglingLink, EmptyFolder, Taken };

TPlace PlaceOf(const std::string& Folder) {
    std::error_code error;
    const fs::file_status place = fs::symlink_status(Folder, error);
    if (!fs::exists(place)) return TPlace::Missing;
    if (fs::is_symlink(place))
        return fs::exists(Folder, error) ? TPlace::Taken : TPlace::DanglingLink;
    if (fs::is_directory(place) && fs::is_empty(Folder, error) && !error)
        return TPlace::EmptyFolder;
    return TPlace::Taken;
}

// Puts a link to Target at Folder, where Place stands: only now, with the share mounted, is
// the user's empty folder or the old link given up. 0 or the errno of the failure, after which
// the place is as it was.
int LinkInPlace(const std::string& Target, const std::string& Folder, TPlace Place) {
    switch (Place) {
    case TPlace::Missing:
        return ::symlink(Target.c_str(), Folder.c_str()) == 0 ? 0 : errno;
    case TPlace::DanglingLink: {
        // A new link beside the old one, renamed over it: the old one goes only as the new one
        // takes its place.
        const std::string fresh = Folder + ".mounting-" + std::to_string(::getpid());
        ::unlink(fresh.c_str());
        if (::symlink(Target.c_str(), fresh.c_str()) != 0) return errno;
        if (::rename(fresh.c_str(), Folder.c_str()) != 0) {
            const int failure = errno;
            ::unlink(fresh.c_str());
            return failure;
        }
        return 0;
    }
    case TPlace::EmptyFolder: {
        // A link cannot be renamed over a folder: the folder goes first and comes back, with
        // its permissions, if the link cannot be made.
        struct stat folder {};
        if (::lstat(Folder.c_str(), &folder) != 0) return errno;
        if (::rmdir(Folder.c_str()) != 0) return errno; // not empty any more: left alone
        if (::symlink(Target.c_str(), Folder.c_str()) == 0) return 0;
        const int failure = errno;
        if (::mkdir(Folder.c_str(), folder.st_mode & 07777) == 0)
            ::chmod(Folder.c_str(), folder.st_mode & 07777);
        return failure;
    }
    case TPlace::Taken:
        break;
    }
    return EEXIST;
}

bool IsUnder(const fs::path& Path, const fs::path& Folder) {
    auto [folderEnd, pathAt] =
        std::mismatch(Folder.begin(), Folder.end(), Path.begin(), Path.end());
    return folderEnd == Folder.end();
}

} // namespace

bool IsValidAccountName(const std::string& Account) {
    if (Account.empty() || Account == "." || Account == "..") return false;
    for (const char c : Account) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

std::string AccountShareUri(const std::string& Server, const std::string& Account) {
    return "smb://" + Server + "/" + Account;
}

std::string DefaultMountFolder() {
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : g_get_home_dir()) / "E-Account").string();
}

bool FolderInUse(const std::string& Folder) {
    const fs::path folder = fs::path(Folder).lexically_normal();
    std::error_code error;
    for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ignored;
        if (IsUnder(fs::read_symlink(process.path() / "cwd", ignored), folder)) return true;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", ignored))
            if (IsUnder(fs::read_symlink(fd.path(), ignored), folder)) return true;
    }
    return false;
}

TShareMount::TShareMount(std::string Server) : FServer(std::move(Server)) {}

TMountResult TShareMount::Mount(const std::string& Account, const std::string& Password,
                                const std::string& Folder) {
    if (!IsValidAccountName(Account))
        return Failure(G_IO_ERROR_INVALID_ARGUMENT,
                       "An account name has only letters, digits, \".\", \"_\" and \"-\".");
    if (Folder.empty()) return Failure(G_IO_ERROR_INVALID_ARGUMENT, "No mount folder chosen.");
    if (Mounted()) {
        const TMountResult unmounted = Unmount();
        if (!unmounted.Ok) return unmounted;
    }
    // Nothing is mounted for a place that holds something of the user's; and what stands there
    // stays until the share is there to take its place.
    if (PlaceOf(Folder) == TPlace::Taken) return InUse(Folder);

    const std::string uri = AccountShareUri(FServer, Account);
    bool alreadyMounted = false;
    const TMountResult mounted = MountShare(uri, Account, Password, alreadyMounted);
    if (!mounted.Ok) return mounted;
    const std::string localPath = LocalPathOf(uri);
    const auto undo = [&] {
        if (!alreadyMounted) UnmountShare(uri);
    };
    if (localPath.empty()) {
        undo();
        return Failure(G_IO_ERROR_NOT_SUPPORTED,
                       "The share has no local folder: GVfs's FUSE daemon (gvfs-fuse) is missing.");
    }
    if (const int failure = WaitForFolder(localPath)) {
        undo();
        return ErrnoFailure(failure, localPath);
    }
    // Looked at again: the mount may have taken a while.
    const TPlace place = PlaceOf(Folder);
    if (place == TPlace::Taken) {
        undo();
        return InUse(Folder);
    }
    if (const int failure = LinkInPlace(localPath, Folder, place)) {
        undo();
        return ErrnoFailure(failure, Folder);
    }
    FUri = uri;
    FFolder = Folder;
    FLocalPath = localPath;
    FOwnsMount = !alreadyMounted;
    return {};
}

TMountResult TShareMount::Unmount() {
    if (!Mounted()) return {};
    if (FOwnsMount) {
        if (FolderInUse(FLocalPath))
            return Failure(G_IO_ERROR_BUSY, FFolder + " is in use: close the files in it first.");
        // FUSE hands a closed file back to GVfs a moment later, and until then GVfs calls the
        // share busy: with no file open any more, that moment is waited for.
        TMountResult unmounted = UnmountShare(FUri);
        for (int retry = 0; retry < BusyRetries && !unmounted.Ok &&
                            unmounted.Code == G_IO_ERROR_BUSY && !FolderInUse(FLocalPath);
             ++retry) {
            g_usleep(100000);
            unmounted = UnmountShare(FUri);
        }
        if (!unmounted.Ok) return unmounted;
    }
    // Only the link this object made goes; whatever the user put there since stays.
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(FFolder, error)) &&
        fs::read_symlink(FFolder, error) == FLocalPath)
        fs::remove(FFolder, error);
    FUri.clear();
    FFolder.clear();
    FLocalPath.clear();
    FOwnsMount = false;
    return {};
}
