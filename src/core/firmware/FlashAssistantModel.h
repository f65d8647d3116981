#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TFirmwareCatalogue;
class TOndrel;
struct TOndrelResource;

// What the flash flow asks of the flash assistant.
struct TFlashAssistantRequest {
    int McuId = 0;                   // the MCU id the driver reports; 0: the target's own
    const TOndrel* Target = nullptr; // the ESC to be flashed
    int EscNumber = 1;
    QString CaptionPrefix;                         // "Flash Assistant", "Read original HEX"
    QString PreselectedRevision;                   // a revision text or empty
    const TFirmwareCatalogue* Catalogue = nullptr; // null: the program's catalogue
};

// Answers of the flash assistant besides a catalogue index (0 or more).
constexpr int FlashAssistantCancelled = -1;
constexpr int FlashAssistantPickFile = -2;

// The flash assistant's lists and choices without any widget: the dialog
// shows them, tests drive them directly.
class TFlashAssistantModel {
public:
    explicit TFlashAssistantModel(const TFirmwareCatalogue& catalogue);

    // The opening checks and the first lists. False after an error dialog
    // when the target cannot be flashed (the dialog closes as cancelled).
    bool Open(const TFlashAssistantRequest& request);

    // Texts of the top panel.
    QString TargetLabel() const; // "Target ESC #n:"
    QString Caption() const;     // prefix + " for " + TargetLabel()
    QString LayoutText() const { return m_layout; }
    QString RevisionText() const { return m_revision; }
    int TargetMode() const { return m_mode; }
    QString TargetModeText() const { return m_modeText; }

    // The three drop-down lists; an index of -1 means nothing selected.
    const QStringList& Layouts() const { return m_layouts; }
    int LayoutIndex() const { return m_layoutIndex; }
    QString LayoutListText() const;
    static QStringList ModeItems();
    int ModeListIndex() const { return m_modeIndex; }
    const QStringList& Revisions() const { return m_revisions; }
    // The revision list as shown: a beta revision carries " Beta", one that
    // may not be flashed " (not for flashing)".
    QStringList RevisionListTexts() const;
    int RevisionIndex() const { return m_revisionIndex; }
    // The revision "Latest available" lists: the newest release, a beta only
    // when the catalogue holds no release.
    QString LatestRevision() const { return m_latest; }
    // A beta revision: its sub revision does not end in 0 (32.66).
    static bool IsBetaRevision(const TOndrelResource& entry);
    // Why a catalogue file may not be flashed (a revision disabled for
    // flashing, a prototype); empty when it may.
    static QString FlashRefusal(const TOndrelResource& entry);

    // A change of the mode or revision list rebuilds the file list.
    void SetModeListIndex(int index);
    void SetRevisionIndex(int index);
    // The user picked a layout (the list is still open).
    void SetLayoutIndex(int index);
    // The layout list closed: the revision list is rebuilt and a revision
    // with files is searched for.
    void LayoutListClosed();
    // Opening a list selects the target's value in it again.
    void LayoutListOpened();
    void ModeListOpened();
    void RevisionListOpened();

    struct TFileLine {
        QString Text;
        int CatalogueIndex;
        // Why the file cannot be flashed (listed, but not selectable);
        // empty for a file that can.
        QString Refusal;
    };
    const QList<TFileLine>& Files() const { return m_files; }

    // OK with the selected row of the file list (-1: none). True with the
    // chosen catalogue index in result; false after the information that a
    // file must be chosen first, or that the chosen one cannot be flashed
    // and why (the dialog stays open). A single line counts as selected.
    bool Accept(int selectedRow, int& result) const;

    static QString AllRevisionsText();   // "All Ondrel_32 Revisions"
    static QString LatestRevisionText(); // "Latest available Ondrel_32 Revision"
    static QString ModeName(int mode);   // "MAIN", "TAIL", "MULTI", else "UNKNOWN MODE"

private:
    void rebuildLayouts();
    void rebuildRevisions();
    void rebuildFiles();
    void selectPreselectedRevision();

    const TFirmwareCatalogue& m_catalogue;
    int m_mcuFilter = 0;
    int m_escNumber = 1;
    QString m_captionPrefix;
    QString m_preselected;
    QString m_layout = QStringLiteral("UNKNOWN");
    QString m_revision = QStringLiteral("X.X");
    int m_mode = -1;
    QString m_modeText = QStringLiteral("UNKNOWN MODE");

    QStringList m_layouts;
    int m_layoutIndex = -1;
    int m_modeIndex = 0;
    QStringList m_revisions;
    QStringList m_betaRevisions;
    QStringList m_refusedRevisions; // listed, but not to be flashed
    QString m_latest;
    int m_revisionIndex = -1;
    QList<TFileLine> m_files;
};

// Opens the flash assistant through the prompt seam. The opening checks run
// first (their error dialogs included); a target that cannot be flashed
// answers FlashAssistantCancelled without showing the assistant.
int ShowFlashAssistant(int mcuId, const TOndrel* target, int escNumber, const QString& captionPrefix,
                       const QString& preselectedRevision);
// The same with a prepared request (tests may name their own catalogue).
int ShowFlashAssistant(const TFlashAssistantRequest& request);
