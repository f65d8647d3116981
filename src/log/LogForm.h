#pragma once

#include "core/log/LogModel.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>

class QAction;
class QActionGroup;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// The window "Logged Messages": the log's lines as a tree of coloured lines,
// with the Log menu (stay on top, suspend, level, print, save, load, clear)
// and a screenshot command. The global log writes into its model while the
// window is open.
class TfrmLogForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmLogForm(QWidget* parent = nullptr);
    ~TfrmLogForm() override;
    // Client width 344 at the right edge of the main window's screen, the
    // frame within the screen's height.
    void PlaceAtScreenEdge();

    // ShowMenu false hides the menu bar; AllowClose lets the user close the
    // window (otherwise the close box only minimises it).
    void ApplyOptions(bool showMenu, bool allowClose);
    void SetForceClose(bool force) { m_forceClose = force; }

    TLogModel& Model() { return m_model; }
    QTreeWidget* Tree() const { return trvLog; }
    bool StaysOnTop() const;

    // The menu commands.
    void SetStayOnTop(bool onTop);
    void ToggleSuspend();
    void SetLevel(int level);
    void PrintWithDialog();
    void SaveToFile();
    void LoadFromFile();
    void SaveLogScreenshot();
    // Processes pending events for the log (throttled) and follows new lines.
    void KeepAlive();

    QAction* actStayOnTop = nullptr;
    QAction* actSuspend = nullptr;
    QAction* actLevel[4] = {};
    QAction* actPrint = nullptr;
    QAction* actSaveToFile = nullptr;
    QAction* actLoadfromFile = nullptr;
    QAction* actClear = nullptr;
    QAction* actSaveScreenshot = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createActions();
    void createMenus();
    void updateMenuState();
    void rebuild();
    void addItem(TLogNode* node);
    void changeItem(TLogNode* node);
    void widenFor(const TLogNode* node, const QString& text);

    TLogModel m_model;
    QTreeWidget* trvLog = nullptr;
    QMenu* pmnLogPopUp = nullptr;
    QActionGroup* m_levelGroup = nullptr;
    QHash<const TLogNode*, QTreeWidgetItem*> m_items;
    quint64 m_changeCount = 0;
    QElapsedTimer m_sinceEvents;
    bool m_newLines = false;
    bool m_forceClose = false;
    bool m_allowClose = false;
};

// Opens the log window (creating it when needed), applies the options, turns
// the log active and clears it (writing the header).
void OpenLogWindow(bool showMenu, bool allowClose);
// Closes and destroys the log window; the log becomes inactive.
void CloseLogWindow();
// The open log window, or null.
TfrmLogForm* LogForm();
