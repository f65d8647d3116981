#pragma once

#include "core/state/AppPaths.h"
#include "devices/HidMain.h"
#include "sim/SimEsc.h"
#include "sim/SimHidHost.h"
#include "sim/SimHidLinks.h"
#include "sim/SimSettings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

// Simulated HID devices of the bench behind the HID watcher: the watcher
// runs on the bench's host for the lifetime of this object. Drivers made by
// a test must go before it.
class HidBench {
public:
    HidBench() {
        EXPECT_TRUE(m_settings.isValid());
        SetProgramFolder(m_settings.path());
        host = std::make_shared<TSimHidHost>();
        THidMain::SetHostFactory([h = host] { return TSimHidHost::Proxy(h); });
        FreeHidMain();
        EnsureHidMain();
    }
    ~HidBench() {
        FreeHidMain();
        THidMain::SetHostFactory(nullptr);
        EXPECT_EQ(host->OpenHandles(), 0) << "a device was left checked out";
    }

    static std::shared_ptr<TSimEsc> MakeEsc(const QString& name, char revision = 'f') {
        TSimEsc::TConfig c;
        c.label = name;
        c.revision = revision;
        auto esc = std::make_shared<TSimEsc>(c);
        esc->FillBootloaderArea();
        TSimSettings s;
        s.name = name;
        esc->SetSettingsBlock(s.StoredBlock());
        return esc;
    }
    // An EagleTree device with a 4-way box over escCount ESCs; returns its
    // device number.
    int PlugVector(int escCount = 2, bool micro = false,
                   std::shared_ptr<TSimEagleTreeVector>* out = nullptr) {
        TFourWayBox::TEscList escs;
        for (int i = 0; i < escCount; ++i)
            escs.push_back(MakeEsc(QStringLiteral("Esc %1").arg(i + 1)));
        auto device = std::make_shared<TSimEagleTreeVector>(std::make_shared<TFourWayBox>(escs), micro);
        if (out) *out = device;
        const int n = host->Plug(device);
        HidMain().Poll();
        return n;
    }
    int PlugFvt(TSimFvtLink::TConfig config = TSimFvtLink::TConfig(),
                std::shared_ptr<TSimFvtLink>* out = nullptr) {
        TBootLink::TConfig lc;
        lc.echo = false;
        auto device = std::make_shared<TSimFvtLink>(
            std::make_shared<TBootLink>(MakeEsc(QStringLiteral("Boot Esc")), lc), config);
        if (out) *out = device;
        const int n = host->Plug(device);
        HidMain().Poll();
        return n;
    }
    void Unplug(int number) {
        host->Unplug(number);
        HidMain().Poll();
    }

    std::shared_ptr<TSimHidHost> host;

private:
    QTemporaryDir m_settings;
};
