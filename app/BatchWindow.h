#pragma once
// TBatchWindow: the batch window as a view. The videos in a table, the choices the batch runs with,
// Start and Stop, one progress line, and at the end a summary with the output folder as a link. It
// shows what its controller tells it and reports what the user does as signals; it decides nothing.
// Ownership: owns its controls (Qt children); a top-level window held by its controller.
// Threading: GUI thread only.

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class TLinkLabel;

class TBatchWindow : public QWidget {
    Q_OBJECT
public:
    // Note: the error of a failed video, or what a done one adds to its files (fewer pieces fit).
    enum class TColumn { Name, Length, Size, Status, Files, Note };

    TBatchWindow();

    // The table: one row per video, every cell empty until set.
    void SetRowCount(int rows);
    void SetCell(int row, TColumn column, const QString& text);
    QString Cell(int row, TColumn column) const;

    // The choices: whole video or that many pieces, with or without a contact sheet.
    bool PiecesMode() const;
    void SetPiecesMode(bool pieces);
    int32_t Pieces() const;
    void SetPieces(int32_t pieces);
    bool SheetWanted() const;
    void SetSheetWanted(bool wanted);
    bool PreviewWanted() const;
    void SetPreviewWanted(bool wanted);
    bool SkipDone() const;
    // What the settings fix for the run (size, format, quality, names), as one line.
    void SetOutputText(const QString& text);
    void SetFolderText(const QString& folder);

    // A run's look (choices and Start disabled, Stop enabled) or the idle one.
    void ShowRunning(bool running);
    // A stop was asked: Stop waits disabled for the run's end.
    void ShowStopping();
    void SetProgressText(const QString& text);
    // The run's end: the summary, and the folder as a link (empty: no link).
    void ShowResult(const QString& summary, const QString& folder);
    QString ResultFolder() const;

    // Asked before the window closes: false keeps it open. Empty: it closes.
    std::function<bool()> MayClose;

signals:
    void StartRequested();
    void StopRequested();
    void FolderRequested();
    void ResultFolderClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ModeClick();

    QTableWidget* FTable = nullptr;
    QRadioButton* FWholeMode = nullptr;
    QRadioButton* FPiecesMode = nullptr;
    QSpinBox* FPiecesBox = nullptr;
    QCheckBox* FSheetCheck = nullptr;
    QCheckBox* FPreviewCheck = nullptr;
    QLabel* FOutputLabel = nullptr;
    QLabel* FFolderLabel = nullptr;
    QPushButton* FFolderButton = nullptr;
    QCheckBox* FSkipDoneCheck = nullptr;
    QLabel* FProgressLabel = nullptr;
    TLinkLabel* FResultLink = nullptr;
    QPushButton* FStartButton = nullptr;
    QPushButton* FStopButton = nullptr;
    bool FRunning = false;
};
