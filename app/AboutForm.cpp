#include "app/AboutForm.h"

#include "app/AppInfo.h"
#include "app/LinkLabel.h"
#include "controls/FormLook.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

QLabel* FixedLabel(QWidget* parent, const QRect& bounds, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(bounds);
    return label;
}

TLinkLabel* Link(QWidget* parent, const QRect& bounds, const QString& text) {
    auto* link = new TLinkLabel(parent);
    link->setText(text);
    // Sized to the text, like a self-sizing label: the link is no wider than what it shows.
    QFont font = ProgramFont(12, true, true);
    font.setUnderline(true);
    link->setFont(font);
    QPalette colours = link->palette();
    colours.setColor(QPalette::WindowText, QColor(0, 0, 255));
    link->setPalette(colours);
    link->setGeometry(bounds.x(), bounds.y(), std::max(bounds.width(), link->sizeHint().width()),
                      bounds.height());
    return link;
}

} // namespace

TaboutDlg::TaboutDlg(QWidget* popupParent)
    : QDialog(popupParent, DialogFlags), OpenUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    setObjectName(QStringLiteral("aboutDlg"));
    SetFormLook(*this, QSize(442, 270));
    setFont(ProgramFont(12, true));

    Label1 = FixedLabel(this, QRect(16, 16, 417, 16),
                        QStringLiteral("Quorvane is an easy-to-use video capture tool designed to help"));
    Label2 =
        FixedLabel(this, QRect(16, 32, 417, 16), QStringLiteral("you generate thumbnails from your videos."));
    Label3 = FixedLabel(this, QRect(240, 64, 185, 16), PublisherName());
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbWeb = Link(this, QRect(16, 112, 159, 18), PublisherWeb());
    lbWeb->OnClick = [this] { lbWebClick(); };
    lbMail = Link(this, QRect(16, 136, 134, 18), SupportMail());
    lbMail->OnClick = [this] { lbMailClick(); };

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setGeometry(328, 232, 100, 26);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });

    FormCreate();
}

void TaboutDlg::FormCreate() {
    setWindowTitle(QStringLiteral("About %1").arg(ApplicationTitle()));
}

void TaboutDlg::lbWebClick() {
    if (OpenUrl)
        OpenUrl(QUrl(PublisherWeb()));
}

void TaboutDlg::lbMailClick() {
    if (OpenUrl)
        OpenUrl(QUrl(SupportMailUrl()));
}

void TaboutDlg::btnOKClick() {
    accept();
}
