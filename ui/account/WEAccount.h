#pragma once
// "Mount E-Account": mounts the user's account share into a folder. Nothing in the main window
// opens it; whoever needs the share shows it modally and gets mrOk after a mount or mrAbort
// when the user gave up.

#include "ui/account/UShareMount.h"

#include <QDialog>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The file server of this deployment, unless VESQUIN_ACCOUNT_SERVER names another (host or
// host:port).
std::string EAccountServer();

class TForm21 : public QDialog {
    Q_OBJECT
public:
    TForm21(QWidget* Parent, std::string IniFileName, std::string Server = EAccountServer());

    // The account of the last successful mount, empty before; the logbook writes it beside each
    // new measurement file.
    const std::string& EAccount() const { return FEAccount; }
    TShareMount& ShareMount() { return FMount; }

    // Leaving without a mount is giving up.
    void reject() override;

private:
    void Mount();
    void ChooseFolder();
    void KeepPassword(const std::string& Account, const std::string& Password);

    std::string FIniFileName;
    TShareMount FMount;
    std::string FEAccount;
    QLineEdit* FAccount;
    QLineEdit* FPassword;
    QLineEdit* FFolder;
    QCheckBox* FSavePassword;
    QPushButton* FMountButton;
};

// The secret store's entry for an account's password ("Vesquin E-Account", the account name):
// written, read back or deleted; false when the store failed.
bool WriteEAccountPassword(const std::string& Account, const std::string& Password);
std::string ReadEAccountPassword(const std::string& Account);
bool DeleteEAccountPassword(const std::string& Account);
