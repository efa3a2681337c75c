/*
 * A top-level window with a six-column table of videos, the run choices, the output folder, and a
 * footer with the progress text, a result link, and Start and Stop. It holds no run logic. Its
 * buttons and link go out as signals, and its owner fills the cells and labels through setters and
 * reads the choices through getters. ShowRunning locks the choices during a run. ModeClick enables
 * the pieces count, the sheet box and the preview box only in pieces mode and when not running. A
 * close request is first put to MayClose.
 */
#include "app/BatchWindow.h"

#include "app/AppInfo.h"
#include "app/LinkLabel.h"
#include "controls/FormLook.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

// CustomizeWindowHint limits the frame to the listed hints: a title, the system menu, and the
// minimise, maximise and close buttons.
TBatchWindow::TBatchWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("batchDlg"));
    setWindowTitle(QStringLiteral("%1 \u2013 Batch").arg(ApplicationTitle()));
    setFont(ProgramFont(12));
    // Closing this window does not count towards quitting the application when the last window
    // closes.
    setAttribute(Qt::WA_QuitOnClose, false);

    // The columns follow TColumn's order, because SetCell and Cell use the enum value as the
    // column index.
    FTable = new QTableWidget(0, 6, this);
    FTable->setObjectName(QStringLiteral("tblVideos"));
    FTable->setHorizontalHeaderLabels({QStringLiteral("Video"), QStringLiteral("Length"),
                                       QStringLiteral("Size"), QStringLiteral("Status"),
                                       QStringLiteral("Files"), QStringLiteral("Note")});
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->setWordWrap(false);
    FTable->setTextElideMode(Qt::ElideMiddle);
    FTable->verticalHeader()->hide();
    FTable->verticalHeader()->setDefaultSectionSize(FTable->fontMetrics().height() + 8);
    QHeaderView* header = FTable->horizontalHeader();
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Long names and notes are cut in the middle and kept whole in their tooltips; the short
    // columns fit their longest text.
    const QFontMetrics metrics = FTable->fontMetrics();
    // Widths for the first five columns; the sixth, Note, stretches to the window's edge. Each
    // fixed width fits its widest sample text plus 20 px.
    const int widths[] = {260, metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 20,
                          metrics.horizontalAdvance(QStringLiteral("3840 x 2160")) + 20,
                          metrics.horizontalAdvance(QStringLiteral("skipped (done earlier)")) + 20,
                          metrics.horizontalAdvance(QStringLiteral("00000/00000")) + 20};
    for (int column = 0; column < 5; ++column)
        FTable->setColumnWidth(column, widths[column]);

    FWholeMode = new QRadioButton(QStringLiteral("convert &whole videos"), this);
    FWholeMode->setObjectName(QStringLiteral("rbWhole"));
    FPiecesMode = new QRadioButton(QStringLiteral("only"), this);
    FPiecesMode->setObjectName(QStringLiteral("rbPieces"));
    FPiecesBox = new QSpinBox(this);
    FPiecesBox->setObjectName(QStringLiteral("sePieces"));
    // The range starts at 1, which is why the controller raises the pieces count to at least 1.
    // SetPieces values above 100000 are clamped.
    FPiecesBox->setRange(1, 100000);
    FPiecesBox->setValue(12);
    FPiecesBox->setAccessibleName(QStringLiteral("Pieces"));
    auto* piecesLabel = new QLabel(QStringLiteral("&pieces of each"), this);
    piecesLabel->setBuddy(FPiecesBox);
    FSheetCheck = new QCheckBox(QStringLiteral("and a contact &sheet"), this);
    FSheetCheck->setObjectName(QStringLiteral("ckbSheet"));
    FPreviewCheck = new QCheckBox(QStringLiteral("and an animated pre&view"), this);
    FPreviewCheck->setObjectName(QStringLiteral("ckbPreview"));
    FPreviewCheck->setToolTip(
        QStringLiteral("also a looping WebP of a few short moments spread over each video, saved beside its "
                       "pieces' folder; its moments are set in the main window under Action > Config"));
    // The two radio buttons share a parent, so checking one unchecks the other. FWholeMode toggles
    // on either change, so one connection covers both.
    FWholeMode->setChecked(true);
    connect(FWholeMode, &QRadioButton::toggled, this, [this] { ModeClick(); });

    FOutputLabel = new QLabel(this);
    FOutputLabel->setObjectName(QStringLiteral("lbOutput"));
    FOutputLabel->setToolTip(QStringLiteral("Set in the main window under Action > Config."));
    FFolderLabel = new QLabel(this);
    FFolderLabel->setObjectName(QStringLiteral("lbFolder"));
    FFolderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The Ignored horizontal policy stops a long folder path from widening the window; the tooltip
    // keeps the full path.
    FFolderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    FFolderButton = new QPushButton(QStringLiteral("&Change..."), this);
    FFolderButton->setObjectName(QStringLiteral("btnFolder"));
    connect(FFolderButton, &QPushButton::clicked, this, &TBatchWindow::FolderRequested);
    FSkipDoneCheck = new QCheckBox(QStringLiteral("s&kip videos already done"), this);
    FSkipDoneCheck->setObjectName(QStringLiteral("ckbSkipDone"));

    auto* choices = new QGridLayout;
    choices->setColumnStretch(1, 1);
    auto* modes = new QHBoxLayout;
    modes->addWidget(FWholeMode);
    modes->addSpacing(16);
    modes->addWidget(FPiecesMode);
    modes->addWidget(FPiecesBox);
    modes->addWidget(piecesLabel);
    modes->addSpacing(8);
    modes->addWidget(FSheetCheck);
    modes->addSpacing(8);
    modes->addWidget(FPreviewCheck);
    modes->addStretch(1);
    choices->addWidget(new QLabel(QStringLiteral("Make:"), this), 0, 0);
    choices->addLayout(modes, 0, 1, 1, 2);
    choices->addWidget(new QLabel(QStringLiteral("Files:"), this), 1, 0);
    choices->addWidget(FOutputLabel, 1, 1, 1, 2);
    choices->addWidget(new QLabel(QStringLiteral("Save into:"), this), 2, 0);
    choices->addWidget(FFolderLabel, 2, 1);
    choices->addWidget(FFolderButton, 2, 2);
    choices->addWidget(FSkipDoneCheck, 3, 1, 1, 2);

    FProgressLabel = new QLabel(this);
    FProgressLabel->setObjectName(QStringLiteral("lbProgress"));
    FResultLink = new TLinkLabel(this);
    FResultLink->setObjectName(QStringLiteral("lbResultFolder"));
    FResultLink->ShowAsLink();
    FResultLink->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label's click callback is re-emitted as a signal, as the buttons' clicks are.
    FResultLink->OnClick = [this] { emit ResultFolderClicked(); };
    // Its line is kept while it is hidden, so that the window does not shift when the result comes.
    QSizePolicy kept = FResultLink->sizePolicy();
    kept.setRetainSizeWhenHidden(true);
    FResultLink->setSizePolicy(kept);
    FResultLink->hide();
    FStartButton = new QPushButton(QStringLiteral("&Start"), this);
    FStartButton->setObjectName(QStringLiteral("btnStart"));
    FStartButton->setDefault(true);
    connect(FStartButton, &QPushButton::clicked, this, &TBatchWindow::StartRequested);
    FStopButton = new QPushButton(QStringLiteral("S&top"), this);
    FStopButton->setObjectName(QStringLiteral("btnStop"));
    FStopButton->setEnabled(false);
    connect(FStopButton, &QPushButton::clicked, this, &TBatchWindow::StopRequested);

    auto* footer = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->addWidget(FProgressLabel);
    texts->addWidget(FResultLink);
    footer->addLayout(texts, 1);
    footer->addWidget(FStartButton);
    footer->addWidget(FStopButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FTable, 1);
    layout->addLayout(choices);
    layout->addLayout(footer);
    // Called once every control exists, so the pieces controls start matching the checked mode.
    ModeClick();
    resize(1000, 540);
}

void TBatchWindow::SetRowCount(int rows) {
    // clearContents deletes the old items. Every cell then gets an empty item, because SetCell
    // edits only existing items and ignores missing ones.
    FTable->clearContents();
    FTable->setRowCount(rows);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < FTable->columnCount(); ++column)
            FTable->setItem(row, column, new QTableWidgetItem);
}

void TBatchWindow::SetCell(int row, TColumn column, const QString& text) {
    QTableWidgetItem* item = FTable->item(row, static_cast<int>(column));
    // Unchanged text returns early, so repeated ticks cause no repaint. A missing item, such as a
    // row out of range, is ignored.
    if (item == nullptr || item->text() == text)
        return;
    item->setText(text);
    // A name or a note cut to its column is still there to read whole.
    item->setToolTip(column == TColumn::Name || column == TColumn::Note ? text : QString());
    // Clock times and file counts are right-aligned so that their digits line up.
    if (column == TColumn::Length || column == TColumn::Files)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QString TBatchWindow::Cell(int row, TColumn column) const {
    const QTableWidgetItem* item = FTable->item(row, static_cast<int>(column));
    return item != nullptr ? item->text() : QString();
}

bool TBatchWindow::PiecesMode() const {
    return FPiecesMode->isChecked();
}

void TBatchWindow::SetPiecesMode(bool pieces) {
    (pieces ? FPiecesMode : FWholeMode)->setChecked(true);
    ModeClick();
}

int32_t TBatchWindow::Pieces() const {
    return FPiecesBox->value();
}

void TBatchWindow::SetPieces(int32_t pieces) {
    FPiecesBox->setValue(pieces);
}

bool TBatchWindow::SheetWanted() const {
    return FSheetCheck->isChecked();
}

void TBatchWindow::SetSheetWanted(bool wanted) {
    FSheetCheck->setChecked(wanted);
}

bool TBatchWindow::PreviewWanted() const {
    return FPreviewCheck->isChecked();
}

void TBatchWindow::SetPreviewWanted(bool wanted) {
    FPreviewCheck->setChecked(wanted);
}

bool TBatchWindow::SkipDone() const {
    return FSkipDoneCheck->isChecked();
}

void TBatchWindow::SetOutputText(const QString& text) {
    FOutputLabel->setText(text);
}

void TBatchWindow::SetFolderText(const QString& folder) {
    FFolderLabel->setText(folder);
    FFolderLabel->setToolTip(folder);
}

void TBatchWindow::ModeClick() {
    // Reads FRunning, so ShowRunning must set it before calling this.
    const bool enabled = !FRunning && FPiecesMode->isChecked();
    FPiecesBox->setEnabled(enabled);
    FSheetCheck->setEnabled(enabled);
    FPreviewCheck->setEnabled(enabled);
}

void TBatchWindow::ShowRunning(bool running) {
    FRunning = running;
    // The pieces controls are left out of this list because ModeClick sets them from FRunning.
    for (QWidget* control : std::initializer_list<QWidget*>{FWholeMode, FPiecesMode, FFolderButton,
                                                            FSkipDoneCheck, FStartButton})
        control->setEnabled(!running);
    ModeClick();
    FStopButton->setEnabled(running);
    // The old result is hidden when a run starts; ShowResult shows the new one.
    if (running)
        FResultLink->hide();
}

// Only Stop is disabled here. ShowRunning(false) restores the other controls when the run ends.
void TBatchWindow::ShowStopping() {
    FStopButton->setEnabled(false);
}

void TBatchWindow::SetProgressText(const QString& text) {
    FProgressLabel->setText(text);
}

void TBatchWindow::ShowResult(const QString& summary, const QString& folder) {
    FProgressLabel->setText(summary);
    FResultLink->setText(folder);
    // An empty folder hides the link and clears its tooltip. The hidden link keeps its line
    // through the size policy set in the constructor.
    FResultLink->setToolTip(folder.isEmpty() ? QString() : QStringLiteral("Open %1").arg(folder));
    FResultLink->setVisible(!folder.isEmpty());
}

QString TBatchWindow::ResultFolder() const {
    // Empty while hidden, so a stale folder is never opened.
    return FResultLink->isHidden() ? QString() : FResultLink->text();
}

void TBatchWindow::closeEvent(QCloseEvent* event) {
    // Without MayClose the close goes ahead. A false answer ignores the event, and the window
    // stays open.
    if (MayClose && !MayClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
