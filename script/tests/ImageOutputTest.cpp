// The image text file and the region's projections, as the image windows and SAVEIM use them.

#include "core/UROI.h"
#include "core/tests/ServiceFakes.h"
#include "script/UImageOutput.h"

#include <gtest/gtest.h>

namespace {

// Each line, the last included, ends in CR LF, so an expected text must match the file's line ends
// exactly.
std::string Lines(std::initializer_list<const char*> Lines) {
    std::string text;
    for (const char* line : Lines) text += std::string(line) + "\r\n";
    return text;
}

} // namespace

TEST(ImageOutput, ImageTextWritesRowsOfTheGivenSideWithTheRegionAndItsMask) {
    const TFakeImageSizeStore size(3);
    const TImageROICircle middle(0, 0, 0.3, 1); // the middle pixel of 3 x 3
    // Pixels run row by row, so the middle one is index 4 with value 5.
    const TImageData image = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    struct TCase {
        const char* Name;
        TImageData Image;
        const TImageROI* ROI;
        // Row length comes from here, not from the image: five pixels with side 2 give rows of 2,
        // 2 and 1.
        size_t Side;
        // Governs the titles as well as the mask; without it only the pixel rows remain.
        bool SaveROI;
        // Applies to pixels only: at precision 1 the middle pixel reads 5.0, but its mask entry
        // stays 1.
        int Precision;
        std::string Text;
    } cases[] = {
        {"region and its mask", image, &middle, 3, true, 1,
         Lines({"Image", "0.0\t0.0\t0.0", "0.0\t5.0\t0.0", "0.0\t0.0\t0.0", "Image ROI", "0\t0\t0",
                "0\t1\t0", "0\t0\t0"})},
        {"region without titles or mask", image, &middle, 3, false, 0,
         Lines({"0\t0\t0", "0\t5\t0", "0\t0\t0"})},
        {"rows of the side given, the last one short",
         {1, 2, 3, 4, 5},
         nullptr,
         2,
         false,
         0,
         Lines({"1\t2", "3\t4", "5"})},
        {"no pixels", {}, &middle, 3, true, 2, Lines({"Image", "Image ROI"})},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ImageText(c.Image, c.ROI, c.Side, c.SaveROI, c.Precision), c.Text) << c.Name;
}

TEST(ImageOutput, ProjectROISumsColumnsAndRowsInsideTheRegion) {
    const TFakeImageSizeStore size(3);
    const TImageROIAll all;
    const TImageROICircle middle(0, 0, 0.3, 1);
    const TImageData image = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Column sums come first: 1+4+7 = 12 down the first column, then 1+2+3 = 6 along the first
    // row.
    EXPECT_EQ(ProjectROI(image, all, 3), (TROIProjection{{12, 15, 18}, {6, 15, 24}}));
    // Pixels outside count as zero, so both lists keep one entry per column or row.
    EXPECT_EQ(ProjectROI(image, middle, 3), (TROIProjection{{0, 5, 0}, {0, 5, 0}}));
    // A row beyond the side has nowhere to go.
    TImageData tall = image;
    // These form a fourth row. The column sums must leave it out too: the first stays 12 rather
    // than 112.
    tall.insert(tall.end(), {100, 100, 100});
    EXPECT_EQ(ProjectROI(tall, all, 3), (TROIProjection{{12, 15, 18}, {6, 15, 24}}));
}
