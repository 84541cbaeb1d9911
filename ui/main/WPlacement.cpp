/*
 * Works out, saves and restores window positions. Widgets are reduced to plain rectangles and
 * shapes, DefaultPlaces and KeptInside do the layout arithmetic, and SetGeometry applies the
 * result. FPlaced decides between the two: Restore and the event filter fill it, and Open reads
 * it. SetWindows has to run before Restore, which goes through the list set there.
 */
#include "ui/main/WPlacement.h"

#include "backend/UIniFile.h"
#include "ui/common/UQtText.h"
#include "ui/common/WToolWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

const std::string Section = "WMain";

std::string Key(const QWidget& Window, const char* Field) {
    return FromQ(PlacementPrefix(Window)) + Field;
}

TScreenRect ToScreenRect(const QRect& Rect) {
    return {Rect.left(), Rect.top(), Rect.width(), Rect.height()};
}

QRect ToQRect(const TScreenRect& Rect) {
    return {Rect.Left, Rect.Top, Rect.Width, Rect.Height};
}

// A widget that is no TToolWindow counts as fixed in size.
bool UserResizable(const QWidget& Window) {
    const auto* tool = qobject_cast<const TToolWindow*>(&Window);
    return tool && tool->Resizable();
}

// The size the window shows at: what it was given, else what its layout asks for.
QSize SizeOf(const QWidget& Window) {
    // Before a widget is resized or shown, size() is only Qt's default and says nothing about its
    // layout, hence the size hint below.
    if (Window.testAttribute(Qt::WA_Resized) || Window.isVisible()) return Window.size();
    return Window.sizeHint().expandedTo(Window.minimumSize()).boundedTo(Window.maximumSize());
}

// The screen most of the rectangle lies on, nullptr when it lies on none.
const QScreen* ScreenOf(const QRect& Rect) {
    const QScreen* best = nullptr;
    long long bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect common = screen->geometry().intersected(Rect);
        const long long area = static_cast<long long>(common.width()) * common.height();
        // The strict comparison keeps the earlier screen when two hold equal parts.
        if (!common.isEmpty() && area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

void SetGeometry(QWidget& Window, const QRect& Place) {
    if (Place.size() != Window.size()) Window.resize(Place.size());
    // move() takes the corner of the frame, as pos(), x() and y() report it, while the size
    // excludes the frame. Saved values therefore go back in unchanged.
    Window.move(Place.topLeft());
}

} // namespace

QString PlacementPrefix(const QWidget& Window) {
    return Window.objectName() + QStringLiteral("0");
}

TWindowShape ShapeOf(const QWidget& Window) {
    const QSize size = SizeOf(Window);
    // A fixed window's minimum is its full size. Bounding by the size keeps either minimum from
    // exceeding it.
    const QSize minimum = UserResizable(Window) ? Window.minimumSize().boundedTo(size) : size;
    const auto* tool = qobject_cast<const TToolWindow*>(&Window);
    const QSize content = tool ? tool->ContentMinimum().boundedTo(size) : minimum;
    return {size.width(),     size.height(),   minimum.width(),
            minimum.height(), content.width(), content.height()};
}

TWindowPlacer::TWindowPlacer(QWidget& Main, QWidget* StatusBar)
    : QObject(&Main), FMain(Main), FStatusBar(StatusBar) {}

void TWindowPlacer::SetWindows(std::vector<QWidget*> Windows) {
    // The old windows are still used here, so they must be alive when the list is replaced.
    for (QWidget* window : FWindows) window->removeEventFilter(this);
    FWindows = std::move(Windows);
    for (QWidget* window : FWindows) window->installEventFilter(this);
}

bool TWindowPlacer::eventFilter(QObject* Watched, QEvent* Event) {
    // Catches every way of showing a listed window, not just Open. The cast holds because
    // SetWindows installs the filter on widgets only.
    if (Event->type() == QEvent::Show) FPlaced.insert(static_cast<QWidget*>(Watched));
    return QObject::eventFilter(Watched, Event);
}

QRect TWindowPlacer::AvailableArea() const {
    const QScreen* screen = FMain.screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

QRect TWindowPlacer::MainBlock() const {
    const QRect main = FMain.frameGeometry();
    if (!FStatusBar) return main;
    // The status bar follows the main window at every tick; where it will be counts.
    const QSize bar = FStatusBar->frameGeometry().size();
    // With the main frame at (100, 200), 400 x 300, and a bar of 400 x 20, the block starts at
    // (100, 180) and measures 400 x 320.
    return main.united(QRect(QPoint(main.left(), main.top() - bar.height()), bar));
}

QRect TWindowPlacer::DefaultPlace(const QWidget& Window) const {
    std::vector<TWindowShape> shapes;
    // The list's size stands for "not found". The loop runs on after a match, because the layout
    // is given the shapes of all windows.
    size_t index = FWindows.size();
    for (size_t i = 0; i < FWindows.size(); ++i) {
        shapes.push_back(ShapeOf(*FWindows[i]));
        if (FWindows[i] == &Window) index = i;
    }
    if (index == FWindows.size()) {
        index = shapes.size();
        // A window outside the list is added last, so the listed ones come before it in the order.
        shapes.push_back(ShapeOf(Window));
    }
    const std::vector<TScreenRect> places =
        DefaultPlaces(ToScreenRect(AvailableArea()), ToScreenRect(MainBlock()), shapes);
    return ToQRect(places[index]);
}

void TWindowPlacer::PlaceInside(QWidget& Window) const {
    const QRect place(Window.pos(), SizeOf(Window));
    const QScreen* screen = ScreenOf(place);
    if (!screen) {
        SetGeometry(Window, DefaultPlace(Window));
        return;
    }
    SetGeometry(Window, ToQRect(KeptInside(ToScreenRect(screen->availableGeometry()),
                                           ToScreenRect(place), ShapeOf(Window))));
}

void TWindowPlacer::Restore(const TMemIniFile& Ini) {
    for (QWidget* window : FWindows) {
        // The ".X" entry alone tells whether a place was saved. Without it the window enters
        // FPlaced only once shown, so until then Open works out the default afresh from where the
        // main window is.
        if (!Ini.ValueExists(Section, Key(*window, ".X"))) {
            SetGeometry(*window, DefaultPlace(*window));
            window->setVisible(Ini.ReadBool(Section, Key(*window, ".Visible"), false));
            continue;
        }
        // Marked even if it stays hidden, so that Open starts from the saved place.
        FPlaced.insert(window);
        const QPoint saved(Ini.ReadInteger(Section, Key(*window, ".X"), 0),
                           Ini.ReadInteger(Section, Key(*window, ".Y"), 0));
        // Saved sizes are read for resizable windows only; a fixed one keeps the size its code
        // gives it.
        QSize size = SizeOf(*window);
        if (UserResizable(*window))
            size = QSize(Ini.ReadInteger(Section, Key(*window, ".Width"), size.width()),
                         Ini.ReadInteger(Section, Key(*window, ".Height"), size.height()))
                       .expandedTo(window->minimumSize());
        // Set even when the place is on no screen: a hidden window keeps these coordinates, and
        // Save writes them back unless it is opened or moved meanwhile.
        SetGeometry(*window, QRect(saved, size));
        const bool onAScreen = ScreenOf(QRect(saved, size)) != nullptr;
        const bool visible = onAScreen && Ini.ReadBool(Section, Key(*window, ".Visible"), false);
        // Only windows about to show are brought inside now; for hidden ones Open does it later.
        if (visible) PlaceInside(*window);
        window->setVisible(visible);
    }
}

void TWindowPlacer::Save(TMemIniFile& Ini) const {
    std::vector<const QWidget*> windows{&FMain};
    windows.insert(windows.end(), FWindows.begin(), FWindows.end());
    for (const QWidget* window : windows) {
        Ini.WriteBool(Section, Key(*window, ".Visible"), window->isVisible());
        Ini.WriteInteger(Section, Key(*window, ".X"), window->x());
        Ini.WriteInteger(Section, Key(*window, ".Y"), window->y());
        if (UserResizable(*window)) {
            Ini.WriteInteger(Section, Key(*window, ".Width"), window->width());
            Ini.WriteInteger(Section, Key(*window, ".Height"), window->height());
        }
    }
}

void TWindowPlacer::Open(QWidget& Window) {
    if (!Window.isVisible()) {
        // A window already visible is not moved. One outside the list has no event filter, never
        // enters FPlaced and so gets its default place at each opening.
        if (FPlaced.count(&Window))
            PlaceInside(Window);
        else
            SetGeometry(Window, DefaultPlace(Window));
        Window.show();
    }
    Window.raise();
    Window.activateWindow();
}
