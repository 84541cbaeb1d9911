/*
 * Loads event files that may still be growing, one per slot, and hands out the histograms so far
 * on each call. Follow keeps a TLoad between calls, whose follower reads through a hashing stream
 * and holds its position, so that a later call reads on from there. A change of path, file or
 * analysis settings starts the load afresh, and an exception drops it. A load is complete once the
 * end of events has been read and the file has stayed unchanged for FCompleteAfter seconds; only
 * then is its hash available.
 */
#include "script/UFollowedLoads.h"

#include "backend/UIniFile.h"
#include "backend/USha256.h"
#include "core/UCoincidence.h"
#include "core/UEventFileFollower.h"
#include "core/UNumberText.h"
#include "core/UROI.h"
#include "core/UServices.h"
#include "core/UStream.h"

#include <sys/stat.h>

namespace {

const std::string Section = "Follow";

// A value out of range is replaced by the default, not moved to the nearest limit: a
// RefreshSeconds of 0.01 gives the default and not 0.05. NaN fails both comparisons and gives the
// default too.
double ReadSeconds(const TMemIniFile& Ini, const std::string& Key, double Default, double Low,
                   double High) {
    const double value = Ini.ReadFloat(Section, Key, Default);
    return value >= Low && value <= High ? value : Default;
}

// Everything a followed load's histograms depend on besides the file: definitions, TOF range,
// image size.
std::string LoadKey(const TCoincidences& Engine, double TOFMin_us, double TOFMax_us,
                    double TOFBundle_us) {
    // The key is only compared for equality. A criterion with event 0, times 100 to 200, no
    // region, marked as start and first image adds ";0,100,200,-,S1". The "|" before each
    // definition makes the same criteria grouped differently give another key.
    std::string key = FloatToStrGeneral(TOFMin_us) + " " + FloatToStrGeneral(TOFMax_us) + " " +
                      FloatToStrGeneral(TOFBundle_us) + " " + IntToStr(CurrentAxisLength());
    for (const TCoincidenceCriteria& criteria : Engine.Criteria()) {
        key += "|";
        for (const TCoincidenceCriterium& c : criteria)
            key += ";" + IntToStr(c.Event) + "," + IntToStr(c.TOFMin) + "," + IntToStr(c.TOFMax) +
                   "," + (c.ROI ? c.ROI->Signature() : "-") + "," + (c.IsTOF[0] ? "S" : "") +
                   (c.IsTOF[1] ? "T" : "") + (c.IsImage[0] ? "1" : "") + (c.IsImage[1] ? "2" : "");
    }
    return key;
}

// The file a path names: another one under the same name has another identity.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    int64_t Size = 0;
    bool Exists = false;
};

TFileIdentity IdentityOf(const std::string& Path) {
    struct stat info {};
    if (::stat(Path.c_str(), &info) != 0) return {};
    return {info.st_dev, info.st_ino, static_cast<int64_t>(info.st_size), true};
}

} // namespace

TFollowSettings TFollowSettings::Read(const TMemIniFile& Ini) {
    const TFollowSettings defaults;
    TFollowSettings settings;
    settings.RefreshSeconds =
        ReadSeconds(Ini, "RefreshSeconds", defaults.RefreshSeconds, 0.05, 3600);
    settings.CompleteAfterSeconds =
        ReadSeconds(Ini, "CompleteAfterSeconds", defaults.CompleteAfterSeconds, 0, 86400);
    const int channel = Ini.ReadInteger(Section, "AlarmChannel", defaults.AlarmChannel);
    // With -1 the rate alarm is off. The upper limit matters because TFollowWatch uses the value
    // as an index into arrays of EventCodeCount elements.
    settings.AlarmChannel =
        channel >= -1 && channel < EventCodeCount ? channel : defaults.AlarmChannel;
    settings.AlarmFraction = ReadSeconds(Ini, "AlarmFraction", defaults.AlarmFraction, 0, 1);
    settings.AlarmSeconds = ReadSeconds(Ini, "AlarmSeconds", defaults.AlarmSeconds, 0, 86400);
    settings.StalledSeconds = ReadSeconds(Ini, "StalledSeconds", defaults.StalledSeconds, 0, 86400);
    return settings;
}

void TFollowSettings::Write(TMemIniFile& Ini) const {
    Ini.WriteFloat(Section, "RefreshSeconds", RefreshSeconds);
    Ini.WriteFloat(Section, "CompleteAfterSeconds", CompleteAfterSeconds);
    Ini.WriteInteger(Section, "AlarmChannel", AlarmChannel);
    Ini.WriteFloat(Section, "AlarmFraction", AlarmFraction);
    Ini.WriteFloat(Section, "AlarmSeconds", AlarmSeconds);
    Ini.WriteFloat(Section, "StalledSeconds", StalledSeconds);
}

// One followed file: the file, the bytes hashed as they are read, the reader with its sorting
// state, and when the file last grew.
struct TFollowedLoads::TLoad {
    std::string Path;
    std::string Key;
    TFileIdentity Identity;
    std::unique_ptr<TFileStream> File;
    std::unique_ptr<THashingStream> Hashed;
    std::unique_ptr<TEventFileFollower> Follower;
    TGrowthWatch Growth;
    bool Complete = false;
    std::string Sha256;

    // Members are initialised in the order of their declaration, and the hashing stream is built
    // on the file and the follower on the hashing stream, so these three must stay declared in
    // that order.
    TLoad(const std::string& FileName, std::string LoadKey, const TCoincidences& Engine,
          double TOFMin_us, double TOFMax_us, double TOFBundle_us)
        : Path(FileName), Key(std::move(LoadKey)),
          File(std::make_unique<TFileStream>(FileName, TFileMode::OpenRead)),
          Hashed(std::make_unique<THashingStream>(*File)),
          Follower(std::make_unique<TEventFileFollower>(Engine.Tables(), TOFMin_us, TOFMax_us,
                                                        TOFBundle_us, *Hashed)) {
        Identity = IdentityOf(FileName);
    }
    ~TLoad() {
        // The hashing stream's worker ends before the stream it reads.
        Follower.reset();
        Hashed.reset();
    }

    // Another file under the name, or the file written anew from its start.
    bool Replaced(const TFileIdentity& Now) const {
        // A size below the position already read means that the file was cut or begun again: at
        // position 5000, a size of 3000 counts as replaced. A missing file does not; the load goes
        // on with the one it has open.
        return Now.Exists && (Now.Device != Identity.Device || Now.Inode != Identity.Inode ||
                              Now.Size < Follower->Position());
    }
};

TFollowedLoads::TFollowedLoads(double CompleteAfterSeconds)
    : FCompleteAfter(CompleteAfterSeconds) {}

TFollowedLoads::~TFollowedLoads() = default;

TFollowOutcome TFollowedLoads::Follow(int Slot, const std::string& Path,
                                      const TCoincidences& Engine, double TOFMin_us,
                                      double TOFMax_us, double TOFBundle_us, TResultsList& Results,
                                      const std::function<void()>& BetweenSlices) {
    std::unique_ptr<TLoad>& load = FLoads[Slot];
    try {
        const std::string key = LoadKey(Engine, TOFMin_us, TOFMax_us, TOFBundle_us);
        if (load && (load->Path != Path || load->Key != key || load->Replaced(IdentityOf(Path))))
            load.reset();
        const bool started = !load;
        if (started)
            load = std::make_unique<TLoad>(Path, key, Engine, TOFMin_us, TOFMax_us, TOFBundle_us);
        TLoad& followed = *load;
        TFollowOutcome outcome = TFollowOutcome::WasComplete;
        if (!followed.Complete) {
            outcome = TFollowOutcome::Growing;
            // Called before and after reading, since the file can grow in between. The call that
            // starts a load passes the file's age, later ones zero.
            const auto observe = [&followed, started] {
                followed.Growth.Observe(followed.File->Size(), Clock().Monotonic(),
                                        started ? FileAge(followed.Path)
                                                : std::chrono::duration<double>::zero());
            };
            observe();
            // Read returns false while there is more to read. BetweenSlices must leave this slot's
            // load in place, because followed refers to it throughout the loop.
            while (!followed.Follower->Read(SliceRecords))
                if (BetweenSlices) BetweenSlices();
            observe();
            if (followed.Follower->EventsEnded() &&
                followed.Growth.SecondsUnchanged(Clock().Monotonic()) >= FCompleteAfter) {
                // The follower reads through the hashing stream, so it is finished first and the
                // hash taken after it. Completed is returned once; later calls skip this block and
                // return WasComplete.
                followed.Follower->Finish();
                followed.Sha256 = followed.Hashed->Finish();
                followed.Complete = true;
                outcome = TFollowOutcome::Completed;
            }
        }
        // Reached for a load completed earlier as well, so a call that succeeds fills Results;
        // while the file grows they cover the events read so far.
        Results = followed.Follower->Results();
        return outcome;
    } catch (...) {
        // The entry is erased and not left empty, because States, Sha256 and AllComplete use
        // entries without a null test. The next call for this slot reads the file from its start.
        FLoads.erase(Slot);
        throw;
    }
}

std::string TFollowedLoads::Sha256(int Slot) const {
    const auto found = FLoads.find(Slot);
    return found == FLoads.end() ? std::string() : found->second->Sha256;
}

std::vector<TFollowedFileState> TFollowedLoads::States() const {
    std::vector<TFollowedFileState> states;
    const auto now = Clock().Monotonic();
    for (const auto& [slot, load] : FLoads) {
        const TEventFileFollower& follower = *load->Follower;
        TFollowedFileState state;
        state.Path = load->Path;
        state.Slot = slot;
        state.Size = load->Growth.Size();
        state.BytesRead = follower.Position();
        state.EventsEnded = follower.EventsEnded();
        state.Complete = load->Complete;
        state.SecondsUnchanged = load->Growth.SecondsUnchanged(now);
        state.CodeCounts = follower.CodeCounts();
        state.Events = follower.Events();
        state.LatestTicks = follower.LatestTime();
        states.push_back(std::move(state));
    }
    return states;
}

bool TFollowedLoads::AllComplete() const {
    // No loads at all counts as not complete, which the loop alone would report as true.
    if (FLoads.empty()) return false;
    for (const auto& [slot, load] : FLoads)
        if (!load->Complete) return false;
    return true;
}

// The whole text is remembered, so an edited script counts as new. Clear drops the loads but keeps
// these texts.
bool TFollowedLoads::FirstRun(const std::string& ScriptText) {
    return FScriptsRun.insert(ScriptText).second;
}

void TFollowedLoads::Clear() {
    FLoads.clear();
}
