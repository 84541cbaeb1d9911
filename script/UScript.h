#pragma once
// TScript holds one script's text and runs it. Everything in the language is text: values are
// strings, numbers are strings that parse as numbers, objects made by commands are handle texts
// ("~kind~numbers"). One script runs at a time (RunningScript); it reaches the windows only
// through the installed TScriptHost.
//
// The interpreter core lives in UScript.cpp (command table, name table), UScriptEvaluate.cpp
// (lines and expressions), UScriptRun.cpp (the run), UScriptHelpers.cpp and UScriptROI.cpp; the
// control-flow commands in UScriptControl.cpp; the command families in UCommandsData.cpp
// (coincidence definitions, event conditions, ROIs), UCommandsLoad.cpp (input files, LOAD),
// UCommandsAnalysis.cpp and UCommandsImage.cpp (distributions and images), UCommandsLoaded.cpp
// (file-level data of a loaded file), UCommandsValues.cpp (plain values), UCommandsOutput.cpp
// and UCommandsEnvironment.cpp. Each family may keep its private helpers in a struct of its own
// file (TDataCommands, TAnalysisCommands, TOutputCommands, TEnvironmentCommands), which is a
// friend of TScript. Pure text rules live apart: the line syntax in UScriptSyntax, truth and
// handles in UScriptValue, arithmetic in UCalculator.

#include "core/UError.h"
#include "core/UTypes.h"
#include "script/UCommandTable.h"
#include "script/UNameTable.h"
#include "script/UResultSlots.h"
#include "script/UScriptSyntax.h"
#include "script/UScriptValue.h"

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// A failure that already names the script line it arose in. The run loop adds " in line N" to
// every other failure of a line, so that no error leaves the user guessing where it happened.
class EScriptError : public EVesquinError {
public:
    using EVesquinError::EVesquinError;
};

class TAbelInversion;
class TCalculator;
class TCoincidences;
class TFollowedLoads;
class TImageROI;
class TMemoryStream;
class TScriptHost;
struct TScriptNode;

class TScript {
public:
    // Loads CommandList from the embedded command table and clears RunningScript; once at
    // program start (a script made before that loads the table itself).
    static void Initialize();
    // The same from another command table text; fails, keeping the loaded table, unless every
    // row names exactly one command word of the interpreter and every word has a row.
    static void Initialize(std::string_view CommandTable);
    static void Deinitialize();
    static const std::vector<TCommandRow>& CommandList();
    // The script that is running, or nullptr.
    static TScript* RunningScript();

    explicit TScript(const TScriptNode* ParentNode = nullptr);
    ~TScript();
    TScript(const TScript&) = delete;
    TScript& operator=(const TScript&) = delete;

    // The text, one entry per line.
    const std::vector<std::string>& Lines() const { return FLines; }
    void SetLines(std::vector<std::string> Lines) { FLines = std::move(Lines); }
    // Lines end at CR LF, LF or CR.
    void SetText(const std::string& Text);
    // Every line followed by CR LF.
    std::string Text() const;
    static std::string JoinLines(const std::vector<std::string>& Lines);
    int Count() const { return static_cast<int>(FLines.size()); }

    // Runs the script from its first line. Refuses (with a dialog) while another one runs.
    // An error ends the run and is passed on after the clean-up.
    void RunScript();

    bool Locked() const { return RunningScript() == this; }
    bool ReadOnly() const { return FReadOnly || Locked(); }
    void SetReadOnly(bool Value) { FReadOnly = Value; }
    TDateTime StartTime() const { return FStartTime; }
    int ActLine() const { return FActLine; }
    bool PauseRequested() const { return FPauseRequested; }
    void SetPauseRequested(bool Value) { FPauseRequested = Value; }
    bool StopRequested() const { return FStopRequested; }
    void SetStopRequested(bool Value) { FStopRequested = Value; }
    bool TerminateRequested() const { return FTerminateRequested; }
    void SetTerminateRequested(bool Value) { FTerminateRequested = Value; }
    // The caption of the workspace node, "" without one.
    std::string Name() const;
    const TScriptNode* ParentNode() const { return FParentNode; }
    // The event data file being loaded, "" outside LOAD.
    const std::string& FileName() const { return FFileName; }
    // The farewell text of the last run ("" before the first).
    const std::string& GoodBye() const { return FGoodBye; }

    // A line whose value is dropped and whose word is neither a command nor a variable does
    // nothing: its word stands for itself. Each such line is told once per run as a blinking
    // message; a strict script fails there instead (vesquin-run --strict).
    bool Strict() const { return FStrict; }
    void SetStrict(bool Value) { FStrict = Value; }
    static std::string LineWithoutEffectText(int LineNumber, const std::string& Word);
    // The names every run knows before its first line, upper case: the command words, the
    // constants and FILECOUNTER.
    static std::vector<std::string> PredefinedNames();

    // The data slots of the run as result file entries, in slot order; slots whose load did not
    // complete are left out and named in Skipped. Hosts call it when a run ends (RunEnding).
    TResultFile RunResults(std::vector<std::string>* Skipped = nullptr) const;

    // The interpreter.
    void ExecuteLine(const std::string& Line);
    std::string Evaluate(const std::string& Text);
    std::string LookUpValue(const std::string& Word, const TParams& Params);
    std::string Calculate(const std::string& Text);
    // Assigns the evaluated Value to the variable Name (indices evaluated: A[I] is A_3 when I
    // is 3). Returns the variable's index in the name table.
    int SetVariable(const std::string& Name, const std::string& Value);
    // The same with Value stored as it stands, unevaluated.
    int SetVariableText(const std::string& Name, std::string Value);

    // The commands, one per row of the command table. Each takes its raw parameter list.
    std::string CurrInFolder(TParams& Params);
    std::string CurrInFile(TParams& Params);
    std::string CurrCoincCrit(TParams& Params);
    std::string AddCoincCrit(TParams& Params);
    std::string Load(TParams& Params);
    std::string F_If(TParams& Params);
    std::string PlotImage(TParams& Params);
    std::string PlotTOF(TParams& Params);
    std::string F_Nil(TParams& Params);
    std::string Results(TParams& Params);
    std::string Exists(TParams& Params);
    std::string SetE(TParams& Params);
    std::string CycleFiles(TParams& Params);
    std::string Return(TParams& Params); // RETURN and NEXT
    std::string Output(TParams& Params);
    std::string Print(TParams& Params);
    std::string PrintLn(TParams& Params);
    std::string ImageInt(TParams& Params);
    std::string TOFInt(TParams& Params);
    std::string ImageCenter(TParams& Params);
    std::string TOFCoG(TParams& Params);
    std::string CycFile(TParams& Params);
    std::string ROIAll(TParams& Params);
    std::string ROICircle(TParams& Params);
    std::string ROIRing(TParams& Params);
    std::string CurrROI(TParams& Params);
    std::string CurrRingROIAsCircle(TParams& Params);
    std::string StripPath(TParams& Params);
    std::string ImageRadius(TParams& Params);
    std::string F_Goto(TParams& Params);
    std::string Measure(TParams& Params);
    std::string F_End(TParams& Params);
    std::string CurrSample(TParams& Params);
    std::string CurrOutFile(TParams& Params);
    std::string CurrCoincSwapROI(TParams& Params);
    std::string CurrIntTime(TParams& Params);
    std::string CurrSetE(TParams& Params);
    std::string F_For(TParams& Params);
    std::string ChannelCount(TParams& Params);
    std::string PrintEPICSFixed(TParams& Params);
    std::string Sleep(TParams& Params);
    std::string FillLoadedParams(TParams& Params);
    std::string EPICSParam(TParams& Params);
    std::string EPICSParamFloat(TParams& Params);
    std::string ScriptTime(TParams& Params);
    std::string LoadedParam(TParams& Params);
    std::string LoadedParamFloat(TParams& Params);
    std::string LoadedChannelCount(TParams& Params);
    std::string LoadedMeasTime(TParams& Params);
    std::string NewSeries(TParams& Params);
    std::string AddXY(TParams& Params);
    std::string Equals(TParams& Params);
    std::string Smaller(TParams& Params);
    std::string Larger(TParams& Params);
    std::string F_And(TParams& Params);
    std::string F_Or(TParams& Params);
    std::string F_XOr(TParams& Params);
    std::string F_While(TParams& Params);
    std::string CurrScanOut(TParams& Params);
    std::string CurrScanStart(TParams& Params);
    std::string CurrScanStep(TParams& Params);
    std::string CurrScanStop(TParams& Params);
    std::string CurrScanIntTime(TParams& Params);
    std::string ChannelFreq(TParams& Params);
    std::string CurrFullSample(TParams& Params);
    std::string ROIToText(TParams& Params);
    std::string AddEvent(TParams& Params);
    std::string ROIArea(TParams& Params);
    std::string TOFRes(TParams& Params);
    std::string Im1Res(TParams& Params);
    std::string Im2Res(TParams& Params);
    std::string F_Add(TParams& Params);
    std::string F_Multiply(TParams& Params);
    std::string SendMessage(TParams& Params);
    std::string SetVoltageSet(TParams& Params);
    std::string AlarmMessaging(TParams& Params);
    std::string SetNoiseIter(TParams& Params);
    std::string ClockReset(TParams& Params);
    std::string RequestSubtract(TParams& Params);
    std::string Gosub(TParams& Params);
    std::string SetEPICS(TParams& Params);
    std::string SaveTOF(TParams& Params);
    std::string Concat(TParams& Params);
    std::string SaveIm(TParams& Params);
    std::string ShellExec(TParams& Params);
    std::string WriteArray(TParams& Params);
    std::string ReadArray(TParams& Params);
    std::string F_Point(TParams& Params);
    std::string LoadedMeasStart(TParams& Params);
    std::string LoadedIdentifier(TParams& Params);
    std::string PrintEPICSFixedStr(TParams& Params);
    std::string SaveMyself(TParams& Params);
    std::string SwtichEPICSLabels(TParams& Params);
    std::string ImageIntP2(TParams& Params);
    std::string WaitTil(TParams& Params);
    std::string SetAxisLength(TParams& Params);
    std::string F_Set(TParams& Params);
    std::string CleanCoincCrit(TParams& Params);
    // Standard errors of the analysis numbers, and the integral with the false coincidences a
    // pulser measures subtracted.
    std::string TOFIntSigma(TParams& Params);
    std::string TOFCoGSigma(TParams& Params);
    std::string TOFIntPulser(TParams& Params);
    std::string TOFIntPulserSigma(TParams& Params);
    std::string ImageIntSigma(TParams& Params);
    std::string ImageCenterSigma(TParams& Params);
    std::string ImageRadiusSigma(TParams& Params);
    std::string ImageIntP2Sigma(TParams& Params);
    // Times of flight and masses per charge through the TOF window's mass scale.
    std::string MassOfTOF(TParams& Params);
    std::string TOFOfMass(TParams& Params);
    std::string TOFOfMassSigma(TParams& Params);
    // Result files: a data slot saved, read back, and result files summed.
    // Abel inversion of velocity-map images: the inversion (handle kind 6), its centre, the
    // counts, peak radius and anisotropy of a radius band with their errors, the spectrum and
    // anisotropy series in the TOF window, the spectrum as a text table, the inverted image.
    std::string Invert(TParams& Params);
    std::string InvCenter(TParams& Params);
    std::string InvCenterSigma(TParams& Params);
    std::string InvInt(TParams& Params);
    std::string InvIntSigma(TParams& Params);
    std::string InvRadius(TParams& Params);
    std::string InvRadiusSigma(TParams& Params);
    std::string InvBeta(TParams& Params);
    std::string InvBetaSigma(TParams& Params);
    std::string InvSpectrum(TParams& Params);
    std::string InvBetaSeries(TParams& Params);
    std::string SaveInversion(TParams& Params);
    std::string PlotInversion(TParams& Params);
    std::string SaveResults(TParams& Params);
    std::string ReadResults(TParams& Params);
    std::string MergeResults(TParams& Params);
    // A file loaded as far as it is written, continued where the last call stopped: "1" once it
    // is complete.
    std::string Follow(TParams& Params);
    std::string SavePicture(TParams& Params);

protected:
    // The continuation of a call frame, run by NEXT/RETURN; true means "back to the frame's
    // line". Param is the frame's parameter.
    using TStep = bool (TScript::*)(int Param);
    struct TCallFrame {
        int Line = 0;
        TStep Step = nullptr;
        int Param = 0;
    };
    static constexpr int CallStackSize = 11;

    // An image of a loaded result and the ROI object to apply to it.
    struct TImageAndROI {
        TImageData* Image = nullptr;
        TImageROI* ROI = nullptr;
    };

    // Fails (EScriptError) with What + " in line " + the current line number.
    [[noreturn]] void Fail(const std::string& What) const;
    std::string InLine() const;
    // Exactly Count parameters ("Wrong parameter count"), each then replaced by its value.
    void CheckParams(TParams& Params, size_t Count);
    // Parameter Index, or "List index out of bounds (Index)".
    static std::string& Param(TParams& Params, size_t Index);
    // The data slot named by parameter Index (0 when absent); it must exist.
    int SlotParam(TParams& Params, size_t Index);
    // The result a result handle names, or nullptr when its slot or result does not exist.
    TResults* FindResult(const TResultHandle& Handle);
    std::string RegisterROI(const std::string& Signature);
    TImageROI* GetROI(int Index);
    TImageAndROI GetImageAndROI(const std::string& ImageHandle, const std::string& ROIHandle);

    void PushFrame(TStep Step, int Param);
    void PopFrame();
    bool ReturnStep(int Param);
    bool ForStep(int Param);
    bool CycleStep(int Param);

    // The command word as written in the call being executed (the value of commands that
    // set none of their own).
    const std::string& CommandWord() const { return FCallWords.back(); }
    // Appends a finished line to the output table.
    void AddOutputLine(std::string Line);
    // Ends a pending output line as PRINTLN does.
    void EndOutputLine();
    void SaveOutput();

    // The state of a run, reset by PrepareRun and released by CleanUp.
    bool FReadOnly = false;
    bool FPauseRequested = false;
    bool FTerminateRequested = false;
    bool FStopRequested = false;
    TDateTime FStartTime = 0;
    int FActLine = 0;
    std::unique_ptr<TCoincidences> FProcessor;
    std::vector<TCoincidenceSet> FCoincBuf;
    std::vector<TCoincidenceCriterium> FEventBuf;
    std::vector<TResultsList> FResultsBuf;
    std::vector<TSlotRecord> FSlotRecords; // beside FResultsBuf, one per slot
    std::vector<std::shared_ptr<const TAbelInversion>> FInversions; // handle kind 6
    std::unordered_map<std::string, int> FLabels;
    std::array<TCallFrame, CallStackSize> CallStack{};
    int CallStackPointer = -1;
    std::vector<std::string> FFileList;
    int FFileListCurrent = 0;
    std::string FOutputName;
    std::string FFileName;
    std::string LastReadFile;
    std::vector<std::string> FOutputList;
    std::string FOutputNext;
    std::vector<TFunction> FCommandsFunctions;
    TNameTable FInstanceSet;
    std::vector<std::string> FVars;
    int FConstantsCount = 0;
    std::vector<std::string> FsROIs;
    std::vector<std::shared_ptr<TImageROI>> FROIs;
    int NoiseIter = 1;
    bool WaitForMono = false;
    std::unique_ptr<TMemoryStream> FMeasToMemory;
    const TScriptNode* FParentNode = nullptr;
    // The files FOLLOW reads in this run, unless the host keeps followed loads of its own.
    std::unique_ptr<TFollowedLoads> FFollowed;

private:
    friend struct TDataCommands;
    friend struct TAnalysisCommands;
    friend struct TOutputCommands;
    friend struct TEnvironmentCommands;
    friend struct TResultCommands;
    friend struct TInversionCommands;

    static void SetRunningScript(TScript* Script);
    // The result file of a slot just loaded, beside the loaded file (settings SaveResultsBeside).
    void SaveResultsBeside(const std::string& Path, int Slot);
    // What LOAD and FOLLOW share: the engine's presence, the slot (appended when it is the next
    // one, its record cleared), and the file named by the folder and file parameters (the
    // counter marks replaced) or, with MemoryAllowed, "" for the in-memory measurement; the
    // main window's input fields and the script's file name are set to the file.
    int LoadSlot(TParams& Params);
    std::string LoadPath(TParams& Params, bool MemoryAllowed);
    // LOAD or FOLLOW of a file that is still being written, through Loads; true when complete.
    bool LoadGrowing(TParams& Params, TFollowedLoads& Loads);

    // Run steps.
    // False for a refresh of a followed measurement after its first run, which is neither
    // logged nor warned about again.
    bool LogStart() const;
    void CheckMeasure(TScriptHost& Host);
    void PrepareRun();
    void CollectLabels();
    void RunLines(TScriptHost& Host);
    void FinishOutput();
    // Keeps the windows alive during a long line and ends it when an immediate stop is
    // requested meanwhile (throws TImmediateStop).
    void KeepResponsive();
    // Ends the line at once when an immediate stop was requested (throws TImmediateStop).
    void EndLineIfTerminated() const;
    void Pause(TScriptHost& Host);
    // Saves the output table after an error ended the run. Returns why the save failed, or ""
    // when it succeeded, there was no table, or a failed save of the table was that error.
    std::string SaveOutputAfterError() noexcept;
    void CleanUp() noexcept;
    void ResetNameTable();
    void PrepareNameTable();
    void DefineConstant(const std::string& Name, const std::string& Value);

    // Evaluate; when the text's word is neither a command nor a name the script knows, the word
    // as written goes to UnknownWord.
    std::string Evaluate(const std::string& Text, std::string* UnknownWord);
    std::string LookUpValue(const std::string& Word, const TParams& Params, bool* Found);
    // Tells (or, strict, fails on) the current line, whose word is Word and does nothing.
    void LineWithoutEffect(const std::string& Word);
    std::string CallCommand(int Row, const std::string& Word, TParams& Params);
    std::string ResolveVariableName(const std::string& Name);
    // Fails unless Name (resolved, upper case) may be assigned.
    void CheckAssignable(const std::string& Name) const;
    int StoreVariable(const std::string& Name, std::string Value);
    std::string ReplaceEmbeddedCalls(std::string Text);
    std::string ReplaceNames(const std::string& Text);

    std::vector<std::string> FLines;
    // The lines a run works on, copied at its start: the workspace may save new lines into a
    // running script, and they take effect at its next run.
    std::vector<std::string> FRunLines;
    std::string FGoodBye;
    bool FStrict = false;
    // The lines of this run already told to do nothing.
    std::unordered_set<int> FLinesWithoutEffect;
    // Set while a save of the output table has failed and no later one succeeded.
    bool FOutputSaveFailed = false;
    std::vector<std::string> FCallWords;
    int FEvaluateDepth = 0;
    std::chrono::steady_clock::time_point FLastPump;
    std::unique_ptr<TCalculator> FCalculator;
};
