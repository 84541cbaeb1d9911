// The settings dialog clicked as a user would, under a German locale throughout: what it shows,
// Ok with its restart messages and a changed image size, Cancel asking only after a change, the
// root folder picker and the two image boxes. No decimal comma is ever shown or accepted.

#include "backend/USettings.h"
#include "core/UFileUtils.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/tests/Screenshots.h"
#include "ui/main/WSettings.h"
#include "ui/main/tests/WindowControls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QString Text(QWidget& Window, const char* Name) {
    return Control<QLineEdit>(Window, Name)->text();
}

// Replaces the whole text in one go, without key events. The tests then depend on what the dialog
// reads from its fields when a button is clicked.
void Type(QWidget& Window, const char* Name, const char* Text) {
    Control<QLineEdit>(Window, Name)->setText(QString::fromUtf8(Text));
}

// Compared as whole texts, so a changed wording in the dialog has to be changed here too.
const std::string Restart = "Detectors changed. Please restart measurement program";
const std::string Discard = "Discard changes to settings?";

} // namespace

// Every test gets a dialog already shown over a fresh settings file. Ok is BitBtn4, Cancel is
// BitBtn1, and the folder picker is BitBtn2.
class SettingsDialogTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TTempDir> FDir;
    std::unique_ptr<TSettings> FSettings;
    std::unique_ptr<TScopedDialogs> FDialogs;
    std::unique_ptr<TScopedErrorHandler> FErrors;
    // Declared after the settings because it works on a reference to them; it has to be destroyed
    // first.
    std::unique_ptr<TForm3> FDialog;
    // Counts how often the dialog asks for the program to end; nothing really ends in the tests.
    int FEndRequests = 0;

    // Reads the settings object, not the dialog's fields, so it shows what Ok has passed on.
    TRSettings Stored() const { return FSettings->RSettings(); }

private slots:
    // The whole test runs with German number conventions in the C library and in Qt.
    void initTestCase() {
        // A null pointer only asks for the current locale and changes nothing.
        const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
        QVERIFY2(numeric && std::string(numeric).starts_with("de_DE"),
                 "the locale de_DE.UTF-8 is missing (scripts/install-deps.sh generates it)");
        char printed[16];
        // The name alone would not prove that the conventions are in force, so a number is
        // printed: 0.5 must come out with a comma.
        std::snprintf(printed, sizeof printed, "%.1f", 0.5);
        QCOMPARE(std::string(printed), std::string("0,5"));
        QCOMPARE(QLocale().decimalPoint(), QStringLiteral(","));
    }

    void init() {
        FDir = std::make_unique<TTempDir>();
        // An empty root folder resolves to this one, so it has to be the temporary folder.
        SetProgramFolder(FDir->Path());
        FSettings = std::make_unique<TSettings>(*FDir / "Vesquin.ini");
        TRSettings s = FSettings->RSettings();
        // A fraction, so that a decimal comma would show up in the field.
        s.MinFreqSum = 0.125;
        s.DetChannel = {3, 4, 5};
        s.DetVoltage = {2000, 2400, -2800};
        s.RootFolder = *FDir / "data/";
        // Stored before the dialog is built and shown, since showing loads the record into the
        // fields.
        FSettings->SetRSettings(s);
        FDialogs = std::make_unique<TScopedDialogs>();
        FErrors = std::make_unique<TScopedErrorHandler>();
        FEndRequests = 0;
        FDialog = std::make_unique<TForm3>(nullptr, *FSettings, [this] { ++FEndRequests; });
        FDialog->show();
    }
    void cleanup() {
        // The dialog goes before everything it uses, and the folder last.
        FDialog.reset();
        FErrors.reset();
        FDialogs.reset();
        FSettings.reset();
        FDir.reset();
    }

    void ShowsEveryFieldInTheProgramsNumberForm() {
        TForm3& d = *FDialog;
        QCOMPARE(Text(d, "Edit16"), QStringLiteral("0"));
        QCOMPARE(Text(d, "Edit2"), QStringLiteral("80"));
        QCOMPARE(Text(d, "Edit3"), QStringLiteral("400"));
        QCOMPARE(Text(d, "Edit5"), QStringLiteral("1500"));
        QCOMPARE(Text(d, "Edit6"), QStringLiteral("20000"));
        QCOMPARE(Text(d, "Edit7"), QStringLiteral("0.125"));
        QCOMPARE(Text(d, "Edit13"), QStringLiteral("50"));
        QCOMPARE(Text(d, "Edit14"), QStringLiteral("8"));
        QVERIFY(Control<QCheckBox>(d, "CheckBox11")->isChecked());
        // The limit is shown in exponent form with two decimals and no leading zeros in the
        // exponent.
        QCOMPARE(Text(d, "Edit12"), QStringLiteral("1.00E-5"));
        QCOMPARE(Text(d, "Edit11"), QStringLiteral("-2800"));
        QCOMPARE(Text(d, "Edit1"), QStringLiteral("5"));
        QCOMPARE(Text(d, "Edit4"), QString::fromStdString(*FDir / "data/"));
        QCOMPARE(Control<QComboBox>(d, "ComboBox7")->currentText(), QStringLiteral("3"));
        // Goes through every edit field of the dialog, including those not checked by name above.
        for (QLineEdit* edit : d.findChildren<QLineEdit*>())
            QVERIFY2(!edit->text().contains(QLatin1Char(',')), qPrintable(edit->objectName()));

        // A decimal comma is refused; the dialog stays open with the entries as typed.
        Type(d, "Edit7", "0,2");
        Click(d, "BitBtn4");
        // The message quotes the text as typed and arrives at the error handler, not as a
        // question.
        QCOMPARE(FErrors->Errors,
                 std::vector<std::string>{"'0,2' is not a valid floating point value"});
        QVERIFY(d.isVisible());
        QCOMPARE(Text(d, "Edit7"), QStringLiteral("0,2"));
        Click(d, "BitBtn1"); // Cancel cannot read it either
        QCOMPARE(FErrors->Errors.size(), size_t(2));
        QVERIFY(d.isVisible());
        // The comma moves to the other field, so the error must now name this one. Nothing is
        // stored until both can be read.
        Type(d, "Edit12", "2,5E-6");
        Type(d, "Edit7", "0.2");
        Click(d, "BitBtn4");
        QCOMPARE(FErrors->Errors.back(),
                 std::string("'2,5E-6' is not a valid floating point value"));
        Type(d, "Edit12", "2.5E-6");
        Click(d, "BitBtn4");
        QVERIFY(!d.isVisible());
        QCOMPARE(Stored().MinFreqSum, 0.2);
        QCOMPARE(Stored().DetProt, 2.5e-6);
        // What was stored is in the settings file as the program writes numbers.
        const std::string ini = ReadWholeFile(*FDir / "Vesquin.ini");
        QVERIFY(ini.find("MinFreqSum=0.2") != std::string::npos);
        QVERIFY(ini.find("DetProt=2.5E-6") != std::string::npos);
    }

    void CancelAsksOnlyWhenSomethingChanged() {
        TForm3& d = *FDialog;
        Click(d, "BitBtn1");
        QVERIFY(FDialogs->Shown.empty());
        QVERIFY(!d.isVisible());

        // The root folder without its final separator reads back the same.
        d.show();
        Type(d, "Edit4", (*FDir / "data").c_str());
        // Escape takes the same way as Cancel.
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(FDialogs->Shown.empty());
        QVERIFY(!d.isVisible());

        d.show();
        Type(d, "Edit16", "7");
        FDialogs->Answer = mrNo;
        Click(d, "BitBtn1");
        // Exactly one question, and No leaves the dialog open with the edit.
        QCOMPARE(FDialogs->Shown, std::vector<std::string>{Discard});
        QVERIFY(d.isVisible());
        FDialogs->Answer = mrYes;
        Click(d, "BitBtn1");
        QVERIFY(!d.isVisible());
        QCOMPARE(Stored().HexD, 0);
        // Showing again loads the stored record, not the dropped edit.
        d.show();
        QCOMPARE(Text(d, "Edit16"), QStringLiteral("0"));

        // Ticking a box or choosing another input counts as a change as well.
        FDialogs->Shown.clear();
        Control<QComboBox>(d, "ComboBox2")->setCurrentIndex(5);
        Click(d, "BitBtn1");
        QCOMPARE(FDialogs->Shown, std::vector<std::string>{Discard});
        // Shown collects over the whole test, so it is emptied before each check for a single
        // question.
        FDialogs->Shown.clear();
        d.show();
        Control<QCheckBox>(d, "CheckBox18")->setChecked(true); // timing channel 16
        Click(d, "BitBtn1");
        QCOMPARE(FDialogs->Shown, std::vector<std::string>{Discard});
        // Check box n belongs to index n - 1, so CheckBox18 is index 17. The first two are the
        // image boxes, which puts timing channel 16 at 16 + 1.
        QVERIFY(!Stored().EventsChecked[17]);
    }

    void UntickedProtectionStoresTheLimitNegated() {
        TForm3& d = *FDialog;
        Control<QCheckBox>(d, "CheckBox11")->setChecked(false);
        Click(d, "BitBtn4");
        // The sign of the stored value carries the tick and the amount is kept. DetProt gives 0
        // while protection is off, and showing the dialog again brings back 1.00E-5 without the
        // tick.
        QCOMPARE(Stored().DetProt, -1e-5);
        QCOMPARE(FSettings->DetProt(), 0.0);
        d.show();
        QVERIFY(!Control<QCheckBox>(d, "CheckBox11")->isChecked());
        QCOMPARE(Text(d, "Edit12"), QStringLiteral("1.00E-5"));
        // The negated value reads back the same from the fields, so there is no change to ask
        // about.
        Click(d, "BitBtn1");
        QVERIFY(FDialogs->Shown.empty());
    }

    void ChangedDetectorChannelsAskForARestart() {
        TForm3& d = *FDialog;
        Type(d, "Edit10", "7");                               // electron front
        Type(d, "Edit1", "12");                               // ion back
        Type(d, "Edit8", "2500");                             // a voltage alone needs no restart
        Control<QCheckBox>(d, "CheckBox3")->setChecked(true); // timing channel 1
        Click(d, "BitBtn4");
        // Two detector channels changed, so the message comes twice, once for each. The request to
        // end the program comes once.
        QCOMPARE(FDialogs->Shown, (std::vector<std::string>{Restart, Restart}));
        QCOMPARE(FEndRequests, 1);
        QVERIFY(!d.isVisible());
        // Saved before the program ends.
        const TSettings reread(*FDir / "Vesquin.ini");
        // Edit10 is the first channel and Edit1 the third; the 4 between them was not touched.
        QCOMPARE(reread.RSettings().DetChannel, (std::array<int32_t, 3>{7, 4, 12}));
        QCOMPARE(reread.RSettings().DetVoltage[1], 2500);
        QVERIFY(reread.RSettings().EventsChecked[2]);

        FDialogs->Shown.clear();
        d.show();
        // Only a voltage differs this time, so there is no message and the count stays at 1.
        Type(d, "Edit8", "2600");
        Click(d, "BitBtn4");
        QVERIFY(FDialogs->Shown.empty());
        QCOMPARE(FEndRequests, 1);
    }

    void ChangedImageSizeIsSavedAndReported() {
        TForm3& d = *FDialog;
        Type(d, "Edit3", "512");
        Click(d, "BitBtn4");
        // Reported through the error handler, which leaves the dialog open, but the new size is
        // already in the file.
        QCOMPARE(
            FErrors->Errors,
            std::vector<std::string>{"Image size changed.\r\nPlease restart the Vesquin program."});
        QVERIFY(d.isVisible());
        QCOMPARE(TSettings(*FDir / "Vesquin.ini").RSettings().ImageSize, 512);
    }

    void EmptyRootFolderIsTheProgramFolder() {
        TForm3& d = *FDialog;
        Type(d, "Edit4", "");
        Click(d, "BitBtn4");
        QCOMPARE(Stored().RootFolder, FDir->Path() + "/");
        d.show();
        QCOMPARE(Text(d, "Edit4"), QString::fromStdString(FDir->Path() + "/"));
        // An empty field and the stored program folder mean the same, so Cancel sees no change.
        Type(d, "Edit4", "");
        Click(d, "BitBtn1");
        QVERIFY(FDialogs->Shown.empty());
    }

    void RootFolderPickerAndImageBoxes() {
        TForm3& d = *FDialog;
        std::vector<TFileDialogRequest> asked;
        // Stands in for the system's folder dialog: it notes the request and answers with a fixed
        // path.
        const TFileDialogSeam previous = SetFileDialogSeam([&](const TFileDialogRequest& R) {
            asked.push_back(R);
            return QStringLiteral("/srv/beamtime/");
        });
        Click(d, "BitBtn2");
        // Put back before the checks. The replacement refers to a local variable and must not stay
        // in place if a check ends the test early.
        SetFileDialogSeam(previous);
        QCOMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0].Kind, TFileDialogRequest::Folder);
        QCOMPARE(asked[0].Title, QStringLiteral("Select root folder"));
        // The field drops the final separator of the picked path, and storing it with Ok adds it
        // again.
        QCOMPARE(Text(d, "Edit4"), QStringLiteral("/srv/beamtime"));

        auto* image1 = Control<QCheckBox>(d, "CheckBox1");
        auto* image2 = Control<QCheckBox>(d, "CheckBox2");
        QVERIFY(!image1->isChecked() && !image2->isChecked());
        // Ticking the second image ticks the first as well, but unticking it leaves the first
        // ticked. The second is thus not on without the first.
        image2->click();
        QVERIFY(image1->isChecked());
        image2->click();
        QVERIFY(!image2->isChecked());
        QVERIFY(image1->isChecked());
        // Pictures are taken only when a folder for them is set; the checks do not depend on it.
        if (!ScreenshotFolder().isEmpty()) {
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            QVERIFY(SaveScreenshot(d, QStringLiteral("settings-edited.png")));
        }
        Click(d, "BitBtn4");
        QCOMPARE(Stored().RootFolder, std::string("/srv/beamtime/"));
        QVERIFY(Stored().EventsChecked[0] && !Stored().EventsChecked[1]);
    }
};

int main(int argc, char** argv) {
    // Before Qt and the C library read the locale.
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    // LC_ALL takes precedence over LANG for the C library; setting both leaves no other language
    // in either.
    setenv("LANG", "de_DE.UTF-8", 1);
    QApplication application(argc, argv);
    // A C program starts in the plain C locale. This call adopts the one from the environment, and
    // initTestCase fails if that did not work.
    std::setlocale(LC_ALL, "");
    SettingsDialogTest test;
    // Returns the number of failed tests, so the exit code is 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "SettingsDialogTest.moc"
