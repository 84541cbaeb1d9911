#pragma once
// The account share, mounted through GIO's smb backend (GVfs) and reached through a folder of the
// user's choice: a symbolic link to the folder GVfs's FUSE daemon shows the share in. GVfs works
// for a normal user without a kernel module, and the password travels to it through the mount
// operation's callback, never through a command line or a shell.

#include <string>

// Accepted account names: letters, digits, ".", "_" and "-", but not "." or "..", so that a name
// can reach no share but its own and carries no separator into the measurement file list.
bool IsValidAccountName(const std::string& Account);

// "smb://" + Server + "/" + Account; Server is a host name, optionally with ":" and a port.
std::string AccountShareUri(const std::string& Server, const std::string& Account);

// The folder the share appears in unless the user chose another: "E-Account" in the home folder.
std::string DefaultMountFolder();

// True when a process (among those this user may inspect) has its working folder or an open
// file in Folder or below it.
bool FolderInUse(const std::string& Folder);

// Outcome of a mount or unmount: Code and Text are GIO's (GIOErrorEnum) when it failed.
struct TMountResult {
    bool Ok = true;
    int Code = 0;
    std::string Text;
};

class TShareMount {
public:
    explicit TShareMount(std::string Server);
    ~TShareMount() = default;
    TShareMount(const TShareMount&) = delete;
    TShareMount& operator=(const TShareMount&) = delete;

    // Mounts the account's share and makes Folder show it. Folder must be free: missing, an
    // empty folder or a link that leads nowhere, and that is replaced only once the share is
    // mounted, so that a failed mount leaves it as it was. What this object mounted before is
    // unmounted first, but never while it is in use.
    TMountResult Mount(const std::string& Account, const std::string& Password,
                       const std::string& Folder);
    // Unmounts what this object mounted, and only that; refused while the share is in use.
    // With nothing mounted it succeeds and does nothing.
    TMountResult Unmount();

    bool Mounted() const { return !FFolder.empty(); }
    // The user's folder and the folder GVfs shows the share in, while mounted.
    const std::string& Folder() const { return FFolder; }
    const std::string& LocalPath() const { return FLocalPath; }

private:
    std::string FServer;
    std::string FUri;        // the share this object mounted
    std::string FFolder;     // the link it made
    std::string FLocalPath;  // where the link leads
    bool FOwnsMount = false; // false when the share was mounted already by someone else
};
