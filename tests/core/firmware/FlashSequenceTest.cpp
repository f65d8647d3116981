/*
 * Drives RunFlashSequence through a fake flash that records each primitive and a progress view
 * that only keeps the gauge. The tests check the order of the primitives, the stage left on the
 * ESC, how the gauge fills, and the settings name left at 0x7C00. The fixture installs TGaugeView
 * through the view factory for its whole lifetime and restores the previous factory in its
 * destructor. It also seeds the fake with enciphered settings and builds an image holding one code
 * page and its own settings page. Each failure case names one primitive in FailAt, so that call
 * returns false.
 */
#include "core/base/Progress.h"
#include "core/firmware/FlashMemory.h"
#include "core/firmware/FlashSequence.h"
#include "core/settings/Ondrel.h"
#include "core/settings/OndrelTestImages.h"
#include "core/settings/SetupCipher.h"
#include "support/CaseName.h"
#include "support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>
#include <stdexcept>

namespace {

// Used both as the reported page size and as an alignment mask in ErasePage, which works only
// because it is a power of two: 0x2345 & ~0x3FF gives 0x2000.
constexpr int kPage = 0x400;

// A flash that records every primitive and fails the one named in FailAt.
// Like a driver, each primitive moves the progress gauge by what it did: a
// page erase by the erase weight, a write or a verify by its bytes.
class TRecordingFlash : public IFlashMemory {
public:
    QStringList Calls;
    QString FailAt;            // "read setup", "write setup 1", "erase", "write", "verify", "write setup 2"
    QList<int> PositionsSeen;  // the gauge's position as each primitive began
    // Starts erased and 32 KB long, to match FlashSize; 0x7C00 is the last page, since 0x7C00 +
    // 0x400 = 0x8000.
    QByteArray Flash = QByteArray(0x8000, char(0xFF));
    // Handed to the sequence's rules in FlashFirmware, so the total it plans and what ErasePage
    // adds stay equal.
    int EraseWeight = 30;

    quint32 Signature() const override { return 0x1F06; }
    int FlashSize() const override { return 0x8000; }
    int PageSize() const override { return kPage; }
    bool ReadSetup(QByteArray& image) override {
        if (!begin(QStringLiteral("read setup"))) return false;
        // Only the first 256 bytes of the settings page are read, and the gauge moves by those
        // 256.
        image = Flash.mid(0x7C00, 256);
        ProgressAdd(256);
        return true;
    }
    bool WriteSetup(const QByteArray& image, bool verify) override {
        // Counted before begin, so a failing call still gets its number: 1 is the marking write
        // and 2 is the image's own settings page, and FailAt can pick either.
        ++m_setupWrites;
        if (!begin(QStringLiteral("write setup %1").arg(m_setupWrites))) return false;
        Flash.replace(0x7C00, image.size(), image);
        // With verify the gauge moves by twice the size: once for the write and once for reading
        // back.
        ProgressAdd(int(image.size()) * (verify ? 2 : 1));
        return true;
    }
    bool WriteFlash(const QByteArray& data, quint32 address, bool) override {
        if (!begin(QStringLiteral("write"), address)) return false;
        Flash.replace(int(address), data.size(), data);
        ProgressAdd(int(data.size()));
        return true;
    }
    bool VerifyFlash(const QByteArray& data, quint32 address, int skip) override {
        if (!begin(QStringLiteral("verify"), address)) return false;
        // The skipped head is left out of both the gauge step and the comparison, and the gauge
        // moves even when the bytes differ.
        ProgressAdd(int(data.size()) - skip);
        return Flash.mid(int(address) + skip, int(data.size()) - skip) == data.mid(skip);
    }
    bool ErasePage(quint32 address) override {
        if (!begin(QStringLiteral("erase"), address)) return false;
        // Clears the whole page holding the address, not just from the address on.
        Flash.replace(int(address & ~quint32(kPage - 1)), kPage, QByteArray(kPage, char(0xFF)));
        ProgressAdd(EraseWeight);
        return true;
    }
    // Builds the rules from this fake's fields, so a test changes the erase weight or the
    // prototype rule on the fake itself.
    bool FlashFirmware(const QByteArray& image, const TOndrel& settings, bool verify) override {
        TFlashSequenceRules rules;
        rules.EraseWeight = EraseWeight;
        rules.SkipMarkerForPrototype = SkipMarkerForPrototype;
        return RunFlashSequence(*this, image, settings, verify, rules, m_flashStage);
    }
    bool SkipMarkerForPrototype = false;

private:
    // Records the gauge position before the primitive adds to it. The label logged in Calls
    // includes the hex address, but only the label is compared with FailAt.
    bool begin(const QString& what, quint32 address = 0x7C00) {
        PositionsSeen.append(ProgressPosition());
        Calls << QStringLiteral("%1 %2").arg(what).arg(address, 0, 16);
        return what != FailAt;
    }
    int m_setupWrites = 0;
};

// Keeps the progress window's gauge without showing anything.
class TGaugeView : public IProgressView {
public:
    // Static, because the factory creates each view and Release deletes it; the tests read the
    // gauge after the view may be gone.
    static inline int Total = 0;
    static inline int Last = 0;
    // Open resets Last to 0, so a test sees only the gauge of the run it started.
    void Open(TMode, int total, bool, const QString&) override { Total = total, Last = 0; }
    void SetPosition(int position) override { Last = position; }
    void SetText(const QString&) override {}
    void ProcessMessages() override {}
    void Release() override { delete this; }
};

class FlashSequence : public ::testing::Test {
protected:
    FlashSequence() {
        // The previous factory is kept so the destructor can put it back and other tests are
        // unaffected.
        m_previous = SetProgressViewFactory([] { return new TGaugeView; });
        TOndrel esc;
        // A failure here is reported without stopping construction, so the remaining tests still
        // run and fail on their own checks.
        EXPECT_EQ(esc.LoadFromImage(TTestImage::Standard().Bytes()), TReadStatus::Valid);
        esc.CopyTo(&m_settings, true);
        // The ESC holds its settings enciphered, as a real one does.
        QByteArray stored = esc.SaveToImage();
        // The stored page is enciphered for the 0x7C00 address it is placed at, the same way the
        // image's own page is below.
        EncipherSetup(stored, 0x7C00);
        m_flash.Flash.replace(0x7C00, stored.size(), stored);
        // An image with code at 0x2000..0x23FF and its own settings page.
        m_image = QByteArray(0x8000, char(0xFF));
        // Varying values make a write at the wrong offset show up; this page and the settings page
        // are the only parts of the image that are not 0xFF.
        for (int i = 0; i < 0x400; ++i) m_image[0x2000 + i] = char(i * 7 + 1);
        // Its name differs from the stored one, so the final page check shows the image's page
        // replaced the ESC's.
        QByteArray own = TTestImage::Standard().Name("New firmware").Bytes();
        EncipherSetup(own, 0x7C00);
        m_image.replace(0x7C00, own.size(), own);
    }
    ~FlashSequence() override { SetProgressViewFactory(m_previous); }

    TRecordingFlash m_flash;
    TOndrel m_settings;
    QByteArray m_image;
    TProgressViewFactory m_previous;
};

// Expected order: read the settings, mark them, erase, write and verify the code page, then write
// the image's own settings page last, leaving the stage Done.
TEST_F(FlashSequence, MarksTheSettingsThenWritesAndVerifiesTheCodeAndTheOwnSettingsPageLast) {
    ASSERT_TRUE(m_flash.FlashFirmware(m_image, m_settings, true));
    EXPECT_EQ(m_flash.Calls, (QStringList{"read setup 7c00", "write setup 1 7c00", "erase 2000", "write 2000",
                                          "verify 2000", "write setup 2 7c00"}));
    EXPECT_EQ(m_flash.LastFlashStage(), TFlashStage::Done);
    EXPECT_EQ(m_flash.Flash.mid(0x2000, 0x400), m_image.mid(0x2000, 0x400));
    EXPECT_EQ(m_flash.Flash.mid(0x7C00, kPage), m_image.mid(0x7C00, kPage));
}

// Besides a full gauge at the end, each primitive must start below Total, and the last one must
// start more than a page short of it.
TEST_F(FlashSequence, TheGaugeIsFullOnlyAfterTheLastStep) {
    ASSERT_TRUE(m_flash.FlashFirmware(m_image, m_settings, true));
    ASSERT_GT(TGaugeView::Total, 0);
    EXPECT_EQ(TGaugeView::Last, TGaugeView::Total);
    // Every step began with room left for itself and the steps after it.
    ASSERT_EQ(m_flash.PositionsSeen.size(), m_flash.Calls.size());
    for (int i = 0; i < m_flash.PositionsSeen.size(); ++i)
        EXPECT_LT(m_flash.PositionsSeen[i], TGaugeView::Total) << m_flash.Calls[i].toStdString();
    EXPECT_LT(m_flash.PositionsSeen.last(), TGaugeView::Total - kPage) << "the settings page has its own share";
}

// One row per primitive that can fail.
struct TFailCase {
    const char* name;
    const char* failAt;
    TFlashStage stage;          // what the failure leaves on the ESC
    bool throws;                // the code's verify raises "Flash verify failed."
    bool pageMessage;           // "Error writing to the Flash!"
    const char* markedName;     // the stored name afterwards
};

// Lets gtest print the case's name rather than raw bytes in failure messages.
std::ostream& operator<<(std::ostream& os, const TFailCase& c) { return os << c.name; }

// Inherits the fixture, so every case starts with a fresh fake flash, gauge and image.
class FlashSequenceFailure : public FlashSequence, public ::testing::WithParamInterface<TFailCase> {};

TEST_P(FlashSequenceFailure, StopsThereAndTellsWhatTheEscHolds) {
    const TFailCase& c = GetParam();
    m_flash.FailAt = QString::fromLatin1(c.failAt);
    TScriptedPrompt prompt;
    // Only the settings-page failure is expected to raise this dialog, and it is answered so the
    // run can finish.
    if (c.pageMessage) prompt.Answer(QStringLiteral("Error writing to the Flash!"), mbOK);
    bool ok = true;
    // EXPECT_THROW stops the assignment from happening, so ok is set to false afterwards and the
    // throw itself is what gets checked.
    if (c.throws) {
        EXPECT_THROW(ok = m_flash.FlashFirmware(m_image, m_settings, true), std::runtime_error);
        ok = false;
    } else {
        ok = m_flash.FlashFirmware(m_image, m_settings, true);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(m_flash.LastFlashStage(), c.stage);
    // section(' ', 0, -2) drops the last field, the hex address: "write setup 2 7c00" becomes
    // "write setup 2".
    EXPECT_EQ(m_flash.Calls.last().section(' ', 0, -2), QString::fromLatin1(c.failAt)) << "nothing after the failure";
    if (c.pageMessage) {
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records()[0].Text, QStringLiteral("Error writing to the Flash!"));
    }
    TOndrel stored;
    // Failures up to the marking write leave the name the fixture stored; failures from the erase
    // onward leave the marker.
    stored.LoadFromImage(m_flash.Flash.mid(0x7C00, 256));
    EXPECT_EQ(stored.NameText().trimmed(), QString::fromLatin1(c.markedName));
}

INSTANTIATE_TEST_SUITE_P(
    AtEveryStep, FlashSequenceFailure,
    ::testing::Values(TFailCase{"ReadingTheSettings", "read setup", TFlashStage::NothingWritten, false, false, "Front Left"},
                      TFailCase{"Marking", "write setup 1", TFlashStage::Marking, false, false, "Front Left"},
                      TFailCase{"Erasing", "erase", TFlashStage::Code, false, false, "**FLASH*FAILED**"},
                      TFailCase{"WritingTheCode", "write", TFlashStage::Code, false, false, "**FLASH*FAILED**"},
                      TFailCase{"VerifyingTheCode", "verify", TFlashStage::Code, true, false, "**FLASH*FAILED**"},
                      TFailCase{"WritingTheSettingsPage", "write setup 2", TFlashStage::SettingsPage, false, true,
                                "**FLASH*FAILED**"}),
    CaseName());

// Settings already carrying the marker and settings never loaded both skip reading and marking, so
// the erase comes first.
TEST_F(FlashSequence, SettingsThatDidNotDecodeOrCarryAMarkAreNotMarkedAgain) {
    TOndrel marked;
    m_settings.CopyTo(&marked, true);
    marked.SetName(QStringLiteral("**FLASH*FAILED**"));
    TOndrel unread;
    for (const TOndrel* settings : {&marked, &unread}) {
        m_flash.Calls.clear();
        ASSERT_TRUE(m_flash.FlashFirmware(m_image, *settings, false));
        EXPECT_EQ(m_flash.Calls.first(), QStringLiteral("erase 2000"));
    }
}

// The marking is skipped for a prototype only when the driver's rule says so; otherwise reading
// the settings comes first.
TEST_F(FlashSequence, APrototypeIsMarkedOnlyWhereTheDriverSaysSo) {
    TOndrel prototype;
    ASSERT_EQ(prototype.LoadFromImage(TTestImage::Standard().Rev(31, 5, 42).Bytes()), TReadStatus::Valid);
    ASSERT_TRUE(prototype.IsPrototype());
    for (const bool skip : {false, true}) {
        m_flash.Calls.clear();
        m_flash.SkipMarkerForPrototype = skip;
        ASSERT_TRUE(m_flash.FlashFirmware(m_image, prototype, true));
        EXPECT_EQ(m_flash.Calls.first(), skip ? QStringLiteral("erase 2000") : QStringLiteral("read setup 7c00"));
    }
}

// A page size of zero makes the sequence stop before any primitive runs, so no call is recorded
// and the stage stays NothingWritten.
TEST_F(FlashSequence, NoPageSizeMeansNoEscAndNothingWritten) {
    class TNoEsc : public TRecordingFlash {
    public:
        int PageSize() const override { return 0; }
    } noEsc;
    EXPECT_FALSE(noEsc.FlashFirmware(m_image, m_settings, true));
    EXPECT_TRUE(noEsc.Calls.isEmpty());
    EXPECT_EQ(noEsc.LastFlashStage(), TFlashStage::NothingWritten);
}

} // namespace
