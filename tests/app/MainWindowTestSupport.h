#pragma once

#include "DirectEscDriver.h"
#include "app/MainWindow.h"
#include "core/base/IniFile.h"
#include "core/state/AppPaths.h"
#include "core/state/MainSettings.h"
#include "devices/SerialPorts.h"
#include "sim/SimEsc.h"
#include "sim/SimSettings.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A simulated ESC whose settings block holds the given settings.
inline std::shared_ptr<TSimEsc> MakeBenchEsc(int number, const TSimSettings& settings) {
    TSimEsc::TConfig config;
    config.label = QStringLiteral("ESC%1").arg(number);
    config.signature = settings.Signature();
    auto esc = std::make_shared<TSimEsc>(config);
    esc->SetSettingsBlock(settings.StoredBlock());
    esc->SetStatusBlock(5, 1000u + quint32(number), quint32(number));
    return esc;
}

inline TSimSettings BenchSettings(int number) {
    TSimSettings s;
    s.name = QStringLiteral("Motor %1").arg(number);
    return s;
}

// The settings of an ESC as it stores them now.
inline TOndrel StoredSettings(const TSimEsc& esc) {
    TOndrel o;
    o.LoadFromImage(esc.SettingsBlock());
    return o;
}

// A program folder of its own for each test.
class TProgramFolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        SetProgramFolder(m_dir.path());
        QDir().mkpath(SettingsFolder());
    }
    void TearDown() override { SetProgramFolder(QString()); }

    void WriteInterface(int value) {
        TIniFile ini(MainSettingsFile());
        ini.WriteInteger(TMainSettings::Section(), QStringLiteral("Interface"), value);
        ASSERT_TRUE(ini.UpdateFile());
    }

    // Sets the 4-way kind's port to the pseudo-terminal behind link and
    // selects that kind; port gets the port's number.
    void UseFourWayPort(const QString& link, int& port) {
        port = SerialPortNumber(link);
        ASSERT_GT(port, 0);
        TIniFile ports(SettingsFolder() + QStringLiteral("SerialPortSettings.cfg"));
        ports.WriteInteger(QStringLiteral("Ondrel32_4wif"), QStringLiteral("ComPort"), port);
        ASSERT_TRUE(ports.UpdateFile());
        WriteInterface(12);
    }

    QTemporaryDir m_dir;
};

// The main window on the 4-way kind with a bench of simulated ESCs.
class TMainWindowBench : public TProgramFolderFixture {
protected:
    void Start(const std::vector<TSimSettings>& escs) {
        WriteInterface(12);
        for (size_t i = 0; i < escs.size(); ++i)
            m_escs.push_back(MakeBenchEsc(int(i) + 1, escs[i]));
        m_window = std::make_unique<TfrmOndrelSuiteMain>();
        auto driver = std::make_unique<TDirectEscDriver>(m_escs);
        m_driver = driver.get();
        m_window->SetDriver(12, std::move(driver));
        m_window->FirstIdle();
        ASSERT_EQ(m_window->InterfaceKind(), 12);
    }
    void StartFour() { Start({BenchSettings(1), BenchSettings(2), BenchSettings(3), BenchSettings(4)}); }
    void TearDown() override {
        m_window.reset();
        TProgramFolderFixture::TearDown();
    }
    TMainController& Ctl() { return m_window->Controller(); }
    TMainWindowUi& Ui() { return m_window->Ui(); }

    std::vector<std::shared_ptr<TSimEsc>> m_escs;
    std::unique_ptr<TfrmOndrelSuiteMain> m_window;
    TDirectEscDriver* m_driver = nullptr;
};
