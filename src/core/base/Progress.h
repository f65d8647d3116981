#pragma once

#include <QString>

#include <functional>

// The progress window of long operations: one at a time, opened by whoever
// needs it and closed by the same. The state lives here so that drivers (no
// widgets) report progress; the GUI installs a window that shows it
// (TfrmInfo), the command-line tool may install none (then nothing shows).
// GUI thread only.

// How a progress window shows itself; created per window by the installed
// factory. Release is called once when the window closes (the view may be
// inside one of its own handlers then, so it deletes itself later).
class IProgressView {
public:
    enum class TMode { Progress, Wait };
    virtual ~IProgressView() = default;
    virtual void Open(TMode mode, int total, bool cancelVisible, const QString& text) = 0;
    virtual void SetPosition(int position) = 0;
    virtual void SetText(const QString& text) = 0;
    // Lets the window repaint and the user press Cancel.
    virtual void ProcessMessages() = 0;
    virtual void Release() = 0;
    // The window's title: the operation and its ESC ("Flashing ESC#2");
    // empty for the plain title. Called before Open.
    virtual void SetTitle(const QString& title) { (void)title; }
};
using TProgressViewFactory = std::function<IProgressView*()>;
// Installs the factory of the windows (empty: no window shows, the state is
// still kept); returns the previous one.
TProgressViewFactory SetProgressViewFactory(TProgressViewFactory factory);

// Opens a window in progress mode with gauge maximum total when none is open
// and create is true: the caller then owns it and must close it (result
// true). Otherwise false.
bool ShowProgress(int total, bool create = true, bool cancelVisible = false,
                  std::function<void()> onCancel = {});
// The same in waiting mode: a running bar instead of the gauge, with text.
bool ShowWait(const QString& text, bool cancelVisible = false, std::function<void()> onCancel = {});
// Gauge position += n, kept within 0..maximum; refresh.
void ProgressAdd(int n);
void ProgressSet(int position);
// Current position (0 without window).
int ProgressPosition();
int ProgressMaximum();
// The text shown: CR LF + text.
void ProgressText(const QString& text);
QString ProgressShownText();
// Closes the window when owner is true and one is open; in progress mode
// with the gauge not full logs "Progress %d of %d".
void CloseProgress(bool owner);
bool ProgressOpen();

// The Cancel button: calls the window's cancel callback and sets the flag.
void ProgressCancel();
// True once Cancel was pressed in the last window (reset when one opens).
bool ProgressCancelled();

// Names the operation in the title of every progress window opened during
// its lifetime ("Flashing ESC#2"); the previous title comes back at its end.
class TProgressTitle {
public:
    explicit TProgressTitle(const QString& title);
    ~TProgressTitle();
    TProgressTitle(const TProgressTitle&) = delete;
    TProgressTitle& operator=(const TProgressTitle&) = delete;

private:
    QString m_previous;
};
QString ProgressTitle();

// Opens a progress window for its lifetime when none is open.
class TProgressGuard {
public:
    explicit TProgressGuard(int total, bool cancelVisible = false, std::function<void()> onCancel = {})
        : m_owner(ShowProgress(total, true, cancelVisible, std::move(onCancel))) {}
    ~TProgressGuard() { CloseProgress(m_owner); }
    bool Owner() const { return m_owner; }
    TProgressGuard(const TProgressGuard&) = delete;
    TProgressGuard& operator=(const TProgressGuard&) = delete;

private:
    bool m_owner;
};
