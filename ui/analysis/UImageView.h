#pragma once
// Everything an image window shows and does, without the window: the image in grey or false
// colours with the region of interest laid over it, the colour range of the two sliders, the
// zoom, the mouse (zoom by dragging, panning, Shift-dragging a region parameter, the position
// and energy read-out), the region and its sums, and the window's persisted choices.
//
// The picture is the whole image, AxisLength x AxisLength 0xFFRRGGBB pixels (QImage's
// Format_RGB32), top row first: image row 0 is at the bottom. Drawn by exclusive-or, the region
// has red and green inverted inside; drawn as an outline (the default) it is left out of the
// picture and drawn over it at the resolution it is shown with (ROIOutline). It is composed afresh
// from the image's colour indices and the current region whenever either changes, so nothing of an
// earlier region remains in it.

#include "core/UROI.h"
#include "core/UTypes.h"
#include "ui/analysis/UColorTable.h"
#include "ui/analysis/UImageZoom.h"
#include "ui/analysis/UModelChanges.h"
#include "ui/analysis/UROIEdit.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TMemIniFile;

// How the region is laid over the picture: a line around it, leaving every pixel of the image
// as it is, or its pixels with red and green inverted (drawing it twice removes it again).
enum class TROIDrawing { Outline, ExclusiveOr };

// The counts the colour scale spans: black at Black and below, full colour at Full and above.
struct TCountScale {
    double Black = 0;
    double Full = 0;
    bool operator==(const TCountScale&) const = default;
};

// A count of the colour bar, short enough to stand beside it: "0", "7.5", "1250", "1.235E5".
std::string CountScaleLabel(double Count);

// The outline of Region in a Width x Height drawing of the picture's rectangle Left, Top,
// Columns, Rows (picture pixels; the picture is AxisLength square, its top row image row
// AxisLength - 1): the drawing's pixels that show a pixel outside the region beside one that
// shows a pixel inside it (left, right, above or below), one byte per drawing pixel, row by
// row. A line of the drawing's own resolution: at any zoom it hides no pixel of the region.
std::vector<uint8_t> ROIOutline(const TImageROI& Region, int AxisLength, double Left, double Top,
                                double Columns, double Rows, int Width, int Height);

// Buttons and keys held during a mouse move.
struct TMouseState {
    bool Left = false;
    bool Right = false;
    bool Shift = false;
};

class TImageViewModel {
public:
    // Mouse moves closer together than this (ms) are not processed.
    static constexpr uint32_t MouseMoveInterval = 100;
    // Slider positions run from 0 to this.
    static constexpr int SliderMax = 100;

    // Shows its own zero image; region kind None; sliders at 0 and 100; grey scale.
    explicit TImageViewModel(int AxisLength);
    TImageViewModel(const TImageViewModel&) = delete;
    TImageViewModel& operator=(const TImageViewModel&) = delete;

    int AxisLength() const { return FAxisLength; }

    // --- The image ---
    // Shows Image, shared with whoever assigned it, and plots it. An image whose size is not
    // AxisLength squared (the image size was changed without a restart) is refused with an
    // EVesquinError that says so; the image shown stays.
    void AssignImage(std::shared_ptr<const TImageData> Image);
    void AssignImage(const TImageData& Image); // a copy of Image
    const TImageData& Image() const { return *FImage; }
    const std::shared_ptr<const TImageData>& SharedImage() const { return FImage; }
    // Grows with every image assigned, also when it is the one shown already.
    uint64_t Assignments() const { return FAssignments; }
    // Recomputes the colour of every pixel, the largest value and the sum, and the picture.
    void PlotImage();

    // --- Colours ---
    bool BlackAndWhite() const { return FBlackAndWhite; }
    void SetBlackAndWhite(bool Value); // recomposes the picture
    int Slider1() const { return FSlider1; }
    int Slider2() const { return FSlider2; }
    // The slider is moved to Position (0 ... 100) but never onto or past the other one: slider
    // 1 stops one below slider 2, slider 2 one above slider 1. Returns where it ends. The
    // picture follows at the next PlotImage (the window delays that by 500 ms).
    int MoveSlider1(int Position);
    int MoveSlider2(int Position);

    // The counts from black to full colour in the picture as last plotted: (100 - slider 2) %
    // to (100 - slider 1) % of the largest value.
    TCountScale CountScale() const;

    // --- How the region is drawn (kept per window, "ROIDrawing" n: 0 outline, 1 exclusive-or) ---
    TROIDrawing ROIDrawing() const { return FROIDrawing; }
    void SetROIDrawing(TROIDrawing Drawing); // recomposes the picture

    // --- Picture and numbers ---
    const std::vector<TRGB32>& Picture() const { return FPicture; }
    double Max() const { return FMax; }
    double Sum() const { return FSum; }             // 0 when the largest value is not above 0
    double ROICounts() const { return FROICounts; } // sum of the values inside the region
    // "Max =", "Sum =", "ROI area =", "ROI counts =" as shown.
    std::string MaxText() const;
    std::string SumText() const;
    std::string ROIAreaText() const;
    std::string ROICountsText() const;

    // --- The region ---
    const TROIEditor& ROIEditor() const { return FEditor; }
    const TImageROI& ImageROI() const { return FEditor.ROI(); }
    void SelectROIKind(TROIKind Kind);
    // See TROIEditor::TypeParameter.
    void TypeROIParameter(TROIParameter Parameter, const std::string& Text);
    void SetMouseTarget(TMouseTarget Target);
    // "Copy ROI as text": the region's signature.
    std::string ROIText() const { return FEditor.ROI().Signature(); }

    // --- "Get threshold" ---
    bool SubtractChecked() const { return FSubtract; }
    void SetSubtractChecked(bool Value);
    bool SubtractVisible() const { return FEditor.Kind() == TROIKind::Ring; }
    // What the script command asks: the box is shown and ticked.
    bool SubtractionRequested() const { return SubtractVisible() && FSubtract; }

    // --- Energy read-out ---
    // Text of a field preset (0: "120 V/cm" ... 3: "20 V/cm"); no preset gives "".
    static std::string RangePresetText(int Index);
    static std::vector<std::string> RangePresetCaptions();
    // The range field changed: its number, or 0 when it is none.
    void SetRangeText(const std::string& Text);
    double Range() const { return FRange; }
    // "Mouse position: (x,y), e eV" at the last processed move.
    const std::string& PositionText() const { return FPositionText; }
    // The read-out for image position Position.
    std::string PositionTextAt(TDoublePoint Position) const;
    // The pixel under the mouse at the last processed move: "Pixel (column, row) = value", row 0
    // at the bottom; empty before the first move.
    const std::string& PixelText() const { return FPixelText; }
    // The image pixel (column, row from the bottom) at image position Position, clamped to the
    // image.
    std::pair<int, int> PixelAt(TDoublePoint Position) const;
    // The part of the image the display shows, in image coordinates and, on a second line, in
    // pixels: "View x -0.500 … 0.500, y -0.500 … 0.500" "columns 0–399, rows 0–399".
    std::string ViewText() const;

    // --- Zoom and mouse (display coordinates) ---
    const TImageZoom& Zoom() const { return FZoom; }
    const TZoomRect& ZoomRect() const { return FZoom.Rect(); }
    void SetDisplaySize(int Width, int Height);
    void RestoreAspectRatio(); // "1:1"
    void MousePress(int X, int Y);
    // Returns false when the move comes less than MouseMoveInterval ms (Tick, a millisecond
    // counter) after the last processed one and is skipped. Otherwise: the read-out follows,
    // the left button drags the focus rectangle, the right button pans the view, Shift sets the
    // checked region parameter (rebuilding the region at most once).
    bool MouseMove(int X, int Y, const TMouseState& State, uint32_t Tick);
    // A left-button release zooms into the rectangle dragged down and to the right, or back to
    // the whole picture when dragged up or left. Releasing another button only ends the drag.
    void MouseRelease(int X, int Y, bool LeftButton);
    // The dotted rectangle between the press and the last processed left-button move, while
    // the button is down; (Left, Top) is the press position.
    const std::optional<TZoomRect>& FocusRect() const { return FFocusRect; }

    // --- Buttons that hand the image on ---
    // "Save image under current ROI": the image text file with the region, two decimals.
    void SaveImage(const std::string& FileName) const;
    // "Projection": the column and row sums inside the region into the TOF window.
    void Project() const;

    // --- Persisted choices, section "WImage", keys suffixed with the window number ---
    void ReadSettings(const TMemIniFile& Ini, int Window);
    void WriteSettings(TMemIniFile& Ini, int Window) const;

    // Told once per call that changed what a window shows: the image, picture, colours, region,
    // zoom, mouse read-out or a choice (a mouse move that is skipped changes nothing). See
    // UModelChanges.h.
    TModelChanges& Changes() { return FChanges; }

private:
    void ROIChanged();
    void Compose();

    int FAxisLength;
    std::shared_ptr<const TImageData> FImage;
    uint64_t FAssignments = 0;
    std::vector<uint16_t> FScaleIndices; // per image pixel
    std::vector<TRGB32> FPicture;
    double FMax = 0;
    double FSum = 0;
    double FROICounts = 0;
    bool FBlackAndWhite = true;
    int FSlider1 = 0;
    int FSlider2 = SliderMax;
    int FPlottedSlider1 = 0; // the sliders the picture was plotted with
    int FPlottedSlider2 = SliderMax;
    TROIDrawing FROIDrawing = TROIDrawing::Outline;

    TROIEditor FEditor;
    bool FSubtract = false;
    double FRange = 0;

    TImageZoom FZoom;
    int FX0 = 0, FY0 = 0, FX1 = 0, FY1 = 0;
    uint32_t FLastMouseMove = 0;
    bool FMoved = false; // a move has been processed since the window was made
    std::optional<TZoomRect> FFocusRect;
    std::string FPositionText;
    TModelChanges FChanges;
    std::string FPixelText;
};
