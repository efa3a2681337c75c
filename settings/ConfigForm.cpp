/*
 * Shows a dialog for the thumbnail size and the output choices, then writes them back to the
 * config. EditThumbnailSize fills the dialog from the config and runs it, either through the given
 * callback or through exec. It then calls StoreTo, which copies the fields only when OK set
 * Accepted. With the constrain box checked, the width and height boxes are tied through
 * AspectHeight and AspectWidth, and focus tests keep each change from echoing back. Escape rejects
 * the dialog from any child widget, and errors go to OnError or to a message box.
 */
#include "settings/ConfigForm.h"

#include "controls/FocusRing.h"
#include "controls/FormLook.h"
#include "convert/JobDefaults.h"
#include "settings/ConfigManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <memory>
#include <utility>

TconfigDlg::TconfigDlg(QWidget* popupParent) : QDialog(popupParent, DialogFlags) {
    setObjectName(QStringLiteral("configDlg"));
    setWindowTitle(QStringLiteral("Config %1").arg(QGuiApplication::applicationDisplayName()));
    SetFormLook(*this, QSize(442, 366));
    setFont(ProgramFont(12, true));

    lbWidth = new QLabel(QStringLiteral("Width"), this);
    lbWidth->setGeometry(16, 16, 34, 18);
    lbHeight = new QLabel(QStringLiteral("Height"), this);
    lbHeight->setGeometry(16, 48, 37, 18);
    ckbConstrain = new QCheckBox(QStringLiteral("CONSTRAIN"), this);
    ckbConstrain->setGeometry(16, 336, 97, 17);
    ckbConstrain->setChecked(true);
    Panel1 = new QFrame(this);
    Panel1->setGeometry(16, 80, 409, 233);
    Panel1->setAutoFillBackground(true);
    QPalette grey = Panel1->palette();
    grey.setColor(QPalette::Window, PanelColour);
    Panel1->setPalette(grey);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setGeometry(216, 328, 100, 26);
    btnOk = new QPushButton(QStringLiteral("&OK"), this);
    btnOk->setGeometry(325, 328, 100, 26);
    // Enter confirms, from the boxes too; a focused Cancel takes Space, not Enter.
    btnCancel->setAutoDefault(false);
    btnOk->setAutoDefault(false);
    btnOk->setDefault(true);

    // Both boxes take the dialog's white as flat colour and its font and text colour from the
    // dialog: a value in grey would read as a placeholder.
    etWidth = new TMyFlatEdit(this);
    etHeight = new TMyFlatEdit(this);
    for (TMyFlatEdit* edit : {etWidth, etHeight}) {
        edit->setColorBorder(QColor(172, 168, 153));
        edit->setMaxLength(5);
        edit->setText(QStringLiteral("0"));
    }
    // Each box 16 pixels right of the "Width" label and centred vertically on its own label. The
    // labels' designed sizes fix the places, also when a fallback font makes a caption wider.
    const int left = lbWidth->x() + lbWidth->width() + 16;
    // Worked example with the designed sizes: left = 16 + 34 + 16 = 66, and the width box's top is
    // 16 - (24 - 18) / 2 = 13; the height box's top is 48 - 3 = 45.
    etWidth->setGeometry(left, lbWidth->y() - (24 - lbWidth->height()) / 2, 121, 24);
    etHeight->setGeometry(left, lbHeight->y() - (24 - lbHeight->height()) / 2, 121, 24);

    // textChanged also fires on setText from code; the handlers run their rule only for the box
    // that has the focus, so the zeros set above and the stored pair set in showEvent start no
    // computation.
    connect(etWidth, &QLineEdit::textChanged, this, &TconfigDlg::WidthChanged);
    connect(etHeight, &QLineEdit::textChanged, this, &TconfigDlg::HeightChanged);
    // clicked comes only from the user, so setChecked in EditThumbnailSize recomputes nothing.
    connect(ckbConstrain, &QCheckBox::clicked, this, &TconfigDlg::ckbConstrainClick);
    connect(btnOk, &QPushButton::clicked, this, &TconfigDlg::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TconfigDlg::btnCancelClick);

    CreateOutputSection();
    ShowVideoName(QString());

    // findChildren searches recursively, so the panel's controls made by CreateOutputSection are
    // filtered as well; this is why the loop follows that call.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    // The fields' own focus marks are faint, and none on the grey panel.
    new TFocusRing(*this);
}

void TconfigDlg::CreateOutputSection() {
    // White captions on the panel's grey; the controls keep the style's own colours.
    QPalette caption = Panel1->palette();
    caption.setColor(QPalette::WindowText, CaptionColour);
    // Seven rows: the files' format, quality and names, the contact sheet's columns and width, the
    // animated preview's moments, then how the frames are read.
    const auto label = [&](const QString& text, int y) {
        auto* result = new QLabel(text, Panel1);
        result->setPalette(caption);
        // Captions are 76 pixels wide at x 12, which leaves a two-pixel gap before the controls at
        // x 90.
        result->setGeometry(12, y, 76, 24);
        return result;
    };
    lbFormat = label(QStringLiteral("Format"), 8);
    lbQuality = label(QStringLiteral("Quality"), 40);
    lbNames = label(QStringLiteral("Names"), 72);
    lbSheet = label(QStringLiteral("Sheet"), 104);
    lbPreview = label(QStringLiteral("Preview"), 136);
    lbDeinterlace = label(QStringLiteral("Deinterlace:"), 168);
    lbSeek = label(QStringLiteral("Seek:"), 200);

    cbFormat = new QComboBox(Panel1);
    cbFormat->setGeometry(90, 8, 150, 26);
    cbFormat->addItem(QStringLiteral("JPEG"), int(TOutputFormat::Jpeg));
    cbFormat->addItem(QStringLiteral("PNG (lossless)"), int(TOutputFormat::Png));
    cbFormat->addItem(QStringLiteral("WebP"), int(TOutputFormat::Webp));
    lbFormat->setBuddy(cbFormat);

    seQuality = new QSpinBox(Panel1);
    seQuality->setGeometry(90, 40, 80, 26);
    seQuality->setRange(1, 100);
    seQuality->setValue(DefaultQuality);
    seQuality->setToolTip(QStringLiteral("1 to 100; WebP at 100 is lossless"));
    lbQuality->setBuddy(seQuality);

    cbNames = new QComboBox(Panel1);
    cbNames->setGeometry(90, 72, 305, 26);
    // Items start with empty text; ShowVideoName writes them, finding each one by its data.
    for (const TNameStyle style : {TNameStyle::Plain, TNameStyle::Padded, TNameStyle::Time})
        cbNames->addItem(QString(), int(style));
    lbNames->setBuddy(cbNames);

    seSheetColumns = new QSpinBox(Panel1);
    seSheetColumns->setGeometry(90, 104, 110, 26);
    seSheetColumns->setSuffix(QStringLiteral(" columns"));
    seSheetColumns->setRange(1, MaxSheetColumns);
    seSheetColumns->setValue(DefaultSheetColumns);
    seSheetColumns->setToolTip(
        QStringLiteral("Tiles in a row of the contact sheet; the rows follow from the pieces"));
    lbSheet->setBuddy(seSheetColumns);

    seSheetWidth = new QSpinBox(Panel1);
    seSheetWidth->setGeometry(210, 104, 185, 26);
    seSheetWidth->setRange(MinSheetWidth, MaxSheetWidth);
    seSheetWidth->setValue(DefaultSheetWidth);
    seSheetWidth->setSuffix(QStringLiteral(" px wide"));
    seSheetWidth->setSingleStep(100);
    seSheetWidth->setToolTip(
        QStringLiteral("Width of the whole contact sheet, %1 to %2 pixels, whatever the video's size")
            .arg(MinSheetWidth)
            .arg(MaxSheetWidth));

    sePreviewMoments = new QSpinBox(Panel1);
    sePreviewMoments->setGeometry(90, 136, 110, 26);
    sePreviewMoments->setSuffix(QStringLiteral(" moments"));
    sePreviewMoments->setRange(1, MaxPreviewMoments);
    sePreviewMoments->setValue(DefaultPreviewMoments);
    sePreviewMoments->setToolTip(QStringLiteral(
        "Short moments spread over the video in its animated preview, each a second and a half"));
    lbPreview->setBuddy(sePreviewMoments);

    cbDeinterlace = new QComboBox(Panel1);
    cbDeinterlace->setGeometry(90, 168, 110, 26);
    cbDeinterlace->addItem(QStringLiteral("auto"), int(TDeinterlace::Auto));
    cbDeinterlace->addItem(QStringLiteral("always"), int(TDeinterlace::Always));
    cbDeinterlace->addItem(QStringLiteral("never"), int(TDeinterlace::Never));
    cbDeinterlace->setToolTip(QStringLiteral("auto: the frames the video marks as interlaced. On OK the open "
                                             "video is read again with it, where it is."));
    lbDeinterlace->setBuddy(cbDeinterlace);

    cbSeek = new QComboBox(Panel1);
    cbSeek->setGeometry(90, 200, 150, 26);
    cbSeek->addItem(QStringLiteral("exact"), int(TSeekMode::Exact));
    cbSeek->addItem(QStringLiteral("fast (keyframes)"), int(TSeekMode::Keyframe));
    cbSeek->setToolTip(QStringLiteral("How pieces are found: the frame at each time, or the keyframe "
                                      "before it (much faster on long videos)"));
    lbSeek->setBuddy(cbSeek);

    // Also runs when ShowOutput changes the index.
    connect(cbFormat, &QComboBox::currentIndexChanged, this, &TconfigDlg::FormatChanged);
}

void TconfigDlg::ShowOutput(const TOutputChoices& output) {
    // findData gives -1 for a value not in the list; max turns that into the first item, so an
    // unknown format shows as JPEG.
    cbFormat->setCurrentIndex(std::max(cbFormat->findData(int(output.Format)), 0));
    // QSpinBox clamps a stored value outside its range to the nearest end.
    seQuality->setValue(output.Quality);
    cbNames->setCurrentIndex(std::max(cbNames->findData(int(output.Names)), 0));
    seSheetColumns->setValue(output.SheetColumns);
    seSheetWidth->setValue(output.SheetWidth);
    sePreviewMoments->setValue(output.PreviewMoments);
    // Called directly because setCurrentIndex to the current index emits no signal.
    FormatChanged();
}

void TconfigDlg::ShowVideoName(const QString& name) {
    // The examples are the files the run would write; without a video, a stand-in name.
    const QString shown = name.isEmpty() ? QStringLiteral("video") : name;
    const std::pair<TNameStyle, const char*> examples[] = {{TNameStyle::Plain, "plain: %1_7"},
                                                           {TNameStyle::Padded, "padded: %1_007"},
                                                           {TNameStyle::Time, "time: %1_00-01-23.480"}};
    // A long name gives way in its middle, so that every example shows its numbers in the box.
    const QFontMetrics metrics = cbNames->fontMetrics();
    // The room for the whole example is the box's width less 40 pixels: 265 at the designed width
    // of 305.
    const int room = cbNames->width() - 40;
    for (const auto& [style, pattern] : examples) {
        const QString format = QString::fromLatin1(pattern);
        // Replacing %1 with nothing measures the part of the example that is not the name.
        const int fixed = metrics.horizontalAdvance(format.arg(QString()));
        // The name gets whatever room is left, but never less than 40 pixels, even if the example
        // then overflows.
        const QString fitted = metrics.elidedText(shown, Qt::ElideMiddle, std::max(room - fixed, 40));
        // Items are found by data, not by text, because each call rewrites the texts.
        cbNames->setItemText(cbNames->findData(int(style)), format.arg(fitted));
    }
}

void TconfigDlg::ShowFrameChoices(TDeinterlace deinterlace, TSeekMode seek) {
    cbDeinterlace->setCurrentIndex(std::max(cbDeinterlace->findData(int(deinterlace)), 0));
    cbSeek->setCurrentIndex(std::max(cbSeek->findData(int(seek)), 0));
}

void TconfigDlg::FormatChanged() {
    // Only the quality box is disabled; its value is kept and StoreTo still stores it.
    seQuality->setEnabled(cbFormat->currentData().toInt() != int(TOutputFormat::Png));
}

void TconfigDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on a restore, so a re-show
    // keeps the user's edits instead of resetting the boxes.
    if (event->spontaneous())
        return;
    // Captions are never cut: with the font and style now applied, a caption wider than its
    // designed box widens the box to the right.
    for (QWidget* caption : {static_cast<QWidget*>(lbWidth), static_cast<QWidget*>(lbHeight),
                             static_cast<QWidget*>(ckbConstrain)})
        caption->resize(std::max(caption->width(), caption->sizeHint().width()), caption->height());
    // No box has the focus yet, so the stored pair is shown as it is, even if it does not match
    // the ratio.
    etWidth->setText(QString::number(ThumbWidth));
    etHeight->setText(QString::number(ThumbHeight));
}

bool TconfigDlg::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps the watched widget from handling Escape itself; every other event goes
    // on as usual.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The focus tests keep the two rules from echoing: the box a rule writes is not the focused one.
void TconfigDlg::WidthChanged() {
    // The height box written by ApplyHeightFromWidth lacks the focus, so HeightChanged does not
    // write the width back.
    if (!ckbConstrain->isChecked() || !etWidth->hasFocus())
        return;
    ApplyHeightFromWidth();
}

void TconfigDlg::HeightChanged() {
    if (!ckbConstrain->isChecked() || !etHeight->hasFocus())
        return;
    try {
        // An empty result writes nothing and leaves the width as it was; an Exception thrown while
        // reading or computing goes to Report.
        if (const auto width = AspectWidth(etHeight->asInteger(), AspectRatio))
            etWidth->setText(QString::number(*width));
    } catch (const Exception& error) {
        Report(error);
    }
}

void TconfigDlg::ckbConstrainClick() {
    // Checking the box fits the height to the width; unchecking it changes nothing.
    if (ckbConstrain->isChecked())
        ApplyHeightFromWidth();
}

void TconfigDlg::ApplyHeightFromWidth() {
    try {
        if (const auto height = AspectHeight(etWidth->asInteger(), AspectRatio))
            etHeight->setText(QString::number(*height));
    } catch (const Exception& error) {
        Report(error);
    }
}

void TconfigDlg::Report(const Exception& error) {
    // A set OnError takes the error in place of the message box.
    if (OnError) {
        OnError(error);
        return;
    }
    QMessageBox::critical(this, QGuiApplication::applicationDisplayName(),
                          QString::fromStdString(error.what()));
}

void TconfigDlg::btnOkClick() {
    // Set before accept so StoreTo can tell OK from Cancel, Escape or closing the window, which
    // all leave it false.
    Accepted = true;
    accept();
}

void TconfigDlg::btnCancelClick() {
    reject();
}

void TconfigDlg::StoreTo(TConfigManager& config) const {
    // A dialog that was not confirmed changes nothing in the config.
    if (!Accepted)
        return;
    const int32_t width = etWidth->asInteger();
    const int32_t height = etHeight->asInteger();
    // SizeChosen, once true, stays true; otherwise it becomes true only when either value differs
    // from the stored one, so OK on an unchanged 160 x 120 leaves it false.
    config.SizeChosen = config.SizeChosen || width != config.Width || height != config.Height;
    config.Width = width;
    config.Height = height;
    config.Constrain = ckbConstrain->isChecked();
    // The casts read back the enum values stored as item data when the items were built.
    config.Output.Format = static_cast<TOutputFormat>(cbFormat->currentData().toInt());
    config.Output.Quality = seQuality->value();
    config.Output.Names = static_cast<TNameStyle>(cbNames->currentData().toInt());
    config.Output.SheetColumns = seSheetColumns->value();
    config.Output.SheetWidth = seSheetWidth->value();
    config.Output.PreviewMoments = sePreviewMoments->value();
    config.Deinterlace = static_cast<TDeinterlace>(cbDeinterlace->currentData().toInt());
    config.Seek = static_cast<TSeekMode>(cbSeek->currentData().toInt());
}

void EditThumbnailSize(TConfigManager& config, QWidget* mainWindow, std::optional<double> aspectRatio,
                       const QString& videoName, const std::function<int(QDialog&)>& execModal) {
    // The dialog is deleted on return, after StoreTo has read its fields.
    const auto dialog = std::make_unique<TconfigDlg>(mainWindow);
    dialog->ThumbWidth = config.Width;
    dialog->ThumbHeight = config.Height;
    // Without a ratio, AspectRatio keeps the dialog's own default.
    if (aspectRatio)
        dialog->AspectRatio = *aspectRatio;
    dialog->ShowVideoName(videoName);
    dialog->ckbConstrain->setChecked(config.Constrain);
    dialog->ShowOutput(config.Output);
    dialog->ShowFrameChoices(config.Deinterlace, config.Seek);
    // The callback's return value is ignored; the outcome is read from Accepted.
    if (execModal)
        execModal(*dialog);
    else
        dialog->exec();
    // Runs on every path; StoreTo itself returns early unless OK was pressed.
    dialog->StoreTo(config);
}
