#pragma once

#include "core/firmware/HexFile.h"
#include "core/settings/OndrelTestImages.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

// Small firmware files for catalogue and flash tests: 0x7FFF bytes of flash
// image with a little code at 0x2000 and a plain settings image at 0x7C00.
struct TFwFile {
    const char* layout = "Test_Board";
    const char* mcu = "STM32F051x6";
    quint8 main = 32;
    quint8 sub = 60;
    quint8 layoutRevision = 42;
    int codeSize = 64;
};

inline QByteArray FirmwareImage(const TFwFile& fw) {
    QByteArray image(0x8000, char(0xFF));
    for (int i = 0; i < fw.codeSize; ++i)
        image[0x2000 + i] = char((i * 13 + fw.sub) & 0x7F);
    TTestImage settings = TTestImage::Standard();
    settings.Rev(fw.main, fw.sub, fw.layoutRevision).Layout(fw.layout).Mcu(fw.mcu).Name("");
    image.replace(0x7C00, SetupImageSize, settings.Bytes());
    return image;
}

// Writes the image from 0x2000 on, as firmware files hold it; the path is
// relative to folder.
inline QString WriteFirmwareFile(const QString& folder, const QString& relative, const QByteArray& image) {
    const QString path = QDir(folder).filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!SaveHexImage(image.mid(0x2000), 0x2000, path, false)) return {};
    return QFileInfo(path).absoluteFilePath();
}
