#pragma once
// An image window: one detector image in grey or false colours with the window's region of
// interest laid over it, zoomed and dragged with the mouse, the position and energy read-out,
// the region's kind and parameters (typed, or set by Shift-dragging), its area and counts, the
// buttons that save, copy and project the image, and its Abel inversion: the inverted image
// beside the raw one, the spectrum and anisotropies into the TOF window. A view over
// TImageViewModel and TImageViewInversion, which hold every rule; two instances exist, image
// windows 1 and 2.

#include "ui/analysis/UImageView.h"
#include "ui/analysis/UImageViewInversion.h"
#include "ui/common/WToolWindow.h"

#include <QImage>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class QTabWidget;
class QTimer;

class TForm7;

// The display area: the zoomed part of the picture stretched over it without smoothing (each
// image pixel stays a sharp square), the dotted zoom rectangle while the left button drags.
// The inverted image's display shows the same part of its picture and takes the same mouse.
class TImageDisplay : public QWidget {
    Q_OBJECT
public:
    explicit TImageDisplay(TForm7& Window, bool Inverted = false);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void mouseDoubleClickEvent(QMouseEvent* Event) override;

private:
    TForm7& FWindow;
    bool FInverted;
};

// The colour bar beside the display: the scale from black (bottom) to full colour (top) with
// the counts the sliders gave them when the picture was last plotted.
class TColourBar : public QWidget {
    Q_OBJECT
public:
    explicit TColourBar(TForm7& Window);

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TForm7& FWindow;
};

class TForm7 : public TToolWindow {
    Q_OBJECT
public:
    // Window is 1 or 2 (the order of creation); SettingsFile holds section "WImage", read here
    // and written when the window is destroyed. Model is what the window shows (it outlives
    // the window, and is made for the current image size); without one the window keeps its
    // own.
    TForm7(QWidget* MainWindow, int Window, const std::string& SettingsFile,
           TImageViewModel* Model = nullptr);
    ~TForm7() override;

    int WindowNumber() const { return FWindowNumber; }
    TImageViewModel& Model() { return FModel; }
    const TImageViewModel& Model() const { return FModel; }

    // The current region (what CURRENT1 and CURRENT2 copy).
    const TImageROI& ImageROI() const { return FModel.ImageROI(); }
    // Shows Image, shared with whoever assigned it; an image of another size is refused with a
    // message (the image shown stays).
    void AssignImage(std::shared_ptr<const TImageData> Image);
    // Recolours the whole picture from the image, then RefreshImage.
    void PlotImage();
    // Shows the zoomed part of the picture and the numbers.
    void RefreshImage();
    // "Get threshold" shown and ticked.
    bool SubtractionRequested() const { return FModel.SubtractionRequested(); }

    // Called after the window put series into the TOF window's chart ("Projection", and the
    // spectrum of "Invert"), so that the program can bring that window up.
    void SetProjected(std::function<void()> Projected) { FProjected = std::move(Projected); }

    TImageViewInversion& Inversion() { return FInversion; }
    // "Invert": the image inverted about the region's centre or the one found, the inverted
    // image shown beside the raw one, the spectrum and anisotropies in the TOF window. A failed
    // inversion says why in a dialog.
    void Invert();

    // The user's actions, as the controls trigger them (tests call them too).
    void SaveImageUnderROI();
    void CopyROIAsText();
    void CopyImage();
    void Project();
    // What the 500 ms timer does when it fires after the last slider move.
    void RedrawAfterSliders();
    // Writes section "WImage" (also done when the window is destroyed).
    void SaveSettings() const;

    // The whole picture as shown, the region included (what "Copy image" copies), and the
    // inverted image's.
    QImage Picture() const;
    QImage InvertedPicture() const;
    // The region drawn as an outline (the default) or by exclusive-or.
    void SetROIDrawing(TROIDrawing Drawing);
    // "Save picture…": asks for a file (PNG, SVG or PDF) and its size, and writes the zoomed
    // image with its axes, colour bar, title and region as shown.
    void SavePicture();
    void SavePicture(const std::string& FileName, int Width, int Height) const;

private:
    friend class TImageDisplay;
    friend class TColourBar;

    void BuildControls();
    QWidget* BuildROIPage(TROIKind Kind);
    void SelectKind(int Tab);
    void TypeField(TROIParameter Parameter, QLineEdit* Field);
    void ShowFields();
    void SliderMoved(QSlider* Slider, int Position);
    void MousePressed(QMouseEvent* Event);
    void MouseMoved(QMouseEvent* Event);
    void MouseReleased(QMouseEvent* Event);

    void ShowInversionFields();
    void ModelChanged();

    std::unique_ptr<TImageViewModel> FOwnModel;
    TImageViewModel& FModel;
    TImageViewInversion FInversion;
    int FWindowNumber;
    std::string FSettingsFile;
    std::function<void()> FProjected;

    TImageDisplay* FDisplay = nullptr;
    TImageDisplay* FInvertedDisplay = nullptr;
    QComboBox* FInvertOrders = nullptr;
    QLineEdit* FInvertBlur = nullptr;
    QCheckBox* FInvertAuto = nullptr;
    QLineEdit* FInvertBins = nullptr;
    QLabel* FInvertSummary = nullptr;
    QLabel* FPosition = nullptr;
    QLabel* FPixel = nullptr;
    QLabel* FView = nullptr;
    TColourBar* FColourBar = nullptr;
    QCheckBox* FExclusiveOr = nullptr;
    QComboBox* FPresets = nullptr;
    QLineEdit* FRange = nullptr;
    QCheckBox* FBlackAndWhite = nullptr;
    QSlider* FSlider1 = nullptr;
    QSlider* FSlider2 = nullptr;
    QTimer* FRedrawTimer = nullptr;
    QLineEdit* FMax = nullptr;
    QLineEdit* FSum = nullptr;
    QLineEdit* FArea = nullptr;
    QLineEdit* FCounts = nullptr;
    QTabWidget* FTabs = nullptr;
    QCheckBox* FSubtract = nullptr;
    // The parameter fields and radio buttons of each tab.
    std::map<TROIKind, std::map<TROIParameter, QLineEdit*>> FFields;
    std::map<TROIKind, QButtonGroup*> FTargets;
    // The images assigned when the model last changed: an inversion belongs to its image.
    uint64_t FShownAssignments = 0;
    TModelChanges::TListening FListening;
};
