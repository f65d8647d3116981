/*
 * Captures a top-level window, puts the picture on the clipboard and, after a save dialog, writes
 * it as PNG, with an optional text file of the same base name beside it. The picture is taken
 * before the dialog opens, so the dialog never appears in it. The chosen folder is stored for the
 * next proposal, and every file that could not be written is named in one error message.
 */
#include "widgets/Screenshot.h"

#include "core/base/SafeFileWrite.h"
#include "core/base/UserPrompt.h"
#include "core/state/ScreenshotNaming.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace {

// The text gets a closing CR LF and is stored in the local 8-bit encoding.
bool saveText(const QString& fileName, const QString& text) {
    return WriteFileSafely(fileName, (text + QLatin1String("\r\n")).toLocal8Bit());
}

// The PNG is encoded in memory first, so a failed encoding writes nothing to disk.
bool savePng(const QString& fileName, const QPixmap& picture) {
    QByteArray png;
    QBuffer buffer(&png);
    return buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG") && WriteFileSafely(fileName, png);
}

// The screen area of the window with its frame where the platform can copy
// the screen; elsewhere (offscreen, Wayland) the window draws itself.
QPixmap capture(QWidget* window) {
    const QString platform = QGuiApplication::platformName();
    QScreen* screen = window->screen();
    // The frame is made relative to the screen before grabbing; an empty grab falls back to the
    // window drawing itself, which leaves out the frame.
    if (screen && (platform == QLatin1String("xcb") || platform == QLatin1String("windows"))) {
        const QRect frame = window->frameGeometry().translated(-screen->geometry().topLeft());
        const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        if (!shot.isNull()) return shot;
    }
    return window->grab();
}

} // namespace

QString SaveScreenshot(QWidget* window, const QString& suggestedName, const QString& text) {
    if (!window) return {};
    QString saved;
    // A child widget is replaced by its top-level window, so the whole window is captured.
    window = window->window();

    // Capture: the window takes the focus and repaints first; then the screen
    // area that the window covers (with its frame) is copied.
    window->activateWindow();
    window->raise();
    window->repaint();
    // Pending paint events run before the grab, so the picture shows the raised, repainted window.
    QApplication::processEvents();
    const QPixmap picture = capture(window);
    QApplication::processEvents();

    // The clipboard gets the picture even when the user cancels the dialog.
    QApplication::clipboard()->setPixmap(picture);

    window->lower();
    const TScreenshotProposal proposal = ProposeScreenshotName(suggestedName, QDate::currentDate());
    TFileDialogRequest request;
    request.Title = text.isEmpty() ? QStringLiteral("Save screenshot to file...")
                                   : QStringLiteral("Save screenshot and dialog text to file...");
    request.Filter = QStringLiteral("Portable Network Graphic (*.png)|*.png");
    request.DefaultExt = QStringLiteral("png");
    request.InitialDir = proposal.Folder;
    request.FileName = proposal.Name;
    request.OverwritePrompt = true;
    request.PathMustExist = true;

    if (PromptSaveFile(request)) {
        const QFileInfo chosen(request.FileName);
        SetScreenshotFolder(chosen.absolutePath());
        // A name of four characters or fewer, such as ".png", saves nothing. Only a PNG suffix, in
        // any letter case, gets the picture, while the text file is written for any longer name.
        if (chosen.fileName().size() > 4) {
            QStringList failed;
            if (chosen.suffix().toUpper() == QLatin1String("PNG")) {
                if (savePng(chosen.filePath(), picture))
                    saved = chosen.filePath();
                else
                    failed << chosen.filePath();
            }
            if (!text.isEmpty()) {
                // The text file takes the chosen name up to its last dot, e.g. "shot_1.png" gives
                // "shot_1.txt".
                const QString textFile = chosen.absolutePath() + QLatin1Char('/') + chosen.completeBaseName() +
                                         QLatin1String(".txt");
                if (!saveText(textFile, text)) failed << textFile;
            }
            if (!failed.isEmpty())
                ShowError(QStringLiteral("Cannot save the screenshot to\r\n") + failed.join(QLatin1String("\r\n")));
        }
    }

    // The window, lowered during the dialog, comes back to the front whether or not anything was
    // saved.
    window->raise();
    window->activateWindow();
    return saved;
}
