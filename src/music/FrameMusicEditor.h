#pragma once

#include "core/settings/MusicNotes.h"

#include <QString>
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TMusicPlayback;
class TOndrel;

// The editor of one ESC slot's start-up music: the script, "Music On", the
// general note length and interval, analysis, playback, Undo and Default.
// The window binds it to the slot's settings object (what Undo goes back
// to), the shared tone lists and the shared player.
class TfraMusicEditor : public QWidget {
    Q_OBJECT
public:
    explicit TfraMusicEditor(QWidget* parent = nullptr);

    void Bind(const TOndrel* reference, int slot, TSoundsAr* sounds, TMusicPlayback* player);
    int Slot() const { return m_slot; }
    void SetOptions(bool showNumerator, bool showSpaces, bool playLower);

    // Takes 48 music bytes and the note configuration (0xFF: music off).
    void SetMusic(const TMusicBytes& bytes, quint8 config);
    // Back to the bound settings object.
    void Undo();
    void SetDefault();
    void SetGotMusic();

    // Parses the script; with messages the parser's errors are shown, and
    // with report also "All Script commands ... seem to be valid." or "No
    // Script commands ... found.". Empty script: true.
    bool Analyze(bool withMessages, bool report);
    // Parses without messages into the slot's tone list; false when the
    // script is not empty and does not parse.
    bool ParseQuietly();
    void Play();
    void Stop();

    bool MusicOn() const { return !(m_length == 15 && m_interval == 15); }
    quint8 Config() const { return quint8(m_length * 16 + m_interval); }
    const TMusicBytes& Bytes() const { return m_bytes; }
    QString Script() const;
    bool ScriptEmpty() const;
    // The script as text, the nibbles as numbers (propagation, files).
    void SetScript(const QString& script);
    int Length() const { return m_length; }
    int Interval() const { return m_interval; }
    void SetLength(int length);
    void SetInterval(int interval);
    void SetMusicOn(bool on);
    // The music or configuration differs from the bound object.
    bool Differs() const;
    // The script written anew from the bytes with the display options.
    void Rerender();

    // The pop-up items that hand this editor's values to the others.
    QAction* actPropagateMusic = nullptr;
    QAction* actPropagateLength = nullptr;
    QAction* actPropagateInterval = nullptr;

    QPlainTextEdit* memMusicNotes = nullptr;
    QCheckBox* chbMusicOn = nullptr;
    QLabel* lblLength = nullptr;
    QComboBox* cbxLength = nullptr;
    QLabel* lblInterval = nullptr;
    QComboBox* cbxInterval = nullptr;
    QPushButton* btnAnalyze = nullptr;
    QPushButton* btnSetGotMusic = nullptr;
    QPushButton* btnPlay = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnUndo = nullptr;
    QPushButton* btnDefault = nullptr;

    // The built-in example tune behind "Set GOT Music".
    static QString GotMusicScript();

private:
    void memoChanged();
    void lengthChosen(int length);
    void intervalChosen(int interval);
    void musicOnClicked(bool on);
    void refresh();
    void showScript(const QString& script);
    // Selects the item of the memo that a parse message names.
    void markError(const QString& message);
    void contextMenuOf(QWidget* widget, const QPoint& at, QAction* propagate, bool editActions);

    const TOndrel* m_reference = nullptr;
    int m_slot = 1;
    TSoundsAr* m_sounds = nullptr;
    TMusicPlayback* m_player = nullptr;
    TMusicBytes m_bytes{};
    int m_length = 8;
    int m_interval = 0;
    int m_rememberedLength = 8;
    int m_rememberedInterval = 0;
    bool m_parsed = false;
    bool m_showNumerator = true;
    bool m_showSpaces = true;
    bool m_playLower = true;
    bool m_updating = false;
};
