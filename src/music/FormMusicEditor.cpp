/*
 * Builds and drives the modal music editor. It has eight TfraMusicEditor tabs, one per ESC slot,
 * of which only some are shown. Group buttons play, stop, analyse or propagate across the shown
 * tabs, and option boxes are pushed to every shown frame. A file manager saves, loads and deletes
 * scripts as INI-style text files in the Music folder. The constructor decides which tabs show and
 * binds each frame to its slot's settings or to the edit copy; all frames share one sound table
 * and one playback object. ApplyMusic fills a copy of m_output and commits it only when every
 * non-empty shown script analyses cleanly.
 */
#include "music/FormMusicEditor.h"

#include "core/base/IniFile.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/settings/Ondrel.h"
#include "core/state/AppPaths.h"
#include "core/state/EscSlots.h"
#include "music/FormMusicSelect.h"
#include "music/FrameMusicEditor.h"
#include "music/MusicPlayback.h"
#include "widgets/DropDownCombo.h"
#include "widgets/Screenshot.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Passes the literal unchanged to FormatText. A doubled backslash in the C++ literal leaves a
// backslash-n pair in the string, and "%s" placeholders are filled from args.
QString text(const char* format, const QVariantList& args = {}) {
    return FormatText(QString::fromUtf8(format), args);
}

// Section name of one slot in a script file; for example, slot 3 gives "MUSIC#3".
QString musicSection(int slot) {
    return QStringLiteral("MUSIC#%1").arg(slot);
}

// Copies the settings' note array into a fixed TMusicBytes; std::copy does no bound check, so the
// array must not be longer than TMusicBytes.
TMusicBytes notesOf(const TOndrel& o) {
    TMusicBytes bytes{};
    std::copy(o.NoteArray().cbegin(), o.NoteArray().cend(), bytes.begin());
    return bytes;
}

// Yes/No warning; callers go on only when the answer equals mbYes.
TMsgButton ask(const QString& question) {
    return ShowMessageDialog(question, TMsgKind::Warning, mbYes | mbNo);
}

} // namespace

TfrmMusicEditor::TfrmMusicEditor(QWidget* parent, const TEscSlots& escSlots, const TOndrel& editCopy,
                                 bool individual, const TMusicOptions& options)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmMusicEditor"));
    setWindowTitle(QStringLiteral("Music Editor"));
    // Makes sure the Music folder exists before the file list is read or a script is saved; this
    // also succeeds when the folder is already there.
    QDir().mkpath(MusicFolder());
    // The player is a child of the dialog, so the dialog's destruction deletes it.
    m_player = new TMusicPlayback(this);

    tabs = new QTabWidget(this);
    // All eight frames are always created and added as tabs, at index slot minus 1; which of them
    // are visible is decided further down.
    for (int n = 1; n <= 8; ++n) {
        auto* frame = new TfraMusicEditor;
        frame->setObjectName(QStringLiteral("fraMusicEditor%1").arg(n));
        m_frames[size_t(n - 1)] = frame;
        tabs->addTab(frame, QStringLiteral("ESC#%1").arg(n));
    }

    auto* all = new QGroupBox(QStringLiteral("All ESC together"), this);
    btnPlayAll = new QPushButton(QStringLiteral("Play"), all);
    btnPlayAll->setToolTip(
        text("Analyze the Music Scripts in the editors and playback combined Music through the speakers."));
    btnStopAll = new QPushButton(QStringLiteral("Stop"), all);
    btnStopAll->setToolTip(text("Stop playback through the speakers."));
    btnAnalyzeAll = new QPushButton(QStringLiteral("Analyze Script"), all);
    btnAnalyzeAll->setToolTip(text("Analyze the Music Scripts in the editors and show errors or success."));
    auto* allRow = new QHBoxLayout(all);
    allRow->addWidget(btnPlayAll);
    allRow->addWidget(btnStopAll);
    allRow->addWidget(btnAnalyzeAll);

    chbShowNumerator = new QCheckBox(QStringLiteral("Show 1/X for length"), this);
    chbShowNumerator->setToolTip(
        text("Show or hide numerator for Note/Pause length fraction in script text."));
    chbShowSpaces = new QCheckBox(QStringLiteral("Show Spaces"), this);
    chbShowSpaces->setToolTip(text("Show or hide between characters in script text."));
    chbPlayLower = new QCheckBox(QStringLiteral("Play 1 Octave lower"), this);
    chbPlayLower->setToolTip(text(
        "Affects only playback through the speakers: Although the frequency is halved, usually the "
        "simulation\\nthrough the audio system sounds more motor-like realistic, if played back one octave "
        "lower."));
    chbShowNumerator->setChecked(options.ShowNumerator);
    chbShowSpaces->setChecked(options.ShowSpaces);
    chbPlayLower->setChecked(options.PlayLower);
    auto* optionRow = new QVBoxLayout;
    optionRow->addWidget(chbShowNumerator);
    optionRow->addWidget(chbShowSpaces);
    optionRow->addWidget(chbPlayLower);

    auto* files = new QGroupBox(QStringLiteral("Music Script File Manager"), this);
    cbbLoadSaveMusic = new TDropDownCombo(files);
    cbbLoadSaveMusic->setObjectName(QStringLiteral("cbbLoadSaveMusic"));
    cbbLoadSaveMusic->setEditable(true);
    cbbLoadSaveMusic->setMinimumWidth(180);
    cbbLoadSaveMusic->setToolTip(text(
        "Enter a name for the current Music\\nto save the Music Script as a text file,\\nor pick a file name "
        "from the drop down list to\\nload, overwrite or delete an existing Script."));
    btnLoad = new QPushButton(QStringLiteral("Load"), files);
    btnSave = new QPushButton(QStringLiteral("Save"), files);
    btnDelete = new QPushButton(QStringLiteral("Delete"), files);
    auto* fileRow = new QHBoxLayout(files);
    fileRow->addWidget(cbbLoadSaveMusic, 1);
    fileRow->addWidget(btnLoad);
    fileRow->addWidget(btnSave);
    fileRow->addWidget(btnDelete);

    btnApply = new QPushButton(QStringLiteral("Apply Music"), this);
    btnApply->setToolTip(text("Save Music Script to the current ESC(s) workspace and close Music Editor."));
    btnAbort = new QPushButton(QStringLiteral("Abort"), this);
    btnAbort->setToolTip(text("Close Music Editor without saving the Music Script."));

    auto* middle = new QHBoxLayout;
    middle->addWidget(all);
    middle->addLayout(optionRow);
    middle->addWidget(files, 1);
    lblPlayback = new QLabel(this);
    lblPlayback->setObjectName(QStringLiteral("lblPlayback"));
    lblPlayback->setWordWrap(true);
    lblPlayback->setStyleSheet(QStringLiteral("color: maroon;"));
    lblPlayback->hide();
    // The label starts hidden and appears with the reason on the first silent playback; nothing in
    // this dialog hides it again.
    m_player->OnSilent = [this](const QString& why) {
        lblPlayback->setText(why);
        lblPlayback->show();
    };
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblPlayback, 1);
    bottom->addStretch(0);
    bottom->addWidget(btnApply);
    bottom->addWidget(btnAbort);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs, 1);
    layout->addLayout(middle);
    layout->addLayout(bottom);

    // Opening: the current slot, the tabs shown, the frames bound and set.
    m_current = 1;
    // The loop runs from 8 down to 1, so the last member found wins and m_current ends as the
    // lowest-numbered member slot, or 1 if there is none. For example, members 3 and 6 give 3.
    bool anyPresent = false;
    bool anyValid = false;
    for (int n = 8; n >= 1; --n) {
        if (escSlots.Slot(n).Member) m_current = n;
        anyPresent = anyPresent || escSlots.Slot(n).Present;
        anyValid = anyValid || escSlots.Setup(n).IsValid();
    }
    // When no slot is present and no setup is valid, all eight tabs are shown regardless of the
    // rules below.
    const bool everyTab = !anyPresent && !anyValid;
    for (int n = 1; n <= 8; ++n) {
        const TOndrel& object = escSlots.Setup(n);
        // In individual mode every member slot is wanted; the current slot is wanted in both
        // modes.
        const bool wanted = (individual && escSlots.Slot(n).Member) || n == m_current;
        // A wanted tab shows only if its slot's settings carry the note array.
        m_shown[size_t(n - 1)] = everyTab || (wanted && object.IsAvailable(Eep_Note_Array));
        // In shared mode the current tab also shows when the edit copy has the note array, even if
        // the slot's own settings do not.
        if (!individual && n == m_current && editCopy.IsAvailable(Eep_Note_Array))
            m_shown[size_t(n - 1)] = true;
        tabs->setTabVisible(n - 1, m_shown[size_t(n - 1)]);
        TfraMusicEditor* frame = m_frames[size_t(n - 1)];
        // Undo and Differs compare against this reference. In shared mode only the current slot's
        // frame gets the edit copy; every other frame gets its own setup.
        const TOndrel& reference = individual ? object : (n == m_current ? editCopy : object);
        frame->Bind(&reference, n, &m_sounds, m_player);
        frame->SetOptions(options.ShowNumerator, options.ShowSpaces, options.PlayLower);
        // Only shown frames that are actually edited get music loaded; the others keep the
        // all-0xFF bytes their constructor set. The config is the low byte of Eep_Note_Config.
        if (m_shown[size_t(n - 1)] && (individual || n == m_current))
            frame->SetMusic(notesOf(reference), quint8(reference.GetValue(Eep_Note_Config) & 0xFF));
        // The propagate actions of every frame call the dialog, which takes the active tab as the
        // source.
        connect(frame->actPropagateMusic, &QAction::triggered, this, [this] { PropagateMusic(); });
        connect(frame->actPropagateLength, &QAction::triggered, this, [this] { PropagateLength(); });
        connect(frame->actPropagateInterval, &QAction::triggered, this, [this] { PropagateInterval(); });
    }
    // A hidden current slot leaves the tab widget on its existing index.
    if (m_shown[size_t(m_current - 1)]) tabs->setCurrentIndex(m_current - 1);
    // The currentChanged connection is made only below, so the first call is explicit; it also
    // sets the propagate action texts.
    tabChanged();

    connect(tabs, &QTabWidget::currentChanged, this, [this] { tabChanged(); });
    connect(btnPlayAll, &QPushButton::clicked, this, [this] { PlayAll(); });
    connect(btnStopAll, &QPushButton::clicked, this, [this] { StopAll(); });
    connect(btnAnalyzeAll, &QPushButton::clicked, this, [this] { AnalyzeAll(); });
    for (QCheckBox* c : {chbShowNumerator, chbShowSpaces, chbPlayLower})
        connect(c, &QCheckBox::toggled, this, [this] { optionsChanged(); });
    // The file list is reread each time the drop-down opens, so files added or removed meanwhile
    // appear.
    connect(cbbLoadSaveMusic, &TDropDownCombo::DropDown, this, [this] { RefreshScriptNames(); });
    connect(cbbLoadSaveMusic, &QComboBox::currentTextChanged, this, [this] { scriptNameChanged(); });
    connect(btnLoad, &QPushButton::clicked, this, [this] { LoadScript(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { SaveScript(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteScript(); });
    connect(btnApply, &QPushButton::clicked, this, [this] { ApplyMusic(); });
    connect(btnAbort, &QPushButton::clicked, this, [this] { Abort(); });
    auto* shot = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    connect(shot, &QShortcut::activated, this,
            [this] { SaveScreenshot(this, QStringLiteral("MusicEditor"), QString()); });
    // Fills the list, then clears the edit text so no file name is preselected; scriptNameChanged
    // then disables Load and Delete for the empty name.
    RefreshScriptNames();
    cbbLoadSaveMusic->setEditText(QString());
    scriptNameChanged();
}

// Stops any playback before the frames and the player are torn down.
TfrmMusicEditor::~TfrmMusicEditor() {
    StopAll();
}

// A function-local static that is empty by default, so Run falls back to exec; assigning it
// replaces the modal loop for every instance.
std::function<bool(TfrmMusicEditor&)>& TfrmMusicEditor::Runner() {
    static std::function<bool(TfrmMusicEditor&)> runner;
    return runner;
}

bool TfrmMusicEditor::Run() {
    if (Runner()) return Runner()(*this);
    return exec() == QDialog::Accepted;
}

TMusicOptions TfrmMusicEditor::Options() const {
    return {chbShowNumerator->isChecked(), chbShowSpaces->isChecked(), chbPlayLower->isChecked()};
}

// Slots outside 1 to 8 count as not shown.
bool TfrmMusicEditor::TabShown(int slot) const {
    return slot >= 1 && slot <= 8 && m_shown[size_t(slot - 1)];
}

QList<int> TfrmMusicEditor::ShownSlots() const {
    QList<int> out;
    for (int n = 1; n <= 8; ++n)
        if (TabShown(n)) out << n;
    return out;
}

TfraMusicEditor* TfrmMusicEditor::Frame(int slot) const {
    return slot >= 1 && slot <= 8 ? m_frames[size_t(slot - 1)] : nullptr;
}

// Tab index plus 1 gives the slot; an index of -1 maps to slot 0 and so to nullptr.
TfraMusicEditor* TfrmMusicEditor::ActiveFrame() const {
    return Frame(tabs->currentIndex() + 1);
}

void TfrmMusicEditor::ActivateSlot(int slot) {
    // Asking for a hidden slot leaves the current tab unchanged.
    if (TabShown(slot)) tabs->setCurrentIndex(slot - 1);
}

// Switching tabs stops playback and renames the propagate entries in all frames after the new
// source tab. For example, the music entry becomes: Propagate Music of Editor for "ESC#2" to all
// other ESC Editors.
void TfrmMusicEditor::tabChanged() {
    StopAll();
    const QString name = QLatin1Char('"') + tabs->tabText(tabs->currentIndex()) + QLatin1Char('"');
    const QString suffix = QStringLiteral(" to all other ESC Editors");
    for (TfraMusicEditor* frame : m_frames) {
        frame->actPropagateMusic->setText(QStringLiteral("Propagate Music of Editor for ") + name + suffix);
        frame->actPropagateLength->setText(QStringLiteral("Propagate general Note length of Editor for ") +
                                           name + suffix);
        frame->actPropagateInterval->setText(
            QStringLiteral("Propagate general Note interval of Editor for ") + name + suffix);
    }
}

// Only shown frames get the new options; a hidden frame keeps whatever it was given at
// construction.
void TfrmMusicEditor::optionsChanged() {
    const TMusicOptions o = Options();
    for (int n : ShownSlots())
        Frame(n)->SetOptions(o.ShowNumerator, o.ShowSpaces, o.PlayLower);
}

// ---------------------------------------------------------------- all ESCs

void TfrmMusicEditor::AnalyzeAll() {
    // Each shown tab is made current before its Analyze call, so its messages and error selection
    // appear on a visible editor; the first active tab is restored afterwards.
    const int active = tabs->currentIndex();
    for (int n : ShownSlots()) {
        tabs->setCurrentIndex(n - 1);
        Frame(n)->Analyze(true, true);
    }
    tabs->setCurrentIndex(active);
}

void TfrmMusicEditor::PlayAll() {
    StopAll();
    // Every frame is bound to m_sounds, so the lists are emptied first and then refilled by each
    // frame's quiet parse.
    for (TSounds& s : m_sounds)
        s.clear();
    for (int n : ShownSlots()) {
        TfraMusicEditor* frame = Frame(n);
        // Frames with music switched off add no sounds.
        if (!frame->MusicOn()) continue;
        // One script that fails to parse stops the whole combined playback; nothing is played.
        if (!frame->ParseQuietly()) return;
    }
    // Passes 0 as the slot, where a single frame's Play passes its own slot number.
    m_player->PlaySounds(m_sounds, 0, Options().PlayLower);
}

void TfrmMusicEditor::StopAll() {
    if (m_player) m_player->Stop();
}

void TfrmMusicEditor::PropagateMusic() {
    TfraMusicEditor* source = ActiveFrame();
    // Only a non-empty script that analyses without error is copied; errors are shown, but the
    // success report is not.
    if (!source || source->ScriptEmpty() || !source->Analyze(true, false)) return;
    for (int n : ShownSlots()) {
        if (Frame(n) == source) continue;
        // SetScript fires the target's memoChanged, which reparses with the target's own length
        // and interval; Rerender then reformats the text if that parse succeeded.
        Frame(n)->SetScript(source->Script());
        Frame(n)->Rerender();
    }
}

void TfrmMusicEditor::PropagateLength() {
    TfraMusicEditor* source = ActiveFrame();
    if (!source) return;
    for (int n : ShownSlots()) {
        if (Frame(n) == source) continue;
        // SetLength clamps the value to 0..15 and reparses the target frame.
        Frame(n)->SetLength(source->Length());
        Frame(n)->Rerender();
    }
}

void TfrmMusicEditor::PropagateInterval() {
    TfraMusicEditor* source = ActiveFrame();
    if (!source) return;
    for (int n : ShownSlots()) {
        if (Frame(n) == source) continue;
        Frame(n)->SetInterval(source->Interval());
        Frame(n)->Rerender();
    }
}

// ---------------------------------------------------------------- apply, abort

bool TfrmMusicEditor::ApplyMusic() {
    bool changed = false;
    for (int n : ShownSlots())
        changed = changed || Frame(n)->Differs();
    // With no change, the dialog is rejected and m_output stays as it was seeded.
    if (!changed) {
        // Nothing to apply.
        StopAll();
        reject();
        return false;
    }
    // The work is done on a copy, so a failure partway leaves m_output untouched; slots that are
    // not shown keep their seeded records.
    TMusicRecords output = m_output;
    for (int n : ShownSlots()) {
        TfraMusicEditor* frame = Frame(n);
        frame->Stop();
        TMusicRecord& record = output[size_t(n - 1)];
        record.NoteConfig = frame->Config();
        if (frame->ScriptEmpty()) {
            // An empty script is stored as all-0xFF notes, but the frame's config is still
            // written.
            record.Notes.fill(0xFF);
            continue;
        }
        // The tab is made visible before Analyze so its error dialog and selection refer to the
        // editor the user sees; on failure the dialog stays open and false is returned.
        ActivateSlot(n);
        if (!frame->Analyze(true, false)) return false;
        std::copy(frame->Bytes().cbegin(), frame->Bytes().cend(), record.Notes.begin());
    }
    m_output = output;
    accept();
    return true;
}

void TfrmMusicEditor::Abort() {
    StopAll();
    reject();
}

// ---------------------------------------------------------------- script files

QString TfrmMusicEditor::ScriptFileName(const QString& name) const {
    // The name is appended straight to MusicFolder(), so that path is expected to end in a
    // separator; for example, "Song" gives MusicFolder() + "Song.txt".
    return MusicFolder() + name + QStringLiteral(".txt");
}

void TfrmMusicEditor::RefreshScriptNames() {
    // The typed text is kept, and signals are blocked so clearing and refilling does not call
    // scriptNameChanged. Items are the .txt files sorted by name, with the last suffix dropped:
    // "a.b.txt" lists as "a.b".
    const QString current = cbbLoadSaveMusic->currentText();
    QSignalBlocker block(cbbLoadSaveMusic);
    cbbLoadSaveMusic->clear();
    for (const QFileInfo& info :
         QDir(MusicFolder()).entryInfoList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
        cbbLoadSaveMusic->addItem(info.completeBaseName());
    cbbLoadSaveMusic->setEditText(current);
}

// An empty name gets the caller's own warning. ".", "..", any character from the forbidden set and
// control characters below 0x20 get the shared warning.
bool TfrmMusicEditor::validName(const QString& name, const QString& emptyWarning) {
    if (name.isEmpty()) {
        ShowWarning(emptyWarning);
        return false;
    }
    // The name stays a file in the Music folder.
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    bool ok = name != QLatin1String(".") && name != QLatin1String("..");
    for (QChar c : name)
        ok = ok && !forbidden.contains(c) && c.unicode() >= 0x20;
    if (!ok)
        ShowWarning(
            QStringLiteral("A Music Script name cannot hold any of the characters \\ / : * ? \" < > |."));
    return ok;
}

void TfrmMusicEditor::scriptNameChanged() {
    const QString name = cbbLoadSaveMusic->currentText().trimmed();
    const QString folder = QDir::toNativeSeparators(MusicFolder());
    // Counts as existing only when the path is a regular file, not a folder.
    const bool exists = !name.isEmpty() && QFileInfo(ScriptFileName(name)).isFile();
    // Save needs any name; Load and Delete need an existing file. The tooltips name either the
    // folder or the file.
    btnSave->setEnabled(!name.isEmpty());
    btnLoad->setEnabled(exists);
    btnDelete->setEnabled(exists);
    if (name.isEmpty()) {
        btnSave->setToolTip(text(
            "Analyze and save Music Script in the editor to a text file into\\n\"%s\" folder.", {folder}));
        btnLoad->setToolTip(text("Load Music Script file found in\\n\"%s\" folder.", {folder}));
        btnDelete->setToolTip(text("Delete Music Script file found in\\n\"%s\" folder.", {folder}));
        return;
    }
    btnSave->setToolTip(exists
                            ? text("Analyze Music Script in the editor and overwrite file \"%s\".", {name})
                            : text("Analyze Music Script in the editor and save to a file \"%s\".", {name}));
    btnLoad->setToolTip(text("Load Music Script file \"%s\".", {name}));
    btnDelete->setToolTip(text("Delete Music Script file \"%s\".", {name}));
}

void TfrmMusicEditor::SaveScript() {
    const QString name = cbbLoadSaveMusic->currentText().trimmed();
    if (!validName(name, QStringLiteral("Please enter a Music Script name."))) return;
    const QString file = ScriptFileName(name);
    if (QFileInfo::exists(file) &&
        ask(text("Music script %s already exists!\\nProceed and overwrite the file?", {name})) != mbYes)
        return;
    // Every non-empty shown script is analysed with messages. Slots whose scripts fail are left
    // out of the file as long as at least one other slot is valid.
    QList<int> valid;
    for (int n : ShownSlots())
        if (!Frame(n)->ScriptEmpty() && Frame(n)->Analyze(true, false)) valid << n;
    // With no valid slot, nothing is written and an existing file is left in place.
    if (valid.isEmpty()) {
        ShowWarning(QStringLiteral("No valid Music Script found."));
        return;
    }
    TIniFile ini(file);
    // An existing file goes to the trash rather than being overwritten in place.
    if (QFileInfo::exists(file)) QFile::moveToTrash(file);
    // All eight slot sections are erased from the ini first, so only the valid slots end up in the
    // written file.
    for (int n = 1; n <= 8; ++n)
        ini.EraseSection(musicSection(n));
    for (int n : valid) {
        TfraMusicEditor* frame = Frame(n);
        QString script;
        // Scripts are stored without the numerator and without spaces. A decode error is shown,
        // but the section is still written with whatever text MusicToScript left in script.
        if (!MusicToScript(frame->Bytes(), false, false, script)) ShowError(MusicDataErrorText(script));
        ini.WriteString(musicSection(n), QStringLiteral("NOTES"), script);
        // Length and interval are stored per section, next to the notes.
        ini.WriteInteger(musicSection(n), QStringLiteral("NOTE_LENGTH"), frame->Length());
        ini.WriteInteger(musicSection(n), QStringLiteral("NOTE_INTERVAL"), frame->Interval());
    }
    QString error;
    // If writing fails, the error is shown and the name list is not refreshed.
    if (!ini.UpdateFile(&error)) {
        ShowError(error);
        return;
    }
    RefreshScriptNames();
    scriptNameChanged();
    ShowInfo(text("Music Script saved to\\n\\n\"%s\"\\n\\nsuccessfully.", {QDir::toNativeSeparators(file)}));
}

void TfrmMusicEditor::LoadScript() {
    const QString name = cbbLoadSaveMusic->currentText().trimmed();
    if (!validName(name, QStringLiteral("Please pick a file name."))) return;
    const QString file = ScriptFileName(name);
    if (!QFileInfo(file).isFile()) {
        ShowError(text("Music file \"%s\" does not exist.", {QDir::toNativeSeparators(file)}));
        return;
    }
    const TIniFile ini(file);
    // The select dialog preselects sections for the shown slots and the current slot.
    TfrmMusicSelect select(this, ShownSlots(), m_current, ini.ReadSections());
    if (!select.Run()) return;
    QStringList loaded;
    bool failed = false;
    for (int n : ShownSlots()) {
        const QString section = select.Choice(n);
        // A slot left blank, or naming a section the file lacks, is skipped without counting as a
        // failure.
        if (section.isEmpty() || !ini.SectionExists(section)) continue;
        const QString notes = ini.ReadString(section, QStringLiteral("NOTES"), QString());
        // A section without NOTES counts as a failure.
        if (notes.isEmpty()) {
            failed = true;
            continue;
        }
        // Missing keys default to 15 and stored values are clamped to 0..15; for example, a
        // NOTE_LENGTH of 20 is read as 15.
        const int length = qBound(0, ini.ReadInteger(section, QStringLiteral("NOTE_LENGTH"), 15), 15);
        const int interval = qBound(0, ini.ReadInteger(section, QStringLiteral("NOTE_INTERVAL"), 15), 15);
        TfraMusicEditor* frame = Frame(n);
        frame->SetScript(notes);
        // The music is switched on before length and interval are set, so those setters act on an
        // enabled frame.
        frame->SetMusicOn(true);
        frame->SetLength(length);
        frame->SetInterval(interval);
        // SetLength and SetInterval never leave both values at 15 (each moves the other to 14), so
        // a file with 15/15 is turned into music off explicitly.
        if (length == 15 && interval == 15) frame->SetMusicOn(false);
        // Analysed without messages; success rerenders the text and records the slot number.
        if (frame->Analyze(false, false)) {
            frame->Rerender();
            loaded << QString::number(n);
        } else {
            failed = true;
        }
    }
    // Success is reported only if at least one slot loaded and none failed. For slots 2 and 5,
    // numbers becomes " 2, 5," and then " 2, 5.", so the message ends "ESC# 2, 5.".
    if (!loaded.isEmpty() && !failed) {
        QString numbers;
        for (const QString& n : loaded)
            numbers += QLatin1Char(' ') + n + QLatin1Char(',');
        numbers.chop(1);
        numbers += QLatin1Char('.');
        ShowInfo(text("Music Script\\n\\n\"%s\"\\n\\nloaded successfully for ESC#%s",
                      {QDir::toNativeSeparators(file), numbers}));
    } else {
        // This also covers the case where every choice was left blank and nothing loaded.
        ShowWarning(text("Music Script\\n\\n\"%s\"\\n\\nload failed.", {QDir::toNativeSeparators(file)}));
    }
}

void TfrmMusicEditor::DeleteScript() {
    const QString name = cbbLoadSaveMusic->currentText().trimmed();
    if (!validName(name, QStringLiteral("Please pick a Music Script name."))) return;
    const QString file = ScriptFileName(name);
    if (!QFileInfo(file).isFile()) {
        ShowError(text("Music Script \"%s\" does not exist.", {name}));
        return;
    }
    // Nothing is removed unless the user answers Yes; the file goes to the trash rather than being
    // deleted outright.
    if (ask(text("Move Music Script \"%s\" to Recycle Bin?", {name})) != mbYes) return;
    if (!QFile::moveToTrash(file)) {
        ShowError(text("Music Script \"%s\" could not be moved to the Recycle Bin.", {name}));
        return;
    }
    RefreshScriptNames();
    // The name is cleared after deletion, so Load and Delete become disabled.
    cbbLoadSaveMusic->setEditText(QString());
    scriptNameChanged();
    ShowInfo(text("Music Script\\n\\n\"%s\"\\n\\ndeleted successfully.", {name}));
}

// ---------------------------------------------------------------- the callback

bool ShowMusicEditor(QWidget* parent, const TEscSlots& escSlots, const TOndrel& editCopy, TMusicOptions& options,
                     bool individual, TMusicRecords& records) {
    // The options are read back even when the dialog is aborted; the records change only when
    // Apply succeeded.
    TfrmMusicEditor editor(parent, escSlots, editCopy, individual, options);
    editor.SetOutput(records);
    const bool applied = editor.Run();
    options = editor.Options();
    if (applied) records = editor.Output();
    return applied;
}
