/*
 * Gives each avrdude test a private program folder that holds links to the system's avrdude and
 * its config plus a copy of the programmer catalogue, and starts avrdude on it. SetUp skips the
 * test when either file is absent and sets the program folder before it creates the settings and
 * avrdude folders. TearDown shuts avrdude down only when SetUp got that far, then clears the
 * favourites and the program folder. Tests get helpers for bench port numbers, hex files in the
 * same temporary directory and repeatable byte patterns.
 */
#pragma once

// A program folder with the system's avrdude staged as the program's own,
// and a bench of simulated Arduino boards whose ports carry port numbers.

#include "avrdude/AvrDudeHelper.h"
#include "core/firmware/HexFile.h"
#include "core/state/AppPaths.h"
#include "devices/SerialPorts.h"
#include "sim/SimBench.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A board that never answers (nothing on the wire, or a dead bootloader).
class TSilentBoard : public TSimDevice {
public:
    void OnReceive(const QByteArray&) override {}
};

class TMakerBenchFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const QString avrdude = QStandardPaths::findExecutable(QStringLiteral("avrdude"));
        // A missing tool skips the test rather than failing it, so the suite still passes on
        // machines without avrdude.
        if (avrdude.isEmpty()) GTEST_SKIP() << "avrdude is not installed (scripts/setup-deps installs it)";
        QString conf;
        // Every candidate is checked and the last one that exists wins, so with both /etc and
        // /usr/share present the /usr/share config is used.
        for (const char* c :
             {"/etc/avrdude.conf", "/usr/local/etc/avrdude.conf", "/usr/share/avrdude/avrdude.conf"})
            if (QFile::exists(QLatin1String(c))) conf = QLatin1String(c);
        if (conf.isEmpty()) GTEST_SKIP() << "avrdude.conf not found";
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(bench.IsValid());
        SetProgramFolder(m_dir.path());
        QDir().mkpath(SettingsFolder());
        QDir().mkpath(AvrDudeFolder());
        // QFile::link makes a symbolic link and returns false if the target name already exists,
        // so a leftover file fails the test here.
        ASSERT_TRUE(QFile::link(avrdude, AvrdudeExecutable()));
        ASSERT_TRUE(QFile::link(conf, AvrdudeConfig()));
        ASSERT_TRUE(QFile::copy(QDir::cleanPath(QStringLiteral(
                                    ONDREL_TEST_DATA_DIR "/../../data/Interfaces/AVRDude/AVRDudeProg.ini")),
                                AvrdudeCatalogueFile()));
        ASSERT_TRUE(InitAvrdude(false));
        // Set only after InitAvrdude succeeded, so a skipped or failed SetUp leaves TearDown from
        // calling DoneAvrdude.
        m_ready = true;
    }
    void TearDown() override {
        if (m_ready) DoneAvrdude();
        AvrdudeFavourites().clear();
        SetProgramFolder(QString());
    }

    // The port number of a bench board.
    int PortOf(const QString& name) {
        const int n = SerialPortNumber(bench.Link(name));
        // EXPECT rather than ASSERT because the function returns a value; a bad number is reported
        // and still returned.
        EXPECT_GT(n, 0);
        return n;
    }

    QString WriteHex(const QString& name, const QByteArray& image) {
        const QString path = m_dir.filePath(name);
        // The image goes in at address 0, and a failed save is reported while the path is still
        // returned.
        EXPECT_TRUE(SaveHexImage(image, 0, path, false));
        return path;
    }

    // The same size and seed always give the same bytes; for example, seed 0 starts x at 1, the
    // first step gives 1103527590, shifted right 16 that is 16838, and its low byte 198 is the
    // first byte.
    static QByteArray Pattern(int size, int seed) {
        QByteArray data(size, 0);
        quint32 x = static_cast<quint32>(seed) * 2654435761u + 1;
        for (int i = 0; i < size; ++i) {
            x = x * 1103515245u + 12345u;
            data[i] = static_cast<char>(x >> 16);
        }
        return data;
    }

    QTemporaryDir m_dir;
    TSimBench bench;
    bool m_ready = false;
};
