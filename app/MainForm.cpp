#include "app/MainForm.h"

#include "app/AppInfo.h"
#include "app/UIManager.h"
#include "app/artwork/Artwork.h"
#include "controls/FlatEdit.h"
#include "controls/FlatHint.h"
#include "controls/FormLook.h"
#include "controls/ImageButton.h"
#include "controls/SliderBar.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

TmainDlg* mainDlg = nullptr;

namespace {

QFont FormFont(int pixels, bool bold = false, bool italic = false) {
    return ProgramFont(pixels, bold, italic);
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::Text, colour);
    colours.setColor(QPalette::ButtonText, colour);
    widget->setPalette(colours);
}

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

} // namespace

TmainDlg::TmainDlg()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    mainDlg = this;
    setObjectName(QStringLiteral("mainDlg"));
    setWindowTitle(QStringLiteral("-"));
    SetFormLook(*this, QSize(792, 518));
    setFont(FormFont(12));
    setStyleSheet(ArtworkStyleSheet());
    setWindowIcon(QIcon(QPixmap::fromImage(ArtworkImage(QStringLiteral("icon_256")))));

    CreateControls();
    FormCreate();
}

TmainDlg::~TmainDlg() {
    FormDestroy();
    if (mainDlg == this)
        mainDlg = nullptr;
}

void TmainDlg::FormCreate() {
    FUIManager = std::make_unique<TUIManager>(*this);
    FUIManager->Initialize();
}

void TmainDlg::FormDestroy() {
    FUIManager.reset();
}

void TmainDlg::CreateControls() {
    // Created back to front: later controls lie over earlier ones.
    Image1 = Picture(this, QStringLiteral("header"), QRect(0, 0, 792, 92), true);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image5 = Picture(this, QStringLiteral("title"), QRect(0, 0, 600, 92), false);
    Image5->setObjectName(QStringLiteral("Image5"));
    CreateMenu();
    Image4 = Picture(this, QStringLiteral("background"), QRect(-21, 104, 512, 400), false);
    Image4->setObjectName(QStringLiteral("Image4"));
    Image2 = Picture(this, QStringLiteral("footer"), QRect(0, 490, 792, 28), true);
    Image2->setObjectName(QStringLiteral("Image2"));
    // The dock lies over the top of the background picture.
    TBXDock1->raise();

    SliderBar = new TSliderBar(this);
    SliderBar->setObjectName(QStringLiteral("SliderBar"));
    SliderBar->setGeometry(35, 346, 401, 41);
    SliderBar->SetBarLeft(ArtworkImage(QStringLiteral("bar_left")));
    SliderBar->SetBarRight(ArtworkImage(QStringLiteral("bar_right")));
    SliderBar->SetBar(ArtworkImage(QStringLiteral("bar")));
    SliderBar->SetBarPointer(ArtworkImage(QStringLiteral("bar_pointer")));
    SliderBar->SetBarPointerDown(ArtworkImage(QStringLiteral("bar_pointer_down")));
    SliderBar->SetBarProgress(ArtworkImage(QStringLiteral("bar_progress")));
    SliderBar->SetMax(100);
    SliderBar->setEnabled(false);
    SliderBar->setAccessibleName(QStringLiteral("Position"));

    btnStartPoint =
        PictureButton(this, "btnStartPoint", QStringLiteral("start_point"), QRect(31, 374, 32, 32),
                      QStringLiteral("start point"), QStringLiteral("Set start point"));
    btnPause = PictureButton(this, "btnPause", QStringLiteral("pause"), QRect(177, 374, 32, 32),
                             QStringLiteral("pause"), QStringLiteral("Pause"));
    btnPlay = PictureButton(this, "btnPlay", QStringLiteral("play"), QRect(217, 374, 32, 32),
                            QStringLiteral("play"), QStringLiteral("Play"));
    btnStop = PictureButton(this, "btnStop", QStringLiteral("stop"), QRect(257, 374, 32, 32),
                            QStringLiteral("stop"), QStringLiteral("Stop"));
    btnEndPoint = PictureButton(this, "btnEndPoint", QStringLiteral("end_point"), QRect(409, 374, 32, 32),
                                QStringLiteral("end point"), QStringLiteral("Set end point"));

    btnOpen = PushButton(this, "btnOpen", QStringLiteral("&Open a Video"), QRect(485, 136, 281, 49),
                         QStringLiteral("open a video from disk"));
    btnSaveFolder =
        PushButton(this, "btnSaveFolder", QStringLiteral("&Select Save Folder"), QRect(485, 192, 281, 49),
                   QStringLiteral("select a folder for saving thumbnails (Optional)"));

    etSaveFolder = new TMyFlatEdit(this);
    etSaveFolder->setObjectName(QStringLiteral("etSaveFolder"));
    etSaveFolder->setGeometry(485, 256, 281, 28);
    etSaveFolder->setReadOnly(true);
    etSaveFolder->setValueType(evtDefault);
    etSaveFolder->setColorBorder(QColor(172, 168, 153));
    etSaveFolder->setColorFlat(Qt::white);
    etSaveFolder->setFont(FormFont(16));
    SetTextColour(etSaveFolder, QColor(102, 102, 102));
    etSaveFolder->setAccessibleName(QStringLiteral("Save folder"));
    etSaveFolder->setToolTip(QStringLiteral("save folder (leave blank to use global save folder)"));

    rbWhole = Radio(this, "rbWhole", QStringLiteral("convert whole video"), QRect(485, 296, 281, 22));
    rbWhole->setChecked(true);
    rbPieces = Radio(this, "rbPieces", QStringLiteral("only"), QRect(485, 328, 52, 22));

    etPieces = new TMyFlatEdit(this);
    etPieces->setObjectName(QStringLiteral("etPieces"));
    etPieces->setGeometry(544, 327, 57, 24);
    etPieces->setValueType(evtInteger);
    etPieces->setMinValue(1);
    etPieces->setMaxLength(8);
    etPieces->setColorFlat(Qt::white);
    etPieces->setText(QStringLiteral("12"));
    etPieces->setAccessibleName(QStringLiteral("Number of pieces"));
    etPieces->setEnabled(false);

    Label1 = Text(this, "Label1", QRect(616, 330, 36, 18), QStringLiteral("pieces"));
    // Sized to its text where the fallback font is wider than the design's.
    Label1->resize(std::max(36, Label1->sizeHint().width()), 18);
    // The rest of the pieces row is narrower than the caption: it takes two lines there, centred on
    // the row and clear of the modes above and below.
    ckbSheet = new QCheckBox(QStringLiteral("and a contact\nsheet"), this);
    ckbSheet->setObjectName(QStringLiteral("ckbSheet"));
    ckbSheet->setAccessibleName(QStringLiteral("and a contact sheet"));
    const QSize sheetSize = ckbSheet->sizeHint();
    ckbSheet->setGeometry(Label1->x() + Label1->width() + 8, 339 - sheetSize.height() / 2, sheetSize.width(),
                          sheetSize.height());
    ckbSheet->setToolTip(
        QStringLiteral("also one picture of the pieces in a grid, saved beside their folder; "
                       "its columns are set under Action > Config"));
    ckbSheet->setEnabled(false);
    rbStartEnd =
        Radio(this, "rbStartEnd", QStringLiteral("from start point to end point"), QRect(485, 360, 281, 22));

    btnGenerate = PushButton(this, "btnGenerate", QStringLiteral("&GENERATE"), QRect(485, 392, 281, 65),
                             QStringLiteral("start generating thumbnails from the video"));
    // Its own sheet outranks the form's, which gives every push button the same text colour.
    btnGenerate->setStyleSheet(QStringLiteral("QPushButton { color: #008000; }"));

    lbConvertInfo = Text(this, "lbConvertInfo", QRect(493, 463, 273, 22), QStringLiteral("Processing: 0/0"));
    lbConvertInfo->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lbConvertInfo->setFont(FormFont(16, false, true));
    SetTextColour(lbConvertInfo, Qt::black);

    lbSelection = Text(this, "lbSelection", QRect(35, 432, 401, 18), QString());
    lbSelection->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbSelection->setFont(FormFont(12, true));
    SetTextColour(lbSelection, QColor(102, 102, 102));

    lbInfo = Text(this, "lbInfo", QRect(8, 496, 649, 16), QString());
    lbInfo->setFont(FormFont(12, true, true));
    SetTextColour(lbInfo, Qt::white);

    lbVersion =
        Text(this, "lbVersion", QRect(744, 495, 36, 18), QStringLiteral("v%1").arg(ApplicationVersion()));
    lbVersion->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lbVersion->setFont(FormFont(12, true, true));
    SetTextColour(lbVersion, Qt::white);

    MyFlatHint1 = new TMyFlatHint(this);
    MyFlatHint1->setObjectName(QStringLiteral("MyFlatHint1"));
    const QColor infoBackground(255, 255, 225);
    MyFlatHint1->setColorBackground(infoBackground);
    MyFlatHint1->setColorArrowBackground(infoBackground);
    MyFlatHint1->setColorBorder(QColor(102, 102, 102));
    MyFlatHint1->setColorArrow(QColor(102, 102, 102));
    MyFlatHint1->setMaxHintWidth(500);
    MyFlatHint1->setFont(FormFont(16, false, true));
    MyFlatHint1->setFontColor(QColor(102, 102, 102));
    MyFlatHint1->setBidiMode(Qt::LeftToRight);

    // Qt leaves only the checked one of exclusive buttons a Tab stop; the modes keep one each and
    // stay exclusive by their own rule: a mode checked unchecks the others, a checked one stays so.
    const std::array<QRadioButton*, 3> modes{rbWhole, rbPieces, rbStartEnd};
    for (QRadioButton* mode : modes) {
        mode->setAutoExclusive(false);
        connect(mode, &QRadioButton::toggled, this, [mode, modes](bool checked) {
            if (!checked)
                return;
            for (QRadioButton* other : modes)
                if (other != mode)
                    other->setChecked(false);
        });
        connect(mode, &QRadioButton::clicked, mode, [mode] { mode->setChecked(true); });
    }

    SetTabOrder();
}

void TmainDlg::SetTabOrder() {
    QWidget* const order[] = {btnOpen,  SliderBar,   btnStartPoint, btnPause,     btnPlay,
                              btnStop,  btnEndPoint, btnSaveFolder, etSaveFolder, rbWhole,
                              rbPieces, etPieces,    ckbSheet,      rbStartEnd,   btnGenerate};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TmainDlg::CreateMenu() {
    TBXDock1 = new QFrame(this);
    TBXDock1->setObjectName(QStringLiteral("TBXDock1"));
    TBXDock1->setGeometry(0, 92, 792, 28);
    auto* row = new QHBoxLayout(TBXDock1);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    const QFont itemFont = FormFont(12);
    auto menuBar = [&](const char* name) {
        auto* bar = new QMenuBar(TBXDock1);
        bar->setObjectName(QLatin1String(name));
        // Kept in the window even where the desktop offers a global menu.
        bar->setNativeMenuBar(false);
        bar->setFont(itemFont);
        SetTextColour(bar, Qt::black);
        return bar;
    };

    TBXToolbar1 = menuBar("TBXToolbar1");
    tmiAction = TBXToolbar1->addMenu(QStringLiteral("&Action"));
    tmiFile = tmiAction->addMenu(QStringLiteral("&File"));
    tmiOpen = tmiFile->addAction(QStringLiteral("&Open"));
    tmiPlayback = tmiAction->addMenu(QStringLiteral("&Playback"));
    tmiPlay = tmiPlayback->addAction(QStringLiteral("&Play"));
    tmiPause = tmiPlayback->addAction(QStringLiteral("&Pause"));
    tmiStop = tmiPlayback->addAction(QStringLiteral("&Stop"));
    tmiPlayPause = tmiPlayback->addAction(QStringLiteral("Play or Pa&use"));
    tmiPlayback->addSeparator();
    tmiBack = tmiPlayback->addAction(QStringLiteral("One Second &Back"));
    tmiForward = tmiPlayback->addAction(QStringLiteral("One Second &Forward"));
    tmiFirstFrame = tmiPlayback->addAction(QStringLiteral("F&irst Frame"));
    tmiPlayback->addSeparator();
    tmiStartPoint = tmiPlayback->addAction(QStringLiteral("Set S&tart Point"));
    tmiEndPoint = tmiPlayback->addAction(QStringLiteral("Set &End Point"));
    tmiGenerate = tmiAction->addAction(QStringLiteral("&Generate"));
    tmiConfig = tmiAction->addAction(QStringLiteral("&Config"));
    tmiConfig->setEnabled(false);
    tmiExit = tmiAction->addAction(QStringLiteral("&Exit"));

    TBXToolbar2 = menuBar("TBXToolbar2");
    tmiHelpMenu = TBXToolbar2->addMenu(QStringLiteral("&Help"));
    tmiHelp = tmiHelpMenu->addAction(QStringLiteral("&Online"));
    tmiSupport = tmiHelpMenu->addAction(QStringLiteral("&Support"));
    tmiHelpMenu->addSeparator();
    tmiAbout = tmiHelpMenu->addAction(QStringLiteral("&About"));

    for (QMenu* menu : {tmiAction, tmiFile, tmiPlayback, tmiHelpMenu})
        menu->setFont(itemFont);

    // The menus show the keys; the window holds the items too, so the keys work with the menus shut.
    const std::pair<QAction*, QKeySequence> keys[] = {
        {tmiOpen, QKeySequence(Qt::CTRL | Qt::Key_O)}, {tmiPlayPause, QKeySequence(Qt::Key_Space)},
        {tmiBack, QKeySequence(Qt::Key_Left)},         {tmiForward, QKeySequence(Qt::Key_Right)},
        {tmiFirstFrame, QKeySequence(Qt::Key_Home)},   {tmiStartPoint, QKeySequence(Qt::Key_I)},
        {tmiEndPoint, QKeySequence(Qt::Key_O)},        {tmiGenerate, QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {tmiExit, QKeySequence(Qt::CTRL | Qt::Key_Q)}, {tmiHelp, QKeySequence(Qt::Key_F1)},
    };
    for (const auto& [item, key] : keys) {
        item->setShortcut(key);
        addAction(item);
    }

    row->addWidget(TBXToolbar1, 1);
    row->addWidget(TBXToolbar2, 0);
}
