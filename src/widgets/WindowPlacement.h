#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

class QScreen;
class QWidget;

// Where windows open: fully on a screen, on the screen of the main window.

// The rectangle moved (and, when larger, shrunk) into the screen's available
// area; the primary screen's without a screen.
QRect FitOnScreen(const QRect& frame, const QScreen* screen);
// The present screen that holds most of the rectangle; null when none does.
QScreen* ScreenOf(const QRect& frame);
// A stored window position: kept when the window's rectangle at it lies on a
// present screen, else moved onto the primary screen.
QPoint PositionOnScreen(const QPoint& stored, const QSize& size);
// Moves a top-level window fully onto the screen of owner (its own screen
// without an owner), keeping its place when it already fits.
void KeepOnScreen(QWidget* window, const QWidget* owner = nullptr);
// The program's main window when it is shown, else null.
QWidget* ProgramMainWindow();
// What the window manager's frame adds around a shown window's client area
// (none for a window not shown yet or without a frame).
QMargins FrameMargins(const QWidget* window);
