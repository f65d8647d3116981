#pragma once

#include "core/settings/OndrelCatalogue.h"
#include "core/settings/ReadStatus.h"
#include "core/settings/SyncGroups.h"

#include <QByteArray>
#include <QString>

#include <array>

// One ESC's settings in decoded form. The object never keeps the raw image:
// LoadFromImage decodes a stored block (plain or enciphered) into one value
// per parameter, SaveToImage builds a fresh 192-byte image from them.
// ReadStatus says what the last decode found (TReadStatus).
class TOndrel {
public:
    TOndrel();

    // --- lifecycle and conversion (Ondrel.cpp)
    void Reset();
    // Decodes a flash image (longer than 0x7C00 bytes: its part from 0x7C00),
    // a stored block or a plain image. Never throws; the result is ReadStatus.
    // failure, when given, receives the message of a status that holds no values
    // (the object is reset then, its own StatusText empty); the caller
    // decides whether to show it.
    TReadStatus LoadFromImage(const QByteArray& bytes, QString* failure = nullptr);
    // A fresh 192-byte plain image.
    QByteArray SaveToImage() const;
    // The target decodes this object's image (or is reset when this object is
    // not valid); with withStatus it also takes the input protocol and counters.
    void CopyTo(TOndrel* target, bool withStatus) const;
    void Invalidate();

    // --- values
    quint16 GetValue(quint8 id) const;
    bool SetValue(quint8 id, quint16 value);
    void SetValueChecked(quint8 id, quint16 value);
    void SetDefault(quint8 id);
    // The default of a parameter; NoValue when it has none or does not exist
    // in this layout. Ids 36..38 have no default: asking for one is a
    // programming error that aborts the operation (AbortSilently).
    quint16 DefaultValue(quint8 id) const;
    void GetRange(quint8 id, quint16& min, quint16& max) const;
    quint16 MinValue(quint8 id) const;
    quint16 MaxValue(quint8 id) const;
    bool InRange(quint8 id, quint16 value) const;
    bool ExistsInLayout(quint8 id) const;
    bool HardwareSupports(quint8 id) const;
    bool IsAvailable(quint8 id) const;
    bool IsShown(quint8 id) const;
    bool IsDefault(quint8 id) const;

    // --- texts and fields
    QString LayoutName() const { return m_layoutName; }
    QByteArray LayoutBytes() const;
    bool SetLayoutFromText(const QString& text);
    QByteArray McuBytes() const;
    QString McuText() const;
    QString McuDisplayText() const;
    QByteArray NameBytes() const;
    QString NameText() const;
    void SetName(const QString& text);
    bool IsFlashFailedMarked() const;
    bool IsInvalidMarked() const;
    // 0 recognised, 3 tag present but MCU unknown, 4 no tag.
    TReadStatus ParseMcuTag(const QByteArray& bytes32);
    int RevisionNumber() const;
    QString RevisionText() const;
    int ModeIndex() const { return 2; }
    QString ModeText() const;
    int LedCount() const;
    bool SameLedCapabilities(const TOndrel& other) const;
    int LedColorForDisplay(int code) const;
    bool IsNonDampedCapable() const;
    bool HasFalseCurrentSensor() const;
    int McuFamily() const;
    bool IsPrototype() const;
    bool IsBeta() const;
    bool IsTooNew() const;
    bool IsFlashDisabledRevision() const;

    const std::array<quint8, NoteArraySize>& NoteArray() const { return m_noteArray; }
    void SetNoteArray(const std::array<quint8, NoteArraySize>& notes) { m_noteArray = notes; }

    quint8 FwMainRevision() const { return quint8(m_values[Eep_FW_Main_Revision]); }
    quint8 FwSubRevision() const { return quint8(m_values[Eep_FW_Sub_Revision]); }
    quint8 LayoutRevision() const { return quint8(m_values[Eep_Layout_Revision]); }
    int McuId() const { return m_mcuId; }
    bool Enciphered() const { return m_enciphered; }
    bool PrototypeImage() const { return m_prototypeImage; }
    QString StatusText() const { return m_statusText; }
    TReadStatus ReadStatus() const { return m_readStatus; }
    // Decoded without a fault: the only state that may be written or compared.
    bool IsValid() const { return m_readStatus == TReadStatus::Valid; }

    // Filled by the caller from the ESC's status block after a read.
    quint8 InputProtocol() const { return m_inputProtocol; }
    quint32 InputFramesGood() const { return m_inputFramesGood; }
    quint32 InputFramesBad() const { return m_inputFramesBad; }
    void SetInputStatus(quint8 protocol, quint32 framesGood, quint32 framesBad);

    // --- presentation (OndrelTexts.cpp)
    QString ValueText(quint8 id, quint16 value) const;
    QString HintText(quint8 id) const;
    QString Description() const;
    QString TitleWithName() const;
    QString Title() const;
    // "Found different version of Ondrel. ... transform the parameters to the
    // best match?" for merging source into this setup (MergeFromMaster's
    // status 2). Where the two revisions print alike, each names what does
    // differ: the layout revision or the non-damped capability.
    QString TransformQuestion(const TOndrel& source) const;

    // --- comparison and synchronisation (OndrelSync.cpp)
    bool IsSameSetup(const TOndrel* other, TSyncGroups groups) const;
    // What a merge of a master's settings did (or, dry, would do).
    enum class TMerge {
        InStep = 0,  // nothing to take over
        Copied = 1,  // values taken over
        Adapted = 2, // values taken over, some adapted to this ESC's revision
        ModesDiffer = 3,
    };
    TMerge MergeFromMaster(const TOndrel& master, TSyncGroups groups, bool dryRun);

private:
    void refreshLayoutName();
    void storeRaw(quint8 id, quint16 value);
    TReadStatus decode(QByteArray section);
    QString rangeBlock(quint8 id) const;
    QString choiceList(quint8 id) const;

    // Values of ids 1..35 (index = id; 0 and 28 unused). Width-1 ids hold one byte.
    std::array<quint16, 36> m_values{};
    std::array<quint8, LayoutFieldSize> m_escLayout{};
    std::array<quint8, McuFieldSize> m_escMcu{};
    std::array<quint8, NameFieldSize> m_escName{};
    std::array<quint8, NoteArraySize> m_noteArray{};
    QString m_layoutName;
    int m_mcuId = 0;
    bool m_enciphered = false;
    bool m_prototypeImage = false;
    QString m_statusText;
    TReadStatus m_readStatus = TReadStatus::ReadFailed;
    quint32 m_inputFramesGood = 0;
    quint32 m_inputFramesBad = 0;
    quint8 m_inputProtocol = 0;
};
