#pragma once
// The tool's way to the account share: GIO's smb backend (GVfs) mounts it, and a link in the
// user's chosen folder leads to where GVfs's FUSE daemon shows it. Calls wait in a Qt event loop,
// which runs GLib's main context, so the window stays drawn while the server answers. The
// password reaches GVfs through the mount operation's callback only.

#include <QString>

struct TShareOutcome {
    bool Ok = true;
    int Code = 0; // GIO's error code when it failed
    QString Text;
};

class TAccountShare {
public:
    explicit TAccountShare(QString Server) : FServer(std::move(Server)) {}

    // Letters, digits, ".", "_" and "-" only, and neither "." nor "..".
    static bool AcceptedAccount(const QString& Account);
    // "E-Account" in the home folder.
    static QString DefaultFolder();

    // Mounts the share of Account and links Folder to it. Folder must be free: missing, an
    // empty folder or a link to nothing, which gives way to the link only once the share is
    // mounted (a failed mount leaves it as it was).
    TShareOutcome Mount(const QString& Account, const QString& Password, const QString& Folder);
    // Unmounts what Mount mounted, never while a file in it is open; Done tells whether there was
    // anything to unmount.
    TShareOutcome Unmount(bool* Done = nullptr);

    bool Mounted() const { return !FLink.isEmpty(); }
    QString Link() const { return FLink; }

private:
    TShareOutcome Release(); // GVfs's mount, not forced

    QString FServer;
    QString FUri;
    QString FLink;   // the folder the user sees
    QString FTarget; // GVfs's folder of the share
    bool FOwned = false;
};
