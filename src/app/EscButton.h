#pragma once

#include <QToolButton>

// One of the eight ESC buttons of the Multiple ESC group: reports left and
// right clicks with the state of the Shift key.
class TEscButton : public QToolButton {
    Q_OBJECT
public:
    TEscButton(int number, QWidget* parent = nullptr);
    int Number() const { return m_number; }
    // Caption colour in the 0x00BBGGRR form.
    void SetCaptionColor(quint32 bgr);
    quint32 CaptionColor() const { return m_color; }

signals:
    void EscClicked(int number, bool rightButton, bool shift);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_number;
    quint32 m_color = 0x808080;
};
