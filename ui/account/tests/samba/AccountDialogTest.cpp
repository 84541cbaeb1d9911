// "Mount E-Account" against the Samba server that with_samba_server.sh starts.
#include "backend/UIniFile.h"
#include "core/tests/ServiceFakes.h"
#include "ui/account/WEAccount.h"
#include "ui/account/tests/samba/SambaTestEnv.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/tests/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Files under Folder (links not followed) that hold Text.
std::vector<std::string> FilesHolding(const fs::path& Folder, const std::string& Text) {
    std::vector<std::string> found;
    // The iterator does not descend into linked folders, and is_regular_file() alone would accept
    // a link to a file, hence the extra is_symlink() test. So a scan of the home folder stops at
    // the link to the mounted share.
    for (const auto& entry : fs::recursive_directory_iterator(Folder))
        if (entry.is_regular_file() && !entry.is_symlink() &&
            ReadAll(entry.path()).find(Text) != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

} // namespace

// The slots run in the order they are declared and share one settings file, one secret store and
// one default mount folder, so what a test leaves there is what the next one starts with.
// TShareMount's destructor does not unmount, so a test that mounted must call Unmount() itself, or
// the next mount finds its folder taken.
class AccountDialogTest : public QObject {
    Q_OBJECT
    const std::string Server = Env("VESQUIN_TEST_SMB_SERVER");
    const std::string Account = Env("VESQUIN_TEST_SMB_ACCOUNT");
    const std::string Password = Env("VESQUIN_TEST_SMB_PASSWORD");
    // The served folder as it lies on this machine, so that a test can look at the server's side
    // without going through the mount.
    const fs::path Share = Env("VESQUIN_TEST_SMB_SHARE");
    QTemporaryDir FHome;
    std::string IniFile() const { return FHome.filePath("Vesquin.ini").toStdString(); }

    // The fields are found by object name, and findChild gives null for a name the dialog does not
    // use, so renaming a widget there breaks this helper.
    void Fill(TForm21& Dialog, const std::string& Name, const std::string& Typed, bool Save) {
        Dialog.findChild<QLineEdit*>("AccountEdit")->setText(QString::fromStdString(Name));
        Dialog.findChild<QLineEdit*>("PasswordEdit")->setText(QString::fromStdString(Typed));
        Dialog.findChild<QCheckBox*>("SavePasswordBox")->setChecked(Save);
    }
    // The checks after a click read the dialog's result at once; they rely on the whole mount
    // attempt, message box included, finishing inside the click.
    void Click(TForm21& Dialog, const char* Button) {
        QTest::mouseClick(Dialog.findChild<QPushButton*>(Button), Qt::LeftButton);
    }

private slots:
    void initTestCase() {
        // A skip in initTestCase skips the whole class, so without the script's environment no
        // test tries to mount.
        if (Server.empty()) QSKIP("run through with_samba_server.sh");
    }

    void MountsKeepsThePasswordOnlyInTheSecretStore() {
        TScopedDialogs dialogs;
        TForm21 dialog(nullptr, IniFile(), Server);
        QCOMPARE(dialog.findChild<QLineEdit*>("FolderEdit")->text(),
                 QString::fromStdString(DefaultMountFolder()));
        QVERIFY(dialog.findChild<QCheckBox*>("SavePasswordBox")->isChecked());
        dialog.show();
        Fill(dialog, Account, Password, true);
        SaveScreenshot(dialog, "account-dialog.png");
        Click(dialog, "MountButton");
        // The message argument may be evaluated even when the check passes, so it must not index
        // an empty list.
        QVERIFY2(dialogs.Shown.empty(), dialogs.Shown.empty() ? "" : dialogs.Shown[0].c_str());
        QCOMPARE(dialog.result(), int(mrOk));
        QCOMPARE(dialog.EAccount(), Account);

        const fs::path folder = DefaultMountFolder();
        // The temporary stream closes at the end of the statement, which flushes the text before
        // the server's copy is read.
        std::ofstream(folder / "run_0001.vqd") << "measured";
        QCOMPARE(ReadAll(Share / "run_0001.vqd"), std::string("measured"));

        TMemIniFile ini(IniFile());
        QCOMPARE(ini.ReadString("EAccount", "EAccount", "?"), Account);
        // The "?" default tells a missing key from an empty one: EKey has to be present and empty.
        QCOMPARE(ini.ReadString("EAccount", "EKey", "?"), std::string());
        QCOMPARE(ReadEAccountPassword(Account), Password);
        // Neither the settings nor anything else written under the home folder holds it.
        QVERIFY(FilesHolding(FHome.path().toStdString(), Password).empty());
        QVERIFY(FilesHolding(Env("HOME"), Password).empty());

        QVERIFY(dialog.ShareMount().Unmount().Ok);
        // symlink_status looks at the link itself; a plain exists() would also be false for a link
        // left behind that leads nowhere.
        QVERIFY(!fs::exists(fs::symlink_status(folder)));
    }

    void UntickedSavePasswordDeletesTheStoredOne() {
        // Stored here first, so that the empty read after the mount proves a deletion and does not
        // depend on an earlier test.
        QVERIFY(WriteEAccountPassword(Account, Password));
        TScopedDialogs dialogs;
        TForm21 dialog(nullptr, IniFile(), Server);
        dialog.show();
        Fill(dialog, Account, Password, false);
        Click(dialog, "MountButton");
        QCOMPARE(dialog.result(), int(mrOk));
        QCOMPARE(ReadEAccountPassword(Account), std::string());
        QCOMPARE(TMemIniFile(IniFile()).ReadString("EAccount", "EKey", "?"), std::string());
        QVERIFY(dialog.ShareMount().Unmount().Ok);
    }

    void WrongPasswordOffersRetryAndAbort() {
        TScopedDialogs dialogs;
        TForm21 dialog(nullptr, IniFile(), Server);
        dialog.show();
        Fill(dialog, Account, Password + "x", true);
        dialogs.Answer = mrRetry;
        // For the picture, the error box itself over the dialog, answered Retry.
        TDialogPresenter recorder;
        // The replacement also records the message, so the count below holds with or without
        // pictures. It captures locals by reference and therefore is swapped back right after the
        // click, before a failing check can leave the function.
        if (!ScreenshotFolder().isEmpty())
            recorder = InstallDialogPresenter([&](const std::string& Msg, TMsgDlgType Type,
                                                  TMsgDlgButtons Buttons, int Default) {
                dialogs.Shown.push_back(Msg);
                auto answer = std::make_shared<std::function<void()>>();
                *answer = [&, answer] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (!box || !box->isVisible()) {
                        // The box may not be up yet after 50 ms; the check then queues itself
                        // again until a visible message box is the active modal widget.
                        QTimer::singleShot(50, *answer);
                        return;
                    }
                    SaveScreenshotWithBox(dialog, *box, "account-dialog-retry.png");
                    box->button(QMessageBox::Retry)->click();
                };
                // Queued before the box opens, because ShowMessageBox returns only once the box is
                // answered and the timer has to fire while it waits.
                QTimer::singleShot(50, *answer);
                return ShowMessageBox(&dialog, Msg, Type, Buttons, Default);
            });
        Click(dialog, "MountButton");
        if (recorder) InstallDialogPresenter(std::move(recorder));
        QCOMPARE(dialogs.Shown.size(), size_t(1));
        // rfind with position 0 tests for a prefix. 14 is G_IO_ERROR_PERMISSION_DENIED, GIO's
        // answer to the wrong password.
        QVERIFY2(dialogs.Shown[0].rfind("Error mounting E-Account (14)", 0) == 0,
                 dialogs.Shown[0].c_str());
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.ShareMount().Mounted());

        // Retry with the right password mounts.
        Fill(dialog, Account, Password, false);
        Click(dialog, "MountButton");
        QCOMPARE(dialog.result(), int(mrOk));
        QVERIFY(dialog.ShareMount().Unmount().Ok);

        // Abort gives up.
        TForm21 again(nullptr, IniFile(), Server);
        again.show();
        Fill(again, Account, Password + "x", true);
        dialogs.Answer = mrAbort;
        Click(again, "MountButton");
        QCOMPARE(again.result(), int(mrAbort));
        QVERIFY(again.EAccount().empty());
        // The save box was ticked, yet a failed mount stores nothing. The retry before it ran
        // unticked, so no entry from that mount can blur this check.
        QCOMPARE(ReadEAccountPassword(Account), std::string());
    }

    void HostileAccountNameIsRefused() {
        TScopedDialogs dialogs;
        dialogs.Answer = mrAbort;
        TForm21 dialog(nullptr, IniFile(), Server);
        dialog.show();
        // The "/" is outside the accepted characters, so the name is refused with 13,
        // G_IO_ERROR_INVALID_ARGUMENT, rather than the 14 of a refused login.
        Fill(dialog, "../" + Account, Password, true);
        Click(dialog, "MountButton");
        QCOMPARE(dialogs.Shown.size(), size_t(1));
        QVERIFY(dialogs.Shown[0].rfind("Error mounting E-Account (13)", 0) == 0);
        QCOMPARE(dialog.result(), int(mrAbort));
        QVERIFY(!fs::exists(fs::symlink_status(DefaultMountFolder())));
    }

    void CancelGivesUp() {
        TForm21 dialog(nullptr, IniFile(), Server);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Mount E-Account"));
        // The title bar offers no way out; Cancel is the one.
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        dialog.show();
        Click(dialog, "CancelButton");
        // QDialog's own reject() would give 0, Rejected; mrAbort shows that the override ran.
        QCOMPARE(dialog.result(), int(mrAbort));
        QVERIFY(!dialog.isVisible());
    }
};

// QTEST_MAIN supplies the QApplication the widgets need. The class is declared in a .cpp file, so
// its moc output has to be included after it.
QTEST_MAIN(AccountDialogTest)
#include "AccountDialogTest.moc"
