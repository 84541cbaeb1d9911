/*
 * Builds a small fixed-size window around one TAccountShare and turns its buttons into mount,
 * unmount and close. The constructor fills the fields from the settings and the secret store,
 * Mount keeps the password once the share is open, and closeEvent keeps the name and drops the
 * password if the box is unticked. Secret-store jobs are asynchronous, so Await runs them in a
 * local event loop. Outcomes reach the user through Tell, which a message sink can take over.
 */
#include "AccountWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <qt6keychain/keychain.h>

namespace {

const QString AccountKey = QStringLiteral("E-Account");
const QString SecretService = QStringLiteral("AccountMount");

// QSettings cannot be copied; returning the temporary directly builds it in the caller's variable.
QSettings Store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Vesquin"),
                     QStringLiteral("AccountMount"));
}

// Starts Job on Account's entry of the secret store and waits up to five seconds for it.
bool Await(QKeychain::Job* Job, const QString& Account) {
    // The callers keep their jobs on the stack, so a job must not delete itself.
    Job->setAutoDelete(false);
    // Without a secret store the job fails rather than fall back to plain text.
    Job->setInsecureFallback(false);
    Job->setKey(Account);
    QEventLoop loop;
    bool finished = false;
    // The flag tells the answer from the timeout, as both quit the loop. It also covers a job that
    // ends inside start(): quit() on a loop not yet running has no effect, and exec() would then
    // wait out the five seconds.
    QObject::connect(Job, &QKeychain::Job::finished, &loop, [&loop, &finished] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    Job->start();
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished && Job->error() == QKeychain::NoError;
}

} // namespace

QString TAccountWindow::DefaultServer() {
    const QString server = qEnvironmentVariable("VESQUIN_ACCOUNT_SERVER");
    return server.isEmpty() ? QStringLiteral("fileserver") : server;
}

TAccountWindow::TAccountWindow(QString Server) : FShare(std::move(Server)) {
    setObjectName(QStringLiteral("AccountWindow"));
    setWindowTitle(QStringLiteral("E-Account helper"));
    // The buttons are listed one by one to leave out the maximise button.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    FAccount = new QLineEdit(this);
    FAccount->setObjectName(QStringLiteral("AccountEdit"));
    FPassword = new QLineEdit(this);
    FPassword->setObjectName(QStringLiteral("PasswordEdit"));
    FPassword->setEchoMode(QLineEdit::Password);
    FPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 8226"));
    FFolder = new QLineEdit(TAccountShare::DefaultFolder(), this);
    FFolder->setObjectName(QStringLiteral("FolderEdit"));
    FFolder->setMinimumWidth(320);
    FBrowse = new QToolButton(this);
    FBrowse->setText(QStringLiteral("..."));
    FBrowse->setToolTip(QStringLiteral("Choose the folder the share appears in"));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(FFolder, 1);
    folderRow->addWidget(FBrowse);
    FSave = new QCheckBox(QStringLiteral("Save PW"), this);
    FSave->setObjectName(QStringLiteral("SavePasswordBox"));

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("E-Account name"), FAccount);
    fields->addRow(QStringLiteral("Password"), FPassword);
    fields->addRow(QStringLiteral("Mount folder"), folderRow);
    fields->addRow(QString(), FSave);

    auto* mount = new QPushButton(QStringLiteral("&Mount"), this);
    mount->setObjectName(QStringLiteral("MountButton"));
    mount->setDefault(true);
    mount->setAutoDefault(true);
    auto* unmount = new QPushButton(QStringLiteral("&Unmount"), this);
    unmount->setObjectName(QStringLiteral("UnmountButton"));
    auto* quit = new QPushButton(QStringLiteral("&Quit"), this);
    quit->setObjectName(QStringLiteral("QuitButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(mount);
    buttons->addWidget(unmount);
    buttons->addStretch(1);
    buttons->addWidget(quit);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // Ties the window to the layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(mount, &QPushButton::clicked, this, [this] { Mount(); });
    connect(unmount, &QPushButton::clicked, this, [this] { Unmount(); });
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    connect(FBrowse, &QToolButton::clicked, this, [this] {
        const QString folder = QFileDialog::getExistingDirectory(
            this, QStringLiteral("Mount folder"), FFolder->text());
        if (!folder.isEmpty()) FFolder->setText(folder);
    });

    // What an earlier run kept; nothing is created by reading.
    QSettings store = Store();
    if (store.contains(AccountKey)) {
        FAccount->setText(store.value(AccountKey).toString());
        QKeychain::ReadPasswordJob read(SecretService);
        // The box is ticked only when a password came back, so closing the window unchanged keeps
        // that password; an unticked box would make closeEvent delete it.
        if (!FAccount->text().isEmpty() && Await(&read, FAccount->text())) {
            FPassword->setText(read.textData());
            FSave->setChecked(true);
        }
    }

    adjustSize();
    // Centring needs the size that adjustSize() has just set; before it, rect() would not be the
    // final one.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TAccountWindow::~TAccountWindow() = default;

void TAccountWindow::Tell(QMessageBox::Icon Icon, const QString& Text) {
    // With a sink no modal box opens, so the caller goes on at once.
    if (FTell) {
        FTell(Icon, Text);
        return;
    }
    QMessageBox box(Icon, windowTitle(), Text, QMessageBox::Ok, this);
    box.exec();
}

void TAccountWindow::SetFolderEditable(bool Editable) {
    FFolder->setEnabled(Editable);
    FBrowse->setEnabled(Editable);
}

void TAccountWindow::Mount() {
    // The folder stays as it was mounted until it is unmounted.
    SetFolderEditable(false);
    // Read once, so the password is stored under the name that was mounted.
    const QString account = FAccount->text();
    const TShareOutcome outcome = FShare.Mount(account, FPassword->text(), FFolder->text());
    if (!outcome.Ok) {
        Tell(QMessageBox::Critical, QStringLiteral("Error mounting E-Account (%1)\n%2")
                                        .arg(outcome.Code)
                                        .arg(outcome.Text));
        return;
    }
    // Kept only now that the server took it, and only if wanted.
    if (FSave->isChecked()) {
        QKeychain::WritePasswordJob write(SecretService);
        write.setTextData(FPassword->text());
        // A store failure does not undo the mount: the warning is followed by the success message.
        if (!Await(&write, account))
            Tell(QMessageBox::Warning,
                 QStringLiteral("The desktop's secret store did not keep the password."));
    }
    Tell(QMessageBox::Information, QStringLiteral("Apparent success."));
}

// Nothing mounted counts as success, so the folder can be edited again in that case too; the flag
// picks the message. After a failure the share is still mounted and the folder stays locked.
void TAccountWindow::Unmount() {
    bool unmounted = false;
    const TShareOutcome outcome = FShare.Unmount(&unmounted);
    if (!outcome.Ok) {
        Tell(QMessageBox::Critical, QStringLiteral("Error unmounting E-Account (%1)\n%2")
                                        .arg(outcome.Code)
                                        .arg(outcome.Text));
        return;
    }
    SetFolderEditable(true);
    Tell(QMessageBox::Information, unmounted ? QStringLiteral("The E-Account is unmounted.")
                                             : QStringLiteral("No E-Account is mounted here."));
}

// Closing does not unmount: the share and its link stay after the window has gone.
void TAccountWindow::closeEvent(QCloseEvent* Event) {
    QSettings store = Store();
    // Stored whether or not a mount succeeded, an empty name included.
    store.setValue(AccountKey, FAccount->text());
    store.sync();
    // Unticked means the user wants no password kept for this account.
    if (!FSave->isChecked() && !FAccount->text().isEmpty()) {
        QKeychain::DeletePasswordJob forget(SecretService);
        // The result is ignored: there may be no entry to delete.
        Await(&forget, FAccount->text());
    }
    Event->accept();
}
