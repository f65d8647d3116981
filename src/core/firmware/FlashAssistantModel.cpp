/*
 * Holds the state behind the flash assistant dialog: the layout, mode and revision lists filter
 * the catalogue's entries into the file list the user picks from. Open checks the target ESC and
 * seeds every list from it. Each setter or list event then rebuilds what depends on it: revisions
 * from the layout, and files from layout, mode and revision. Revision row 0 means all revisions
 * and row 1 the latest; mode row 0 means all modes. Accept turns the chosen file row into a
 * catalogue index.
 */
#include "core/firmware/FlashAssistantModel.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/firmware/FirmwareCatalogue.h"
#include "core/settings/Ondrel.h"
#include "core/settings/OndrelRules.h"

#include <algorithm>

namespace {

// kModeItems is the mode list: row 0 stands for all modes, and row n for kModeNames[n - 1].
const char* const kModeNames[] = {"MAIN", "TAIL", "MULTI"};
const char* const kModeItems[] = {"MAIN, TAIL, MULTI", "MAIN", "TAIL", "MULTI"};

} // namespace

TFlashAssistantModel::TFlashAssistantModel(const TFirmwareCatalogue& catalogue) : m_catalogue(catalogue) {}

QString TFlashAssistantModel::AllRevisionsText() {
    return QStringLiteral("All Ondrel_32 Revisions");
}

QString TFlashAssistantModel::LatestRevisionText() {
    return QStringLiteral("Latest available Ondrel_32 Revision");
}

QString TFlashAssistantModel::ModeName(int mode) {
    if (mode >= 0 && mode < 3) return QString::fromLatin1(kModeNames[mode]);
    return QStringLiteral("UNKNOWN MODE");
}

QStringList TFlashAssistantModel::ModeItems() {
    QStringList items;
    for (const char* item : kModeItems)
        items << QString::fromLatin1(item);
    return items;
}

QString TFlashAssistantModel::TargetLabel() const {
    return QStringLiteral("Target ESC #") + QString::number(m_escNumber) + QLatin1Char(':');
}

QString TFlashAssistantModel::Caption() const {
    return m_captionPrefix + QStringLiteral(" for ") + TargetLabel();
}

QString TFlashAssistantModel::LayoutListText() const {
    return m_layoutIndex >= 0 && m_layoutIndex < m_layouts.size() ? m_layouts.at(m_layoutIndex) : QString();
}

bool TFlashAssistantModel::Open(const TFlashAssistantRequest& request) {
    m_escNumber = request.EscNumber;
    m_captionPrefix = request.CaptionPrefix;
    m_preselected = request.PreselectedRevision;
    const TOndrel* target = request.Target;
    static const QString unknownEsc = QStringLiteral("Unknown ESC \"%s\"");
    // A target that is missing, or whose status is beyond UnknownMcu, is refused before any of its
    // fields are read.
    if (target == nullptr || target->ReadStatus() > TReadStatus::UnknownMcu) {
        ShowError(FormatText(unknownEsc, {m_layout}));
        return false;
    }
    // An McuId of 0 in the request means the target's own MCU filters the entries.
    m_mcuFilter = request.McuId == 0 ? target->McuId() : request.McuId;
    m_layout = target->LayoutName();
    m_revision = target->RevisionText();
    if (target->IsPrototype()) {
        ShowError(FormatText(QStringLiteral("Unable to flash target ESC \"%s\" %s"),
                             {m_layout, QStringLiteral("pre-release Rev31.x prototype sample")}));
        return false;
    }
    if (target->ReadStatus() != TReadStatus::Valid) {
        ShowError(FormatText(unknownEsc, {m_layout}));
        return false;
    }
    m_mode = target->ModeIndex();
    m_modeText = ModeName(m_mode);
    // The mode row is the mode plus one, because row 0 is all modes. It is clamped into 0..3, so
    // an unknown mode number still selects a row.
    m_modeIndex = std::clamp(m_mode + 1, 0, 3);
    rebuildLayouts();
    // indexOf gives -1 when no catalogue entry has the target's layout, which leaves the layout
    // unselected.
    m_layoutIndex = int(m_layouts.indexOf(m_layout));
    rebuildRevisions();
    // rebuildRevisions selected the last row; this replaces it with the preselected revision or
    // Latest before the file list is built.
    selectPreselectedRevision();
    rebuildFiles();
    return true;
}

void TFlashAssistantModel::rebuildLayouts() {
    m_layouts.clear();
    for (const TOndrelResource& e : m_catalogue.Entries()) {
        if (e.LayoutName != m_layout) continue;
        // Only entries with the target's own layout pass, so the list holds that one name or is
        // empty. An MCU filter of 0 or below lets every MCU through.
        if (m_mcuFilter > 0 && e.McuId != m_mcuFilter) continue;
        if (!m_layouts.contains(e.LayoutName)) m_layouts << e.LayoutName;
    }
}

bool TFlashAssistantModel::IsBetaRevision(const TOndrelResource& entry) {
    // A revision number not ending in 0 is a beta: 3215 is one, 3210 is not.
    return entry.RevisionNumber % 10 != 0;
}

QString TFlashAssistantModel::FlashRefusal(const TOndrelResource& entry) {
    // Example: revision number 3215 gives main 32 and minor 15, which IsFlashDisabledRevision
    // judges; main 31 is refused outright. An empty result means the entry may be flashed.
    const int main = entry.RevisionNumber / 100;
    if (main == 31) return QStringLiteral("a prototype firmware, made for testing only");
    if (IsFlashDisabledRevision(main, entry.RevisionNumber % 100))
        return FormatText(QStringLiteral("rev. %s is disabled for flashing due to a compatibility issue"),
                          {entry.RevisionText});
    return {};
}

void TFlashAssistantModel::rebuildRevisions() {
    const QString layout = LayoutListText();
    const bool layoutSelected = m_layoutIndex >= 0;
    QStringList revisions;
    QStringList refused;
    m_betaRevisions.clear();
    for (const TOndrelResource& e : m_catalogue.Entries()) {
        // With no layout selected every layout counts. Here the MCU filter is compared for
        // equality even when it is 0.
        if (layoutSelected && e.LayoutName != layout) continue;
        if (e.McuId != m_mcuFilter) continue;
        if (!revisions.contains(e.RevisionText)) revisions << e.RevisionText;
        if (IsBetaRevision(e) && !m_betaRevisions.contains(e.RevisionText)) m_betaRevisions << e.RevisionText;
        if (!FlashRefusal(e).isEmpty() && !refused.contains(e.RevisionText)) refused << e.RevisionText;
    }
    m_refusedRevisions = refused;
    // Sorted as text without regard to case, not by revision number; the last offered text is
    // taken as the newest below.
    std::sort(revisions.begin(), revisions.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    // "Latest" never means a revision that cannot be flashed.
    QStringList offered = revisions;
    for (const QString& r : refused) offered.removeAll(r);
    // Latest starts as the last offered revision and is replaced by the last offered one that is
    // not a beta. It is empty when every revision is refused.
    m_latest = offered.isEmpty() ? QString() : offered.last();
    for (auto it = offered.crbegin(); it != offered.crend(); ++it)
        if (!m_betaRevisions.contains(*it)) {
            m_latest = *it;
            break;
        }
    revisions.prepend(LatestRevisionText());
    revisions.prepend(AllRevisionsText());
    m_revisions = revisions;
    // Rows 0 and 1 hold the All and Latest texts, so specific revisions start at row 2. The last
    // row is selected.
    m_revisionIndex = int(m_revisions.size()) - 1;
}

QStringList TFlashAssistantModel::RevisionListTexts() const {
    QStringList texts = m_revisions;
    for (QString& t : texts) {
        const bool refused = m_refusedRevisions.contains(t);
        // The suffixes are added to a copy; m_revisions keeps the plain texts that selection and
        // filtering compare against.
        if (m_betaRevisions.contains(t)) t += QStringLiteral(" Beta");
        if (refused) t += QStringLiteral(" (not for flashing)");
    }
    return texts;
}

void TFlashAssistantModel::selectPreselectedRevision() {
    const int preselected = m_preselected.isEmpty() ? -1 : int(m_revisions.indexOf(m_preselected));
    // A preselected revision found at row 2 or later is chosen; anything else, including an empty
    // text, selects Latest at row 1.
    m_revisionIndex = preselected >= 2 ? preselected : 1;
}

void TFlashAssistantModel::rebuildFiles() {
    m_files.clear();
    const QString layout = LayoutListText();
    const QString latest = m_latest;
    const QString chosen = m_revisionIndex >= 0 && m_revisionIndex < m_revisions.size()
                               ? m_revisions.at(m_revisionIndex)
                               : QString();
    const QList<TOndrelResource>& entries = m_catalogue.Entries();
    for (int i = 0; i < entries.size(); ++i) {
        const TOndrelResource& e = entries.at(i);
        // A file needs a positive MCU filter and a layout equal to the selected one's text.
        // Revision row 0 passes every revision, and row -1 gives no files.
        if (m_mcuFilter <= 0 || e.McuId != m_mcuFilter) continue;
        if (e.LayoutName != layout) continue;
        if (m_modeIndex > 0 && e.ModeIndex + 1 != m_modeIndex) continue;
        if (m_revisionIndex == 1 && e.RevisionText != latest) continue;
        if (m_revisionIndex >= 2 && e.RevisionText != chosen) continue;
        if (m_revisionIndex < 0) continue;
        QString line = QStringLiteral("[Rev: ") + e.RevisionText +
                       (IsBetaRevision(e) ? QStringLiteral(" Beta] ") : QStringLiteral("] ")) + e.LayoutName +
                       QLatin1Char(' ') + ModeName(e.ModeIndex);
        // The scan gives every entry from disk ResourceNumber -1, so those lines end in "~".
        if (e.ResourceNumber < 0) line += QStringLiteral(" ~");
        const QString refusal = FlashRefusal(e);
        // The line says it in short (the list is narrow); the hint and the
        // answer to OK give the whole reason.
        if (!refusal.isEmpty())
            line += QStringLiteral("  (not selectable: ") +
                    (e.RevisionNumber / 100 == 31 ? QStringLiteral("prototype") : QStringLiteral("compatibility issue")) +
                    QLatin1Char(')');
        // Each row keeps its entry's catalogue index, which Accept returns, and the full refusal
        // reason.
        m_files.append({line, i, refusal});
    }
}

void TFlashAssistantModel::SetModeListIndex(int index) {
    m_modeIndex = std::clamp(index, 0, 3);
    rebuildFiles();
}

void TFlashAssistantModel::SetRevisionIndex(int index) {
    m_revisionIndex = index >= 0 && index < m_revisions.size() ? index : -1;
    rebuildFiles();
}

void TFlashAssistantModel::SetLayoutIndex(int index) {
    // Unlike the other setters, this rebuilds nothing; LayoutListClosed does that when the list
    // closes.
    m_layoutIndex = index >= 0 && index < m_layouts.size() ? index : -1;
}

void TFlashAssistantModel::LayoutListClosed() {
    rebuildRevisions();
    rebuildFiles();
    // Look for a revision that has files: downwards first, then upwards.
    while (m_files.isEmpty() && m_revisionIndex >= 3) {
        --m_revisionIndex;
        rebuildFiles();
    }
    while (m_files.isEmpty() && m_revisionIndex < m_revisions.size() - 3) {
        ++m_revisionIndex;
        rebuildFiles();
    }
    if (m_files.isEmpty()) {
        m_revisionIndex = 1;
        rebuildFiles();
    }
}

void TFlashAssistantModel::LayoutListOpened() {
    // Opening the layout list reselects the target's layout, replacing an earlier choice.
    m_layoutIndex = int(m_layouts.indexOf(m_layout));
}

void TFlashAssistantModel::ModeListOpened() {
    SetModeListIndex(m_mode + 1);
}

void TFlashAssistantModel::RevisionListOpened() {
    selectPreselectedRevision();
    rebuildFiles();
}

bool TFlashAssistantModel::Accept(int selectedRow, int& result) const {
    int row = selectedRow;
    // A list of one file needs no selection: that file is taken whatever row was passed.
    if (m_files.size() == 1) row = 0;
    if (row < 0 || row >= m_files.size()) {
        ShowMessageDialog(FormatText(QStringLiteral("Please select a Hex File from the List first.")),
                          TMsgKind::Information, mbOK);
        return false;
    }
    if (!m_files.at(row).Refusal.isEmpty()) {
        ShowMessageDialog(QStringLiteral("This file cannot be flashed: ") + m_files.at(row).Refusal +
                              QStringLiteral(".\r\n\r\nPlease select another Hex File from the List."),
                          TMsgKind::Information, mbOK);
        return false;
    }
    // result is written only on success. On false it is left unchanged after an information
    // dialog.
    result = m_files.at(row).CatalogueIndex;
    return true;
}

int ShowFlashAssistant(int mcuId, const TOndrel* target, int escNumber, const QString& captionPrefix,
                       const QString& preselectedRevision) {
    TFlashAssistantRequest request;
    request.McuId = mcuId;
    request.Target = target;
    request.EscNumber = escNumber;
    request.CaptionPrefix = captionPrefix;
    request.PreselectedRevision = preselectedRevision;
    return ShowFlashAssistant(request);
}

int ShowFlashAssistant(const TFlashAssistantRequest& request) {
    TFlashAssistantRequest checked = request;
    // A request without a catalogue uses the program's catalogue, and the prompt receives the
    // request with it filled in.
    if (checked.Catalogue == nullptr) checked.Catalogue = &FirmwareCatalogue();
    TFlashAssistantModel model(*checked.Catalogue);
    // Open shows its own error dialog when the target cannot be flashed, so the cancelled answer
    // needs no further message.
    if (!model.Open(checked)) return FlashAssistantCancelled;
    return UserPrompt().FlashAssistant(checked);
}
