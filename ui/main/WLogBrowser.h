#pragma once
// The log browser: loads a logbook with the entry types and the time window asked for, steps
// through its entries by type or to the next one holding a word, saves attached files again,
// and extracts the history of a beamline channel as text (on screen or into a file) and as a
// chart. Today's logbook, which the program is writing, is read as far as it is complete.

#include "core/UTypes.h"
#include "ui/common/WToolWindow.h"

#include <memory>
#include <string>

class QCheckBox;
class QChart;
class QChartView;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;
class QString;
class TEPICS;
class TForm11;
class TLogbookBrowser;
struct TChannelHistory;

class TForm20 : public TToolWindow {
    Q_OBJECT
public:
    // Channels names the beamline channels (none: no history choice); Busy is shown while a
    // logbook is read or a history extracted.
    TForm20(QWidget* MainWindow, const TEPICS* Channels, TForm11* Busy = nullptr);
    ~TForm20() override;

    // The loaded logbook, or nullptr before the first successful load.
    const TLogbookBrowser* LogbookBrowser() const { return FLogbookBrowser.get(); }

    // The busy notice, which is created after this window.
    void SetBusyWindow(TForm11* Busy) { FBusy = Busy; }

    // Loads FileName as the "Load log file" button does.
    void LoadLog(const std::string& FileName);
    // The history of channel ID over the loaded range, shown as the text button shows it.
    void ShowChannelHistory(int ID);

protected:
private:
    QGroupBox* BuildLoadGroup();
    QGroupBox* BuildBrowseGroup();
    QGroupBox* BuildSaveGroup();
    QGroupBox* BuildChannelGroup();

    void SelectFile();                 // BitBtn18Click
    void Load();                       // BitBtn2Click
    void Browse(int Tag);              // BitBtn3Click
    void Search();                     // the search box
    void GetCurrentIndex();            // BitBtn8Click
    void SaveAttachedFile();           // BitBtn5Click
    void ChannelData(bool SaveToFile); // BitBtn9Click
    void TickAll(bool Checked);        // CheckBox2Click
    void ShowJumpResult(int EntryIndex, const std::string& Value);
    void MarkWord(const QString& Word);
    void PlotHistory(const TChannelHistory& History, const QString& Channel);
    // No series, no axes; Title, or the hint how to draw a history.
    void ClearHistoryChart(const QString& Title = {});
    void ShowCaption();
    TLogbookBrowser& LoadedLog() const; // fails with "Load log first." without one
    int BrowseMask() const;

    const TEPICS* FChannels;
    TForm11* FBusy;
    std::unique_ptr<TLogbookBrowser> FLogbookBrowser;
    std::string FLoadedFile;

    QLabel* FCaption = nullptr;
    QLineEdit* FLogFileName = nullptr;       // LabeledEdit1
    QListWidget* FEntriesToLoad = nullptr;   // CheckListBox1
    QCheckBox* FTimeEnabled = nullptr;       // CheckBox1
    QDateEdit* FLoadStartDate = nullptr;     // DateTimePicker1
    QLineEdit* FLoadStartTime = nullptr;     // Edit1
    QDateEdit* FLoadEndDate = nullptr;       // DateTimePicker2
    QLineEdit* FLoadEndTime = nullptr;       // Edit2
    QGroupBox* FBrowseGroup = nullptr;       // GroupBox2
    QListWidget* FEntriesToBrowse = nullptr; // CheckListBox2
    QCheckBox* FAll = nullptr;               // CheckBox2
    QSpinBox* FStepSize = nullptr;           // SpinEdit1
    QLineEdit* FSearchWord = nullptr;
    QPlainTextEdit* FMemo = nullptr;        // Memo1
    QLineEdit* FFileIndex = nullptr;        // LabeledEdit2
    QComboBox* FChannel = nullptr;          // ComboBox1
    QDateEdit* FHistoryStartDate = nullptr; // DateTimePicker3
    QLineEdit* FHistoryStartTime = nullptr; // Edit3
    QDateEdit* FHistoryEndDate = nullptr;   // DateTimePicker4
    QLineEdit* FHistoryEndTime = nullptr;   // Edit4
    QComboBox* FTimeFormat = nullptr;       // ComboBox2
    QComboBox* FResolution = nullptr;       // ComboBox3
    QChart* FChart = nullptr;
    QChartView* FChartView = nullptr;
    QLabel* FNoSamples = nullptr;
};
