#pragma once

#include "core/log/LogModel.h"

#include <QByteArray>
#include <QString>

// The binary log file (".tlg"): a node count, then per node in tree order its
// level, image index, plain text and optional coloured segments. Integers are
// 32-bit signed little-endian, texts 8-bit in the system code page.
class TLogFile {
public:
    static QByteArray Encode(const TLogModel& model);
    // Replaces the model's lines with the file's. A short or damaged file
    // leaves what was read so far and returns false with a message.
    static bool Decode(TLogModel& model, const QByteArray& data, QString& error);

    static bool Save(const TLogModel& model, const QString& fileName, QString& error);
    // Replaces the model's lines with the file's only when the whole file
    // reads; otherwise the model stays as it was.
    static bool Load(TLogModel& model, const QString& fileName, QString& error);
};
