/*
 * Checks the name-based settings interface on a decoded standard test image. ApplySettingRequests
 * parses NAME=VALUE texts, checks each against the parameter's range, availability and
 * writability, writes accepted values into a TOndrel and lists the changes. Refusals come back as
 * a TSettingRefusal with a text for the user, and SettingRefusalCode gives a short code for each.
 * Further tests cover the settings that differ from a layout's defaults and picking setup entries
 * by name.
 */
#include "core/settings/OndrelTestImages.h"

#include "core/settings/NamedSettings.h"
#include "core/settings/Ondrel.h"

#include <gtest/gtest.h>

namespace {

// Decodes an image that must load as valid; on failure it prints the decoder's status text but
// still returns the object.
TOndrel Decoded(const QByteArray& image) {
    TOndrel esc;
    EXPECT_EQ(esc.LoadFromImage(image), TReadStatus::Valid) << esc.StatusText().toStdString();
    return esc;
}

TEST(NamedSettings, RequestsApplyInParameterOrderWithCanonicalNames) {
    TOndrel esc = Decoded(TTestImage::Standard());
    QList<TSettingChange> changes;
    QString error;
    // The name request has spaces around its value, which the stored and reported text drops; the
    // other three differ from the request only in letter case.
    ASSERT_EQ(ApplySettingRequests(esc,
                                   {QStringLiteral("Eep_Name= Rear Right "), QStringLiteral("eep_pgm_beep_strength=201"),
                                    QStringLiteral("EEP_PGM_DIRECTION=1"), QStringLiteral("Eep_Pgm_Ppm_Max_Throttle=1880")},
                                   changes, error),
              TSettingRefusal::None)
        << error.toStdString();
    ASSERT_EQ(changes.size(), 4);
    EXPECT_EQ(changes[0].Name, QStringLiteral("Eep_Pgm_Direction"));
    EXPECT_EQ(changes[1].Name, QStringLiteral("Eep_Pgm_Ppm_Max_Throttle"));
    EXPECT_EQ(changes[2].Name, QStringLiteral("Eep_Pgm_Beep_Strength"));
    EXPECT_EQ(changes[3].Name, QStringLiteral("Eep_Name"));
    EXPECT_EQ(changes[3].Value, QStringLiteral("Rear Right"));
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Direction), 1);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Ppm_Max_Throttle), 1880);
    EXPECT_EQ(esc.GetValue(Eep_Pgm_Beep_Strength), 201);
    EXPECT_EQ(esc.NameText(), QStringLiteral("Rear Right"));
}

TEST(NamedSettings, RefusalsNameTheReasonAndTheAllowedValues) {
    struct TCase {
        QByteArray image;
        const char* request;
        TSettingRefusal refusal;
        const char* code;
        const char* text;
    };
    // Each case checks the refusal, its code and a part of the message. A value that is not a
    // decimal integer, such as hex 0x10, or 1=2 after the first =, is NotANumber but shares the
    // out-of-range code. Read-only settings refuse writes, the image changed by Rev(32, 60, 41)
    // has no sine mode, and a 17-character name exceeds the 16 allowed.
    const TCase cases[] = {
        {TTestImage::Standard(), "Eep_Pgm_Direction=0", TSettingRefusal::OutOfRange, "out-of-range",
         "allowed: 1..6: 1 = Normal, 2 = Reversed, 3 = Bidirectional 3D"},
        {TTestImage::Standard(), "Eep_Pgm_Ppm_Min_Throttle=899", TSettingRefusal::OutOfRange, "out-of-range",
         "allowed: 900..2100"},
        {TTestImage::Standard(), "Eep_Pgm_Rampup_Pwr=-1", TSettingRefusal::OutOfRange, "out-of-range", "allowed: "},
        {TTestImage::Standard(), "Eep_Pgm_Rampup_Pwr=0x10", TSettingRefusal::NotANumber, "out-of-range",
         "the value is not a number"},
        {TTestImage::Standard(), "Eep_Pgm_Colour=1", TSettingRefusal::UnknownName, "unknown-setting",
         "no setting is named Eep_Pgm_Colour"},
        {TTestImage::Standard(), "Eep_ESC_Layout=Other", TSettingRefusal::ReadOnly, "read-only-setting",
         "Eep_ESC_Layout is not programmable"},
        {TTestImage::Standard(), "Eep_ESC_Mode=1", TSettingRefusal::ReadOnly, "read-only-setting", "not programmable"},
        {TTestImage::Standard().Rev(32, 60, 41), "Eep_Pgm_Sine_Mode=1", TSettingRefusal::NotAvailable,
         "setting-not-available", "does not exist on this ESC (layout Test_Board"},
        {TTestImage::Standard(), "Eep_Name=ABCDEFGHIJKLMNOPQ", TSettingRefusal::OutOfRange, "out-of-range",
         "text of up to 16 characters"},
        {TTestImage::Standard(), "Eep_Pgm_Direction=1=2", TSettingRefusal::NotANumber, "out-of-range", "not a number"},
        {TTestImage::Standard(), "=1", TSettingRefusal::Syntax, "usage", "is not NAME=VALUE"},
        // The standard image's maximum is 1960: 1821 leaves less than 140 between them.
        {TTestImage::Standard(), "Eep_Pgm_Ppm_Min_Throttle=1821", TSettingRefusal::OutOfRange, "out-of-range",
         "Eep_Pgm_Ppm_Min_Throttle=1821 and Eep_Pgm_Ppm_Max_Throttle=1960 are too close: the maximum must be at "
         "least 140 above the minimum"},
    };
    // Each case starts from a freshly decoded image, so earlier requests cannot affect later ones.
    for (const TCase& c : cases) {
        TOndrel esc = Decoded(c.image);
        QList<TSettingChange> changes;
        QString error;
        EXPECT_EQ(ApplySettingRequests(esc, {QString::fromLatin1(c.request)}, changes, error), c.refusal) << c.request;
        EXPECT_EQ(SettingRefusalCode(c.refusal), QString::fromLatin1(c.code)) << c.request;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.text))) << c.request << ": " << error.toStdString();
    }
    QList<TSettingChange> changes;
    QString error;
    // ParseSettingRequests works without an ESC; names compare case-insensitively, so two
    // spellings of one parameter are a duplicate, refused as Syntax.
    EXPECT_EQ(ParseSettingRequests({QStringLiteral("Eep_Pgm_Direction=1"), QStringLiteral("eep_pgm_direction=2")},
                                   changes, error),
              TSettingRefusal::Syntax);
    EXPECT_TRUE(error.contains(QStringLiteral("Eep_Pgm_Direction is given twice")));
}

TEST(NamedSettings, DifferencesFromTheDefaultsOfTheLayout) {
    // For each layout, setting every available parameter to its default must leave no differences.
    // The loop walks ids numerically from Eep_Pgm_Direction to Eep_Pgm_Auto_Tlm_Mode and skips
    // those the layout lacks.
    for (const char* layout : {"Test_Board", "Empire_ST"}) {
        TOndrel esc = Decoded(TTestImage::Standard().Layout(layout));
        for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id)
            if (esc.IsAvailable(id)) esc.SetDefault(id);
        EXPECT_TRUE(SettingsDifferentFromDefaults(esc).isEmpty()) << layout;
        // Power protection off is the default of some boards only.
        esc.SetValue(Eep_Pgm_Enable_Power_Prot, 0);
        esc.SetValue(Eep_Pgm_Beacon_Delay, 1200);
        const QList<TSetupEntry> diff = SettingsDifferentFromDefaults(esc);
        QStringList lines;
        for (const TSetupEntry& e : diff) lines << e.Key + QLatin1Char('=') + e.Value;
        // Empire_ST already defaults power protection to off, so only the beacon delay shows as a
        // difference there.
        if (QLatin1String(layout) == QLatin1String("Empire_ST"))
            EXPECT_EQ(lines, QStringList{QStringLiteral("Eep_Pgm_Beacon_Delay=1200")});
        else
            EXPECT_EQ(lines, (QStringList{QStringLiteral("Eep_Pgm_Enable_Power_Prot=0"),
                                          QStringLiteral("Eep_Pgm_Beacon_Delay=1200")}));
    }
}

// Lookup ignores case and returns canonical keys in the order asked; names with no setting go to
// unknown and give no entry. An empty selection returns every setup section entry.
TEST(NamedSettings, SelectedEntriesInTheOrderAskedAndTheUnknownNames) {
    const TOndrel esc = Decoded(TTestImage::Standard());
    QStringList unknown;
    const QList<TSetupEntry> picked = SelectSettingEntries(
        esc, {QStringLiteral("eep_pgm_ppm_max_throttle"), QStringLiteral("Eep_Name"), QStringLiteral("Nope")}, unknown);
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked[0].Key + QLatin1Char('=') + picked[0].Value, QStringLiteral("Eep_Pgm_Ppm_Max_Throttle=1960"));
    EXPECT_EQ(picked[1].Key + QLatin1Char('=') + picked[1].Value, QStringLiteral("Eep_Name=Front Left"));
    EXPECT_EQ(unknown, QStringList{QStringLiteral("Nope")});
    EXPECT_EQ(SelectSettingEntries(esc, {}, unknown).size(), SetupSectionEntries(esc).size());
}

} // namespace
