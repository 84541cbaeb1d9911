// Validation and compiled tables of coincidence definitions.

#include "core/UCoincidence.h"
#include "core/UROI.h"
#include "core/tests/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Adds coincidence definitions to an engine and reads back the tables compiled from them, without
// sorting any events. The fixture is built anew for each test, so each starts with an empty
// engine. AddCoincidence either refuses a definition with an error and leaves the tables empty, or
// appends one entry to each table, so that one index finds the same definition in all of them.
// Regions are copied on the way in, which leaves the caller's criteria unchanged.
class CoincidenceDefinition : public ::testing::Test {
protected:
    // The side of 50 pixels gives the full-image region its area of 2500 below. Members are
    // destroyed in reverse order, so the store outlives the engine.
    TFakeImageSizeStore Store{50};
    TCoincidences Engine;
};

TEST_F(CoincidenceDefinition, TablesDescribeEachDefinition) {
    // Start and stop on different criteria; only a start; only (two) stops.
    Engine.AddCoincidence({Criterion(ImagingDetector1Code, 0, 0, true, false, true),
                           Criterion(ImagingDetector2Code, 0, 5, false, true),
                           Criterion(2, -3, 7, false, true, false, true)});
    Engine.AddCoincidence({Criterion(0, 0, 0, true)});
    Engine.AddCoincidence({Criterion(0), Criterion(1, 0, 1, false, true),
                           Criterion(1, 0, 2, false, true, true, true)});
    ASSERT_EQ(Engine.Count(), 3);
    // One bit per criterion, from bit 0 up: three criteria give 1 + 2 + 4 = 7, a single one gives
    // 1.
    EXPECT_EQ(Engine.CriteriaShortHand(), (std::vector<uint32_t>{7, 1, 7}));
    // A TOF needs both a start and a stop: the second definition has no stop and the third no
    // start.
    EXPECT_EQ(Engine.TOFExists(), (std::vector<bool>{true, false, false}));
    EXPECT_EQ(Engine.ImageExists()[0], (std::array<bool, 2>{true, true}));
    EXPECT_EQ(Engine.ImageExists()[1], (std::array<bool, 2>{false, false}));
    // One criterion may feed both images, as the last one here does.
    EXPECT_EQ(Engine.ImageExists()[2], (std::array<bool, 2>{true, true}));
    const TCoincidenceCriterium& c = Engine.Criteria()[0][2];
    EXPECT_EQ(c.Event, 2);
    EXPECT_EQ(c.TOFMin, -3);
    EXPECT_EQ(c.TOFMax, 7);
    EXPECT_EQ(c.IsTOF, (std::array<bool, 2>{false, true}));
    EXPECT_EQ(c.IsImage, (std::array<bool, 2>{false, true}));
}

TEST_F(CoincidenceDefinition, RefusedDefinitionsSayWhyAndAreNotAdded) {
    struct TCase {
        const char* Name;
        TCoincidenceCriteria Criteria;
        std::string Error;
    };
    // In the last case the second criterion also flags image 1, but only image 2 occurs twice, so
    // the message names image 2.
    std::vector<TCase> cases = {
        {"none", {}, "A coincidence needs 1 to 32 criteria, not 0."},
        {"too many", TCoincidenceCriteria(33, Criterion(1)),
         "A coincidence needs 1 to 32 criteria, not 33."},
        {"two starts",
         {Criterion(0, 0, 0, true), Criterion(1), Criterion(2, 0, 0, true, true)},
         "Multiple TOF starts in coincidence criteria are not allowed."},
        {"image 1 twice",
         {Criterion(ImagingDetector1Code, 0, 0, false, false, true),
          Criterion(ImagingDetector1Code, 0, 0, false, false, true)},
         "Image 1 is defined multiple times in coincidence criteria."},
        {"image 2 twice",
         {Criterion(ImagingDetector2Code, 0, 0, false, false, false, true),
          Criterion(ImagingDetector2Code, 0, 9, false, false, true, true)},
         "Image 2 is defined multiple times in coincidence criteria."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ErrorOf([&] { Engine.AddCoincidence(c.Criteria); }), c.Error);
        EXPECT_EQ(Engine.Count(), 0);
        EXPECT_TRUE(Engine.Criteria().empty() && Engine.CriteriaShortHand().empty() &&
                    Engine.TOFExists().empty() && Engine.ImageExists().empty());
    }
    // The upper bound itself is accepted: 32 criteria fill the 32-bit mask exactly, and a 33rd
    // would have no bit. Repeating one event code is no error.
    EXPECT_EQ(ErrorOf([&] { Engine.AddCoincidence(TCoincidenceCriteria(32, Criterion(1))); }), "");
    EXPECT_EQ(Engine.CriteriaShortHand()[0], 0xFFFFFFFFu);
}

TEST_F(CoincidenceDefinition, EngineOwnsItsRegions) {
    std::shared_ptr<TImageROI> callers = TImageROI::Recreate("CIRCLE, 0, 0, 0.2, 1");
    TCoincidenceCriterium withObject = Criterion(ImagingDetector2Code);
    withObject.ROI = callers;
    TCoincidenceCriterium all =
        Criterion(ImagingDetector2Code, 0, 0, false, false, false, false, "ALL");
    all.ROI = callers; // the signature wins
    TCoincidenceCriterium none =
        Criterion(ImagingDetector2Code, 0, 0, false, false, false, false, "NOROI");
    none.ROI = callers;
    // Copying a criterion copies only the shared pointer, so three of these four refer to the one
    // region of the caller.
    TCoincidenceCriteria criteria = {Criterion(ImagingDetector1Code), withObject, all, none};
    Engine.AddCoincidence(criteria);
    Engine.AddCoincidence(criteria);

    const auto& own = Engine.Criteria()[0];
    ASSERT_TRUE(own[1].ROI);
    EXPECT_NE(own[1].ROI, callers);
    EXPECT_EQ(own[1].ROI->Signature(), callers->Signature());
    ASSERT_TRUE(own[2].ROI);
    EXPECT_EQ(own[2].ROI->Area(), 50 * 50);
    // Once the region is built from "ALL", the stored signature text is cleared.
    EXPECT_TRUE(own[2].sROI.empty());
    // "NOROI" removes even a region passed as an object.
    EXPECT_FALSE(own[3].ROI);
    EXPECT_FALSE(own[0].ROI);
    // Each definition has copies of its own; the caller's objects are untouched.
    EXPECT_NE(Engine.Criteria()[1][1].ROI, own[1].ROI);
    EXPECT_EQ(criteria[2].sROI, "ALL");
    EXPECT_EQ(criteria[1].ROI, callers);
}

} // namespace
