#include "AccountShare.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ServerTimeout = 60000;     // ms
constexpr int FreshMountTimeout = 10000; // ms: GVfs's FUSE folder is stale for a moment
constexpr int ReleaseTimeout = 3000;     // ms: FUSE lets go of a closed file a little later

TShareOutcome Failed(int Code, const QString& Text) {
    return {false, Code, Text};
}

// Takes over Error: its code and text are copied before it is freed, so the caller must not touch
// it afterwards.
TShareOutcome Failed(GError* Error) {
    const TShareOutcome outcome = Failed(Error->code, QString::fromUtf8(Error->message));
    g_error_free(Error);
    return outcome;
}

TShareOutcome FailedErrno(int Errno, const QString& Path) {
    return Failed(g_io_error_from_errno(Errno),
                  Path + ": " + QString::fromLocal8Bit(std::strerror(Errno)));
}

// One GIO call's state while the event loop runs.
struct TPending {
    QEventLoop Loop;
    GCancellable* Cancel = g_cancellable_new();
    GError* Error = nullptr;
    QByteArray Account;
    QByteArray Password;
    bool Rejected = false;
    int Requests = 0;
    ~TPending() { g_object_unref(Cancel); }
    // After the time limit the call is cancelled, not abandoned: its callback still runs, with an
    // error, and ends the loop, so nothing writes to this object later. User input is held back,
    // or a second click could start another mount inside the first.
    void Wait() {
        QTimer::singleShot(ServerTimeout, &Loop, [this] { g_cancellable_cancel(Cancel); });
        Loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
};

// GVfs asks for the password again when the server refused it: then the answer is to stop.
void OnAskPassword(GMountOperation* Operation, gchar*, gchar*, gchar*, GAskPasswordFlags,
                   gpointer Data) {
    auto* pending = static_cast<TPending*>(Data);
    // Request 0 gets the stored name and password; request 1 sets Rejected, by which MountIfNeeded
    // tells a refused password from other errors.
    if (pending->Requests++ > 0) {
        pending->Rejected = true;
        g_mount_operation_reply(Operation, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    g_mount_operation_set_username(Operation, pending->Account.constData());
    g_mount_operation_set_password(Operation, pending->Password.constData());
    g_mount_operation_set_password_save(Operation, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(Operation, G_MOUNT_OPERATION_HANDLED);
}

void OnAskQuestion(GMountOperation* Operation, gchar*, GStrv, gpointer) {
    g_mount_operation_reply(Operation, G_MOUNT_OPERATION_ABORTED);
}

// Mounts Share unless it is mounted already (by whoever: then it is shown but left to its
// owner, and Owned stays false).
TShareOutcome MountIfNeeded(GFile* Share, const QString& Account, const QString& Password,
                            bool& Owned) {
    Owned = false;
    if (GMount* existing = g_file_find_enclosing_mount(Share, nullptr, nullptr)) {
        g_object_unref(existing);
        return {};
    }
    GMountOperation* operation = g_mount_operation_new();
    TPending pending;
    pending.Account = Account.toUtf8();
    pending.Password = Password.toUtf8();
    g_signal_connect(operation, "ask-password", G_CALLBACK(OnAskPassword), &pending);
    g_signal_connect(operation, "ask-question", G_CALLBACK(OnAskQuestion), &pending);
    // pending lives on this stack frame and is handed over as a bare pointer, which holds because
    // Wait returns only after the callback.
    g_file_mount_enclosing_volume(
        Share, G_MOUNT_MOUNT_NONE, operation, pending.Cancel,
        [](GObject* File, GAsyncResult* Result, gpointer Data) {
            auto* done = static_cast<TPending*>(Data);
            g_file_mount_enclosing_volume_finish(G_FILE(File), Result, &done->Error);
            done->Loop.quit();
        },
        &pending);
    pending.Wait();
    g_object_unref(operation);
    pending.Password.fill('\0');
    if (pending.Rejected) {
        g_clear_error(&pending.Error);
        return Failed(G_IO_ERROR_PERMISSION_DENIED,
                      "The server did not accept the account name and password.");
    }
    // Somebody else may have mounted the share since the lookup above. That is success, but Owned
    // stays false so that Unmount leaves their mount alone.
    if (g_error_matches(pending.Error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED)) {
        g_clear_error(&pending.Error);
        return {};
    }
    if (pending.Error) return Failed(pending.Error);
    Owned = true;
    return {};
}

// Whether any process this user can look at works in Path or has a file open below it.
bool Busy(const QString& Path) {
    // The slash keeps neighbours apart: for /a/b, /a/b/c is inside but /a/bc is not.
    const auto inside = [&](const QString& Target) {
        return Target == Path || Target.startsWith(Path + '/');
    };
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0) continue;
        if (inside(QFileInfo("/proc/" + pid + "/cwd").symLinkTarget())) return true;
        QDirIterator fds("/proc/" + pid + "/fd",
                         QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        while (fds.hasNext())
            if (inside(QFileInfo(fds.next()).symLinkTarget())) return true;
    }
    return false;
}

// What stands where the link is wanted. Only nothing, a link that leads nowhere (left by an
// earlier mount) or an empty folder (made for the share) may give way to it.
enum class TPlace { Missing, DanglingLink, EmptyFolder, Taken };

TPlace PlaceOf(const QString& Folder) {
    const QFileInfo place(Folder);
    if (place.isSymLink()) return place.exists() ? TPlace::Taken : TPlace::DanglingLink;
    if (!place.exists()) return TPlace::Missing;
    if (place.isDir() &&
        QDir(Folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return TPlace::EmptyFolder;
    return TPlace::Taken;
}

// Links Folder to Target in place of what stands there; only called with the share mounted,
// so that a failed mount never costs the user the folder or the old link. 0 or the errno of
// the failure, after which the place is as it was.
int LinkInPlace(const QString& Target, const QString& Folder, TPlace Place) {
    const QByteArray target = QFile::encodeName(Target);
    const QByteArray folder = QFile::encodeName(Folder);
    if (Place == TPlace::Missing) return ::symlink(target, folder) == 0 ? 0 : errno;
    if (Place == TPlace::DanglingLink) {
        // The new link is made beside the old one and renamed over it in one step.
        const QByteArray fresh = folder + ".mounting-" + QByteArray::number(::getpid());
        ::unlink(fresh);
        if (::symlink(target, fresh) != 0) return errno;
        if (::rename(fresh, folder) == 0) return 0;
        const int failure = errno;
        ::unlink(fresh);
        return failure;
    }
    if (Place != TPlace::EmptyFolder) return EEXIST;
    // No link can be renamed over a folder: the folder goes, and comes back with its
    // permissions when the link cannot be made.
    struct stat before {};
    if (::lstat(folder, &before) != 0 || ::rmdir(folder) != 0) return errno;
    if (::symlink(target, folder) == 0) return 0;
    const int failure = errno;
    if (::mkdir(folder, before.st_mode & 07777) == 0) ::chmod(folder, before.st_mode & 07777);
    return failure;
}

} // namespace

// The pattern lets dots through, so "." and ".." are refused by name: in the URI they would be
// path steps, not a share.
bool TAccountShare::AcceptedAccount(const QString& Account) {
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return Account != "." && Account != ".." && allowed.match(Account).hasMatch();
}

QString TAccountShare::DefaultFolder() {
    return QDir::home().filePath(QStringLiteral("E-Account"));
}

TShareOutcome TAccountShare::Mount(const QString& Account, const QString& Password,
                                   const QString& Folder) {
    if (!AcceptedAccount(Account))
        return Failed(G_IO_ERROR_INVALID_ARGUMENT,
                      "Account names hold letters, digits, \".\", \"_\" and \"-\" only.");
    if (Folder.isEmpty()) return Failed(G_IO_ERROR_INVALID_ARGUMENT, "No folder chosen.");
    if (Mounted()) {
        const TShareOutcome before = Unmount();
        if (!before.Ok) return before;
    }
    // A place that holds something of the user's is refused before anything is mounted; a
    // free one is left as it is until the share is there.
    const auto inUse = [&] {
        return Failed(G_IO_ERROR_EXISTS, Folder + " is in use: it is not an empty folder.");
    };
    if (PlaceOf(Folder) == TPlace::Taken) return inUse();

    const QString uri = "smb://" + FServer + '/' + Account;
    GFile* share = g_file_new_for_uri(uri.toUtf8().constData());
    bool owned = false;
    const TShareOutcome mounted = MountIfNeeded(share, Account, Password, owned);
    if (!mounted.Ok) {
        g_object_unref(share);
        return mounted;
    }
    char* path = g_file_get_path(share);
    g_object_unref(share);
    const QString target = path ? QString::fromLocal8Bit(path) : QString();
    g_free(path);

    FUri = uri;
    FOwned = owned;
    FTarget = target;
    const auto giveUp = [this](const TShareOutcome& Outcome) {
        if (FOwned) Release();
        FOwned = false;
        return Outcome;
    };
    if (target.isEmpty())
        return giveUp(Failed(G_IO_ERROR_NOT_SUPPORTED,
                             "GVfs shows the share in no folder: is gvfs-fuse installed?"));
    for (int waited = 0; ::access(QFile::encodeName(target).constData(), R_OK) != 0;
         waited += 100) {
        if (waited >= FreshMountTimeout) return giveUp(FailedErrno(errno, target));
        QThread::msleep(100);
    }
    // Looked at again: the server may have taken its time.
    const TPlace place = PlaceOf(Folder);
    if (place == TPlace::Taken) return giveUp(inUse());
    if (const int failure = LinkInPlace(target, Folder, place))
        return giveUp(FailedErrno(failure, Folder));
    FLink = Folder;
    return {};
}

// Ends the mount found at FUri whoever made it, so callers check FOwned first.
TShareOutcome TAccountShare::Release() {
    GFile* share = g_file_new_for_uri(FUri.toUtf8().constData());
    GMount* mount = g_file_find_enclosing_mount(share, nullptr, nullptr);
    g_object_unref(share);
    if (!mount) return {}; // ended already, by the server or by GVfs
    TPending pending;
    g_mount_unmount_with_operation(
        mount, G_MOUNT_UNMOUNT_NONE, nullptr, pending.Cancel,
        [](GObject* Mount, GAsyncResult* Result, gpointer Data) {
            auto* done = static_cast<TPending*>(Data);
            g_mount_unmount_with_operation_finish(G_MOUNT(Mount), Result, &done->Error);
            done->Loop.quit();
        },
        &pending);
    pending.Wait();
    g_object_unref(mount);
    if (pending.Error) return Failed(pending.Error);
    return {};
}

TShareOutcome TAccountShare::Unmount(bool* Done) {
    if (Done) *Done = Mounted();
    if (!Mounted()) return {};
    // A share that was mounted already only loses the link; neither the check for open files nor
    // Release applies to it.
    if (FOwned) {
        if (Busy(FTarget))
            return Failed(G_IO_ERROR_BUSY, FLink + " is in use: close the files in it first.");
        // GVfs calls the share busy until FUSE has passed on the closing of a file, a moment
        // after the program closed it.
        TShareOutcome released = Release();
        // Only the busy answer is worth another try, and only while no process holds the share; at
        // 100 ms a step that makes 30 retries at most.
        for (int waited = 0; !released.Ok && released.Code == G_IO_ERROR_BUSY &&
                             waited < ReleaseTimeout && !Busy(FTarget);
             waited += 100) {
            QThread::msleep(100);
            released = Release();
        }
        if (!released.Ok) return released;
    }
    const QFileInfo link(FLink);
    // A link that now leads elsewhere was not made by this mount and stays; the fields are cleared
    // all the same.
    if (link.isSymLink() && link.symLinkTarget() == FTarget) QFile::remove(FLink);
    FLink.clear();
    FUri.clear();
    FTarget.clear();
    FOwned = false;
    return {};
}
