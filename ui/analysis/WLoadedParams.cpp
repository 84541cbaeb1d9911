/*
 * Shows a model's text lines in a read-only box and keeps them current. The constructor builds the
 * widgets, fills the box once and then listens for changes of the model, on which ShowListing
 * rewrites the whole text. Four small buttons hand a numeric tag to ResizeByTag, which changes the
 * window's size.
 */
#include "ui/analysis/WLoadedParams.h"

#include "core/UDateTime.h"
#include "ui/analysis/UParamsListing.h"
#include "ui/common/UQtGuard.h"
#include "ui/common/UQtText.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The measurement start as the user's locale writes a date and a time.
std::string LocaleDateTime(TDateTime Value) {
    const TDateTimeParts parts = DecodeDateTime(Value);
    const QDateTime start(QDate(parts.Year, parts.Month, parts.Day),
                          QTime(parts.Hour, parts.Minute, parts.Second));
    return FromQ(QLocale().toString(start, QLocale::ShortFormat));
}

} // namespace

// FOwnModel is made only when no Model is given, and FModel then refers to it. FOwnModel must stay
// declared before FModel, because members are initialised in the order of their declaration.
TForm17::TForm17(QWidget* MainWindow, const TEPICS* Channels, TLoadedParams* Model)
    : TToolWindow(MainWindow, QStringLiteral("WLoadedParams"), QStringLiteral("Loaded parameters")),
      FOwnModel(Model ? nullptr : std::make_unique<TLoadedParams>()),
      FModel(Model ? *Model : *FOwnModel) {
    // Set before ShowListing first reads the lines; a model passed in from outside gets this
    // format too.
    FModel.SetFormat(Channels, LocaleDateTime);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("Memo1"));
    FMemo->setReadOnly(true);
    FMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    FMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(FMemo, 1);

    auto* buttons = new QHBoxLayout;
    const struct {
        const char* Text;
        const char* Hint;
        int Tag;
    } sizes[] = {{"\u2212", "Shorter", -12},
                 {"+", "Taller", 12},
                 {"\u25C2", "Narrower", 88},
                 {"\u25B8", "Wider", 112}};
    for (const auto& size : sizes) {
        auto* button = new QPushButton(QString::fromUtf8(size.Text), this);
        button->setToolTip(QString::fromLatin1(size.Hint));
        button->setFixedWidth(28);
        // The tag is captured by value, because the sizes array is gone once the constructor
        // returns.
        connect(button, &QPushButton::clicked, this,
                Guard([this, tag = size.Tag] { ResizeByTag(tag); }));
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Close window"), this);
    close->setObjectName(QStringLiteral("BitBtn7"));
    // Hiding keeps the window and its model, so the listing is still there when the window is
    // shown again.
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(560, 420);
    ShowListing();
    // Connected last, since the callback writes to FMemo.
    FListening = FModel.Changes().Listen([this] { ShowListing(); });
}

void TForm17::ShowListing() {
    QStringList text;
    for (const std::string& line : FModel.Lines()) text << ToQ(line);
    // Painting is held back while the text is replaced; it must be switched on again or the box
    // would stay stale.
    FMemo->setUpdatesEnabled(false);
    FMemo->setPlainText(text.join('\n'));
    FMemo->setUpdatesEnabled(true);
}

void TForm17::ResizeByTag(int Tag) {
    const TSizeChange change = SizeChangeOfTag(Tag);
    // The change is added to the present size, so repeated clicks accumulate; Qt keeps the result
    // within the window's minimum and maximum size.
    resize(width() + change.Width, height() + change.Height);
    update();
}
