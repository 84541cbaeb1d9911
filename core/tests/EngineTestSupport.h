/*
 * Feeds a byte vector to the engine as an in-memory stream and hands back the results, checking
 * that Load returns 0 and leaves nothing unread.
 */
#pragma once
// Fixtures for the event file and coincidence engine tests.

#include "core/UCoincidence.h"
#include "core/UError.h"
#include "core/UServices.h"
#include "core/UStream.h"
#include "core/tests/CriterionBuilder.h"
#include "core/tests/ServiceFakes.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

inline TResultsList LoadBytes(TCoincidences& Engine, const std::vector<uint8_t>& Bytes,
                              double TOFMin_us, double TOFMax_us, double TOFBundle_us) {
    TMemoryStream stream(Bytes);
    TResultsList results;
    bool terminate = false;
    EXPECT_EQ(Engine.Load(stream, TOFMin_us, TOFMax_us, TOFBundle_us, results, &terminate), 0);
    // This holds for event data cut off in mid-record, too.
    EXPECT_EQ(stream.Position(), stream.Size());
    return results;
}
