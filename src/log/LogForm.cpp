/*
 * Shows the program's log as a tree in a main window, with one item for each log node. The log
 * model notifies the form through three observer callbacks: a full rebuild, an added node and a
 * changed node. m_items maps each node to its tree item. One action set serves both the menu bar
 * and the context menu, and the checks are synced with the global log state each time a menu
 * opens. OpenLogWindow creates the single window, held in g_form, and attaches its model to the
 * log with KeepAlive as the callback. CloseLogWindow detaches the model and destroys the window.
 */
#include "core/base/SafeFileWrite.h"
#include "log/LogForm.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/log/LogExport.h"
#include "core/log/LogFile.h"
#include "core/log/MsgLog.h"
#include "core/state/AppPaths.h"
#include "log/LogPrint.h"
#include "log/LogSegmentDelegate.h"
#include "widgets/Screenshot.h"
#include "widgets/WindowPlacement.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QStatusBar>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTreeWidget>

namespace {

// A QPointer becomes null once the window is deleted (WA_DeleteOnClose), so OpenLogWindow can tell
// when a new window is needed.
QPointer<TfrmLogForm> g_form;

// clInfoBk
const QColor kInfoBackground(0xFF, 0xFF, 0xE1);

// Wraps WriteFileSafely and puts the file name and the reason into the text that SaveToFile shows.
bool writeFile(const QString& fileName, const QByteArray& data, QString& error) {
    QString why;
    if (WriteFileSafely(fileName, data, &why)) return true;
    error = QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, why);
    return false;
}

// What a line shows; it also sizes the column for the drawn segments.
QString shownText(const TLogNode* node) {
    if (!node->HasSegments) return node->Text;
    QString all;
    for (const TColStrRec& s : node->Segments) all += s.Text;
    // The four trailing spaces add width when widenFor measures lines that are drawn as segments.
    return all + QLatin1String("    ");
}

} // namespace

TfrmLogForm::TfrmLogForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmLogForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Logged Messages"));

    trvLog = new QTreeWidget(this);
    trvLog->setObjectName(QStringLiteral("trvLog"));
    trvLog->setHeaderHidden(true);
    trvLog->setColumnCount(1);
    trvLog->setIndentation(19);
    trvLog->setSelectionMode(QAbstractItemView::NoSelection); // lines cannot be selected
    trvLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvLog->setMouseTracking(true); // hot-track
    trvLog->setUniformRowHeights(true);
    // The column grows with the widest line (measured per line: resizing
    // to contents would measure every line on every write).
    trvLog->header()->setSectionResizeMode(QHeaderView::Interactive);
    trvLog->header()->setStretchLastSection(false);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(13);
    trvLog->setFont(font);
    QPalette palette = trvLog->palette();
    palette.setColor(QPalette::Base, kInfoBackground);
    trvLog->setPalette(palette);
    // The delegate draws the lines. addItem stores each node's pointer in Qt::UserRole for it to
    // use.
    trvLog->setItemDelegate(new TLogSegmentDelegate(trvLog));
    trvLog->setContextMenuPolicy(Qt::CustomContextMenu);
    setCentralWidget(trvLog);

    createActions();
    createMenus();
    connect(trvLog, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmnLogPopUp->popup(trvLog->viewport()->mapToGlobal(pos)); });

    // The callbacks run in the model's order: reset all, add one node, change one node. The
    // destructor clears them again.
    m_model.SetObserver({[this] { rebuild(); }, [this](TLogNode* n) { addItem(n); },
                         [this](TLogNode* n) { changeItem(n); }});

    PlaceAtScreenEdge();
}

// Example: an available area from x 0 to 1919, 1040 high, with frame margins of 8 left, 8 right,
// 31 top and 8 bottom. The height is max(200, 1040−31−8) = 1001. x = 1919 − (344+16) + 1 = 1560,
// so the outer right edge lands on 1919. Before this window is shown, the main window's margins
// are used.
void TfrmLogForm::PlaceAtScreenEdge() {
    // Client width 344 at the right edge of the main window's screen, as
    // high as the screen with the frame in it.
    const QWidget* main = ProgramMainWindow();
    QScreen* screen = main ? main->screen() : QApplication::primaryScreen();
    if (!screen) {
        resize(344, 600);
        return;
    }
    const QRect area = screen->availableGeometry();
    const QMargins frame = isVisible() ? FrameMargins(this) : FrameMargins(main);
    const int width = 344;
    const int height = qMax(200, area.height() - frame.top() - frame.bottom());
    resize(width, height);
    move(area.right() - (width + frame.left() + frame.right()) + 1, area.top());
}

// The model is detached only if the log still writes into it. The observer is then cleared, so no
// callback reaches a form that is being destroyed.
TfrmLogForm::~TfrmLogForm() {
    if (LogCurrentModel() == &m_model) LogDetach();
    m_model.SetObserver({});
}

// The actions are shared by both menus, so their checked state is kept in one place. The four
// level actions form an exclusive group and set levels 1 to 4.
void TfrmLogForm::createActions() {
    auto make = [this](const QString& name, const QString& caption) {
        auto* action = new QAction(caption, this);
        action->setObjectName(name);
        return action;
    };
    actStayOnTop = make(QStringLiteral("actStayOnTop"), QStringLiteral("Stay On Top"));
    actStayOnTop->setCheckable(true);
    // The action toggles from the window's real flag, not from its own checked state.
    connect(actStayOnTop, &QAction::triggered, this, [this] { SetStayOnTop(!StaysOnTop()); });
    actSuspend = make(QStringLiteral("actSuspend"), QStringLiteral("Suspend"));
    actSuspend->setCheckable(true);
    connect(actSuspend, &QAction::triggered, this, &TfrmLogForm::ToggleSuspend);
    m_levelGroup = new QActionGroup(this);
    m_levelGroup->setExclusive(true);
    for (int i = 0; i < 4; ++i) {
        actLevel[i] = make(QStringLiteral("actLevel%1").arg(i + 1), QString::number(i + 1));
        actLevel[i]->setCheckable(true);
        m_levelGroup->addAction(actLevel[i]);
        connect(actLevel[i], &QAction::triggered, this, [this, i] { SetLevel(i + 1); });
    }
    actPrint = make(QStringLiteral("actPrint"), QStringLiteral("Print"));
    connect(actPrint, &QAction::triggered, this, &TfrmLogForm::PrintWithDialog);
    actSaveToFile = make(QStringLiteral("actSaveToFile"), QStringLiteral("Save To File"));
    connect(actSaveToFile, &QAction::triggered, this, &TfrmLogForm::SaveToFile);
    actLoadfromFile = make(QStringLiteral("actLoadfromFile"), QStringLiteral("Load from File"));
    connect(actLoadfromFile, &QAction::triggered, this, &TfrmLogForm::LoadFromFile);
    actClear = make(QStringLiteral("actClear"), QStringLiteral("Clear"));
    connect(actClear, &QAction::triggered, this, [] { ClearLog(); });
    actSaveScreenshot = make(QStringLiteral("actSaveScreenshot"), QStringLiteral("Save Screenshot"));
    actSaveScreenshot->setToolTip(QStringLiteral("Take a Screenshot and save to file..."));
    actSaveScreenshot->setStatusTip(actSaveScreenshot->toolTip());
    connect(actSaveScreenshot, &QAction::triggered, this, &TfrmLogForm::SaveLogScreenshot);
}

// The same actions fill both menus, and only the bar menu gets a separator after Stay On Top. Each
// aboutToShow syncs the checks, because suspend, level and stay-on-top can change outside these
// menus.
void TfrmLogForm::createMenus() {
    auto fill = [this](QMenu* menu) {
        menu->addAction(actStayOnTop);
        if (menu != pmnLogPopUp) menu->addSeparator();
        menu->addAction(actSuspend);
        QMenu* level = menu->addMenu(QStringLiteral("Level"));
        for (QAction* a : actLevel) level->addAction(a);
        menu->addSeparator();
        menu->addAction(actPrint);
        menu->addAction(actSaveToFile);
        menu->addAction(actLoadfromFile);
        menu->addSeparator();
        menu->addAction(actClear);
        connect(menu, &QMenu::aboutToShow, this, &TfrmLogForm::updateMenuState);
        connect(level, &QMenu::aboutToShow, this, &TfrmLogForm::updateMenuState);
    };
    pmnLogPopUp = new QMenu(this);
    pmnLogPopUp->setObjectName(QStringLiteral("pmnLogPopUp"));
    QMenu* logMenu = menuBar()->addMenu(QStringLiteral("Log"));
    fill(logMenu);
    fill(pmnLogPopUp);
    menuBar()->addAction(actSaveScreenshot);
    // Keeps the menu inside the window, where ApplyOptions can show or hide it.
    menuBar()->setNativeMenuBar(false);
}

void TfrmLogForm::updateMenuState() {
    actStayOnTop->setChecked(StaysOnTop());
    actSuspend->setChecked(!LogActive());
    for (int i = 0; i < 4; ++i) actLevel[i]->setChecked(LogLevel() == i + 1);
}

void TfrmLogForm::ApplyOptions(bool showMenu, bool allowClose) {
    menuBar()->setVisible(showMenu);
    m_allowClose = allowClose;
}

bool TfrmLogForm::StaysOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// Changing window flags hides a visible Qt window, so it is shown again.
void TfrmLogForm::SetStayOnTop(bool onTop) {
    if (onTop == StaysOnTop()) return;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible) show();
    updateMenuState();
}

// Resumes only while the log window is open and suspended; in every other case the log is
// suspended. The viewport is repainted afterwards.
void TfrmLogForm::ToggleSuspend() {
    if (LogWindowOpen() && !LogActive())
        LogResume();
    else
        LogSuspend();
    updateMenuState();
    trvLog->viewport()->update();
}

void TfrmLogForm::SetLevel(int level) {
    SetLogLevel(level);
    updateMenuState();
}

void TfrmLogForm::PrintWithDialog() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) PrintLog(m_model, printer);
}

// FilterIndex is 1-based: 1 is RTF, 2 is plain text in the local 8-bit encoding, and 3 is the
// native .tlg format, which is also the default. Any other index returns without saving.
void TfrmLogForm::SaveToFile() {
    TFileDialogRequest request;
    request.Title = FormatText(QStringLiteral("Save %s Log file"),
                               {ProgramProductName() + QLatin1Char(' ') + ProgramFileVersion()});
    request.Filter = QStringLiteral("Rich Text Format (*.rtf)|*.rtf|Text File (*.txt)|*.txt|Log File (*.tlg)|*.tlg");
    request.FilterIndex = 3;
    request.DefaultExt = QStringLiteral("tlg");
    request.InitialDir = UserDataFolder();
    request.FileName = QStringLiteral("Log");
    request.OverwritePrompt = true;
    request.PathMustExist = true;
    if (!PromptSaveFile(request)) return;
    QString error;
    bool ok = true;
    switch (request.FilterIndex) {
    case 1:
        ok = writeFile(request.FileName, TLogExport::Rtf(m_model), error);
        break;
    case 2:
        ok = writeFile(request.FileName, TLogExport::PlainText(m_model).toLocal8Bit(), error);
        break;
    case 3:
        ok = TLogFile::Save(m_model, request.FileName, error);
        break;
    default:
        return;
    }
    if (!ok) ShowError(error);
}

void TfrmLogForm::LoadFromFile() {
    TFileDialogRequest request;
    request.Filter = QStringLiteral("Log File (*.tlg)|*.tlg");
    request.FilterIndex = 1;
    request.DefaultExt = QStringLiteral("tlg");
    request.InitialDir = UserDataFolder();
    request.FileName = QStringLiteral("Log.") + request.DefaultExt;
    request.PathMustExist = true;
    request.FileMustExist = true;
    if (!PromptOpenFile(request) || request.FilterIndex != 1) return;
    QString error;
    // When the load fails, the model is left as it was, as the message tells the user.
    if (!TLogFile::Load(m_model, request.FileName, error)) {
        ShowError(error + QStringLiteral("\r\n\r\nThe log in the window is kept as it was."));
        return;
    }
    // This runs only when this window's model is the one the log writes into.
    if (LogCurrentModel() == &m_model) LogForgetLines();
}

void TfrmLogForm::SaveLogScreenshot() {
    const QString saved = SaveScreenshot(this, QStringLiteral("OndrelSuiteLogWindow"), QString());
    // An empty path means the screenshot went only to the clipboard.
    statusBar()->showMessage(saved.isEmpty()
                                 ? QStringLiteral("Screenshot copied to the clipboard, not saved to a file.")
                                 : QStringLiteral("Screenshot saved to %1").arg(QDir::toNativeSeparators(saved)));
}

// Unless closing is forced or allowed, the close button only minimizes the window. An accepted
// close detaches the model, and WA_DeleteOnClose then deletes the form.
void TfrmLogForm::closeEvent(QCloseEvent* event) {
    if (m_forceClose || m_allowClose) {
        if (LogCurrentModel() == &m_model) LogDetach();
        event->accept();
        return;
    }
    event->ignore();
    showMinimized();
}

// m_items is emptied because clear() deletes every tree item. The column width restarts at the
// viewport width and only grows as addItem measures each line.
void TfrmLogForm::rebuild() {
    trvLog->setUpdatesEnabled(false);
    trvLog->clear();
    m_items.clear();
    trvLog->setColumnWidth(0, trvLog->viewport()->width());
    for (const TLogNode* node : m_model.NodesInOrder()) addItem(const_cast<TLogNode*>(node));
    trvLog->setUpdatesEnabled(true);
}

// NodesInOrder must yield parents before children. A node whose parent has no item yet becomes a
// top-level item. m_newLines tells KeepAlive to scroll.
void TfrmLogForm::addItem(TLogNode* node) {
    QTreeWidgetItem* parent = node->Parent ? m_items.value(node->Parent) : nullptr;
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(trvLog);
    item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(node)));
    item->setText(0, shownText(node));
    widenFor(node, item->text(0));
    m_items.insert(node, item);
    if (parent) parent->setExpanded(true);
    m_newLines = true;
}

void TfrmLogForm::changeItem(TLogNode* node) {
    QTreeWidgetItem* item = m_items.value(node);
    if (!item) return;
    // The plain text may stay the same while the segments change: a counter
    // makes the view repaint the line.
    item->setData(0, Qt::UserRole + 1, QVariant::fromValue(++m_changeCount));
    item->setText(0, shownText(node));
    widenFor(node, item->text(0));
}

// Example: text 200 px wide, indentation 19 and Level 1 give 200 + 19×2 + 8 = 246. The column only
// ever widens.
void TfrmLogForm::widenFor(const TLogNode* node, const QString& text) {
    const int width = trvLog->fontMetrics().horizontalAdvance(text) + trvLog->indentation() * (node->Level() + 1) + 8;
    if (width > trvLog->columnWidth(0)) trvLog->setColumnWidth(0, width);
}

void TfrmLogForm::KeepAlive() {
    // Drawing the tree for every line of a burst would cost more than the
    // work being logged: the window is brought up to date at most every
    // 15 ms, which keeps it live and responsive.
    if (m_sinceEvents.isValid() && m_sinceEvents.elapsed() < 15) return;
    if (m_newLines) trvLog->scrollToBottom();
    m_newLines = false;
    QApplication::processEvents();
    // The timer restarts after processEvents, so the 15 ms count from the end of the update.
    m_sinceEvents.restart();
}

// Returns null while no log window exists.
TfrmLogForm* LogForm() { return g_form.data(); }

// An existing window is reused with the new options, and stay-on-top is turned off on every open.
// The callback checks g_form because the window may already be deleted when the log calls it. The
// log is cleared after the window is shown.
void OpenLogWindow(bool showMenu, bool allowClose) {
    if (!g_form) g_form = new TfrmLogForm();
    g_form->ApplyOptions(showMenu, allowClose);
    g_form->SetStayOnTop(false);
    g_form->show();
    LogSetHeaderWriter(LogWriteHeader);
    LogAttach(&g_form->Model(), [] {
        if (g_form) g_form->KeepAlive();
    });
    QApplication::processEvents();
    ClearLog();
}

void CloseLogWindow() {
    if (!g_form) return;
    // The model is detached first, so no log writes reach the closing window.
    LogDetach();
    g_form->SetForceClose(true);
    g_form->close();
    // close() with WA_DeleteOnClose only posts a deferred delete. Up to 100 rounds of posted-event
    // delivery give it the chance to run and null g_form.
    for (int i = 0; g_form && i < 100; ++i) QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete g_form.data(); // not destroyed by the deferred delete: now
}
