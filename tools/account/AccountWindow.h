#pragma once
// "E-Account helper": mounts the user's account share into a folder, unmounts it, quits. The
// account name is kept in the user's settings ("E-Account"); the password only in the desktop's
// secret store, and only when "Save PW" is ticked and it opened the share.

#include "AccountShare.h"

#include <QMessageBox>
#include <QWidget>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

class TAccountWindow : public QWidget {
    Q_OBJECT
public:
    // Server: host or host:port of the file server; by default VESQUIN_ACCOUNT_SERVER or the
    // deployment's "fileserver".
    explicit TAccountWindow(QString Server = DefaultServer());
    ~TAccountWindow() override;

    static QString DefaultServer();

    // Messages go to message boxes unless a test takes them.
    using TMessageSink = std::function<void(QMessageBox::Icon, const QString&)>;
    void SetMessageSink(TMessageSink Sink) { FTell = std::move(Sink); }

    const TAccountShare& Share() const { return FShare; }

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void Mount();
    void Unmount();
    void Tell(QMessageBox::Icon Icon, const QString& Text);
    void SetFolderEditable(bool Editable);

    TAccountShare FShare;
    TMessageSink FTell;
    QLineEdit* FAccount;
    QLineEdit* FPassword;
    QLineEdit* FFolder;
    QToolButton* FBrowse;
    QCheckBox* FSave;
};
