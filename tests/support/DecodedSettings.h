#pragma once

#include "core/settings/Ondrel.h"

#include <gtest/gtest.h>

#include <QByteArray>

// The settings a stored block or an image decodes to, whatever its status
// (the caller looks at ReadStatus where it matters).
inline TOndrel Decoded(const QByteArray& block) {
    TOndrel o;
    o.LoadFromImage(block);
    return o;
}

// The same, failing the test (with the model's own text) unless the decode
// ends with expected.
inline TOndrel ExpectDecoded(const QByteArray& image, TReadStatus expected = TReadStatus::Valid) {
    TOndrel o;
    EXPECT_EQ(o.LoadFromImage(image), expected) << o.StatusText().toStdString();
    return o;
}
