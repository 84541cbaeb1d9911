// The main window's Follow mode on a measurement that vqdsim --realtime writes: the TOF
// spectrum and the images grow while the file is written and end as a load of the finished
// file shows them; either stop button ends following; a beam loss raises the rate alarm, which
// arrives as a mail at a local SMTP server. Growth and the end are checked, never a time.

#include "backend/UEPICS.h"
#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"
#include "script/UScript.h"
#include "script/UScriptDatabase.h"
#include "ui/analysis/UTOFChart.h"
#include "ui/analysis/WTOF.h"
#include "ui/common/tests/Screenshots.h"
#include "ui/main/WDesktopHost.h"
#include "ui/main/WFollow.h"
#include "ui/main/WMain.h"
#include "ui/main/WProgram.h"
#include "ui/main/WStatusBar.h"
#include "ui/monitor/WAlarm.h"
#include "ui/monitor/WNotify.h"
#include "ui/monitor/tests/SmtpTestServer.h"

#include <QFileInfo>
#include <QListWidget>
#include <QProcess>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <numeric>

namespace {

const char* const LoadScript = "ELECTRON:=ADDEVENT[IM1, 0, 0, NIL, TOFSTART, IM1]\r\n"
                               "ION:=ADDEVENT[IM2, 0, 20, NIL, TOFSTOP, IM2]\r\n"
                               "ADDCOINCCRIT[ELECTRON, ION]\r\n"
                               "LOAD[CURRINFOLDER, CURRINFILE, 0, 20, 0.01]\r\n"
                               "PLOTTOF[TOFRES[1]]\r\n"
                               "PLOTIMAGE[IM1RES[1], IM1]\r\n"
                               "PLOTIMAGE[IM2RES[1], IM2]\r\n";

// A program folder with the load script as its default, following settings quick enough for a
// test, and an empty data folder.
void PrepareHome(const TTempDir& Home) {
    for (const char* folder : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(folder, QByteArray::fromStdString(Home.Path()));
    InstallChannelList(Home.Path());
    std::filesystem::create_directories(Home / "data");
    TScriptDatabase database;
    TScriptNode* process = database.AddFolder(nullptr, "Process");
    database.AddScript(process, "Load", LoadScript);
    database.SaveToFile(Home / "script.dat");
    TMemIniFile ini(Home / "Vesquin.ini");
    ini.WriteFloat("Follow", "RefreshSeconds", 0.2);
    ini.WriteFloat("Follow", "CompleteAfterSeconds", 0.5);
    ini.WriteFloat("Follow", "AlarmSeconds", 0.5);
    ini.UpdateFile();
}

// vqdsim writing a measurement at its own pace; ended with the test.
class TRealtimeWriter {
public:
    explicit TRealtimeWriter(const QStringList& Arguments) {
        FProcess.setProgram(QStringLiteral(VQDSIM));
        FProcess.setArguments(QStringList{QStringLiteral("--realtime")} + Arguments);
        FProcess.setStandardOutputFile(QProcess::nullDevice());
        FProcess.start();
        if (!FProcess.waitForStarted()) qFatal("vqdsim did not start");
    }
    ~TRealtimeWriter() {
        FProcess.kill();
        FProcess.waitForFinished();
    }
    bool Writing() const { return FProcess.state() != QProcess::NotRunning; }
    bool Succeeded() {
        FProcess.waitForFinished(60000);
        return FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == 0;
    }

private:
    QProcess FProcess;
};

double Sum(const std::vector<TChartPoint>& Points) {
    double sum = 0;
    for (const TChartPoint& point : Points) sum += point.Y;
    return sum;
}

QToolButton& ButtonWithHint(QWidget& Window, const QString& Hint) {
    for (QToolButton* button : Window.findChildren<QToolButton*>())
        if (button->toolTip() == Hint) return *button;
    qFatal("no button %s", qPrintable(Hint));
}

bool Complete(TDesktopProgram& Program) {
    return Program.StatusBar().FollowText().endsWith(QStringLiteral("complete"));
}

} // namespace

class FollowWindowTest : public QObject {
    Q_OBJECT
private slots:
    void TheSpectrumGrowsWhileTheFileIsWrittenAndEndsAsItsLoad() {
        TTempDir home;
        PrepareHome(home);
        TScopedDialogs dialogs;
        TDesktopProgram program(home.Path(), {"-R"}, false);
        program.Start();
        QTest::qWait(50); // the first showing fills the input fields from the settings
        TForm1& main = program.MainWindow();
        program.Host().SetInputFolder(home / "data/");
        program.Host().SetInputFile("");
        const std::string file = home / "data/live.vqd";
        TRealtimeWriter writer({"--duration", "3", "--block", "0.1", "--seed", "3", "-o",
                                QString::fromStdString(file)});

        auto* follow = main.findChild<QToolButton*>(QStringLiteral("FollowButton"));
        QVERIFY(follow);
        follow->click();
        QVERIFY(main.Follow().Active());
        QVERIFY(follow->isChecked());
        main.ShowToolWindow(program.TOFWindow());

        // The sums seen while the file was still being written.
        std::vector<double> growing;
        bool pictured = false;
        while (!Complete(program)) {
            QTest::qWait(20);
            QVERIFY2(main.Follow().Active(), "following ended before the file was complete");
            const double sum = Sum(program.Host().Chart().TOFSeries().Points());
            if (writer.Writing() && sum > 0 && (growing.empty() || sum != growing.back())) {
                growing.push_back(sum);
                if (!pictured && growing.size() == 3) {
                    pictured = true;
                    QVERIFY(SaveScreenshot(program.TOFWindow(), QStringLiteral("follow-tof.png")));
                    QVERIFY(SaveScreenshot(program.StatusBar(),
                                           QStringLiteral("follow-status-bar.png")));
                    QVERIFY(SaveScreenshot(main, QStringLiteral("follow-main.png")));
                }
            }
            QVERIFY2(growing.size() < 100000, "never complete");
        }
        QVERIFY(writer.Succeeded());
        QCOMPARE(main.Follow().Followed(), file);
        // The refreshes are one analysis: their runs are not listed one by one.
        QVERIFY(main.Follow().Refreshes() >= 3);
        QCOMPARE(main.findChild<QListWidget*>()
                     ->findItems(QStringLiteral("Load: "), Qt::MatchStartsWith)
                     .size(),
                 0);
        QVERIFY2(growing.size() >= 3, "the spectrum did not grow while the file was written");
        QVERIFY(std::is_sorted(growing.begin(), growing.end()));
        const QString status = program.StatusBar().FollowText();
        QVERIFY2(status.contains(QStringLiteral("electrons ")) &&
                     status.contains(QStringLiteral("ions ")) &&
                     status.contains(QStringLiteral("live.vqd ")),
                 qPrintable(status));

        const std::vector<TChartPoint> followed = program.Host().Chart().TOFSeries().Points();
        const std::vector<double> image1 = *program.Host().Image(1);
        const std::vector<double> image2 = *program.Host().Image(2);
        QVERIFY(Sum(followed) > growing.front());

        // Either stop button ends following.
        const QString hints[] = {QStringLiteral("Stop script after current line is completed"),
                                 QStringLiteral("Stop script ASAP")};
        for (const QString& hint : hints) {
            if (!main.Follow().Active()) follow->click();
            QVERIFY(main.Follow().Active());
            ButtonWithHint(main, hint).click();
            QVERIFY(!main.Follow().Active());
            QVERIFY(!follow->isChecked());
            QCOMPARE(program.StatusBar().FollowText(), QString());
        }

        // The load of the finished file shows what following ended with, bin for bin.
        program.Host().SetInputFile("live.vqd");
        main.LoadInputFile();
        QCOMPARE(program.Host().Chart().TOFSeries().Points(), followed);
        QVERIFY(*program.Host().Image(1) == image1);
        QVERIFY(*program.Host().Image(2) == image2);
        QVERIFY(std::accumulate(image1.begin(), image1.end(), 0.0) > 0);
    }

    void TheRateAlarmReachesTheMailServerWhenTheBeamIsLost() {
        TTempDir home;
        PrepareHome(home);
        TSmtpTestServer server;
        TMemIniFile ini(home / "Vesquin.ini");
        ini.WriteString("Mail", "Host", "127.0.0.1");
        ini.WriteInteger("Mail", "Port", server.Port());
        ini.WriteString("Mail", "SMSGateway", "sms.example");
        ini.WriteString("Addresses", "Addressbook0", "Ann +4917100 ann@x.org");
        ini.WriteString("Addresses", "Contact0", "Ann");
        ini.WriteBool("Addresses", "Email0", true);
        ini.UpdateFile();
        TScopedDialogs dialogs;
        TDesktopProgram program(home.Path(), {"-R"}, false);
        program.Start();
        QTest::qWait(50);
        program.NotifyWindow().Centre().SetAlarm(true);
        TForm1& main = program.MainWindow();
        program.Host().SetInputFolder(home / "data/");
        program.Host().SetInputFile("run.vqd");
        // The beam goes after 2.5 s and does not come back; the timing channels go on.
        TRealtimeWriter writer({"--duration", "5", "--block", "0.1", "--beam-loss", "2.5",
                                "--timing-rate", "2000", "-o",
                                QString::fromStdString(home / "data/run.vqd")});
        QTRY_VERIFY(QFileInfo::exists(QString::fromStdString(home / "data/run.vqd")));
        main.Follow().Start(TFollowMode::TSource::InputFile);

        QTRY_COMPARE_WITH_TIMEOUT(server.Received().size(), size_t(1), 60000);
        const std::string body = server.Received()[0].Body();
        QVERIFY2(body.rfind("Rate of electrons ", 0) == 0 &&
                     body.find(", below 20 % of its mean ") != std::string::npos &&
                     body.find("run.vqd Alarm\r\n") != std::string::npos,
                 body.c_str());
        QCOMPARE(program.AlarmWindow().AlarmText(), std::string("(Count rate)"));
        QVERIFY(SaveScreenshot(program.AlarmWindow(), QStringLiteral("follow-alarm.png")));
        // Once per episode: the loss goes on to the end, and no second mail comes.
        QVERIFY(writer.Succeeded());
        QTRY_VERIFY_WITH_TIMEOUT(!main.Follow().Active(), 30000); // the file is complete
        QTest::qWait(300);
        program.NotifyWindow().Centre().Flush();
        QCOMPARE(server.Received().size(), size_t(1));
    }
};

QTEST_MAIN(FollowWindowTest)
#include "FollowWindowTest.moc"
