#pragma once

#include <QColor>
#include <QWidget>

// A round LED with an "on" and an "off" colour; a click is reported, the
// state changes only when the owner sets it.
class TColorLed : public QWidget {
    Q_OBJECT
public:
    explicit TColorLed(QWidget* parent = nullptr);

    QColor OnColor() const { return m_onColor; }
    void SetOnColor(const QColor& color);
    QColor OffColor() const { return m_offColor; }
    void SetOffColor(const QColor& color);
    bool IsLit() const { return m_lit; }
    void SetLit(bool lit);
    // The colour the LED shows now.
    QColor ShownColor() const { return m_lit ? m_onColor : m_offColor; }

    QSize sizeHint() const override { return QSize(14, 14); }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QColor m_onColor{Qt::green};
    QColor m_offColor{Qt::gray};
    bool m_lit = false;
};
