/*
 * Puts the prompt interface on Qt dialogs, each parented to the active window. Open and save file
 * dialogs share runFileDialog. It turns the request's pipe-separated filter into Qt name filters,
 * and on success writes the chosen file and its 1-based filter index back into the request. The
 * flash assistant and message dialogs are handed to their own dialog classes, and each returns
 * that dialog's answer.
 */
#include "app/GuiPrompt.h"

#include "app/FormFlashAssistant.h"
#include "app/MessageDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace {

bool runFileDialog(TFileDialogRequest& request, bool save) {
    QFileDialog dialog(QApplication::activeWindow(), request.Title);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QStringList filters = TGuiPrompt::NameFilters(request.Filter);
    dialog.setNameFilters(filters);
    // FilterIndex is 1-based. With 0, or a value past the last filter, Qt keeps its own default
    // selection.
    if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[request.FilterIndex - 1]);
    dialog.setDefaultSuffix(request.DefaultExt);
    // In save mode, picking a filter sets the suffix Qt adds to a typed name. For example,
    // choosing the second filter looks up the second filter's extension, and an empty result falls
    // back to request.DefaultExt.
    if (save) // the suffix added to a typed name follows the chosen type
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, &request, filters](const QString& f) {
            const QString ext = FileFilterExtension(request.Filter, int(filters.indexOf(f)) + 1);
            dialog.setDefaultSuffix(ext.isEmpty() ? request.DefaultExt : ext);
        });
    if (!request.InitialDir.isEmpty()) dialog.setDirectory(request.InitialDir);
    if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
    QFileDialog::Options options;
    // The options are built from nothing, so any options set on the dialog before this call are
    // replaced.
    if (!request.OverwritePrompt) options |= QFileDialog::DontConfirmOverwrite;
    dialog.setOptions(options);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    const QString chosen = dialog.selectedFiles().first();
    // A name whose folder does not exist is rejected after the dialog closes. It returns false and
    // leaves the request unchanged.
    if (request.PathMustExist && !QFileInfo(chosen).absoluteDir().exists()) return false;
    request.FileName = chosen;
    // indexOf gives -1 when the chosen filter is not in the list, which stores 0.
    request.FilterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
}

} // namespace

// Reads the string in pairs, and a trailing unpaired part is dropped. "Hex|*.hex;*.bin" becomes
// "Hex (*.hex *.bin)". "Hex (old)|*.hex" becomes "Hex (old) (*.hex)". A description that already
// contains the space-separated patterns is kept unchanged.
QStringList TGuiPrompt::NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        QString description = parts[i];
        if (!description.contains(QLatin1Char('('))) description += QLatin1String(" (") + patterns + QLatin1Char(')');
        else if (!description.contains(patterns)) description = parts[i] + QLatin1String(" (") + patterns + QLatin1Char(')');
        out << description;
    }
    return out;
}

TMsgButton TGuiPrompt::MessageDialog(const QString& text, TMsgKind kind, TMsgButtons buttons) {
    TMessageDialog dialog(text, kind, buttons, QApplication::activeWindow());
    dialog.exec();
    return dialog.Answer();
}

bool TGuiPrompt::OpenFileDialog(TFileDialogRequest& request) { return runFileDialog(request, false); }
bool TGuiPrompt::SaveFileDialog(TFileDialogRequest& request) { return runFileDialog(request, true); }

int TGuiPrompt::FlashAssistant(const TFlashAssistantRequest& request) {
    return TfrmFlashAssistant::Run(request, QApplication::activeWindow());
}
