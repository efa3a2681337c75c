#pragma once
// The modal size dialog: width and height boxes, the CONSTRAIN aspect lock, Cancel and OK, and in
// its grey panel the output section (format, quality, names, the contact sheet's columns and tile
// width, the animated preview's moments, how frames are deinterlaced and sought).
// Ownership: created for one use by the size command with the main window as parent, held in a
// std::unique_ptr and freed when it closes; it owns all its child controls.
// Threading: GUI thread only.

#include "controls/FlatEdit.h"
#include "convert/OutputChoices.h"
#include "platform/Exception.h"
#include "source/VideoInfo.h"

#include <QColor>
#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class TConfigManager;

class TconfigDlg : public QDialog {
    Q_OBJECT
public:
    // The grey of the output panel and its captions' white: 4.95:1, above the 4.5:1 that small
    // text needs to be read with ease.
    static constexpr QColor PanelColour{112, 112, 112};
    static constexpr QColor CaptionColour{255, 255, 255};

    explicit TconfigDlg(QWidget* popupParent = nullptr);

    // Filled in by the caller before the dialog is shown; the dialog never writes them back.
    int32_t ThumbWidth = 400;
    int32_t ThumbHeight = 400;
    // The open video's display width divided by its height.
    double AspectRatio = 1.0;
    // Set when the user confirms with OK.
    bool Accepted = false;

    // Shows the output choices in the output section.
    void ShowOutput(const TOutputChoices& output);
    // The name the file name examples start with: the open video's as a run names its files; empty
    // for none.
    void ShowVideoName(const QString& name);
    // Shows how frames are read: deinterlacing and seeking.
    void ShowFrameChoices(TDeinterlace deinterlace, TSeekMode seek);

    // Stores both boxes, the lock and the output section into config when the dialog was accepted. Both boxes
    // are read before anything is stored, so a conversion error leaves config as it was.
    void StoreTo(TConfigManager& config) const;

    // Reports a conversion error raised by the aspect lock; shows the application's error box
    // unless replaced.
    std::function<void(const Exception&)> OnError;

    QLabel* lbWidth = nullptr;
    QLabel* lbHeight = nullptr;
    QCheckBox* ckbConstrain = nullptr;
    QFrame* Panel1 = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnOk = nullptr;
    TMyFlatEdit* etWidth = nullptr;
    TMyFlatEdit* etHeight = nullptr;
    // The output section, inside Panel1.
    QLabel* lbFormat = nullptr;
    QLabel* lbQuality = nullptr;
    QLabel* lbNames = nullptr;
    QComboBox* cbFormat = nullptr;
    QSpinBox* seQuality = nullptr; // disabled for PNG, which is always lossless
    QComboBox* cbNames = nullptr;
    QLabel* lbSheet = nullptr;
    QSpinBox* seSheetColumns = nullptr;
    // Its lowest step, shown as words, stands for the thumbnail width.
    QSpinBox* seSheetWidth = nullptr;
    QLabel* lbPreview = nullptr;
    QSpinBox* sePreviewMoments = nullptr;
    QLabel* lbDeinterlace = nullptr;
    QComboBox* cbDeinterlace = nullptr;
    QLabel* lbSeek = nullptr;
    QComboBox* cbSeek = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    // Key preview: sees the keys of every control before the control does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateOutputSection();
    void FormatChanged();
    void WidthChanged();
    void HeightChanged();
    void ckbConstrainClick();
    void btnOkClick();
    void btnCancelClick();
    void ApplyHeightFromWidth();
    void Report(const Exception& error);
};

// The size command: shows the dialog over mainWindow with the stored size and lock and, with a
// video open, its aspect ratio and its name (as its thumbnails are named); on OK stores the result
// into config. Throws the conversion error when a box holds no number on OK (config then keeps its
// values). execModal runs the dialog modally (QDialog::exec when empty); the program passes its
// own, which its tests replace.
void EditThumbnailSize(TConfigManager& config, QWidget* mainWindow, std::optional<double> aspectRatio,
                       const QString& videoName = QString(),
                       const std::function<int(QDialog&)>& execModal = {});
