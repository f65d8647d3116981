#pragma once

#include "core/settings/MusicNotes.h"
#include "core/settings/OndrelCatalogue.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class TDropDownCombo;
class TEscSlots;
class TfraMusicEditor;
class TMusicPlayback;
class TOndrel;

// What the editor hands back per slot on "Apply Music".
struct TMusicRecord {
    quint8 NoteConfig = 0xFF;
    std::array<quint8, NoteArraySize> Notes{};
};
using TMusicRecords = std::array<TMusicRecord, 8>;

struct TMusicOptions {
    bool ShowNumerator = true;
    bool ShowSpaces = true;
    bool PlayLower = true;
};

// "Music Editor": one editor tab per ESC slot being edited, all of them
// played or analysed together, the music script files in "Music/", and
// "Apply Music" that fills the output records.
class TfrmMusicEditor : public QDialog {
public:
    // individual: each selected slot on its own tab, from its own settings;
    // else only the current slot's tab, from the edit copy.
    TfrmMusicEditor(QWidget* parent, const TEscSlots& escSlots, const TOndrel& editCopy, bool individual,
                    const TMusicOptions& options);
    ~TfrmMusicEditor() override;

    TMusicOptions Options() const;
    int CurrentSlot() const { return m_current; }
    bool TabShown(int slot) const;
    QList<int> ShownSlots() const;
    TfraMusicEditor* Frame(int slot) const;
    // The editor of the active tab.
    TfraMusicEditor* ActiveFrame() const;
    void ActivateSlot(int slot);
    const TMusicRecords& Output() const { return m_output; }
    void SetOutput(const TMusicRecords& records) { m_output = records; }

    // Runs the window modally; true on "Apply Music". Tests replace the run.
    bool Run();
    static std::function<bool(TfrmMusicEditor&)>& Runner();

    void AnalyzeAll();
    void PlayAll();
    void StopAll();
    // True when the window closes with output.
    bool ApplyMusic();
    void Abort();
    void PropagateMusic();
    void PropagateLength();
    void PropagateInterval();

    // Music script files.
    void RefreshScriptNames();
    QString ScriptFileName(const QString& name) const;
    void SaveScript();
    void LoadScript();
    void DeleteScript();

    QTabWidget* tabs = nullptr;
    QPushButton* btnPlayAll = nullptr;
    QPushButton* btnStopAll = nullptr;
    QPushButton* btnAnalyzeAll = nullptr;
    QCheckBox* chbShowNumerator = nullptr;
    QCheckBox* chbShowSpaces = nullptr;
    QCheckBox* chbPlayLower = nullptr;
    TDropDownCombo* cbbLoadSaveMusic = nullptr;
    QPushButton* btnLoad = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnApply = nullptr;
    QPushButton* btnAbort = nullptr;
    // Says when a played music cannot be heard (no audio output).
    QLabel* lblPlayback = nullptr;
    TMusicPlayback& Playback() { return *m_player; }

private:
    void optionsChanged();
    void tabChanged();
    void scriptNameChanged();
    // A name that can be a file in the Music folder; else a warning.
    bool validName(const QString& name, const QString& emptyWarning);

    TMusicPlayback* m_player = nullptr;
    TSoundsAr m_sounds;
    TMusicRecords m_output{};
    std::array<TfraMusicEditor*, 8> m_frames{};
    std::array<bool, 8> m_shown{};
    int m_current = 1;
};

// Runs the editor modally; true when the user applied a change (records
// then hold every shown slot's music). The options are read and written
// back.
bool ShowMusicEditor(QWidget* parent, const TEscSlots& escSlots, const TOndrel& editCopy, TMusicOptions& options,
                     bool individual, TMusicRecords& records);
