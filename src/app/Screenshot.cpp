/*
 * Grabs a window and puts the picture on the clipboard. It then offers to save the picture as PNG,
 * and the optional text as a .txt file with the same base name. The window is lowered while the
 * file dialog is open, then raised and activated again whether or not anything was saved.
 */
#include "app/Screenshot.h"

#include "core/ScreenshotNaming.h"
#include "core/UserPrompt.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QWidget>

namespace {

bool saveText(const QString& fileName, const QString& text) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // The text gets a final CRLF and the local 8-bit encoding; the save counts only if every byte
    // was written.
    const QByteArray bytes = (text + QLatin1String("\r\n")).toLocal8Bit();
    return file.write(bytes) == bytes.size();
}

} // namespace

void SaveScreenshot(QWidget* window, const QString& suggestedName, const QString& text) {
    if (!window) return;
    // Whatever widget is passed, its top-level window is captured.
    window = window->window();

    // Capture: the window takes the focus and repaints first. The picture is
    // taken from the window itself, so that other windows on top of it and
    // the mouse pointer do not show.
    window->activateWindow();
    window->repaint();
    QApplication::processEvents();
    const QPixmap picture = window->grab();
    QApplication::processEvents();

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
        // The chosen folder is remembered even if saving later fails.
        SetScreenshotFolder(chosen.absolutePath());
        // Names of four characters or fewer, such as ".png", save nothing; "a.png" has five and
        // passes.
        if (chosen.fileName().size() > 4) {
            QStringList failed;
            // The picture is saved only for a png suffix in any case, while the text file is
            // written whatever the suffix.
            if (chosen.suffix().toUpper() == QLatin1String("PNG") && !picture.save(chosen.filePath(), "PNG"))
                failed << chosen.filePath();
            if (!text.isEmpty()) {
                // For example "/shots/cap.png" gives "/shots/cap.txt".
                const QString textFile = chosen.absolutePath() + QLatin1Char('/') + chosen.completeBaseName() +
                                         QLatin1String(".txt");
                if (!saveText(textFile, text)) failed << textFile;
            }
            if (!failed.isEmpty())
                ShowError(QStringLiteral("Cannot save the screenshot to\r\n") + failed.join(QLatin1String("\r\n")));
        }
    }

    window->raise();
    window->activateWindow();
}
