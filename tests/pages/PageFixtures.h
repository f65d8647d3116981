#pragma once

#include "core/settings/Ondrel.h"
#include "core/settings/OndrelTestImages.h"
#include "pages/EscSlotSource.h"

#include <QApplication>
#include <QColor>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include <array>

// Eight slots as the main window keeps them, for the pages under test.
class TTestSlots : public IEscSlotSource {
public:
    TTestSlots() {
        for (int i = 0; i < 8; ++i) {
            Captions[i] = QString::number(i + 1);
            Colors[i] = QColor(0, 0, 0);
            Hints[i] = QStringLiteral("Hint of ESC %1").arg(i + 1);
        }
    }

    TOndrel* SlotSetup(int n) const override { return valid(n) ? &Setups[n - 1] : nullptr; }
    QString SlotButtonCaption(int n) const override { return valid(n) ? Captions[n - 1] : QString(); }
    QColor SlotButtonColor(int n) const override { return valid(n) ? Colors[n - 1] : QColor(); }
    QString SlotHint(int n) const override { return valid(n) ? Hints[n - 1] : QString(); }
    quint8 SlotBootloaderKind(int n) const override { return valid(n) ? 1 : 0; }
    QChar SlotBootloaderRevision(int n) const override { return valid(n) ? QLatin1Char('B') : QLatin1Char(' '); }

    // Loads a plain image into slot n; returns the read status.
    TReadStatus Load(int n, const QByteArray& image) { return Setups[n - 1].LoadFromImage(image); }

    mutable std::array<TOndrel, 8> Setups;
    std::array<QString, 8> Captions;
    std::array<QColor, 8> Colors;
    std::array<QString, 8> Hints;

private:
    static bool valid(int n) { return n >= 1 && n <= 8; }
};

// A left click (press and release) in the middle of a widget.
inline void clickWidget(QWidget* widget) {
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// The colour a widget shows near its right edge, half-way down (value labels
// are left-aligned, so their text does not reach there).
inline QColor shownBackground(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() - 4, image.height() / 2);
}
