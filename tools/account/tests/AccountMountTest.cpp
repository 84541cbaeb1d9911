// The E-Account helper against the Samba server that the account tests start
// (ui/account/tests/samba/with_samba_server.sh).
#include "AccountWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <fcntl.h>
#include <qt6keychain/keychain.h>
#include <unistd.h>

namespace {

// Drives the helper's real window with simulated clicks against a live Samba server and checks
// both ends: what the window says, and what is found in the server's own directory, the home
// folder, the settings and the secret store. Messages go through a sink into Told, which is shared
// by the test functions and emptied before each of them. A click returns after the window has
// handled it, so a check can stand directly below the click. Server, account, password and share
// directory come from environment variables, and without the server variable the run is skipped.
QString Stored(const QString& Account) {
    QKeychain::ReadPasswordJob job(QStringLiteral("AccountMount"));
    // The job lives on the stack, while QtKeychain jobs delete themselves after finishing unless
    // told not to; without this line it would be freed twice.
    job.setAutoDelete(false);
    job.setKey(Account);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    // Any error gives a null string, a missing entry included. QString compares null and empty as
    // equal, so tests check for "nothing kept" with QString().
    return job.error() == QKeychain::NoError ? job.textData() : QString();
}

// The marker keeps a file that cannot be opened apart from an empty one, so a failed comparison
// shows which of the two it was.
QByteArray Contents(const QString& File) {
    QFile file(File);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The file is closed, and so flushed, when the local QFile goes out of scope. The caller can
// therefore look for the text on the server's side right after the call.
void Write(const QString& File, const QByteArray& Text) {
    QFile file(File);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Text);
}

} // namespace

class AccountMountTest : public QObject {
    Q_OBJECT
    const QString Server = qEnvironmentVariable("VESQUIN_TEST_SMB_SERVER");
    const QString Account = qEnvironmentVariable("VESQUIN_TEST_SMB_ACCOUNT");
    const QString Password = qEnvironmentVariable("VESQUIN_TEST_SMB_PASSWORD");
    const QString ShareDir = qEnvironmentVariable("VESQUIN_TEST_SMB_SHARE");
    QStringList Told;

    // An empty At means the test server; the failure cases pass another address. The sink captures
    // this test object, which outlives the windows, and keeps message boxes from blocking the run.
    std::unique_ptr<TAccountWindow> Open(const QString& At = {}) {
        auto window = std::make_unique<TAccountWindow>(At.isEmpty() ? Server : At);
        window->SetMessageSink([this](QMessageBox::Icon, const QString& Text) { Told << Text; });
        window->show();
        return window;
    }
    // Finds a field by its Qt object name, so the names set in the window are part of what these
    // tests rely on. A renamed widget gives a null pointer, which the callers dereference.
    static QLineEdit* Edit(QWidget& Window, const char* Name) {
        return Window.findChild<QLineEdit*>(Name);
    }
    static void Click(QWidget& Window, const char* Button) {
        QTest::mouseClick(Window.findChild<QPushButton*>(Button), Qt::LeftButton);
    }
    // Takes a picture only when VESQUIN_SCREENSHOTS names a folder, so an ordinary run writes
    // none.
    static void Shoot(QWidget& Window, const char* Name) {
        const QString folder = qEnvironmentVariable("VESQUIN_SCREENSHOTS");
        // "test-" as every window test's pictures, apart from the desktop program's own.
        if (!folder.isEmpty()) Window.grab().save(folder + "/test-" + Name);
    }
    // Organisation and application name have to match those the window uses, or the test would
    // read another settings file. QSettings cannot be copied; returning it works because the
    // object is built directly in the caller.
    static QSettings Store() {
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Vesquin", "AccountMount");
    }

private slots:
    // A skip in initTestCase makes Qt Test skip the remaining test functions too, so running the
    // binary by hand does not end in a row of failed mounts.
    void initTestCase() {
        if (Server.isEmpty()) QSKIP("run through with_samba_server.sh");
    }
    void init() { Told.clear(); }

    void MountsIntoTheChosenFolderAndUnmountsIt() {
        auto window = Open();
        QCOMPARE(window->windowTitle(), QStringLiteral("E-Account helper"));
        // Equal minimum and maximum size is how a fixed-size window shows itself; the missing
        // maximize button belongs to the same rule.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(Edit(*window, "FolderEdit")->text(), QDir::home().filePath("E-Account"));
        const QString folder = QDir::home().filePath("Y");
        Edit(*window, "AccountEdit")->setText(Account);
        Edit(*window, "PasswordEdit")->setText(Password);
        Edit(*window, "FolderEdit")->setText(folder);
        Shoot(*window, "account-mount.png");
        Click(*window, "MountButton");
        QCOMPARE(Told, QStringList{"Apparent success."});
        QVERIFY(!Edit(*window, "FolderEdit")->isEnabled());
        Shoot(*window, "account-mount-mounted.png");
        Write(folder + "/from-tool.txt", "tool");
        // The file written through the mounted folder is read back from the server's own
        // directory, which proves that the link leads to the share and not to a local folder.
        QCOMPARE(Contents(ShareDir + "/from-tool.txt"), QByteArray("tool"));

        // The folder edited meanwhile does not change what is unmounted.
        Edit(*window, "FolderEdit")->setText(QDir::home().filePath("Z"));
        Click(*window, "UnmountButton");
        QCOMPARE(Told.last(), QStringLiteral("The E-Account is unmounted."));
        // Both checks are needed: exists() follows links and is false for a dangling one, so only
        // isSymLink() would notice a link left behind.
        QVERIFY(!QFileInfo(folder).exists() && !QFileInfo(folder).isSymLink());
        QVERIFY(Edit(*window, "FolderEdit")->isEnabled());
        // "Save PW" was not ticked: nothing kept.
        QCOMPARE(Stored(Account), QString());
    }

    void UnmountWithNothingMountedSaysSo() {
        auto window = Open();
        Click(*window, "UnmountButton");
        QCOMPARE(Told, QStringList{"No E-Account is mounted here."});
    }

    // The box is ticked in both cases, so a password would be kept if a failed mount allowed it.
    // The second name contains "/", which is outside the accepted characters, and its code 13
    // differs from the 14 of a wrong password.
    void WrongPasswordOrHostileNameReportTheCode() {
        const struct {
            QString Name;
            QString Typed;
            QString Start;
        } cases[] = {{Account, Password + "x", "Error mounting E-Account (14)\n"},
                     {"../" + Account, Password, "Error mounting E-Account (13)\n"}};
        for (const auto& c : cases) {
            Told.clear();
            auto window = Open();
            Edit(*window, "AccountEdit")->setText(c.Name);
            Edit(*window, "PasswordEdit")->setText(c.Typed);
            window->findChild<QCheckBox*>("SavePasswordBox")->setChecked(true);
            Click(*window, "MountButton");
            QCOMPARE(Told.size(), 1);
            QVERIFY2(Told[0].startsWith(c.Start), qPrintable(Told[0]));
            QVERIFY(!window->Share().Mounted());
            // Closing comes before the look into the secret store because the window also updates
            // what it keeps when it closes.
            window->close();
            QCOMPARE(Stored(c.Name), QString());
        }
    }

    // What stood at the mount place, an empty folder or a link to nothing, is still there after
    // a mount that failed, and taken by the next one that succeeds.
    void AFailedMountLeavesThePlaceAsItWas() {
        // Read, write and execute for the owner plus read for the group is 0740. A folder made
        // anew under a usual umask would get another mode, so this one shows whether the original
        // folder survived.
        const QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadGroup;
        // Two kinds of failure, an address other than the test server's and a wrong password, are
        // each tried with both kinds of free place: an empty folder and a dangling link.
        const struct {
            QString Server;
            QString Typed;
            bool Link;
        } cases[] = {
            {"127.0.0.1:1", Password, false},
            {"127.0.0.1:1", Password, true},
            {Server, Password + "x", false},
            {Server, Password + "x", true},
        };
        int n = 0;
        for (const auto& c : cases) {
            // The counter gives place-1 to place-4, so no case sees what an earlier one left. The
            // "-gone" path is not created, which is what makes the link dangle.
            const QString folder = QDir::home().filePath(QStringLiteral("place-%1").arg(++n));
            const QString gone = folder + "-gone";
            if (c.Link) {
                QVERIFY(QFile::link(gone, folder));
            } else {
                QVERIFY(QDir().mkdir(folder));
                QVERIFY(QFile::setPermissions(folder, mode));
            }
            // True while the place is still what was set up. isDir() follows links, so the folder
            // case also rules out a link that leads to a folder.
            const auto kept = [&] {
                const QFileInfo place(folder);
                if (c.Link) return place.isSymLink() && place.symLinkTarget() == gone;
                return place.isDir() && !place.isSymLink() && QDir(folder).isEmpty() &&
                       // The "user" bits say what this process may do, not the mode.
                       (place.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                QFileDevice::ExeUser)) == mode;
            };
            Told.clear();
            {
                // This window lives in its own block, so it is destroyed before the second one
                // tries the same place.
                auto window = Open(c.Server);
                Edit(*window, "AccountEdit")->setText(Account);
                Edit(*window, "PasswordEdit")->setText(c.Typed);
                Edit(*window, "FolderEdit")->setText(folder);
                Click(*window, "MountButton");
                QCOMPARE(Told.size(), 1);
                QVERIFY2(Told[0].startsWith("Error mounting E-Account ("), qPrintable(Told[0]));
                QVERIFY(!window->Share().Mounted());
                QVERIFY2(kept(), qPrintable(folder));
            }
            auto window = Open();
            Edit(*window, "AccountEdit")->setText(Account);
            Edit(*window, "PasswordEdit")->setText(Password);
            Edit(*window, "FolderEdit")->setText(folder);
            Click(*window, "MountButton");
            QCOMPARE(Told.last(), QStringLiteral("Apparent success."));
            QVERIFY(QFileInfo(folder).isSymLink());
            // A link already stood here in half of the cases, so being a link proves little; the
            // changed target shows that the mount replaced it.
            QVERIFY(QFileInfo(folder).symLinkTarget() != gone);
            Click(*window, "UnmountButton");
            QCOMPARE(Told.last(), QStringLiteral("The E-Account is unmounted."));
        }
    }

    // Three windows in turn stand for three starts of the program. What one leaves behind in the
    // settings and the secret store is what the next one finds, so their order matters.
    void PasswordKeptOnlyAfterAMountAndOnlyInTheSecretStore() {
        {
            // Typed and closed without a mount: the name is kept, the password nowhere.
            auto window = Open();
            Edit(*window, "AccountEdit")->setText(Account);
            Edit(*window, "PasswordEdit")->setText(Password);
            window->findChild<QCheckBox*>("SavePasswordBox")->setChecked(true);
            window->close();
        }
        QCOMPARE(Store().value("E-Account").toString(), Account);
        QCOMPARE(Stored(Account), QString());
        {
            auto window = Open();
            QCOMPARE(Edit(*window, "AccountEdit")->text(), Account);
            QCOMPARE(Edit(*window, "PasswordEdit")->text(), QString());
            Edit(*window, "PasswordEdit")->setText(Password);
            window->findChild<QCheckBox*>("SavePasswordBox")->setChecked(true);
            Click(*window, "MountButton");
            QCOMPARE(Told, QStringList{"Apparent success."});
            // Checked before the window closes: the password is stored as part of the successful
            // mount.
            QCOMPARE(Stored(Account), Password);
            Click(*window, "UnmountButton");
            window->close();
        }
        {
            // Back from the store; unticking forgets it.
            auto window = Open();
            QCOMPARE(Edit(*window, "PasswordEdit")->text(), Password);
            QVERIFY(window->findChild<QCheckBox*>("SavePasswordBox")->isChecked());
            window->findChild<QCheckBox*>("SavePasswordBox")->setChecked(false);
            window->close();
        }
        QCOMPARE(Stored(Account), QString());
        // No file the user owns holds the password in clear.
        QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            // Links are passed over, so the search stays with files that really lie in the home
            // folder.
            if (QFileInfo(file).isSymLink()) continue;
            QVERIFY2(!Contents(file).contains(Password.toUtf8()), qPrintable(file));
        }
    }

    void InUseIsNotUnmounted() {
        auto window = Open();
        const QString folder = QDir::home().filePath("busy");
        Edit(*window, "AccountEdit")->setText(Account);
        Edit(*window, "PasswordEdit")->setText(Password);
        Edit(*window, "FolderEdit")->setText(folder);
        Click(*window, "MountButton");
        QCOMPARE(Told, QStringList{"Apparent success."});
        Write(folder + "/open.txt", "open");
        // A plain descriptor held by this process keeps the file open across the click on Unmount,
        // until the close below releases it.
        const int open = ::open(QFile::encodeName(folder + "/open.txt").constData(), O_RDONLY);
        QVERIFY(open >= 0);
        Click(*window, "UnmountButton");
        QVERIFY2(Told.last().startsWith("Error unmounting E-Account (26)\n"),
                 qPrintable(Told.last()));
        QVERIFY(Told.last().contains("in use"));
        QVERIFY(window->Share().Mounted());
        QCOMPARE(Contents(folder + "/open.txt"), QByteArray("open"));
        ::close(open);
        // The refused attempt must leave the window's record of the mount intact, or this second
        // click would find nothing to unmount.
        Click(*window, "UnmountButton");
        QCOMPARE(Told.last(), QStringLiteral("The E-Account is unmounted."));
    }
};

// Supplies main() with the application object that widgets need and runs the private slots in the
// order of their declaration.
QTEST_MAIN(AccountMountTest)
#include "AccountMountTest.moc"
