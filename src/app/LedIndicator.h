#pragma once

#include <QWidget>

// A small round indicator with an on and an off colour (0x00BBGGRR).
class TLedIndicator : public QWidget {
    Q_OBJECT
public:
    TLedIndicator(quint32 onColor, quint32 offColor, QWidget* parent = nullptr);
    bool IsOn() const { return m_on; }
    void SetOn(bool on);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    quint32 m_onColor;
    quint32 m_offColor;
    bool m_on = false;
};
