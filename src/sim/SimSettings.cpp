/*
 * Builds a simulated ESC's settings block from the struct's fields by filling a TOndrel model. The
 * resulting image is then either enciphered or padded with 0xFF to 256 bytes.
 */
#include "sim/SimSettings.h"

#include "core/settings/Ondrel.h"
#include "core/settings/OndrelCatalogue.h"
#include "core/settings/SetupCipher.h"

quint16 TSimSettings::Signature() const {
    // Linear search for an exact, case-sensitive name match in McuTable; an unknown name yields 0.
    for (const TMcuInfo& m : McuTable())
        if (QString::fromLatin1(m.Name) == mcu) return quint16(m.McuId);
    return 0;
}

QByteArray TSimSettings::PlainImage() const {
    TOndrel o;
    o.SetValue(Eep_FW_Main_Revision, mainRevision);
    o.SetValue(Eep_FW_Sub_Revision, subRevision);
    o.SetValue(Eep_Layout_Revision, layoutRevision);
    // The tag is "#Ondrel_32*", the MCU name and "#", then padded with spaces or cut to
    // McuFieldSize bytes.
    QByteArray tag = QByteArray("#Ondrel_32*") + mcu.toLatin1() + "#";
    tag = tag.leftJustified(McuFieldSize, ' ', true);
    o.ParseMcuTag(tag);
    o.SetLayoutFromText(layout);
    o.SetValue(Eep_Hw_Voltage_Sense_Capable, voltageSense);
    o.SetValue(Eep_Hw_Current_Sense_Capable, currentSense);
    for (int i = 0; i < 4; ++i) o.SetValue(quint8(Eep_Hw_LED_Capable_0 + i), leds[size_t(i)]);
    o.SetValue(Eep_Nondamped_Capable, nonDamped);
    // Defaults that depend on the capabilities and the revision.
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id)
        if (id != Eep_Dummy) o.SetDefault(id);
    o.SetName(name);
    QByteArray image = o.SaveToImage();
    // The MCU field is written as given (SaveToImage copies it raw).
    return image;
}

QByteArray TSimSettings::StoredBlock() const {
    QByteArray block = PlainImage();
    if (enciphered || prototype) {
        // prototype wins over enciphered: a prototype is always enciphered with key B, even when
        // enciphered is false.
        EncipherSetupWithKey(block, 0x7C00, prototype ? SetupKeyB() : SetupKeyA());
    } else {
        // The plain image is padded with 0xFF to 256 bytes, or cut if longer.
        block = block.leftJustified(256, char(0xFF), true);
    }
    return block;
}
