#include "app/AboutBox.h"

#include "app/UrlHelper.h"
#include "core/base/ProgramLicense.h"
#include "core/base/TextFormat.h"
#include "core/base/VersionResource.h"
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// One entry of the credit list: the display name, the link target and a short note of its use, all
// three read as Latin-1 text by AboutText.
struct TCredit {
    const char* Name;
    const char* Url;
    const char* What;
};

// Each entry becomes one list item of AboutText, in this order.
const TCredit kCredits[] = {
    {"Qt 6", "https://www.qt.io/", "application framework, widgets, serial ports, networking"},
    {"GoogleTest", "https://github.com/google/googletest", "test framework"},
    {"zlib", "https://zlib.net/", "compression of the PNG screenshots"},
    {"OpenSSL", "https://www.openssl.org/", "secure connection of the update check"},
    {"hidapi", "https://github.com/libusb/hidapi",
     "USB HID devices: the EagleTree Vector and the FVT USB Link"},
    {"AVRDUDE", "https://github.com/avrdudes/avrdude", "programmer for the Arduino interfaces"},
    {"CMake", "https://cmake.org/", "build system"},
    {"GCC", "https://gcc.gnu.org/", "compiler"},
};

// Builds the query path from the first language/code-page pair of the resource, each part written
// as four upper-case hex digits: a pair (0x12, 0xAB) and the key "FileVersion" give
// StringFileInfo\001200AB\FileVersion. The result of Query is not checked, so the returned string
// is whatever Query left in value, which starts empty.
QString versionString(const char* key) {
    const TVersionResource res = TVersionResource::Program();
    QString value;
    const auto& tr = res.Translations().first();
    res.Query(QString::asprintf("StringFileInfo\\%.4X%.4X\\%s", unsigned(tr.first), unsigned(tr.second), key), value);
    return value;
}

} // namespace

// Static, so the text can be had without building a box; the constructor sets it into the pane.
QString TAboutBox::AboutText() {
    QString html = QStringLiteral("<p><b>OndrelSuite32</b> flashes and configures brushless motor speed "
                                  "controllers (ESCs) that run the Ondrel_32 firmware.</p>");
    html +=
        QStringLiteral("<p>It is free software: you can redistribute it and/or modify it under the terms of "
                       "the <a href=\"https://www.gnu.org/licenses/gpl-3.0.html\">GNU General Public "
                       "License</a> as published by the Free Software Foundation, either version 3 of the "
                       "License, or (at your option) any later version (%1). It comes without any "
                       "warranty; without even the implied warranty of merchantability or fitness for a "
                       "particular purpose. See the GNU General Public License for more details.</p>")
            .arg(ProgramLicenseId());
    html += QStringLiteral("<p>Built with and using:</p><ul>");
    // The three-argument arg fills %1, %2 and %3 in one pass, so a percent sign inside a credit's
    // text is not taken as another placeholder.
    for (const TCredit& c : kCredits)
        html += QStringLiteral("<li><a href=\"%1\">%2</a>: %3</li>")
                    .arg(QLatin1String(c.Url), QLatin1String(c.Name), QLatin1String(c.What));
    html += QStringLiteral("</ul><p>Thanks to everyone who tested, reported faults, wrote manuals and "
                           "contributed code.</p>");
    return html;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(ConvertLineBreaks(QStringLiteral("Info about...")));
    // A tool window whose title bar asks only for a title and a close button.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumSize(480, 400);
    resize(563, 400);

    // All four header labels share the system's fixed-width font, made bold in the loop below.
    QFont bold = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    bold.setBold(true);

    auto* programIcon = new QLabel(this);
    programIcon->setObjectName(QStringLiteral("ProgramIcon"));
    programIcon->setPixmap(QApplication::windowIcon().pixmap(32, 32));
    auto* lblProductName = new QLabel(versionString("ProductName"), this);
    lblProductName->setObjectName(QStringLiteral("lblProductName"));
    auto* lblVersion = new QLabel(versionString("FileVersion"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* lblCopyright = new QLabel(versionString("LegalCopyright"), this);
    lblCopyright->setObjectName(QStringLiteral("lblCopyright"));
    lblCopyright->setAlignment(Qt::AlignCenter);
    auto* lblLicense =
        new QLabel(QStringLiteral("License: GNU GPL version 3 or later (%1)").arg(ProgramLicenseId()), this);
    lblLicense->setObjectName(QStringLiteral("lblLicense"));
    lblLicense->setAlignment(Qt::AlignCenter);
    for (QLabel* label : {lblProductName, lblVersion, lblCopyright, lblLicense})
        label->setFont(bold);

    auto* top = new QGridLayout;
    top->addWidget(programIcon, 0, 0);
    top->addWidget(lblProductName, 0, 1);
    top->addWidget(lblVersion, 0, 2);
    top->addWidget(lblCopyright, 1, 0, 1, 3);
    top->addWidget(lblLicense, 2, 0, 1, 3);
    top->setColumnStretch(1, 1);

    auto* redAbout = new QTextBrowser(this);
    redAbout->setObjectName(QStringLiteral("redAbout"));
    redAbout->setReadOnly(true);
    // The pane does not navigate on its own; the anchorClicked connection below sends each link's
    // text to OpenDocument instead.
    redAbout->setOpenLinks(false);
    QPalette palette = redAbout->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    redAbout->setPalette(palette);
    redAbout->setHtml(AboutText());
    connect(redAbout, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { OpenDocument(url.toString()); });

    auto* okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setObjectName(QStringLiteral("OKButton"));
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(okButton);
    bottom->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    // Stretch factor 1: the text pane takes any extra height when the box is resized.
    layout->addWidget(redAbout, 1);
    layout->addLayout(bottom);
}

void TAboutBox::PlaceOver(const QWidget* owner) {
    // Over the middle of the owner, but fully on its screen: the owner may be
    // lower than the box (a small page) and near the screen's top, where the
    // centred box would put its title bar out of reach. The frame the window
    // manager adds is taken from the owner's until the box has its own.
    const QMargins margins = isVisible() ? FrameMargins(this) : FrameMargins(owner ? owner->window() : nullptr);
    // Example: a 563x400 box with margins of 8, 31, 8 and 8 gives a 579x439 frame, and an owner
    // window centred at (960, 540) moves it to the top-left corner (671, 321) before FitOnScreen
    // adjusts it. Without an owner, the frame stays at the origin and is fitted to the box's own
    // screen.
    QRect frame(QPoint(0, 0), size().grownBy(margins));
    if (owner) frame.moveCenter(owner->window()->frameGeometry().center());
    frame = FitOnScreen(frame, owner ? owner->window()->screen() : screen());
    move(frame.topLeft());
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs after the base show handling, with the parent widget as the reference window for
    // KeepOnScreen.
    KeepOnScreen(this, parentWidget());
}

void TAboutBox::ShowAbout(QWidget* parent) {
    // The box lives on the stack and is destroyed when exec returns; PlaceOver runs while it is
    // hidden, so the frame margins come from the parent's window.
    TAboutBox box(parent);
    box.PlaceOver(parent);
    box.exec();
}
