/*
 * Runs the modal dialog that mounts a user's account share and remembers the entries. The Mount
 * button passes the account, password and folder to the TShareMount the dialog holds; only after
 * success are the account name written to the settings file and the password saved in or deleted
 * from the secret store, and the dialog ends with mrOk. A failed attempt leaves it open for
 * another try unless the user aborts. The free functions keep one password per account name under
 * a common service name.
 */
#include "ui/account/WEAccount.h"

#include "backend/UIniFile.h"
#include "core/ULoggedDialog.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/UQtGuard.h"
#include "ui/common/UQtSecretStore.h"
#include "ui/common/UQtText.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdlib>

namespace {

const char* const Section = "EAccount";
const QString SecretService = QStringLiteral("Vesquin E-Account");

} // namespace

// A variable that is set but empty counts as unset, so the result is never an empty host name.
std::string EAccountServer() {
    const char* server = std::getenv("VESQUIN_ACCOUNT_SERVER");
    return server && *server ? server : "fileserver";
}

// WriteSecret returns a text, and an empty one is taken as success; DeleteEAccountPassword reads
// its result in the same way.
bool WriteEAccountPassword(const std::string& Account, const std::string& Password) {
    return WriteSecret(SecretService, ToQ(Account), Password).empty();
}

std::string ReadEAccountPassword(const std::string& Account) {
    return ReadSecret(SecretService, ToQ(Account));
}

bool DeleteEAccountPassword(const std::string& Account) {
    return DeleteSecret(SecretService, ToQ(Account)).empty();
}

// Building the dialog mounts nothing; FMount only stores the server name until the Mount button is
// clicked. Destroying the dialog does not unmount either, since TShareMount's destructor does no
// work of its own.
TForm21::TForm21(QWidget* Parent, std::string IniFileName, std::string Server)
    : QDialog(Parent), FIniFileName(std::move(IniFileName)), FMount(std::move(Server)) {
    setObjectName(QStringLiteral("Form21"));
    setWindowTitle(QStringLiteral("Mount E-Account"));
    // No close button: the dialog is left through Cancel, which gives up (mrAbort).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);

    FAccount = new QLineEdit(this);
    FAccount->setObjectName(QStringLiteral("AccountEdit"));
    FPassword = new QLineEdit(this);
    FPassword->setObjectName(QStringLiteral("PasswordEdit"));
    FPassword->setEchoMode(QLineEdit::Password);
    FPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 8226"));
    FFolder = new QLineEdit(ToQ(DefaultMountFolder()), this);
    FFolder->setObjectName(QStringLiteral("FolderEdit"));
    FFolder->setMinimumWidth(320);
    auto* browse = new QToolButton(this);
    browse->setObjectName(QStringLiteral("FolderButton"));
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Choose the folder the share appears in"));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(FFolder, 1);
    folderRow->addWidget(browse);
    FSavePassword = new QCheckBox(QStringLiteral("Save PW"), this);
    FSavePassword->setObjectName(QStringLiteral("SavePasswordBox"));
    FSavePassword->setChecked(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("E-Account name"), FAccount);
    form->addRow(QStringLiteral("Password"), FPassword);
    form->addRow(QStringLiteral("Mount folder"), folderRow);
    form->addRow(QString(), FSavePassword);

    FMountButton = new QPushButton(QStringLiteral("&Mount"), this);
    FMountButton->setObjectName(QStringLiteral("MountButton"));
    // As the default button it also answers the Enter key in the edit fields.
    FMountButton->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FMountButton);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The window keeps to the layout's size hint and cannot be resized by the user, so the folder
    // field's minimum width also decides how wide the dialog gets.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(FMountButton, &QPushButton::clicked, this, Guard([this] { Mount(); }));
    connect(cancel, &QPushButton::clicked, this, Guard([this] { reject(); }));
    connect(browse, &QToolButton::clicked, this, Guard([this] { ChooseFolder(); }));
}

// QDialog calls this for the Escape key too, so Escape and Cancel both end with mrAbort instead of
// QDialog's own Rejected code.
void TForm21::reject() {
    done(mrAbort);
}

void TForm21::ChooseFolder() {
    const QString folder = AskFileName(
        this,
        {TFileDialogRequest::Folder, QStringLiteral("Mount folder"), {}, {}, FFolder->text()});
    // An empty answer means that no folder was chosen, and the earlier entry stays.
    if (!folder.isEmpty()) FFolder->setText(folder);
}

// The call to FMount blocks this thread: the server gets 60 s before the mount is cancelled, and
// the folder up to 10 s more to become readable. The entries are passed on as typed;
// TShareMount::Mount itself rejects a bad account name or an empty folder.
void TForm21::Mount() {
    const std::string account = FromQ(FAccount->text());
    const std::string password = FromQ(FPassword->text());
    const TMountResult result = FMount.Mount(account, password, FromQ(FFolder->text()));
    if (!result.Ok) {
        // An account name with a space, for example, gives "Error mounting E-Account (13)", 13
        // being G_IO_ERROR_INVALID_ARGUMENT, with the explanation on the next line.
        const std::string message = "Error mounting E-Account (" + std::to_string(result.Code) +
                                    ")" + (result.Text.empty() ? "" : "\n" + result.Text);
        if (LoggedMessageDlg(message, TMsgDlgType::Error, mbAbort | mbRetry, false, mrRetry) ==
            mrAbort)
            done(mrAbort);
        // After Retry the dialog is still open with its entries, and nothing has been stored for
        // the failed attempt.
        return;
    }
    FEAccount = account;
    // The password never goes into the settings file: "EKey" stays empty, and the secret store
    // keeps it only while the user wants it kept.
    TMemIniFile ini(FIniFileName);
    ini.WriteString(Section, "EAccount", account);
    ini.WriteString(Section, "EKey", "");
    ini.UpdateFile();
    // This comes before done, so that a warning still appears over the open dialog. A failure here
    // does not undo the mount, and the result stays mrOk.
    KeepPassword(account, password);
    done(mrOk);
}

// An unchecked box actively deletes, so a password saved for this account on an earlier mount does
// not outlive the user's change of mind.
void TForm21::KeepPassword(const std::string& Account, const std::string& Password) {
    const bool kept = FSavePassword->isChecked() ? WriteEAccountPassword(Account, Password)
                                                 : DeleteEAccountPassword(Account);
    if (!kept)
        LoggedMessageDlg("The desktop's secret store did not answer: the password of " + Account +
                             " is not " + (FSavePassword->isChecked() ? "saved." : "deleted."),
                         TMsgDlgType::Warning, mbOK, false, mrOk);
}
