#pragma once

#include <QValidator>

// The ESC name field: only characters the ESC can store (see
// EscNameCharStorable); a text with any other one is refused whole,
// so that nothing is written as "?" behind the user's back.
class TEscNameValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
    // The characters of text the ESC cannot store, each once, in order.
    static QString Unstorable(const QString& text);
};
