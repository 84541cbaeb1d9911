/*
 * Turns event times into deadlines for flushing. HeaderWritten must come first, as it sets the
 * start that the default wait counts from; EventAt then runs before each event is written, and
 * EventsEnded closes the last block.
 */
#include "tools/vqdsim/UVqdSimRealtime.h"

#include <algorithm>
#include <thread>

TRealtimePace::TRealtimePace(TRealtimeOptions Options, TWaitUntil WaitUntil)
    : FOptions(std::move(Options)), FWaitUntil(std::move(WaitUntil)) {
    // CloseBlock passes through the pauses once with a forward index, so they must ascend.
    std::sort(FOptions.Pauses.begin(), FOptions.Pauses.end(),
              [](const TSimPause& A, const TSimPause& B) { return A.AtSeconds < B.AtSeconds; });
}

void TRealtimePace::HeaderWritten(TVqdWriter& Writer) {
    Writer.Flush();
    FStart = TClock::now();
    FBlocks = 1;
    FBlockEnd = FOptions.BlockSeconds;
}

// With 0.1 s blocks, an event at 0.25 s first closes the blocks ending at 0.1 and 0.2 s.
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
    // A 2 s pause at 0.05 s makes the block ending at 0.1 s due at 2.1 s.
    const std::chrono::duration<double> due(FBlockEnd + FPaused);
    if (FWaitUntil)
        FWaitUntil(due);
    else
        std::this_thread::sleep_until(FStart + std::chrono::duration_cast<TClock::duration>(due));
    Writer.Flush();
    FBlockEnd = static_cast<double>(++FBlocks) * FOptions.BlockSeconds; // no drift from sums
}
