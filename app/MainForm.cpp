/*
 * Builds the main window by hand at fixed coordinates of a 792 by 518 design and hands it to
 * controllers as request signals plus small getters and setters, so they never touch the controls.
 * The constructor runs CreateControls (which also makes the menu and the tab order),
 * CreateVideoPanel, AnchorControls and ConnectSignals in that order. AnchorControls records each
 * control's design rectangle and how far each edge follows the window's growth, and LayOut replays
 * that on every resize. An event filter on the buttons and the placement list lets focused
 * controls keep Space, the arrows, Home and Enter over the window's shortcuts.
 */
#include "app/MainForm.h"

#include "app/AppInfo.h"
#include "app/FilePaths.h"
#include "app/WindowTexts.h"
#include "app/artwork/Artwork.h"
#include "controls/FlatEdit.h"
#include "controls/FlatHint.h"
#include "controls/FormLook.h"
#include "controls/ImageButton.h"
#include "controls/SliderBar.h"
#include "convert/ConvertThread.h"
#include "platform/Rounding.h"
#include "playback/SDLPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace {

// The size the window is drawn for: its first and its smallest.
constexpr QSize SmallestSize(792, 518);

QFont FormFont(int pixels, bool bold = false, bool italic = false) {
    return ProgramFont(pixels, bold, italic);
}

// All three text roles are set because labels draw with WindowText, edits with Text and buttons
// with ButtonText; setting one role alone would leave some kinds of widget in their default
// colour.
void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::Text, colour);
    colours.setColor(QPalette::ButtonText, colour);
    widget->setPalette(colours);
}

// The artwork name doubles as the object name, and the main pictures are renamed afterwards. When
// stretched, the pixmap is scaled to bounds; otherwise it is drawn at its natural size from the
// top left.
QLabel* Picture(QWidget* parent, const QString& name, const QRect& bounds, bool stretched) {
    auto* image = new QLabel(parent);
    image->setObjectName(name);
    image->setGeometry(bounds);
    image->setPixmap(QPixmap::fromImage(ArtworkImage(name)));
    image->setScaledContents(stretched);
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return image;
}

QLabel* Text(QWidget* parent, const char* name, const QRect& bounds, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(bounds);
    return label;
}

// Loads four images from one artwork base name by suffix: plain, _over, _down and _disabled. hint
// becomes the tooltip and spoken the accessible name.
TImageButton* PictureButton(QWidget* parent, const char* name, const QString& pictures, const QRect& bounds,
                            const QString& hint, const QString& spoken) {
    auto* button = new TImageButton(parent);
    button->setAccessibleName(spoken);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(bounds);
    button->SetImage(ArtworkImage(pictures));
    button->SetImageOver(ArtworkImage(pictures + QStringLiteral("_over")));
    button->SetImageDown(ArtworkImage(pictures + QStringLiteral("_down")));
    button->SetImageDisable(ArtworkImage(pictures + QStringLiteral("_disabled")));
    button->UseDown = false;
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(hint);
    return button;
}

// Every push button gets the 16-pixel bold italic form font.
QPushButton* PushButton(QWidget* parent, const char* name, const QString& caption, const QRect& bounds,
                        const QString& hint) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(bounds);
    button->setFont(FormFont(16, true, true));
    button->setToolTip(hint);
    return button;
}

QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption, const QRect& bounds) {
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(bounds);
    return button;
}

// The local files and folders a drag carries, in its order; addresses of other kinds are left out.
std::vector<std::string> DroppedFiles(const QMimeData* data) {
    std::vector<std::string> files;
    // A drag without data yields no files, which dragMoveEvent treats as a refusal.
    if (data == nullptr)
        return files;
    for (const QUrl& url : data->urls()) {
        if (std::string path = LocalFileBytes(url); !path.empty())
            files.push_back(std::move(path));
    }
    return files;
}

} // namespace

// CustomizeWindowHint drops the default title-bar buttons, so each one wanted (minimize, maximize,
// close) is named explicitly.
TmainDlg::TmainDlg()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("mainDlg"));
    setWindowTitle(ApplicationTitle());
    SetFormLook(*this, SmallestSize);
    // The size it is drawn for is its smallest: a larger window gives the picture the room.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFont(FormFont(12));
    setStyleSheet(ArtworkStyleSheet());
    setWindowIcon(QIcon(QPixmap::fromImage(ArtworkImage(QStringLiteral("icon_256")))));
    // dragMoveEvent and dropEvent decide what is taken: only drags that carry local files or
    // folders.
    setAcceptDrops(true);

    // The order matters. CreateVideoPanel reads FVersionLabel, which CreateControls makes.
    // AnchorControls records geometries and needs every control, the video panel included.
    // ConnectSignals needs the actions that CreateMenu makes.
    CreateControls();
    CreateVideoPanel();
    AnchorControls();
    ConnectSignals();
    // Every QAbstractButton child, radio buttons and check boxes included, goes through
    // eventFilter, which makes Enter click it and lets Space and the arrows reach it. The
    // placement list is added by hand because a combo box is not a button.
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        button->installEventFilter(this);
    FPlacementBox->installEventFilter(this);
}

TmainDlg::~TmainDlg() = default;

void TmainDlg::CreateVideoPanel() {
    // Sized to its text, growing to the left from its right edge.
    const int right = FVersionLabel->x() + FVersionLabel->width();
    // Example: the label sits at 744 and is 36 wide, so its right edge is at 780. If its text
    // needs 44 pixels, it becomes 44 wide at x 736 and keeps that right edge.
    const int width = std::max(FVersionLabel->width(), FVersionLabel->sizeHint().width());
    FVersionLabel->setGeometry(right - width, FVersionLabel->y(), width, FVersionLabel->height());

    // Created after the other controls, so when shown it lies over the background picture beneath
    // it.
    FVideoPanel = new TSDLPanel(this);
    FVideoPanel->setObjectName(QStringLiteral("videoPanel"));
    FVideoPanel->setGeometry(37, 151, 395, 193);
    FVideoPanel->InitSDL();
    // Stays hidden until ShowVideoArea shows it.
    FVideoPanel->hide();
}

void TmainDlg::AnchorControls() {
    // The unscaled originals are kept, so every LayOut grows them from these rather than from an
    // already grown pixmap.
    FHeaderPicture = ArtworkImage(QStringLiteral("header"));
    FBackgroundPicture = ArtworkImage(QStringLiteral("background"));
    // Grown by repeating plain columns and rows (LayOut), not stretched: the light bands, the
    // perforations, the card's corners and the idle picture keep their shape.
    FHeaderImage->setScaledContents(false);

    // Each share is how much of the extra width (Left, Right) or height (Top, Bottom) an edge
    // moves. A share of 0 stays put, 1 follows the window's right or bottom edge, and 0.5 keeps a
    // control centred.
    struct TFollow {
        double Left, Right, Top, Bottom;
    };
    constexpr TFollow acrossTop{0, 1, 0, 0};
    constexpr TFollow grows{0, 1, 0, 1};
    constexpr TFollow acrossBottom{0, 1, 1, 1};
    constexpr TFollow bottomLeft{0, 0, 1, 1};
    constexpr TFollow bottomMiddle{0.5, 0.5, 1, 1};
    constexpr TFollow bottomRight{1, 1, 1, 1};
    constexpr TFollow rightColumn{1, 1, 0, 0};
    // FTitleImage and FFlatHint are not listed, so they keep their design places.
    const std::pair<QWidget*, TFollow> follows[] = {
        {FHeaderImage, acrossTop},       {FMenuDock, acrossTop},
        {FBackgroundImage, grows},       {FVideoPanel, grows},
        {FTimeline, acrossBottom},       {FSelectionLabel, acrossBottom},
        {FFooterImage, acrossBottom},    {FStatusLabel, acrossBottom},
        {FStartPointButton, bottomLeft}, {FPauseButton, bottomMiddle},
        {FPlayButton, bottomMiddle},     {FStopButton, bottomMiddle},
        {FEndPointButton, bottomRight},  {FVersionLabel, bottomRight},
        {FOpenButton, rightColumn},      {FSaveFolderButton, rightColumn},
        {FSaveFolderEdit, rightColumn},  {FWholeMode, rightColumn},
        {FPiecesMode, rightColumn},      {FPiecesEdit, rightColumn},
        {FPiecesLabel, rightColumn},     {FSheetCheck, rightColumn},
        {FPlacementBox, rightColumn},    {FSkipDullCheck, rightColumn},
        {FPreviewCheck, rightColumn},    {FStartEndMode, rightColumn},
        {FGenerateButton, rightColumn},  {FProgressLabel, rightColumn},
    };
    // Each control's current geometry is captured as its design place. LayOut always measures from
    // these, never from the previous layout, so repeated resizes do not pile up rounding.
    for (const auto& [control, follow] : follows)
        FAnchors.push_back(
            {control, control->geometry(), follow.Left, follow.Right, follow.Top, follow.Bottom});
}

void TmainDlg::LayOut() {
    // There is nothing to place until AnchorControls has run.
    if (FAnchors.empty())
        return;
    // A window smaller than the design size counts as no growth, so controls never shrink below
    // their design places.
    const int extraWidth = std::max(0, width() - SmallestSize.width());
    const int extraHeight = std::max(0, height() - SmallestSize.height());
    // Example: 200 pixels wider, a bottomMiddle button placed at 177 to 209 moves to 277 to 309
    // and keeps its width, while a grows control's right edge moves the full 200.
    const auto moved = [](int edge, double share, int extra) {
        return edge + static_cast<int>(RoundHalfEven(static_cast<long double>(share) * extra));
    };
    for (const TAnchor& anchor : FAnchors) {
        const QRect& place = anchor.Place;
        // The two edges on each axis move independently, so a control with Left 0 and Right 1
        // widens by the full extra, while one with equal shares only moves.
        anchor.Control->setGeometry(FromEdges(
            moved(place.left(), anchor.Left, extraWidth), moved(place.top(), anchor.Top, extraHeight),
            moved(place.left() + place.width(), anchor.Right, extraWidth),
            moved(place.top() + place.height(), anchor.Bottom, extraHeight)));
    }
    // The header grows left of its light bands; the card around the video well and the idle picture
    // in it, evenly on both sides of that picture, so that the well stays under the video panel.
    if (FHeaderImage->pixmap().size() != FHeaderImage->size())
        FHeaderImage->setPixmap(
            QPixmap::fromImage(GrownPicture(FHeaderPicture, FHeaderImage->size(), {100}, {})));
    // The pictures are rebuilt only when a label's size differs from its pixmap's, so a resize
    // that only moves a picture costs nothing.
    if (FBackgroundImage->pixmap().size() != FBackgroundImage->size())
        FBackgroundImage->setPixmap(QPixmap::fromImage(
            GrownPicture(FBackgroundPicture, FBackgroundImage->size(), {100, 411}, {83, 204})));
}

void TmainDlg::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Every size change goes through LayOut after the base handling.
    LayOut();
}

void TmainDlg::ConnectSignals() {
    // Picture buttons take a callback rather than a Qt signal, so the lambda stores a pointer to
    // the signal member and emits it through this on each click.
    auto onPicture = [this](TImageButton* button, void (TmainDlg::*signal)()) {
        button->OnClick = [this, signal](TImageButton*) { emit(this->*signal)(); };
    };
    auto onItem = [this](QAction* item, void (TmainDlg::*signal)()) {
        connect(item, &QAction::triggered, this, signal);
    };
    // A request can have several sources, such as a button, a menu item and that item's shortcut;
    // all of them emit the same signal, so controllers handle each request in one place.
    connect(FOpenButton, &QPushButton::clicked, this, &TmainDlg::OpenRequested);
    onItem(FOpenAction, &TmainDlg::OpenRequested);
    onPicture(FPlayButton, &TmainDlg::PlayRequested);
    onItem(FPlayAction, &TmainDlg::PlayRequested);
    onPicture(FPauseButton, &TmainDlg::PauseRequested);
    onItem(FPauseAction, &TmainDlg::PauseRequested);
    onPicture(FStopButton, &TmainDlg::StopRequested);
    onItem(FStopAction, &TmainDlg::StopRequested);
    onItem(FPlayPauseAction, &TmainDlg::PlayPauseRequested);
    onItem(FBackAction, &TmainDlg::BackRequested);
    onItem(FForwardAction, &TmainDlg::ForwardRequested);
    onItem(FFrameBackAction, &TmainDlg::FrameBackRequested);
    onItem(FFrameForwardAction, &TmainDlg::FrameForwardRequested);
    onItem(FFirstFrameAction, &TmainDlg::FirstFrameRequested);
    onItem(FStartPointAction, &TmainDlg::StartPointRequested);
    onItem(FEndPointAction, &TmainDlg::EndPointRequested);
    onPicture(FStartPointButton, &TmainDlg::StartPointRequested);
    onPicture(FEndPointButton, &TmainDlg::EndPointRequested);
    onItem(FGenerateAction, &TmainDlg::GenerateRequested);
    connect(FGenerateButton, &QPushButton::clicked, this, &TmainDlg::GenerateRequested);
    connect(FSaveFolderButton, &QPushButton::clicked, this, &TmainDlg::SaveFolderRequested);
    onItem(FConfigAction, &TmainDlg::ConfigRequested);
    onItem(FExitAction, &TmainDlg::ExitRequested);
    onItem(FHelpAction, &TmainDlg::HelpRequested);
    onItem(FAboutAction, &TmainDlg::AboutRequested);
    // Toggled rather than clicked: arrow keys move the choice too.
    for (QRadioButton* mode : {FWholeMode, FPiecesMode, FStartEndMode})
        connect(mode, &QRadioButton::toggled, this, &TmainDlg::ModeChanged);
    // Clicked and activated come from the user only, by mouse or key.
    connect(FSheetCheck, &QCheckBox::clicked, this, &TmainDlg::SheetChanged);
    // Because of this, SetSheetWanted, SetSpreadWanted and SetSkipDullWanted, which change the
    // controls from code, raise no SheetChanged, PlacementChanged or SkipDullChanged.
    connect(FPlacementBox, &QComboBox::activated, this, &TmainDlg::PlacementChanged);
    connect(FSkipDullCheck, &QCheckBox::clicked, this, &TmainDlg::SkipDullChanged);

    // The mouse arguments are dropped; the controller reads what it needs back through
    // PointerHeld, PointerDragged and Position.
    FTimeline->OnMouseDown = [this](TSliderBar*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        emit TimelinePressed();
    };
    FTimeline->OnMouseUp = [this](TSliderBar*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
        emit TimelineReleased();
    };
    // The bar reports each move twice, around its own handling; the controller skips a second already
    // on its way.
    FTimeline->OnMouseMove = [this](TSliderBar* bar, Qt::KeyboardModifiers, int, int) {
        // Moves while hovering emit nothing; only a move made while the bar is pressed and counts
        // as a drag is reported.
        if (bar->IsDown() && bar->Dragged())
            emit TimelineDragged();
    };
    FTimeline->OnKeyMove = [this](TSliderBar*) { emit TimelineKeyMoved(); };
    // The bar shows its values as clock text, so its maximum, position and selection are in
    // seconds.
    FTimeline->ValueText = [](int64_t second) { return TWindowTexts::ClockText(second); };

    // Escape is a window shortcut, so it asks to stop a run wherever the focus is in the window;
    // ShowRunning's STOP tooltip names this key.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &TmainDlg::StopRunRequested);
}

void TmainDlg::CreateControls() {
    // Created back to front: later controls lie over earlier ones.
    FHeaderImage = Picture(this, QStringLiteral("header"), QRect(0, 0, 792, 92), true);
    // Given its own object name, distinct from the artwork name that Picture used.
    FHeaderImage->setObjectName(QStringLiteral("headerImage"));
    FTitleImage = Picture(this, QStringLiteral("title"), QRect(0, 0, 600, 92), false);
    FTitleImage->setObjectName(QStringLiteral("titleImage"));
    // The menu is made here, after the header pictures and before the background.
    CreateMenu();
    // Its top at 104 lies under the menu dock (92 to 120), which is why the dock is raised below.
    FBackgroundImage = Picture(this, QStringLiteral("background"), QRect(-21, 104, 512, 400), false);
    FBackgroundImage->setObjectName(QStringLiteral("backgroundImage"));
    FFooterImage = Picture(this, QStringLiteral("footer"), QRect(0, 490, 792, 28), true);
    FFooterImage->setObjectName(QStringLiteral("footerImage"));
    // The dock lies over the top of the background picture.
    FMenuDock->raise();

    FTimeline = new TSliderBar(this);
    FTimeline->setObjectName(QStringLiteral("SliderBar"));
    // Its bottom overlaps the picture buttons' top at 374; the buttons, made later, lie over it.
    FTimeline->setGeometry(35, 346, 401, 41);
    FTimeline->SetBarLeft(ArtworkImage(QStringLiteral("bar_left")));
    FTimeline->SetBarRight(ArtworkImage(QStringLiteral("bar_right")));
    FTimeline->SetBar(ArtworkImage(QStringLiteral("bar")));
    FTimeline->SetBarPointer(ArtworkImage(QStringLiteral("bar_pointer")));
    FTimeline->SetBarPointerDown(ArtworkImage(QStringLiteral("bar_pointer_down")));
    FTimeline->SetBarProgress(ArtworkImage(QStringLiteral("bar_progress")));
    // The maximum of 100 only holds while the bar is off; ResetTimeline enables the bar and sets
    // the video's duration.
    FTimeline->SetMax(100);
    FTimeline->setEnabled(false);
    FTimeline->setAccessibleName(QStringLiteral("Position"));

    // The picture buttons' design places (31, 177 to 257, and 409) match the bottomLeft,
    // bottomMiddle and bottomRight anchors that AnchorControls gives them.
    FStartPointButton =
        PictureButton(this, "btnStartPoint", QStringLiteral("start_point"), QRect(31, 374, 32, 32),
                      QStringLiteral("start point"), QStringLiteral("Set start point"));
    FPauseButton = PictureButton(this, "btnPause", QStringLiteral("pause"), QRect(177, 374, 32, 32),
                                 QStringLiteral("pause"), QStringLiteral("Pause"));
    FPlayButton = PictureButton(this, "btnPlay", QStringLiteral("play"), QRect(217, 374, 32, 32),
                                QStringLiteral("play"), QStringLiteral("Play"));
    FStopButton = PictureButton(this, "btnStop", QStringLiteral("stop"), QRect(257, 374, 32, 32),
                                QStringLiteral("stop"), QStringLiteral("Stop"));
    FEndPointButton = PictureButton(this, "btnEndPoint", QStringLiteral("end_point"), QRect(409, 374, 32, 32),
                                    QStringLiteral("end point"), QStringLiteral("Set end point"));

    // An ampersand in a caption marks the Alt mnemonic letter.
    FOpenButton = PushButton(this, "btnOpen", QStringLiteral("&Open a Video"), QRect(485, 136, 281, 44),
                             QStringLiteral("open a video from disk"));
    FSaveFolderButton =
        PushButton(this, "btnSaveFolder", QStringLiteral("&Select Save Folder"), QRect(485, 186, 281, 44),
                   QStringLiteral("select a folder for saving thumbnails (Optional)"));

    FSaveFolderEdit = new TMyFlatEdit(this);
    FSaveFolderEdit->setObjectName(QStringLiteral("etSaveFolder"));
    FSaveFolderEdit->setGeometry(485, 238, 281, 28);
    // Read-only: the folder is chosen through SaveFolderRequested, and SetSaveFolderText fills it
    // in.
    FSaveFolderEdit->setReadOnly(true);
    FSaveFolderEdit->setValueType(evtDefault);
    FSaveFolderEdit->setColorBorder(QColor(172, 168, 153));
    FSaveFolderEdit->setColorFlat(Qt::white);
    FSaveFolderEdit->setFont(FormFont(16));
    SetTextColour(FSaveFolderEdit, QColor(102, 102, 102));
    FSaveFolderEdit->setAccessibleName(QStringLiteral("Save folder"));
    FSaveFolderEdit->setToolTip(QStringLiteral("save folder (leave blank to use global save folder)"));

    FWholeMode = Radio(this, "rbWhole", QStringLiteral("convert whole video"), QRect(485, 274, 281, 22));
    // Whole is the starting mode, which is why the pieces options below start disabled.
    FWholeMode->setChecked(true);
    // A design width of 52 leaves room for the pieces edit that starts at 544.
    FPiecesMode = Radio(this, "rbPieces", QStringLiteral("only"), QRect(485, 302, 52, 22));

    FPiecesEdit = new TMyFlatEdit(this);
    FPiecesEdit->setObjectName(QStringLiteral("etPieces"));
    FPiecesEdit->setGeometry(544, 301, 57, 24);
    // The edit is set up for whole numbers of at least 1, up to 8 characters long; PiecesCount
    // reads it with asInteger, and 12 is the starting count.
    FPiecesEdit->setValueType(evtInteger);
    FPiecesEdit->setMinValue(1);
    FPiecesEdit->setMaxLength(8);
    FPiecesEdit->setColorFlat(Qt::white);
    FPiecesEdit->setText(QStringLiteral("12"));
    FPiecesEdit->setAccessibleName(QStringLiteral("Number of pieces"));
    // The five pieces options start disabled and are switched together by EnablePiecesOptions.
    FPiecesEdit->setEnabled(false);

    FPiecesLabel = Text(this, "lbPieces", QRect(616, 304, 36, 18), QStringLiteral("pieces"));
    // Sized to its text where the fallback font is wider than the design's.
    FPiecesLabel->resize(std::max(36, FPiecesLabel->sizeHint().width()), 18);
    // The rest of the pieces row is narrower than the caption: it takes two lines there, centred on
    // the row and clear of the modes above and below.
    FSheetCheck = new QCheckBox(QStringLiteral("and a contact\nsheet"), this);
    FSheetCheck->setObjectName(QStringLiteral("ckbSheet"));
    FSheetCheck->setAccessibleName(QStringLiteral("and a contact sheet"));
    const QSize sheetSize = FSheetCheck->sizeHint();
    // Example: the label at 616 and 36 wide puts the box at 660; a 34-pixel-high hint gives a top
    // of 313 minus 17, which is 296, centring the box on y 313.
    FSheetCheck->setGeometry(FPiecesLabel->x() + FPiecesLabel->width() + 8, 313 - sheetSize.height() / 2,
                             sheetSize.width(), sheetSize.height());
    FSheetCheck->setToolTip(
        QStringLiteral("also one picture of the pieces in a grid, saved beside their folder; "
                       "its columns are set under Action > Config"));
    FSheetCheck->setEnabled(false);
    // The pieces' frames, indented under their row.
    FPlacementBox = new QComboBox(this);
    FPlacementBox->setObjectName(QStringLiteral("cbPlacement"));
    FPlacementBox->addItem(QStringLiteral("at whole seconds from the start"));
    FPlacementBox->addItem(QStringLiteral("spread over the whole video"));
    FPlacementBox->setGeometry(505, 332, 261, 24);
    FPlacementBox->setAccessibleName(QStringLiteral("Spacing of the pieces"));
    FPlacementBox->setToolTip(
        QStringLiteral("where the pieces are taken: at whole seconds, a video's length divided by the "
                       "pieces apart, or at the middles of equal parts of the whole video"));
    FPlacementBox->setEnabled(false);
    FSkipDullCheck = new QCheckBox(QStringLiteral("avoid black and blank frames"), this);
    FSkipDullCheck->setObjectName(QStringLiteral("ckbSkipDull"));
    FSkipDullCheck->setGeometry(505, 359, 261, 20);
    FSkipDullCheck->setToolTip(QStringLiteral(
        "a nearly black or blank piece gives way to the nearest frame that is not, up to 2 seconds away"));
    FSkipDullCheck->setEnabled(false);
    // The pieces row has no room left beside the sheet's option: the preview's takes a row of the
    // pieces' options, and the rows below move down into GENERATE's margin.
    FPreviewCheck = new QCheckBox(QStringLiteral("and an animated preview"), this);
    FPreviewCheck->setObjectName(QStringLiteral("ckbPreview"));
    FPreviewCheck->setGeometry(505, 381, 261, 20);
    FPreviewCheck->setToolTip(
        QStringLiteral("also a looping WebP of a few short moments spread over the video, saved beside the "
                       "pieces' folder; its moments are set under Action > Config"));
    FPreviewCheck->setEnabled(false);
    FStartEndMode =
        Radio(this, "rbStartEnd", QStringLiteral("from start point to end point"), QRect(485, 404, 281, 22));

    FGenerateButton = PushButton(this, "btnGenerate", QStringLiteral("&GENERATE"), QRect(485, 431, 281, 38),
                                 QStringLiteral("start generating thumbnails from the video"));
    // Its own sheet outranks the form's, which gives every push button the same text colour.
    FGenerateButton->setStyleSheet(QStringLiteral("QPushButton { color: #008000; }"));

    // Empty until a run has something to count: "0/0" before any video would read as a run.
    FProgressLabel = Text(this, "lbConvertInfo", QRect(493, 469, 273, 20), QString());
    FProgressLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    FProgressLabel->setFont(FormFont(16, false, true));
    SetTextColour(FProgressLabel, Qt::black);

    // Centred under the timeline, across the bar's span from 35 to 436.
    FSelectionLabel = Text(this, "lbSelection", QRect(35, 432, 401, 18), QString());
    FSelectionLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FSelectionLabel->setFont(FormFont(12, true));
    SetTextColour(FSelectionLabel, QColor(102, 102, 102));

    // Status text, in white on the footer picture (490 to 518), left of the version label.
    FStatusLabel = Text(this, "lbInfo", QRect(8, 496, 649, 16), QString());
    FStatusLabel->setFont(FormFont(12, true, true));
    SetTextColour(FStatusLabel, Qt::white);

    // Its 36-pixel design width is widened to fit its text in CreateVideoPanel, which runs after
    // this.
    FVersionLabel =
        Text(this, "lbVersion", QRect(744, 495, 36, 18), QStringLiteral("v%1").arg(ApplicationVersion()));
    FVersionLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    FVersionLabel->setFont(FormFont(12, true, true));
    SetTextColour(FVersionLabel, Qt::white);

    FFlatHint = new TMyFlatHint(this);
    FFlatHint->setObjectName(QStringLiteral("flatHint"));
    const QColor infoBackground(255, 255, 225);
    FFlatHint->setColorBackground(infoBackground);
    FFlatHint->setColorArrowBackground(infoBackground);
    FFlatHint->setColorBorder(QColor(102, 102, 102));
    FFlatHint->setColorArrow(QColor(102, 102, 102));
    FFlatHint->setMaxHintWidth(500);
    FFlatHint->setFont(FormFont(16, false, true));
    FFlatHint->setFontColor(QColor(102, 102, 102));
    FFlatHint->setBidiMode(Qt::LeftToRight);

    // Qt leaves only the checked one of exclusive buttons a Tab stop; the modes keep one each and
    // stay exclusive by their own rule: a mode checked unchecks the others, a checked one stays so.
    const std::array<QRadioButton*, 3> modes{FWholeMode, FPiecesMode, FStartEndMode};
    for (QRadioButton* mode : modes) {
        mode->setAutoExclusive(false);
        // Checking one mode unchecks the other two; their toggled(false) signals then reach this
        // lambda, which ignores them.
        connect(mode, &QRadioButton::toggled, this, [mode, modes](bool checked) {
            if (!checked)
                return;
            for (QRadioButton* other : modes)
                if (other != mode)
                    other->setChecked(false);
        });
        // With auto exclusivity off, a click on the checked mode unchecks it; checking it again
        // here keeps a mode chosen.
        connect(mode, &QRadioButton::clicked, mode, [mode] { mode->setChecked(true); });
    }

    // Set last, once every control in the chain exists.
    SetTabOrder();
}

void TmainDlg::SetTabOrder() {
    QWidget* const order[] = {
        FOpenButton,     FTimeline,         FStartPointButton, FPauseButton,  FPlayButton,   FStopButton,
        FEndPointButton, FSaveFolderButton, FSaveFolderEdit,   FWholeMode,    FPiecesMode,   FPiecesEdit,
        FSheetCheck,     FPlacementBox,     FSkipDullCheck,    FPreviewCheck, FStartEndMode, FGenerateButton};
    // Each step links one control to the next, so the array reads as the Tab sequence from the
    // Open button to GENERATE.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TmainDlg::CreateMenu() {
    // A plain frame in the 92 to 120 band under the header holds the menus, so they sit inside the
    // artwork.
    FMenuDock = new QFrame(this);
    FMenuDock->setObjectName(QStringLiteral("menuDock"));
    FMenuDock->setGeometry(0, 92, 792, 28);
    auto* row = new QHBoxLayout(FMenuDock);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    const QFont itemFont = FormFont(12);
    auto menuBar = [&](const char* name) {
        auto* bar = new QMenuBar(FMenuDock);
        bar->setObjectName(QLatin1String(name));
        // Kept in the window even where the desktop offers a global menu.
        bar->setNativeMenuBar(false);
        bar->setFont(itemFont);
        SetTextColour(bar, Qt::black);
        return bar;
    };

    FActionMenuBar = menuBar("actionMenuBar");
    FActionMenu = FActionMenuBar->addMenu(QStringLiteral("&Action"));
    FOpenAction = FActionMenu->addAction(QStringLiteral("&Open\u2026"));
    FPlaybackMenu = FActionMenu->addMenu(QStringLiteral("&Playback"));
    FPlayAction = FPlaybackMenu->addAction(QStringLiteral("&Play"));
    FPauseAction = FPlaybackMenu->addAction(QStringLiteral("&Pause"));
    FStopAction = FPlaybackMenu->addAction(QStringLiteral("&Stop"));
    FPlayPauseAction = FPlaybackMenu->addAction(QStringLiteral("Play or Pa&use"));
    FPlaybackMenu->addSeparator();
    FBackAction = FPlaybackMenu->addAction(QStringLiteral("One Second &Back"));
    FForwardAction = FPlaybackMenu->addAction(QStringLiteral("One Second &Forward"));
    FFrameBackAction = FPlaybackMenu->addAction(QStringLiteral("One Frame Bac&k"));
    FFrameForwardAction = FPlaybackMenu->addAction(QStringLiteral("One Frame For&ward"));
    FFirstFrameAction = FPlaybackMenu->addAction(QStringLiteral("F&irst Frame"));
    FPlaybackMenu->addSeparator();
    FStartPointAction = FPlaybackMenu->addAction(QStringLiteral("Set S&tart Point"));
    FEndPointAction = FPlaybackMenu->addAction(QStringLiteral("Set &End Point"));
    FGenerateAction = FActionMenu->addAction(QStringLiteral("&Generate"));
    FConfigAction = FActionMenu->addAction(QStringLiteral("&Config"));
    // Starts disabled; EnableConfig turns it on.
    FConfigAction->setEnabled(false);
    FExitAction = FActionMenu->addAction(QStringLiteral("&Exit"));

    FHelpMenuBar = menuBar("helpMenuBar");
    FHelpMenu = FHelpMenuBar->addMenu(QStringLiteral("&Help"));
    FHelpAction = FHelpMenu->addAction(QStringLiteral("&User Guide"));
    FHelpMenu->addSeparator();
    FAboutAction = FHelpMenu->addAction(QStringLiteral("&About"));

    // Popup menus are separate windows that do not take the bar's font, so each one is set here.
    for (QMenu* menu : {FActionMenu, FPlaybackMenu, FHelpMenu})
        menu->setFont(itemFont);

    // Named for the tests and the accessibility tools, which find items by name.
    const std::pair<QObject*, const char*> names[] = {
        {FActionMenu, "actionMenu"},
        {FPlaybackMenu, "playbackMenu"},
        {FHelpMenu, "helpMenu"},
        {FOpenAction, "openAction"},
        {FPlayAction, "playAction"},
        {FPauseAction, "pauseAction"},
        {FStopAction, "stopAction"},
        {FPlayPauseAction, "playPauseAction"},
        {FBackAction, "backAction"},
        {FForwardAction, "forwardAction"},
        {FFrameBackAction, "frameBackAction"},
        {FFrameForwardAction, "frameForwardAction"},
        {FFirstFrameAction, "firstFrameAction"},
        {FStartPointAction, "startPointAction"},
        {FEndPointAction, "endPointAction"},
        {FGenerateAction, "generateAction"},
        {FConfigAction, "configAction"},
        {FExitAction, "exitAction"},
        {FHelpAction, "helpAction"},
        {FAboutAction, "aboutAction"},
    };
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));

    // The menus show the keys; the window holds the items too, so the keys work with the menus shut.
    const std::pair<QAction*, QKeySequence> keys[] = {
        {FOpenAction, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {FPlayPauseAction, QKeySequence(Qt::Key_Space)},
        {FBackAction, QKeySequence(Qt::Key_Left)},
        {FForwardAction, QKeySequence(Qt::Key_Right)},
        // An edit box with the focus takes them as the characters they type: Qt gives a focused
        // editable line edit the plain keys that type.
        {FFrameBackAction, QKeySequence(Qt::Key_Comma)},
        {FFrameForwardAction, QKeySequence(Qt::Key_Period)},
        {FFirstFrameAction, QKeySequence(Qt::Key_Home)},
        {FStartPointAction, QKeySequence(Qt::Key_I)},
        {FEndPointAction, QKeySequence(Qt::Key_O)},
        {FGenerateAction, QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {FExitAction, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {FHelpAction, QKeySequence(Qt::Key_F1)},
    };
    // Space, the arrows and Home are also keys that controls use; eventFilter lets a focused radio
    // button, check box or list take them first.
    for (const auto& [item, key] : keys) {
        item->setShortcut(key);
        addAction(item);
    }

    // Stretch 1 lets the Action bar take the spare width, which pushes the Help bar to the right
    // end.
    row->addWidget(FActionMenuBar, 1);
    row->addWidget(FHelpMenuBar, 0);
}

// ---- What the controllers show

void TmainDlg::ShowVideoArea() {
    FVideoPanel->show();
}

void TmainDlg::ResetTimeline(int64_t duration) {
    // Enables the bar, clears the selection to 0 to 0 and returns to second 0 for a video that
    // lasts duration seconds.
    FTimeline->setEnabled(true);
    FTimeline->SetSelStart(0);
    FTimeline->SetSelEnd(0);
    FTimeline->SetMax(duration);
    FTimeline->SetPosition(0);
}

int64_t TmainDlg::Position() const {
    return FTimeline->Position();
}

void TmainDlg::SetPosition(int64_t second) {
    FTimeline->SetPosition(second);
}

int64_t TmainDlg::TimelineEnd() const {
    return FTimeline->Max();
}

bool TmainDlg::PointerHeld() const {
    return FTimeline->MouseOnPointer();
}

bool TmainDlg::PointerDragged() const {
    return FTimeline->Dragged();
}

int64_t TmainDlg::SelectionStart() const {
    return FTimeline->SelStart();
}

int64_t TmainDlg::SelectionEnd() const {
    return FTimeline->SelEnd();
}

void TmainDlg::SetSelectionStart(int64_t second) {
    FTimeline->SetSelStart(second);
}

void TmainDlg::SetSelectionEnd(int64_t second) {
    FTimeline->SetSelEnd(second);
}

void TmainDlg::SetStatusText(const QString& text) {
    FStatusLabel->setText(text);
}

// The tooltip carries the whole text in case the 401-pixel label cuts it off.
void TmainDlg::SetSelectionText(const QString& text) {
    FSelectionLabel->setText(text);
    FSelectionLabel->setToolTip(text);
}

// The name is kept so ShowRunning can restore this title after ShowRunTitle has replaced it during
// a run; an empty name leaves just the application title.
void TmainDlg::ShowVideoTitle(const QString& fileName) {
    FVideoFileName = fileName;
    setWindowTitle(fileName.isEmpty() ? ApplicationTitle()
                                      : QStringLiteral("%1 \u2013 %2").arg(fileName, ApplicationTitle()));
}

// Example: video a.mp4 at 40 gives the title "a.mp4 – 40% – " followed by the application title.
void TmainDlg::ShowRunTitle(const std::string& videoName, int64_t percent) {
    setWindowTitle(QStringLiteral("%1 \u2013 %2% \u2013 %3")
                       .arg(QString::fromStdString(videoName))
                       .arg(percent)
                       .arg(ApplicationTitle()));
}

void TmainDlg::EnableConfig() {
    FConfigAction->setEnabled(true);
}

// Anything other than Whole or StartToEnd counts as Pieces.
TmainDlg::TMode TmainDlg::SelectedMode() const {
    if (FWholeMode->isChecked())
        return TMode::Whole;
    if (FStartEndMode->isChecked())
        return TMode::StartToEnd;
    return TMode::Pieces;
}

// setChecked fires the same toggled handlers as a click, so the other modes are unchecked and
// ModeChanged is emitted.
void TmainDlg::SelectMode(TMode mode) {
    switch (mode) {
    case TMode::Whole:
        FWholeMode->setChecked(true);
        break;
    case TMode::StartToEnd:
        FStartEndMode->setChecked(true);
        break;
    case TMode::Pieces:
        FPiecesMode->setChecked(true);
        break;
    }
}

// ShowRunning calls this too, enabling the options only when the pieces mode is checked and no run
// is going.
void TmainDlg::EnablePiecesOptions(bool enabled) {
    for (QWidget* option : std::initializer_list<QWidget*>{FPiecesEdit, FSheetCheck, FPlacementBox,
                                                           FSkipDullCheck, FPreviewCheck})
        option->setEnabled(enabled);
}

QString TmainDlg::PiecesText() const {
    return FPiecesEdit->text();
}

void TmainDlg::SetPiecesText(const QString& text) {
    FPiecesEdit->setText(text);
}

int32_t TmainDlg::PiecesCount() const {
    return FPiecesEdit->asInteger();
}

bool TmainDlg::SheetWanted() const {
    return FSheetCheck->isChecked();
}

void TmainDlg::SetSheetWanted(bool wanted) {
    FSheetCheck->setChecked(wanted);
}

bool TmainDlg::PreviewWanted() const {
    return FPreviewCheck->isChecked();
}

void TmainDlg::SetPreviewWanted(bool wanted) {
    FPreviewCheck->setChecked(wanted);
}

// Index 1 is the second entry, spread over the whole video, and 0 means whole seconds; any other
// index, such as minus 1 for no current item, reads as not spread.
bool TmainDlg::SpreadWanted() const {
    return FPlacementBox->currentIndex() == 1;
}

void TmainDlg::SetSpreadWanted(bool wanted) {
    FPlacementBox->setCurrentIndex(wanted ? 1 : 0);
}

bool TmainDlg::SkipDullWanted() const {
    return FSkipDullCheck->isChecked();
}

void TmainDlg::SetSkipDullWanted(bool wanted) {
    FSkipDullCheck->setChecked(wanted);
}

// Empty when no folder is chosen; the placeholder is not part of the text.
QString TmainDlg::SaveFolderText() const {
    return FSaveFolderEdit->text();
}

// The placeholder shows the fallback folder while the box is empty, and this tooltip replaces the
// one set in CreateControls.
void TmainDlg::SetSaveFolderPlaceholder(const QString& folder) {
    FSaveFolderEdit->setPlaceholderText(folder);
    FSaveFolderEdit->setToolTip(
        QStringLiteral("Without a folder chosen, the thumbnails go into %1").arg(folder));
}

void TmainDlg::SetSaveFolderText(const QString& text) {
    FSaveFolderEdit->setText(text);
}

void TmainDlg::ShowRunning(bool running) {
    // While a run lasts, GENERATE becomes a red STOP, served by the same button and
    // GenerateRequested signal.
    FGenerateButton->setText(running ? QStringLiteral("STOP") : QStringLiteral("&GENERATE"));
    FGenerateButton->setStyleSheet(running ? QStringLiteral("QPushButton { color: #c00000; }")
                                           : QStringLiteral("QPushButton { color: #008000; }"));
    // Enabled again on both starting and ending a run, which undoes ShowStopping.
    FGenerateButton->setEnabled(true);
    FGenerateButton->setToolTip(running ? QStringLiteral("Stop after the thumbnail being written (Esc)")
                                        : QString());
    for (TImageButton* button : {FPlayButton, FPauseButton, FStopButton, FStartPointButton, FEndPointButton})
        button->SetEnabled(!running);
    for (QAction* item :
         {FOpenAction, FPlayAction, FPauseAction, FStopAction, FPlayPauseAction, FBackAction, FForwardAction,
          FFrameBackAction, FFrameForwardAction, FFirstFrameAction, FStartPointAction, FEndPointAction})
        item->setEnabled(!running);
    FOpenButton->setEnabled(!running);
    FTimeline->setEnabled(!running);
    // The choices describe the job that runs: changed halfway, they would describe another.
    for (QWidget* choice :
         std::initializer_list<QWidget*>{FWholeMode, FPiecesMode, FStartEndMode, FSaveFolderButton})
        choice->setEnabled(!running);
    // After a run the pieces options come back only if the pieces mode is still checked.
    EnablePiecesOptions(!running && FPiecesMode->isChecked());
    FConfigAction->setEnabled(!running);
    // Restores the video title that ShowRunTitle replaced during the run.
    if (!running)
        ShowVideoTitle(FVideoFileName);
}

// Only the STOP button is disabled, so a second stop cannot be asked for; ShowRunning enables it
// again when the run ends.
void TmainDlg::ShowStopping() {
    FGenerateButton->setEnabled(false);
}

// The label's font metrics and width go to ProgressText along with the progress and its rate, so
// the text is measured against this label.
void TmainDlg::ShowProgress(const TConvertProgress& progress) {
    FProgressLabel->setText(TWindowTexts::ProgressText(progress, progress.Rate, FProgressLabel->fontMetrics(),
                                                       FProgressLabel->width()));
}

void TmainDlg::SetProgressText(const QString& text) {
    FProgressLabel->setText(text);
}

// ---- What the user does to the window itself

void TmainDlg::closeEvent(QCloseEvent* event) {
    // Without a MayClose hook the window closes as usual; with one, a false answer cancels the
    // close.
    if (MayClose && !MayClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TmainDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Entering is judged like a move, so a drag without local files is refused from the start.
    dragMoveEvent(event);
}

void TmainDlg::dragMoveEvent(QDragMoveEvent* event) {
    if (DroppedFiles(event->mimeData()).empty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void TmainDlg::dropEvent(QDropEvent* event) {
    const std::vector<std::string> files = DroppedFiles(event->mimeData());
    if (files.empty()) {
        // With nothing usable, the event goes to QWidget's own handling and no FilesDropped is
        // emitted.
        QWidget::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    // The paths go out in the order the drag listed them.
    emit FilesDropped(files);
}

bool TmainDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Space chooses the focused radio button or check box and opens a list, the arrows move among
        // the radio buttons and Home picks a list's first entry, as in every other window: the
        // player's keys give way to the control that uses them.
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool radio = qobject_cast<QRadioButton*>(watched) != nullptr;
        const bool check = qobject_cast<QCheckBox*>(watched) != nullptr;
        const bool list = qobject_cast<QComboBox*>(watched) != nullptr;
        const bool arrow = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right ||
                           key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
        // Example: Space on a focused check box is taken here, so the window's Space shortcut
        // (Play or Pause) does not fire and the box toggles. Ctrl+Space, or Space on a push
        // button, still reaches the shortcut.
        if ((radio || check || list) && key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Space || (radio && arrow) || (list && key->key() == Qt::Key_Home))) {
            // Accepting a ShortcutOverride makes Qt deliver the key to the control as a key press
            // instead of running the shortcut.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QAbstractButton*>(watched);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Return or Enter, plain or from the keypad, acts on the focused button; with other
        // modifiers the key falls through.
        if (button != nullptr && enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // A held key does not click again and again, and a disabled button takes the key
            // without clicking.
            if (button->isEnabled() && !key->isAutoRepeat())
                button->click();
            // Returning true even without a click keeps Enter from reaching the button or the
            // window.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
