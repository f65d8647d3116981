#pragma once

#include <QLabel>
#include <QString>

// The status bar's text: always one line. Line breaks become blanks, what is
// too long for the width is elided, and the full text is the tooltip.
class TStatusLabel : public QLabel {
public:
    explicit TStatusLabel(QWidget* parent = nullptr);

    void SetFullText(const QString& text);
    QString FullText() const { return m_full; }
    // The text as one line (line breaks and tabs become single blanks).
    static QString OneLine(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();
    QString m_full;
    QString m_oneLine;
};
