/*
 * Implements one slot's music editor: a plain-text script, a music-on switch, general length and
 * interval choices from 0 to 15, and buttons to analyse, play, stop, undo, restore the default or
 * load an example. The frame keeps the encoded notes in m_bytes and splits the config byte into
 * m_length (high nibble) and m_interval (low nibble). It reparses through ParseMusicScript
 * whenever the text or a setting changes and renders bytes back to text through MusicToScript.
 * Bind supplies the reference settings, slot, shared sound table and player; refresh then syncs
 * every control from this state. m_updating keeps text set by the code from being reparsed.
 */
#include "music/FrameMusicEditor.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/settings/Ondrel.h"
#include "music/MusicPlayback.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

QString hint(const char* text) {
    return FormatText(QString::fromUtf8(text));
}

TMusicBytes notesOf(const TOndrel& o) {
    TMusicBytes bytes{};
    std::copy(o.NoteArray().cbegin(), o.NoteArray().cend(), bytes.begin());
    return bytes;
}

// Low byte of Eep_Note_Config, compared against Config() in Differs.
quint8 configOf(const TOndrel& o) {
    return quint8(o.GetValue(Eep_Note_Config) & 0xFF);
}

} // namespace

QString TfraMusicEditor::GotMusicScript() {
    return QStringLiteral(
        "G5 1/4 C5 1/4 D#5 1/8 F5 1/8 G5 1/4 C5 1/4 D#5 1/8 F5 1/8 D5 1/2 P 1/8 F5 1/4 A#4 1/4 "
        "D#5 1/8 D5 1/8 F5 1/4 A#4 1/4 D#5 1/8 D5 1/8 C5 1/2");
}

TfraMusicEditor::TfraMusicEditor(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fraMusicEditor"));
    // Starts with all bytes 0xFF, the empty pattern that SetDefault also uses and that refresh
    // checks for.
    m_bytes.fill(0xFF);
    memMusicNotes = new QPlainTextEdit(this);
    memMusicNotes->setObjectName(QStringLiteral("memMusicNotes"));
    memMusicNotes->setMinimumSize(460, 90);
    // A custom menu replaces the default one, so contextMenuOf has to add Cut, Copy and Paste
    // itself.
    memMusicNotes->setContextMenuPolicy(Qt::CustomContextMenu);

    chbMusicOn = new QCheckBox(QStringLiteral("Music On"), this);
    chbMusicOn->setToolTip(hint("Enable play Music at ESC startup"));
    lblLength = new QLabel(QStringLiteral("Gen. Length"), this);
    cbxLength = new QComboBox(this);
    lblInterval = new QLabel(QStringLiteral("Gen. Interval"), this);
    cbxInterval = new QComboBox(this);
    // Sixteen entries, so each index equals its value, and refresh can set indexes straight from
    // m_length and m_interval.
    for (int i = 0; i <= 15; ++i) {
        cbxLength->addItem(QString::number(i));
        cbxInterval->addItem(QString::number(i));
    }
    const QString lengthHint = hint("Scale general length for all Music Notes.\\n8 = neutral length");
    const QString intervalHint =
        hint("Set general interval for all Music Notes.\\n0 = no pause between Notes");
    for (QWidget* w : {static_cast<QWidget*>(lblLength), static_cast<QWidget*>(cbxLength)}) {
        w->setToolTip(lengthHint);
        w->setContextMenuPolicy(Qt::CustomContextMenu);
    }
    for (QWidget* w : {static_cast<QWidget*>(lblInterval), static_cast<QWidget*>(cbxInterval)}) {
        w->setToolTip(intervalHint);
        w->setContextMenuPolicy(Qt::CustomContextMenu);
    }

    const auto button = [this](const QString& caption, const char* tip) {
        auto* b = new QPushButton(caption, this);
        b->setToolTip(hint(tip));
        return b;
    };
    btnAnalyze = button(QStringLiteral("Analyze Script"),
                        "Analyze the Music Script in the editor and show errors or success.");
    btnSetGotMusic = button(QStringLiteral("Set GOT Music"), "Load GOT Music as example.");
    btnPlay = button(QStringLiteral("Play"),
                     "Analyze the Music Script in the editor and playback through the speakers.");
    btnStop = button(QStringLiteral("Stop"), "Stop playback through the speakers.");
    btnUndo = button(QStringLiteral("Undo"), "Undo changes");
    btnDefault = button(QStringLiteral("Default"), " Restore factory default value");

    actPropagateMusic = new QAction(this);
    actPropagateLength = new QAction(this);
    actPropagateInterval = new QAction(this);

    auto* options = new QHBoxLayout;
    options->addWidget(chbMusicOn);
    options->addSpacing(12);
    options->addWidget(lblLength);
    options->addWidget(cbxLength);
    options->addSpacing(12);
    options->addWidget(lblInterval);
    options->addWidget(cbxInterval);
    options->addStretch(1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnAnalyze, btnSetGotMusic, btnPlay, btnStop, btnUndo, btnDefault})
        buttons->addWidget(b);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memMusicNotes, 1);
    layout->addLayout(options);
    layout->addLayout(buttons);

    // textChanged also fires for setPlainText; showScript suppresses that case through m_updating.
    connect(memMusicNotes, &QPlainTextEdit::textChanged, this, [this] { memoChanged(); });
    // activated fires only on a user choice, not on refresh's setCurrentIndex.
    connect(cbxLength, &QComboBox::activated, this, [this](int i) { lengthChosen(i); });
    connect(cbxInterval, &QComboBox::activated, this, [this](int i) { intervalChosen(i); });
    // clicked fires only on user clicks, not on setChecked.
    connect(chbMusicOn, &QCheckBox::clicked, this, [this](bool on) { musicOnClicked(on); });
    connect(btnAnalyze, &QPushButton::clicked, this, [this] { Analyze(true, true); });
    connect(btnSetGotMusic, &QPushButton::clicked, this, [this] { SetGotMusic(); });
    connect(btnPlay, &QPushButton::clicked, this, [this] { Play(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { Stop(); });
    connect(btnUndo, &QPushButton::clicked, this, [this] { Undo(); });
    connect(btnDefault, &QPushButton::clicked, this, [this] { SetDefault(); });
    connect(memMusicNotes, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { contextMenuOf(memMusicNotes, at, actPropagateMusic, true); });
    for (QWidget* w : {static_cast<QWidget*>(lblLength), static_cast<QWidget*>(cbxLength)})
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& at) { contextMenuOf(w, at, actPropagateLength, false); });
    for (QWidget* w : {static_cast<QWidget*>(lblInterval), static_cast<QWidget*>(cbxInterval)})
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint& at) { contextMenuOf(w, at, actPropagateInterval, false); });
    // Runs before Bind: with no reference, Differs is false and Undo starts disabled.
    refresh();
}

void TfraMusicEditor::contextMenuOf(QWidget* widget, const QPoint& at, QAction* propagate, bool editActions) {
    QMenu menu(this);
    if (editActions) {
        menu.addAction(QStringLiteral("Cut"), memMusicNotes, &QPlainTextEdit::cut);
        menu.addAction(QStringLiteral("Copy"), memMusicNotes, &QPlainTextEdit::copy);
        menu.addAction(QStringLiteral("Paste"), memMusicNotes, &QPlainTextEdit::paste);
        menu.addSeparator();
    }
    menu.addAction(propagate);
    // The point is local to the widget that asked and is mapped to screen coordinates for the
    // popup.
    menu.exec(widget->mapToGlobal(at));
}

// Stores the pointers without owning them. A null reference is allowed; Undo then does nothing and
// Differs returns false.
void TfraMusicEditor::Bind(const TOndrel* reference, int slot, TSoundsAr* sounds, TMusicPlayback* player) {
    m_reference = reference;
    m_slot = slot;
    m_sounds = sounds;
    m_player = player;
    if (reference) memMusicNotes->setToolTip(reference->HintText(Eep_Note_Array));
}

void TfraMusicEditor::SetOptions(bool showNumerator, bool showSpaces, bool playLower) {
    // Only a change to the show options rerenders the text; a change to playLower just stops
    // current playback.
    const bool render = showNumerator != m_showNumerator || showSpaces != m_showSpaces;
    if (playLower != m_playLower) Stop();
    m_showNumerator = showNumerator;
    m_showSpaces = showSpaces;
    m_playLower = playLower;
    if (render) Rerender();
}

void TfraMusicEditor::SetMusic(const TMusicBytes& bytes, quint8 config) {
    m_bytes = bytes;
    // For example, config 0x80 gives length 8 and interval 0, and 0xFF gives 15 and 15.
    m_length = config >> 4;
    m_interval = config & 0x0F;
    // The remembered values are reset to 8 and 0, so turning music on after loading an off config
    // starts from them.
    m_rememberedLength = 8;
    m_rememberedInterval = 0;
    QString script;
    const bool decoded = MusicToScript(bytes, m_showNumerator, m_showSpaces, script);
    // On a decode failure the error is shown and m_parsed stays false, so Play and Stop stay
    // disabled.
    if (!decoded) ShowError(MusicDataErrorText(script));
    showScript(script);
    m_parsed = false;
    if (decoded) {
        const bool parsed = ParseQuietly();
        // An empty script counts as not parsed.
        m_parsed = parsed && !script.isEmpty();
    }
    refresh();
}

void TfraMusicEditor::Undo() {
    if (!m_reference) return;
    SetMusic(notesOf(*m_reference), configOf(*m_reference));
}

void TfraMusicEditor::SetDefault() {
    TMusicBytes none;
    none.fill(0xFF);
    // Config 0xFF is the 15/15 pair that musicOnClicked sets when the music is switched off.
    SetMusic(none, 0xFF);
}

void TfraMusicEditor::SetGotMusic() {
    TMusicBytes bytes{};
    // The example is parsed with length 8 and interval 0 and stored with config 0x80, which splits
    // back to the same 8 and 0. With a null sound table nothing is added to the shared sounds, and
    // the parse result is not checked.
    ParseMusicScript(GotMusicScript(), 8, 0, m_slot, nullptr, bytes);
    SetMusic(bytes, 0x80);
}

QString TfraMusicEditor::Script() const {
    return memMusicNotes->toPlainText();
}

bool TfraMusicEditor::ScriptEmpty() const {
    return Script().trimmed().isEmpty();
}

void TfraMusicEditor::SetScript(const QString& script) {
    memMusicNotes->setPlainText(script);
}

void TfraMusicEditor::showScript(const QString& script) {
    m_updating = true;
    memMusicNotes->setPlainText(script);
    m_updating = false;
}

bool TfraMusicEditor::ParseQuietly() {
    TMusicBytes bytes{};
    // Writes this slot's sounds into the shared table and replaces m_bytes even when parsing
    // fails; an empty script counts as success.
    const bool ok = ParseMusicScript(Script(), m_length, m_interval, m_slot, m_sounds, bytes);
    m_bytes = bytes;
    return ok || ScriptEmpty();
}

void TfraMusicEditor::memoChanged() {
    if (m_updating) return;
    const bool parsed = ParseQuietly();
    m_parsed = parsed && !ScriptEmpty();
    refresh();
}

// withMessages shows a parse error; report shows the success or empty-script notice. An empty
// script still parses quietly, to refresh the sounds, and returns true.
bool TfraMusicEditor::Analyze(bool withMessages, bool report) {
    if (ScriptEmpty()) {
        if (report) ShowInfo(FormatText(QStringLiteral("No Script commands for ESC#%d found."), {m_slot}));
        ParseQuietly();
        return true;
    }
    TMusicBytes bytes{};
    QString error;
    const bool ok =
        ParseMusicScript(Script(), m_length, m_interval, m_slot, m_sounds, bytes, &error);
    if (!ok && withMessages && !error.isEmpty()) ShowError(error);
    m_bytes = bytes;
    m_parsed = ok;
    refresh();
    // Runs after refresh, so the error's word is selected in the final state of the controls.
    if (!ok) markError(error);
    if (ok && report)
        ShowInfo(FormatText(QStringLiteral("All Script commands for ESC#%d seem to be valid."), {m_slot}));
    return ok;
}

void TfraMusicEditor::markError(const QString& message) {
    // Where each character of the parsed text (blanks, line breaks and
    // "1/" left out) stands in the memo.
    const QString script = Script();
    // kept holds the memo positions of every character except spaces, CR and LF.
    QList<int> kept;
    for (int i = 0; i < script.size(); ++i)
        if (script[i] != QLatin1Char(' ') && script[i] != QLatin1Char('\r') && script[i] != QLatin1Char('\n'))
            kept << i;
    // Each "1/" pair is dropped, matching the text the parser indexes. For "C5 1/4 X", kept is
    // [0,1,3,4,5,7] and at becomes [0,1,5,7].
    QList<int> at;
    for (int k = 0; k < kept.size(); ++k) {
        if (k + 1 < kept.size() && script[kept[k]] == QLatin1Char('1') &&
            script[kept[k + 1]] == QLatin1Char('/')) {
            ++k;
            continue;
        }
        at << kept[k];
    }
    if (at.isEmpty()) return;
    static const QRegularExpression index(QStringLiteral("at index (\\d+)"));
    const QRegularExpressionMatch m = index.match(message);
    // Without an index in the message, the last character is used. With "at index 4", start is 3
    // and at[3] is 7, the "X".
    int start = int(at.size()) - 1;
    if (m.hasMatch()) start = qBound(0, m.captured(1).toInt() - 1, int(at.size()) - 1);
    // Messages that begin "Script too long" select nothing.
    if (message.startsWith(QStringLiteral("Script too long"))) return;
    int from = at[start];
    int to = from + 1;
    // Widens the selection to the whole whitespace-delimited word around the character, so "X" is
    // selected as a word.
    while (from > 0 && !script[from - 1].isSpace())
        --from;
    while (to < script.size() && !script[to].isSpace())
        ++to;
    QTextCursor cursor = memMusicNotes->textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    memMusicNotes->setTextCursor(cursor);
    memMusicNotes->setFocus();
}

void TfraMusicEditor::Play() {
    // Does nothing with music off or with no player or sound table bound; Stop comes first so a
    // second Play restarts playback.
    if (!MusicOn() || !m_player || !m_sounds) return;
    Stop();
    // Analyze refills this slot's sounds before they are played.
    if (!Analyze(true, false) || ScriptEmpty()) return;
    m_player->PlaySounds(*m_sounds, m_slot, m_playLower);
}

void TfraMusicEditor::Stop() {
    if (m_player) m_player->Stop();
}

void TfraMusicEditor::SetLength(int length) {
    // Values outside 0..15 are clamped before they reach the handler.
    lengthChosen(qBound(0, length, 15));
}

void TfraMusicEditor::SetInterval(int interval) {
    intervalChosen(qBound(0, interval, 15));
}

void TfraMusicEditor::lengthChosen(int length) {
    m_length = length;
    // 0xFF only arises through "Music On".
    if (m_length == 15 && m_interval == 15) m_interval = 14;
    if (!ScriptEmpty()) m_parsed = ParseQuietly();
    refresh();
}

void TfraMusicEditor::intervalChosen(int interval) {
    m_interval = interval;
    if (m_length == 15 && m_interval == 15) m_length = 14;
    if (!ScriptEmpty()) m_parsed = ParseQuietly();
    refresh();
}

void TfraMusicEditor::SetMusicOn(bool on) {
    chbMusicOn->setChecked(on);
    musicOnClicked(on);
}

void TfraMusicEditor::musicOnClicked(bool on) {
    // A repeated call with the same state changes nothing, so the remembered values are not
    // overwritten.
    if (on == MusicOn()) return;
    if (!on) {
        // Off saves the current pair and sets 15/15. On restores the saved pair, and falls back to
        // 8 and 0 if that pair was 15/15 too.
        m_rememberedLength = m_length;
        m_rememberedInterval = m_interval;
        m_length = 15;
        m_interval = 15;
        Stop();
    } else {
        m_length = m_rememberedLength;
        m_interval = m_rememberedInterval;
        if (m_length == 15 && m_interval == 15) {
            m_length = 8;
            m_interval = 0;
        }
    }
    if (!ScriptEmpty()) m_parsed = ParseQuietly();
    refresh();
}

bool TfraMusicEditor::Differs() const {
    if (!m_reference) return false;
    // Changed when either the config or any note byte differs from the reference.
    return Config() != configOf(*m_reference) || m_bytes != notesOf(*m_reference);
}

void TfraMusicEditor::Rerender() {
    // A script that does not parse stays as the user wrote it.
    if (!ScriptEmpty() && !m_parsed) return;
    QString script;
    // Renders the bytes with the current numerator and spacing options; a decode error is shown,
    // but the text is still replaced.
    if (!MusicToScript(m_bytes, m_showNumerator, m_showSpaces, script)) ShowError(MusicDataErrorText(script));
    showScript(script);
}

void TfraMusicEditor::refresh() {
    // Blocked so syncing the controls below emits nothing to other listeners.
    QSignalBlocker b1(cbxLength);
    QSignalBlocker b2(cbxInterval);
    QSignalBlocker b3(chbMusicOn);
    const bool on = MusicOn();
    chbMusicOn->setChecked(on);
    cbxLength->setCurrentIndex(m_length);
    cbxInterval->setCurrentIndex(m_interval);
    cbxLength->setEnabled(on);
    cbxInterval->setEnabled(on);
    lblLength->setEnabled(on);
    lblInterval->setEnabled(on);
    btnAnalyze->setEnabled(!ScriptEmpty());
    // Play needs a parsed script with music on; Stop only needs a parsed script.
    btnPlay->setEnabled(m_parsed && on);
    btnStop->setEnabled(m_parsed);
    btnUndo->setEnabled(Differs());
    bool allEmpty = true;
    for (quint8 b : m_bytes)
        allEmpty = allEmpty && b == 0xFF;
    // Default is disabled only when the frame already holds the default: config 0xFF and every
    // byte 0xFF.
    btnDefault->setEnabled(!(Config() == 0xFF && allEmpty));
}
