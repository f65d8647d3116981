/*
 * Keeps window rectangles inside a screen's available area. ScreenOf picks the screen that holds
 * most of a rectangle, and FitOnScreen shrinks and moves the rectangle there. PositionOnScreen and
 * KeepOnScreen combine the two, for stored positions and for shown windows.
 */
#include "widgets/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

QRect FitOnScreen(const QRect& frame, const QScreen* screen) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return frame;
    const QRect area = screen->availableGeometry();
    QRect r = frame;
    // Shrinking comes first, so the moves below can always fit the rectangle; left and top are
    // moved last and win. For example, x 1800 with width 300 on an area spanning 0..1919 ends with
    // its left edge at 1620.
    if (r.width() > area.width()) r.setWidth(area.width());
    if (r.height() > area.height()) r.setHeight(area.height());
    if (r.right() > area.right()) r.moveRight(area.right());
    if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
    return r;
}

QScreen* ScreenOf(const QRect& frame) {
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect common = s->availableGeometry().intersected(frame);
        // The area is computed in 64 bits. Only a strictly larger overlap replaces the best, so a
        // rectangle on no screen yields null and a tie keeps the first screen.
        const qint64 area = qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = s;
            bestArea = area;
        }
    }
    return best;
}

QPoint PositionOnScreen(const QPoint& stored, const QSize& size) {
    const QRect r(stored, size);
    QScreen* screen = ScreenOf(r);
    return FitOnScreen(r, screen ? screen : QGuiApplication::primaryScreen()).topLeft();
}

void KeepOnScreen(QWidget* window, const QWidget* owner) {
    if (!window) return;
    const QWidget* anchor = owner ? owner->window() : window;
    QScreen* screen = anchor->screen();
    // An owner whose window lies on no screen sends the window to the primary screen.
    if (owner && !ScreenOf(owner->window()->frameGeometry())) screen = QGuiApplication::primaryScreen();
    const QRect frame = window->frameGeometry();
    const QRect fitted = FitOnScreen(frame, screen);
    // The widget shrinks by as much as its frame must, so the frame's margins are kept.
    if (fitted.size() != frame.size()) window->resize(window->size() - (frame.size() - fitted.size()));
    if (fitted.topLeft() != frame.topLeft()) window->move(fitted.topLeft());
}

QWidget* ProgramMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmOndrelSuiteMain") && w->isVisible()) return w;
    return nullptr;
}

QMargins FrameMargins(const QWidget* window) {
    if (!window || !window->isVisible()) return {};
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
            frame.bottom() - client.bottom()};
}
