/*
 * Draws a square image from a TImageViewModel with its colour scale and region of interest, and
 * runs an Abel inversion whose result appears in a second display beside the first. The controls
 * and mouse events only call the model or the inversion; what changes in the model comes back
 * through one listener, ModelChanged, which rewrites the region's fields and repaints. The
 * displays paint straight from the pixel buffers of the model and the inversion, wrapped without a
 * copy by Picture and InvertedPicture. Slider moves are gathered by a single-shot timer, so that a
 * drag recolours the pictures once it has paused. Settings are read before the controls are built,
 * because the controls take their first values from the model and the inversion.
 */
#include "ui/analysis/WImage.h"

#include "backend/UIniFile.h"
#include "core/UError.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "ui/analysis/WPictureDialog.h"
#include "ui/common/UQtDialogs.h"
#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"
#include "ui/picture/UPictureWriter.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

namespace {

using P = TROIParameter;
using M = TMouseTarget;

// Both displays, the two sliders and the colour bar share this height and so line up. The
// constructor also hands it to the model, so the model knows the display's size before a resize
// event has arrived.
constexpr int DisplaySide = 300;
constexpr int RedrawDelay = 500; // ms after the last slider move

// The order is the order of the tabs. SelectKind turns a tab index into a kind through this array,
// while BuildControls casts the editor's kind straight to a tab index, so the position of a kind
// here must equal its enum value.
const TROIKind Kinds[] = {TROIKind::None, TROIKind::All, TROIKind::Circle, TROIKind::Ring,
                          TROIKind::Cross};

// The radio button that edits a parameter with the mouse, and its caption.
TMouseTarget TargetOf(TROIParameter Parameter) {
    // Both centre coordinates lead to the same target, which is why BuildROIPage makes a single
    // radio button for the pair.
    switch (Parameter) {
    case P::CenterX:
    case P::CenterY:
        return M::Center;
    case P::Radius:
        return M::Radius;
    case P::Radius2:
        return M::Radius2;
    case P::Anisotropy:
        return M::Anisotropy;
    case P::Width:
        return M::Width;
    }
    return M::None;
}

// Only the caption of Radius depends on the kind: a ring has two radii to tell apart, so its first
// is "Inner R" next to "Outer R". For M::None the result is an empty string.
QString TargetCaption(TMouseTarget Target, TROIKind Kind) {
    switch (Target) {
    case M::Center:
        return QStringLiteral("Centre");
    case M::Radius:
        return Kind == TROIKind::Ring ? QStringLiteral("Inner R") : QStringLiteral("Radius");
    case M::Radius2:
        return QStringLiteral("Outer R");
    case M::Anisotropy:
        return QStringLiteral("Anisotropy");
    case M::Width:
        return QStringLiteral("Width");
    case M::None:
        break;
    }
    return {};
}

// The count is cut to 32 bits and wraps to 0 after 2^32 ms, about 49.7 days. Only unsigned
// differences of two ticks mean something: from 4294967290 to 4 the subtraction still gives 10 ms.
uint32_t MillisecondTick() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(Clock().Monotonic().time_since_epoch()).count());
}

// A read-only number field whose whole text is selected by a click, for copying.
class TSelectOnClick : public QObject {
public:
    using QObject::QObject;

protected:
    // The selection is put off to the next turn of the event loop, because the field's own
    // handling of a click comes after the focus event and would drop a selection made here at
    // once. With the field as context object, the call is cancelled if the field is destroyed
    // first.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::MouseButtonRelease || Event->type() == QEvent::FocusIn)
            if (auto* edit = qobject_cast<QLineEdit*>(Watched))
                QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        // Returning false lets the event go on to the field; the filter only watches.
        return false;
    }
};

// The region's outline: a green no false colour or grey takes.
constexpr QRgb ROIOutlineColour = ROIOutlineRgb;

// Only the background colour changes: white for an accepted text, yellow for a refused one. The
// rest of the palette is kept because the field's own palette is copied first, and the text is not
// touched.
void MarkField(QLineEdit& Field, bool Accepted) {
    QPalette palette = Field.palette();
    palette.setColor(QPalette::Base, Accepted ? QColor(Qt::white) : QColor(Qt::yellow));
    Field.setPalette(palette);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The display area

TImageDisplay::TImageDisplay(TForm7& Window, bool Inverted)
    : QWidget(&Window), FWindow(Window), FInverted(Inverted) {
    setObjectName(Inverted ? QStringLiteral("InvertedImage") : QStringLiteral("Image1"));
    setFixedSize(DisplaySide, DisplaySide);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true); // the read-out follows the mouse without a button held
    // A click on the picture takes the focus, so that a value typed but not yet entered is taken
    // before the mouse acts on the region.
    setFocusPolicy(Qt::ClickFocus);
    // Qt no longer clears the background before painting, so paintEvent has to cover the whole
    // area itself; the picture stretched over rect() comes first for that.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Paints in layers: picture, region outline, then the rectangle being dragged. The zoom rectangle
// is in image pixels and is stretched over the whole widget: a zoom from 100 to 250 puts 150 image
// pixels on 300 display pixels, two for one. Both displays read the same zoom, outline and drag
// rectangle, so they show the same section.
void TImageDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const TZoomRect& zoom = FWindow.FModel.ZoomRect();
    const QRectF source(zoom.Left, zoom.Top, zoom.Right - zoom.Left, zoom.Bottom - zoom.Top);
    painter.drawImage(QRectF(rect()), FInverted ? FWindow.InvertedPicture() : FWindow.Picture(),
                      source);
    // In the exclusive-or mode no outline is laid over the picture here.
    if (FWindow.FModel.ROIDrawing() == TROIDrawing::Outline) {
        // The outline at the display's own resolution, on the pixels just outside the region.
        const std::vector<uint8_t> outline =
            ROIOutline(FWindow.FModel.ImageROI(), FWindow.FModel.AxisLength(), source.left(),
                       source.top(), source.width(), source.height(), width(), height());
        // The outline gets a transparent layer of its own, so that only the marked pixels cover
        // the picture.
        QImage line(width(), height(), QImage::Format_ARGB32_Premultiplied);
        line.fill(Qt::transparent);
        // The mask holds one byte per display pixel, row after row: at a width of 300, pixel x =
        // 10, y = 2 is element 610. The cast to size_t comes before the multiplication, so the
        // index is not computed in int.
        for (int y = 0; y < height(); ++y) {
            auto* pixels = reinterpret_cast<QRgb*>(line.scanLine(y));
            for (int x = 0; x < width(); ++x)
                if (outline[static_cast<size_t>(y) * width() + x]) pixels[x] = ROIOutlineColour;
        }
        painter.drawImage(0, 0, line);
    }
    // The corners are already in display pixels and are drawn without the zoom. A drag to the left
    // or upwards has Right below Left or Bottom below Top, which normalized() turns round.
    if (const auto& focus = FWindow.FModel.FocusRect()) {
        const QRect dragged =
            QRect(QPoint(focus->Left, focus->Top), QPoint(focus->Right, focus->Bottom))
                .normalized();
        // A QRect made from two corners includes both, so a press without movement is 1 by 1 and
        // is not drawn. A drag from x = 10 to x = 11 is 2 wide and is.
        if (dragged.width() > 1 || dragged.height() > 1) {
            // White under black dots: visible on dark and on bright parts of the image.
            painter.setPen(QPen(Qt::white, 1));
            painter.drawRect(dragged);
            painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
            painter.drawRect(dragged);
        }
    }
}

// The model receives mouse positions in display pixels and needs the size they are measured
// against.
void TImageDisplay::resizeEvent(QResizeEvent* Event) {
    FWindow.FModel.SetDisplaySize(width(), height());
    QWidget::resizeEvent(Event);
}

// Qt does not support an exception leaving an event handler, so the mouse handlers run their work
// inside Guarded.
void TImageDisplay::mousePressEvent(QMouseEvent* Event) {
    Guarded([&] { FWindow.MousePressed(Event); });
}

void TImageDisplay::mouseMoveEvent(QMouseEvent* Event) {
    Guarded([&] { FWindow.MouseMoved(Event); });
}

void TImageDisplay::mouseReleaseEvent(QMouseEvent* Event) {
    Guarded([&] { FWindow.MouseReleased(Event); });
}

// A double-click is not a press of its own: the press before it started the drag already.
void TImageDisplay::mouseDoubleClickEvent(QMouseEvent* Event) {
    // The base class would hand a double-click on to mousePressEvent, and the model would get
    // another press. Accepting the event also keeps it from travelling to the parent widget.
    Event->accept();
}

// ---------------------------------------------------------------------------------------------
// The colour bar

TColourBar::TColourBar(TForm7& Window) : QWidget(&Window), FWindow(Window) {
    setObjectName(QStringLiteral("ColourBar"));
    // Of the 64 pixels in width the bar takes 14 and the gap with the tick marks 5, which leaves
    // 45 for the labels.
    setFixedSize(64, DisplaySide);
    setToolTip(QStringLiteral("Counts of the colour scale: black at the bottom, full colour at "
                              "the top (set by the two sliders)"));
}

void TColourBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const TImageViewModel& model = FWindow.FModel;
    const TColourScale& scale = model.BlackAndWhite() ? BWColourScale() : ColourScale();
    const int barWidth = 14;
    // Half a text height stays free at both ends, so that the labels centred on the ends of the
    // bar are not cut off. With a font 16 pixels high the bar runs from row 8 up to, but not
    // including, row 292.
    const int top = fontMetrics().height() / 2, bottom = height() - fontMetrics().height() / 2;
    for (int y = top; y < bottom; ++y) {
        // Maps a row to a colour, the lowest row to 0 and the highest to ColourScaleMax. With top
        // 8 and bottom 292, row 291 gives 0 * Max / 283 = 0 and row 8 gives 283 * Max / 283 = Max.
        // The lower limit of 1 avoids a division by zero when the bar is a single row high.
        const int index = (bottom - 1 - y) * ColourScaleMax / std::max(1, bottom - top - 1);
        painter.setPen(QColor::fromRgb(scale[static_cast<size_t>(index)]));
        painter.drawLine(0, y, barWidth - 1, y);
    }
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawRect(0, top, barWidth - 1, bottom - top - 1);
    const TCountScale counts = model.CountScale();
    // Five ticks split the scale into quarters. Counts from 100 to 500 are labelled 100, 200, 300,
    // 400 and 500; with the bar in rows 8 to 291 the ticks lie at rows 291, 221, 150, 79 and 8.
    for (int i = 0; i <= 4; ++i) {
        const double value = counts.Black + (counts.Full - counts.Black) * i / 4;
        const int y = bottom - 1 - (bottom - top - 1) * i / 4;
        painter.drawLine(barWidth, y, barWidth + 3, y);
        // The label's box is one text height tall and centred on the tick, so vertical centring
        // puts the number level with its mark.
        painter.drawText(QRect(barWidth + 5, y - top, width() - barWidth - 5, 2 * top),
                         Qt::AlignLeft | Qt::AlignVCenter, ToQ(CountScaleLabel(value)));
    }
}

// ---------------------------------------------------------------------------------------------
// The window

TForm7::TForm7(QWidget* MainWindow, int Window, const std::string& SettingsFile,
               TImageViewModel* Model)
    : TToolWindow(MainWindow, QStringLiteral("WImage%1").arg(Window),
                  QStringLiteral("Image window %1").arg(Window)),
      FOwnModel(Model ? nullptr : std::make_unique<TImageViewModel>(CurrentAxisLength())),
      FModel(Model ? *Model : *FOwnModel), FInversion(FModel.AxisLength()), FWindowNumber(Window),
      FSettingsFile(SettingsFile) {
    // FModel refers either to the model passed in or to one the window owns. A model passed in
    // must outlive the window, because the destructor still writes settings from it.
    FModel.SetDisplaySize(DisplaySide, DisplaySide);
    // An empty path means that nothing is read here, and SaveSettings returns without writing.
    if (!FSettingsFile.empty()) {
        const TMemIniFile ini(FSettingsFile);
        FModel.ReadSettings(ini, FWindowNumber);
        FInversion.ReadSettings(ini, FWindowNumber);
    }
    BuildControls();
    RefreshImage();
    // An image a script assigns through the host, like every other change of the model, shows
    // without the host knowing the window.
    FShownAssignments = FModel.Assignments();
    // Listening starts last: ModelChanged writes into controls that BuildControls creates, and it
    // compares with FShownAssignments, which has to hold the count of the image already there.
    FListening = FModel.Changes().Listen([this] { ModelChanged(); });
}

TForm7::~TForm7() {
    // An exception leaving a destructor would end the program, so the writing, which can fail,
    // runs inside Guarded.
    Guarded([this] { SaveSettings(); });
    // A field hands its text on when it loses the focus, also to a window that is going: the
    // model and the inversion go before the fields do.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        QObject::disconnect(edit, &QLineEdit::editingFinished, nullptr, nullptr);
}

void TForm7::SaveSettings() const {
    if (FSettingsFile.empty()) return;
    // Read afresh: other windows' sections written since must survive.
    TMemIniFile ini(FSettingsFile);
    // Model and inversion write into the same object under the window's number, so a single
    // UpdateFile stores both.
    FModel.WriteSettings(ini, FWindowNumber);
    FInversion.WriteSettings(ini, FWindowNumber);
    ini.UpdateFile();
}

// Creates the controls and fills them from the model and the inversion. The sliders, the B&W and
// XOR boxes and the tab get their starting values before their signals are connected, so that
// those values are not taken for changes by the user. Moving a connect above its setter would
// break that.
void TForm7::BuildControls() {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);

    // Left: title, display with the two sliders, read-out.
    auto* left = new QVBoxLayout;
    auto* title = new QLabel(windowTitle(), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    left->addWidget(title);
    auto* picture = new QHBoxLayout;
    FDisplay = new TImageDisplay(*this);
    picture->addWidget(FDisplay);
    FInvertedDisplay = new TImageDisplay(*this, true);
    FInvertedDisplay->setToolTip(QStringLiteral("The inverted image: the distribution in the "
                                                "plane of the axis"));
    FInvertedDisplay->hide(); // until there is an inversion
    picture->addWidget(FInvertedDisplay);
    FSlider1 = new QSlider(Qt::Vertical, this);
    FSlider2 = new QSlider(Qt::Vertical, this);
    FSlider1->setObjectName(QStringLiteral("TrackBar1"));
    FSlider2->setObjectName(QStringLiteral("TrackBar2"));
    FSlider1->setToolTip(QStringLiteral("Top of the colour scale (white), from 100 % of the "
                                        "largest value at the top down to 0 %"));
    FSlider2->setToolTip(QStringLiteral("Bottom of the colour scale (black), from 100 % of the "
                                        "largest value at the top down to 0 %"));
    for (QSlider* slider : {FSlider1, FSlider2}) {
        // The range has to match the model's, as positions go back and forth between slider and
        // model unconverted.
        slider->setRange(0, TImageViewModel::SliderMax);
        // Position 0 at the top, as the scale's percentages run downwards.
        slider->setInvertedAppearance(true);
        slider->setFixedHeight(DisplaySide);
        picture->addWidget(slider);
    }
    FColourBar = new TColourBar(*this);
    picture->addWidget(FColourBar);
    FSlider1->setValue(FModel.Slider1());
    FSlider2->setValue(FModel.Slider2());
    connect(FSlider1, &QSlider::valueChanged,
            Guard([this](int Position) { SliderMoved(FSlider1, Position); }));
    connect(FSlider2, &QSlider::valueChanged,
            Guard([this](int Position) { SliderMoved(FSlider2, Position); }));
    left->addLayout(picture);
    FPosition = new QLabel(ToQ(FModel.PositionText()), this);
    FPosition->setObjectName(QStringLiteral("Label3"));
    left->addWidget(FPosition);
    FPixel = new QLabel(this);
    FPixel->setObjectName(QStringLiteral("PixelReadout"));
    FPixel->setToolTip(QStringLiteral("Image pixel under the mouse: column, row from the bottom, "
                                      "and its counts"));
    left->addWidget(FPixel);
    FView = new QLabel(this);
    FView->setObjectName(QStringLiteral("ViewReadout"));
    FView->setToolTip(QStringLiteral("The part of the image the display shows"));
    left->addWidget(FView);

    auto* range = new QHBoxLayout;
    FPresets = new QComboBox(this);
    FPresets->setObjectName(QStringLiteral("ComboBox1"));
    for (const std::string& caption : TImageViewModel::RangePresetCaptions())
        FPresets->addItem(ToQ(caption));
    // A combo box selects its first item as soon as one is added. Going back to -1 shows the
    // placeholder, and since the signal is not connected yet, no preset lands in the range field.
    FPresets->setCurrentIndex(-1);
    FPresets->setPlaceholderText(QStringLiteral("Field"));
    FPresets->setToolTip(QStringLiteral("Extraction field: sets the energy range"));
    FRange = new QLineEdit(this);
    FRange->setObjectName(QStringLiteral("Edit5"));
    FRange->setToolTip(QStringLiteral("Electron energy / eV at a distance of 0.4 from the ROI "
                                      "centre"));
    FRange->setMaximumWidth(70);
    // A preset only fills in the range field; that field's textChanged then passes the text to the
    // model. Presets and typing thus take one path, and unlike the region's fields the range is
    // taken at each key.
    connect(FPresets, &QComboBox::currentIndexChanged, Guard([this](int Index) {
                FRange->setText(ToQ(TImageViewModel::RangePresetText(Index)));
            }));
    connect(FRange, &QLineEdit::textChanged,
            Guard([this](const QString& Text) { FModel.SetRangeText(FromQ(Text)); }));
    range->addWidget(FPresets);
    range->addWidget(new QLabel(QStringLiteral("Range:"), this));
    range->addWidget(FRange);
    range->addWidget(new QLabel(QStringLiteral("eV"), this));
    range->addStretch();
    left->addLayout(range);
    left->addStretch();
    layout->addLayout(left);

    // Right: colours and zoom, the numbers, the region, the buttons.
    auto* right = new QVBoxLayout;
    auto* view = new QHBoxLayout;
    // The doubled ampersand shows as a single one; on its own it would turn the next letter into a
    // keyboard shortcut.
    FBlackAndWhite = new QCheckBox(QStringLiteral("B&&W"), this);
    FBlackAndWhite->setObjectName(QStringLiteral("CheckBox1"));
    FBlackAndWhite->setChecked(FModel.BlackAndWhite());
    // The inversion keeps a picture of its own, so it is recoloured along with the model's, using
    // the current slider positions; otherwise the two displays would differ in colours.
    connect(FBlackAndWhite, &QCheckBox::toggled, Guard([this](bool Checked) {
                FModel.SetBlackAndWhite(Checked);
                FInversion.Recolour(Checked, FModel.Slider1(), FModel.Slider2());
                RefreshImage();
            }));
    auto* oneToOne = new QPushButton(QStringLiteral("1:1"), this);
    oneToOne->setObjectName(QStringLiteral("Button1"));
    oneToOne->setToolTip(QStringLiteral("Restore aspect ratio"));
    connect(oneToOne, &QPushButton::clicked, Guard([this] {
                FModel.RestoreAspectRatio();
                RefreshImage();
            }));
    FExclusiveOr = new QCheckBox(QStringLiteral("XOR ROI"), this);
    FExclusiveOr->setObjectName(QStringLiteral("ROIExclusiveOr"));
    FExclusiveOr->setToolTip(QStringLiteral("Draw the ROI with red and green inverted inside it, "
                                            "instead of an outline around it"));
    FExclusiveOr->setChecked(FModel.ROIDrawing() == TROIDrawing::ExclusiveOr);
    connect(FExclusiveOr, &QCheckBox::toggled, Guard([this](bool Checked) {
                SetROIDrawing(Checked ? TROIDrawing::ExclusiveOr : TROIDrawing::Outline);
            }));
    view->addWidget(FBlackAndWhite);
    view->addWidget(FExclusiveOr);
    view->addWidget(oneToOne);
    view->addStretch();
    right->addLayout(view);

    auto* numbers = new QFormLayout;
    // One filter object serves all four number fields, and as a child of the window it lives as
    // long as they do.
    auto* selectOnClick = new TSelectOnClick(this);
    auto numberField = [&](const char* Name, const char* Caption) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(Name));
        field->setReadOnly(true);
        field->installEventFilter(selectOnClick);
        numbers->addRow(QString::fromLatin1(Caption), field);
        return field;
    };
    FMax = numberField("Edit1", "Max =");
    FSum = numberField("Edit2", "Sum =");
    FArea = numberField("Edit3", "ROI area =");
    FCounts = numberField("Edit4", "ROI counts =");
    right->addLayout(numbers);

    FTabs = new QTabWidget(this);
    FTabs->setObjectName(QStringLiteral("PageControl1"));
    // All five kinds in sight, none behind a scroll arrow.
    FTabs->setUsesScrollButtons(false);
    for (TROIKind kind : Kinds)
        FTabs->addTab(BuildROIPage(kind), ToQ(TROIEditor::KindCaption(kind)));
    // Set before the connection, so the starting kind does not go through SelectKind, which would
    // select it in the model a second time.
    FTabs->setCurrentIndex(static_cast<int>(FModel.ROIEditor().Kind()));
    connect(FTabs, &QTabWidget::currentChanged, Guard([this](int Tab) { SelectKind(Tab); }));
    right->addWidget(FTabs);

    // Action is captured by value, because the parameters of this lambda are long gone when a
    // click arrives. Its type, a member without arguments, also picks the right one of the two
    // SavePicture overloads.
    auto button = [&](const char* Name, const char* Caption, void (TForm7::*Action)()) {
        auto* pushButton = new QPushButton(QString::fromUtf8(Caption), this);
        pushButton->setObjectName(QString::fromLatin1(Name));
        connect(pushButton, &QPushButton::clicked, Guard([this, Action] { (this->*Action)(); }));
        right->addWidget(pushButton);
    };
    button("BitBtn4", "Save image under current ROI", &TForm7::SaveImageUnderROI);
    button("BitBtn5", "Copy ROI as text", &TForm7::CopyROIAsText);
    button("BitBtn6", "Copy image", &TForm7::CopyImage);
    button("BitBtn2", "Projection", &TForm7::Project);
    button("SavePicture", "Save picture…", &TForm7::SavePicture);

    // The inversion: its choices, the button, and what came of it.
    auto* inversion = new QGroupBox(QStringLiteral("Abel inversion"), this);
    auto* form = new QGridLayout(inversion);
    form->setVerticalSpacing(2);
    FInvertOrders = new QComboBox(inversion);
    FInvertOrders->setObjectName(QStringLiteral("InvertOrders"));
    for (const std::string& caption : TImageViewInversion::OrdersCaptions())
        FInvertOrders->addItem(ToQ(caption));
    FInvertOrders->setToolTip(QStringLiteral("Legendre orders of the angle to the vertical axis"));
    // Connected only after the items are in: the first item added selects index 0, and that would
    // overwrite the choice read from the settings.
    connect(FInvertOrders, &QComboBox::currentIndexChanged,
            Guard([this](int Index) { FInversion.SetOrdersChoice(Index); }));
    FInvertBlur = new QLineEdit(inversion);
    FInvertBlur->setObjectName(QStringLiteral("InvertBlur"));
    FInvertBlur->setMaximumWidth(70);
    FInvertBlur->setToolTip(QStringLiteral("Standard deviation of the detector's blur, image "
                                           "units (a pixel is 1 / (image size - 1))"));
    // The text is taken when editing ends, then written back from the inversion, so the field
    // shows what is held and the colour tells whether it was accepted.
    connect(FInvertBlur, &QLineEdit::editingFinished, Guard([this] {
                FInversion.SetBlurText(FromQ(FInvertBlur->text()));
                ShowInversionFields();
            }));
    FInvertAuto = new QCheckBox(QStringLiteral("Centre from symmetry"), inversion);
    FInvertAuto->setObjectName(QStringLiteral("InvertAuto"));
    FInvertAuto->setToolTip(QStringLiteral("Find the centre where the image is most symmetric; "
                                           "unticked, the region's centre is used"));
    connect(FInvertAuto, &QCheckBox::toggled,
            Guard([this](bool Checked) { FInversion.SetAutoCentre(Checked); }));
    FInvertBins = new QLineEdit(inversion);
    FInvertBins->setObjectName(QStringLiteral("InvertBins"));
    FInvertBins->setMaximumWidth(70);
    FInvertBins->setToolTip(QStringLiteral("Bins of the spectrum, equally wide in energy (in "
                                           "radius while no range is set)"));
    connect(FInvertBins, &QLineEdit::editingFinished, Guard([this] {
                FInversion.SetBinsText(FromQ(FInvertBins->text()));
                ShowInversionFields();
            }));
    auto* invert = new QPushButton(QStringLiteral("Invert"), inversion);
    invert->setObjectName(QStringLiteral("InvertButton"));
    invert->setToolTip(QStringLiteral("Invert the image: the inverted image beside it, the "
                                      "spectrum and the anisotropy into the TOF window"));
    connect(invert, &QPushButton::clicked, Guard([this] { Invert(); }));
    FInvertSummary = new QLabel(ToQ(FInversion.SummaryText()), inversion);
    FInvertSummary->setObjectName(QStringLiteral("InvertSummary"));
    FInvertSummary->setWordWrap(true);
    form->addWidget(new QLabel(QStringLiteral("Orders"), inversion), 0, 0);
    form->addWidget(FInvertOrders, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Blur"), inversion), 0, 2);
    form->addWidget(FInvertBlur, 0, 3);
    form->addWidget(FInvertAuto, 1, 0, 1, 2);
    form->addWidget(new QLabel(QStringLiteral("Bins"), inversion), 1, 2);
    form->addWidget(FInvertBins, 1, 3);
    form->addWidget(invert, 2, 0, 1, 4);
    form->addWidget(FInvertSummary, 3, 0, 1, 4);
    right->addWidget(inversion);
    ShowInversionFields();
    auto* close = new QPushButton(QStringLiteral("Close window"), this);
    close->setObjectName(QStringLiteral("BitBtn1"));
    // Closing only hides the window. Model, inversion and listener stay alive, and the settings
    // are written when the window is destroyed.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    right->addWidget(close);
    right->addStretch();
    layout->addLayout(right);

    FRedrawTimer = new QTimer(this);
    FRedrawTimer->setObjectName(QStringLiteral("Timer1"));
    FRedrawTimer->setSingleShot(true);
    FRedrawTimer->setInterval(RedrawDelay);
    connect(FRedrawTimer, &QTimer::timeout, Guard([this] { RedrawAfterSliders(); }));
}

// Builds the page of one kind. A kind without parameters gets an explanatory text and returns
// early, leaving no entry in FFields or FTargets. Other kinds get a row per parameter, and their
// fields and radio buttons are stored under the kind, where ShowFields and SelectKind look them
// up.
QWidget* TForm7::BuildROIPage(TROIKind Kind) {
    auto* page = new QWidget(this);
    page->setObjectName(ToQ(TROIEditor::KindCaption(Kind)));
    const std::vector<TROIParameter> fields = TROIEditor::FieldsOf(Kind);
    if (fields.empty()) {
        auto* layout = new QVBoxLayout(page);
        layout->addWidget(new QLabel(ToQ(TROIEditor::KindText(Kind)), page));
        layout->addStretch();
        return page;
    }
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(2);
    auto* hint = new QLabel(QStringLiteral("Shift + mouse:"), page);
    hint->setToolTip(QStringLiteral("What a mouse move with Shift held sets"));
    grid->addWidget(hint, 0, 2);
    auto* targets = new QButtonGroup(page);
    FTargets[Kind] = targets;
    int row = 1;
    for (TROIParameter parameter : fields) {
        auto* field = new QLineEdit(page);
        field->setObjectName(ToQ(TROIEditor::KindCaption(Kind)) + QLatin1Char('.') +
                             ToQ(TROIEditor::FieldCaption(Kind, parameter)));
        field->setProperty("Tag", static_cast<int>(parameter));
        field->setMaximumWidth(90);
        // A value is taken when the user has typed it out (Return, or leaving the field), not
        // at every key: on the way to "0.35" the outer radius would pass through 0 and drag the
        // inner radius down with it for good. Texts the window writes itself are no edits.
        connect(field, &QLineEdit::editingFinished,
                Guard([this, parameter, field] { TypeField(parameter, field); }));
        FFields[Kind][parameter] = field;
        grid->addWidget(new QLabel(ToQ(TROIEditor::FieldCaption(Kind, parameter)), page), row, 0);
        grid->addWidget(field, row, 1);
        const TMouseTarget target = TargetOf(parameter);
        // The centre has one radio button for two fields: it is added with CenterX and spans two
        // rows, so CenterY must directly follow CenterX in the list of fields. With CenterX in row
        // 1 it covers rows 1 and 2.
        if (parameter != P::CenterY) {
            auto* radio = new QRadioButton(TargetCaption(target, Kind), page);
            radio->setObjectName(field->objectName() + QStringLiteral(".Mouse"));
            // The button's id is the target's enum value, which the handler below casts back.
            targets->addButton(radio, static_cast<int>(target));
            grid->addWidget(radio, row, 2, parameter == P::CenterX ? 2 : 1, 1);
        }
        ++row;
    }
    // Changing the choice reports two buttons, the one going off and the one coming on. Only the
    // second sets the target, which also makes the unchecking in SelectKind pass without effect
    // here.
    connect(targets, &QButtonGroup::idToggled, Guard([this](int Id, bool Checked) {
                if (Checked) FModel.SetMouseTarget(static_cast<TMouseTarget>(Id));
            }));
    if (Kind == TROIKind::Ring) {
        FSubtract = new QCheckBox(QStringLiteral("Get threshold"), page);
        FSubtract->setObjectName(QStringLiteral("CheckBox2"));
        FSubtract->setChecked(FModel.SubtractChecked());
        connect(FSubtract, &QCheckBox::toggled,
                Guard([this](bool Checked) { FModel.SetSubtractChecked(Checked); }));
        // The row is advanced so that the stretching row set below lies under the check box and
        // pushes the controls to the top.
        grid->addWidget(FSubtract, row++, 0, 1, 3);
    }
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(3, 1);
    return page;
}

// ---------------------------------------------------------------------------------------------
// Image and numbers

QImage TForm7::Picture() const {
    // The QImage only refers to the model's pixels and is usable no longer than that buffer stays
    // in place; whoever keeps it must copy it. A line is side * 4 bytes long, 2048 for a side of
    // 512.
    const int side = FModel.AxisLength();
    return QImage(reinterpret_cast<const uchar*>(FModel.Picture().data()), side, side,
                  static_cast<qsizetype>(side) * 4, QImage::Format_RGB32);
}

// Refers to the inversion's pixels on the same terms as Picture. The model's side length holds
// here too, since the constructor creates the inversion with it.
QImage TForm7::InvertedPicture() const {
    const int side = FModel.AxisLength();
    return QImage(reinterpret_cast<const uchar*>(FInversion.Picture().data()), side, side,
                  static_cast<qsizetype>(side) * 4, QImage::Format_RGB32);
}

void TForm7::AssignImage(std::shared_ptr<const TImageData> Image) {
    // Nothing is repainted here; the window follows through ModelChanged, just as when someone
    // else assigns an image to the model.
    FModel.AssignImage(std::move(Image));
}

// An inversion belongs to the image it was made of: a new image puts it away.
void TForm7::ModelChanged() {
    // The count tells a new image from other changes, such as one of the region, which leave the
    // inversion standing.
    if (FModel.Assignments() != FShownAssignments) {
        FShownAssignments = FModel.Assignments();
        if (FInversion.Inverted()) {
            FInversion.Clear();
            FInvertedDisplay->hide();
            FInvertSummary->setText(ToQ(FInversion.SummaryText()));
        }
    }
    ShowFields();
    RefreshImage();
}

void TForm7::PlotImage() {
    FModel.PlotImage();
    FInversion.Recolour(FModel.BlackAndWhite(), FModel.Slider1(), FModel.Slider2());
    RefreshImage();
}

// Brings the read-outs up to date and asks for repainting, but does not recolour the pictures;
// PlotImage does that first. update() merely schedules a paint, so several calls in a row cost
// one.
void TForm7::RefreshImage() {
    FMax->setText(ToQ(FModel.MaxText()));
    FSum->setText(ToQ(FModel.SumText()));
    FArea->setText(ToQ(FModel.ROIAreaText()));
    FCounts->setText(ToQ(FModel.ROICountsText()));
    FPosition->setText(ToQ(FModel.PositionText()));
    FPixel->setText(FModel.PixelText().empty() ? QStringLiteral("Pixel: –")
                                               : ToQ(FModel.PixelText()));
    FView->setText(ToQ(FModel.ViewText()));
    FDisplay->update();
    FInvertedDisplay->update();
    FColourBar->update();
}

void TForm7::SliderMoved(QSlider* Slider, int Position) {
    const int ended =
        Slider == FSlider1 ? FModel.MoveSlider1(Position) : FModel.MoveSlider2(Position);
    // The model may stop a slider short of where it was dragged and returns the position it
    // settled on. If it holds a move to 40 at 35, the slider is put back to 35, with signals
    // blocked so that this does not enter SliderMoved again.
    if (ended != Position) {
        const QSignalBlocker quiet(Slider);
        Slider->setValue(ended);
    }
    // Starting a running timer begins its wait anew: moves at 0, 200 and 400 ms lead to one
    // redraw, at about 900 ms.
    FRedrawTimer->start();
}

void TForm7::RedrawAfterSliders() {
    // Drops a wait still running when this is called directly, so the same change is not drawn
    // twice.
    FRedrawTimer->stop();
    PlotImage();
}

// ---------------------------------------------------------------------------------------------
// The region

void TForm7::SelectKind(int Tab) {
    // QTabWidget reports -1 when it has no current tab, which must not index the array.
    if (Tab < 0 || Tab >= static_cast<int>(std::size(Kinds))) return;
    // The radio buttons of all pages are cleared, not just those of the page being left, so a page
    // never comes back with an old choice still marked.
    for (auto& [kind, group] : FTargets) {
        // An exclusive group keeps one button checked; unchecking all needs it open for a moment.
        group->setExclusive(false);
        for (QAbstractButton* radio : group->buttons()) radio->setChecked(false);
        group->setExclusive(true);
    }
    FModel.SelectROIKind(Kinds[Tab]);
}

// Hands the text on as typed, without checking it. A refused text shows by its colour once
// ShowFields runs.
void TForm7::TypeField(TROIParameter Parameter, QLineEdit* Field) {
    FModel.TypeROIParameter(Parameter, FromQ(Field->text()));
}

// The fields of the current tab show the editor's texts; a field the user is typing in already
// shows its text and is left alone, so its cursor stays where it is.
void TForm7::ShowFields() {
    const TROIEditor& editor = FModel.ROIEditor();
    const auto fields = FFields.find(editor.Kind());
    // Kinds without parameters have no entry, and there is nothing to show for them.
    if (fields == FFields.end()) return;
    for (auto& [parameter, field] : fields->second) {
        const QString text = ToQ(editor.FieldText(parameter));
        if (field->text() != text) field->setText(text);
        MarkField(*field, editor.FieldAccepted(parameter));
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse

void TForm7::MousePressed(QMouseEvent* Event) {
    // The position is relative to the display, in display pixels; turning it into image
    // coordinates is left to the model.
    const QPoint at = Event->position().toPoint();
    FModel.MousePress(at.x(), at.y());
}

void TForm7::MouseMoved(QMouseEvent* Event) {
    const QPoint at = Event->position().toPoint();
    TMouseState state;
    // A move event has no button of its own, so the buttons held down are read from buttons().
    state.Left = Event->buttons() & Qt::LeftButton;
    state.Right = Event->buttons() & Qt::RightButton;
    state.Shift = Event->modifiers() & Qt::ShiftModifier;
    FModel.MouseMove(at.x(), at.y(), state, MillisecondTick());
}

void TForm7::MouseReleased(QMouseEvent* Event) {
    const QPoint at = Event->position().toPoint();
    // Here button() is the one just let go, which buttons() no longer contains. The flag is
    // therefore true only when the left button was released, even if another is still held.
    FModel.MouseRelease(at.x(), at.y(), Event->button() == Qt::LeftButton);
}

// ---------------------------------------------------------------------------------------------
// Buttons

void TForm7::SaveImageUnderROI() {
    TFileDialogRequest request;
    request.Kind = TFileDialogRequest::Save;
    request.Title = QStringLiteral("Save image data");
    request.Filter = QtFileFilter("Image data files (*.img)|*.img");
    request.DefaultSuffix = QStringLiteral("img");
    const QString file = AskFileName(this, request);
    // An empty name means the dialog was cancelled.
    if (file.isEmpty()) return;
    FModel.SaveImage(FromQ(file));
}

void TForm7::SetROIDrawing(TROIDrawing Drawing) {
    FModel.SetROIDrawing(Drawing);
    // Called from code, this has to bring the check box in line; called from the check box, the
    // two already agree. The blocker keeps the box from calling back into this method.
    if (FExclusiveOr->isChecked() != (Drawing == TROIDrawing::ExclusiveOr)) {
        const QSignalBlocker quiet(FExclusiveOr);
        FExclusiveOr->setChecked(Drawing == TROIDrawing::ExclusiveOr);
    }
    RefreshImage();
}

void TForm7::SavePicture() {
    if (const std::optional<TPictureRequest> picture = AskPicture(this, QSize(800, 700)))
        SavePicture(picture->FileName, picture->Width, picture->Height);
}

void TForm7::SavePicture(const std::string& FileName, int Width, int Height) const {
    SaveImagePicture(FileName, FModel, FromQ(windowTitle()), Width, Height);
}

void TForm7::CopyROIAsText() {
    QGuiApplication::clipboard()->setText(ToQ(FModel.ROIText()));
}

void TForm7::CopyImage() {
    // The copy is needed because Picture only refers to the model's buffer, while the clipboard
    // keeps its image after that buffer has changed or gone.
    QGuiApplication::clipboard()->setImage(Picture().copy());
}

void TForm7::Project() {
    FModel.Project();
    // The callback is optional and runs after the projection is done, so its receiver finds the
    // finished result.
    if (FProjected) FProjected();
}

void TForm7::ShowInversionFields() {
    {
        // Without the blocker, setting the index would run the handler that sets the orders in the
        // inversion.
        const QSignalBlocker quiet(FInvertOrders);
        FInvertOrders->setCurrentIndex(FInversion.OrdersChoice());
    }
    // This is not blocked, as its handler merely stores the same value again. The texts below are
    // compared first because setText moves the cursor to the end even when nothing changes.
    FInvertAuto->setChecked(FInversion.AutoCentre());
    if (FInvertBlur->text() != ToQ(FInversion.BlurText()))
        FInvertBlur->setText(ToQ(FInversion.BlurText()));
    MarkField(*FInvertBlur, FInversion.BlurAccepted());
    if (FInvertBins->text() != ToQ(FInversion.BinsText()))
        FInvertBins->setText(ToQ(FInversion.BinsText()));
    MarkField(*FInvertBins, FInversion.BinsAccepted());
}

void TForm7::Invert() {
    // A value typed but not yet entered counts.
    FInversion.SetBlurText(FromQ(FInvertBlur->text()));
    FInversion.SetBinsText(FromQ(FInvertBins->text()));
    ShowInversionFields();
    // The checks follow ShowInversionFields, so a refused field is already yellow when the message
    // appears. Throwing here comes before the computation, so an earlier inversion and its display
    // stay as they are.
    if (!FInversion.BlurAccepted())
        throw EVesquinError("The blur must be a number of image units from 0 up to 0.5");
    if (!FInversion.BinsAccepted()) throw EVesquinError("The spectrum needs 1 to 10000 bins");
    {
        // Override cursors are stacked and need one restore for each set. The scope guard does it
        // also when Invert throws, and the block ends before the plotting below.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        const TROIParams& region = FModel.ROIEditor().Params();
        // The region's centre is passed in whether or not the centre is to be found from symmetry;
        // the choice is left to the inversion.
        FInversion.Invert(FModel.Image(), {region.CenterX, region.CenterY});
    }
    FInversion.Recolour(FModel.BlackAndWhite(), FModel.Slider1(), FModel.Slider2());
    FInvertSummary->setText(ToQ(FInversion.SummaryText()));
    // isHidden() asks whether the display itself was hidden, whereas isVisible() would also be
    // false while the whole window is out of sight. The window is fitted only when the display
    // appears, so repeated inversions leave a size set by the user alone.
    if (FInvertedDisplay->isHidden()) {
        FInvertedDisplay->show();
        adjustSize();
    }
    RefreshImage();
    // The spectrum is plotted before the callback, the same one Project uses, so that its receiver
    // finds it in place.
    FInversion.PlotSpectrum(FModel.Range());
    if (FProjected) FProjected();
}
