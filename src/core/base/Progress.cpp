/*
 * Keeps the single progress window's state in one function-local object and forwards each change
 * to a view made by the installed factory. openWindow resets the state and creates the view.
 * ProgressAdd and ProgressSet clamp the position and refresh it. CloseProgress tears the window
 * down only for the caller that opened it. Position, text and the cancel flag are kept even when
 * no factory is installed, so headless callers can still read them. TProgressTitle swaps the title
 * for a scope, and each new view gets the title before Open.
 */
#include "core/base/Progress.h"

#include "core/log/MsgLog.h"

#include <QtGlobal>

namespace {

// Open gates every update, so calls made while no window is open are ignored. View stays null when
// no factory is installed.
struct TProgressState {
    TProgressViewFactory Factory;
    IProgressView* View = nullptr;
    bool Open = false;
    IProgressView::TMode Mode = IProgressView::TMode::Progress;
    int Maximum = 0;
    int Position = 0;
    QString Text;
    QString Title;
    bool Cancelled = false;
    std::function<void()> OnCancel;
};

// Constructed on first use, so it exists whenever any of these functions runs.
TProgressState& state() {
    static TProgressState s;
    return s;
}

bool openWindow(IProgressView::TMode mode, int total, bool cancelVisible, const QString& text,
                std::function<void()> onCancel) {
    TProgressState& s = state();
    // A second opener gets false and must not close the window; the first caller stays the owner.
    if (s.Open) return false;
    s.Open = true;
    s.Mode = mode;
    // A negative total becomes 0, so qBound(0, x, Maximum) always has a valid range.
    s.Maximum = qMax(0, total);
    s.Position = 0;
    // Empty text stays empty; otherwise it gets the same CR LF prefix that ProgressText adds.
    s.Text = text.isEmpty() ? QString() : QStringLiteral("\r\n") + text;
    s.Cancelled = false;
    s.OnCancel = std::move(onCancel);
    s.View = s.Factory ? s.Factory() : nullptr;
    if (s.View) {
        s.View->SetTitle(s.Title);
        s.View->Open(mode, s.Maximum, cancelVisible, s.Text);
        s.View->ProcessMessages();
    }
    return true;
}

void refresh() {
    TProgressState& s = state();
    if (!s.View) return;
    s.View->SetPosition(s.Position);
    s.View->ProcessMessages();
}

} // namespace

TProgressTitle::TProgressTitle(const QString& title) : m_previous(state().Title) {
    state().Title = title;
}

TProgressTitle::~TProgressTitle() {
    state().Title = m_previous;
}

QString ProgressTitle() {
    return state().Title;
}

TProgressViewFactory SetProgressViewFactory(TProgressViewFactory factory) {
    TProgressViewFactory previous = std::move(state().Factory);
    state().Factory = std::move(factory);
    return previous;
}

bool ShowProgress(int total, bool create, bool cancelVisible, std::function<void()> onCancel) {
    if (!create) return false;
    return openWindow(IProgressView::TMode::Progress, total, cancelVisible, QString(), std::move(onCancel));
}

bool ShowWait(const QString& text, bool cancelVisible, std::function<void()> onCancel) {
    return openWindow(IProgressView::TMode::Wait, 0, cancelVisible, text, std::move(onCancel));
}

void ProgressAdd(int n) {
    TProgressState& s = state();
    if (!s.Open) return;
    s.Position = qBound(0, s.Position + n, s.Maximum);
    refresh();
}

void ProgressSet(int position) {
    TProgressState& s = state();
    if (!s.Open) return;
    s.Position = qBound(0, position, s.Maximum);
    refresh();
}

int ProgressPosition() {
    return state().Open ? state().Position : 0;
}
int ProgressMaximum() {
    return state().Open ? state().Maximum : 0;
}

void ProgressText(const QString& text) {
    TProgressState& s = state();
    if (!s.Open) return;
    s.Text = QStringLiteral("\r\n") + text;
    if (s.View) s.View->SetText(s.Text);
}

QString ProgressShownText() {
    return state().Open ? state().Text : QString();
}

void CloseProgress(bool owner) {
    TProgressState& s = state();
    if (!owner || !s.Open) return;
    // Logs only a gauge left short, e.g. "Progress 7 of 10"; a full gauge or wait mode logs
    // nothing.
    if (s.Mode == IProgressView::TMode::Progress && LogActive() && s.Position < s.Maximum)
        LogWriteLn(QStringLiteral("Progress %1 of %2").arg(s.Position).arg(s.Maximum), LogColor::Black);
    // The state is marked closed before Release, so state reads made from inside Release see no
    // window.
    IProgressView* view = s.View;
    s.View = nullptr;
    s.Open = false;
    s.OnCancel = nullptr;
    if (view) view->Release();
}

bool ProgressOpen() {
    return state().Open;
}

void ProgressCancel() {
    TProgressState& s = state();
    if (!s.Open) return;
    s.Cancelled = true;
    // Cancelled stays true after the window closes, until the next window opens.
    if (s.OnCancel) {
        // The callback may close the window.
        const std::function<void()> callback = s.OnCancel;
        // Calling a copy keeps the callable alive even when CloseProgress clears s.OnCancel during
        // the call.
        callback();
    }
}

bool ProgressCancelled() {
    return state().Cancelled;
}
