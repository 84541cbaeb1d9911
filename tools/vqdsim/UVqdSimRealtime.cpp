#include "tools/vqdsim/UVqdSimRealtime.h"

#include <algorithm>
#include <thread>

TRealtimePace::TRealtimePace(TRealtimeOptions Options) : FOptions(std::move(Options)) {
    std::sort(FOptions.Pauses.begin(), FOptions.Pauses.end(),
              [](const TSimPause& A, const TSimPause& B) { return A.AtSeconds < B.AtSeconds; });
}

void TRealtimePace::HeaderWritten(TVqdWriter& Writer) {
    Writer.Flush();
    FStart = TClock::now();
    FBlockEnd = FOptions.BlockSeconds;
}

void TRealtimePace::EventAt(TVqdWriter& Writer, double Seconds) {
    while (Seconds >= FBlockEnd) CloseBlock(Writer);
}

void TRealtimePace::EventsEnded(TVqdWriter& Writer) {
    CloseBlock(Writer);
}

void TRealtimePace::CloseBlock(TVqdWriter& Writer) {
    // A pause within the block holds it back: the file stops growing where the pause is.
    for (; FNextPause < FOptions.Pauses.size() && FOptions.Pauses[FNextPause].AtSeconds < FBlockEnd;
         ++FNextPause)
        FPaused += FOptions.Pauses[FNextPause].Seconds;
    std::this_thread::sleep_until(FStart + std::chrono::duration_cast<TClock::duration>(
                                               std::chrono::duration<double>(FBlockEnd + FPaused)));
    Writer.Flush();
    FBlockEnd += FOptions.BlockSeconds;
}
