/*
 * Decodes the identification replies of a flight controller into the fields of TFcIdentity and
 * turns those fields into display texts. Each Decode checks the payload for the length of its
 * fields and then reads them through the TMspFrame byte helpers, with character fields passed
 * through a filter that masks unprintable bytes. The text methods work from the fields alone, so
 * they reflect whichever replies have been decoded so far and show zeros or empty parts for the
 * rest.
 */
#include "core/protocol/FcIdentity.h"

#include "core/protocol/MspFrame.h"

namespace {

struct TVariant {
    const char* code;
    const char* name;
};

// VariantName compares the decoded code with each four-character code here in order.
constexpr TVariant kVariants[] = {
    {"MWII", "MultiWii"},
    {"CLFL", "Cleanflight"},
    {"BTFL", "Betaflight"},
    {"BAFL", "Baseflight"},
};

constexpr int kBuildDateLength = 11;
constexpr int kBuildTimeLength = 8;
constexpr int kRevisionMaxLength = 8;

// Printable ASCII is 0x20 through 0x7E; the cast to quint8 makes bytes of 0x80 and above fail
// instead of reading as negative chars.
bool Printable(char c) {
    return quint8(c) >= 0x20 && quint8(c) < 0x7F;
}

// A fixed-width text field; bytes that are no printable character become '?'.
QString TextField(const QByteArray& payload, int offset, int length) {
    QString text;
    // mid stops at the payload end, so the text can be shorter than length; the Decode callers
    // check the size first.
    for (char c : payload.mid(offset, length))
        text += Printable(c) ? QChar::fromLatin1(c) : QChar(u'?');
    return text;
}

} // namespace

bool TFcIdentity::DecodeApiVersion(const QByteArray& payload) {
    if (payload.size() < 3) return false;
    MspProtocol = TMspFrame::U8(payload, 0);
    ApiMajor = TMspFrame::U8(payload, 1);
    ApiMinor = TMspFrame::U8(payload, 2);
    return true;
}

bool TFcIdentity::DecodeVariant(const QByteArray& payload) {
    if (payload.size() < 4) return false;
    VariantCode = TextField(payload, 0, 4);
    return true;
}

bool TFcIdentity::DecodeVersion(const QByteArray& payload) {
    if (payload.size() < 3) return false;
    VersionMajor = TMspFrame::U8(payload, 0);
    VersionMinor = TMspFrame::U8(payload, 1);
    VersionPatch = TMspFrame::U8(payload, 2);
    return true;
}

bool TFcIdentity::DecodeBoardInfo(const QByteArray& payload) {
    if (payload.size() < 7) return false;
    BoardId = TextField(payload, 0, 4);
    HardwareRevision = TMspFrame::U16(payload, 4);
    BoardType = TMspFrame::U8(payload, 6);
    return true;
}

bool TFcIdentity::DecodeBuildInfo(const QByteArray& payload) {
    // Only date and time must be present (19 bytes); with nothing after them the revision stays
    // empty.
    if (payload.size() < kBuildDateLength + kBuildTimeLength) return false;
    BuildDate = TextField(payload, 0, kBuildDateLength);
    BuildTime = TextField(payload, kBuildDateLength, kBuildTimeLength);
    QString revision;
    // mid clips at the payload end, so at most 8 bytes after offset 19 are read, and fewer if the
    // payload ends sooner.
    for (char c : payload.mid(kBuildDateLength + kBuildTimeLength, kRevisionMaxLength)) {
        if (!Printable(c)) break; // a 0 byte ends it too
        revision += QChar::fromLatin1(c);
    }
    BuildRevision = revision;
    return true;
}

QString TFcIdentity::ApiText() const {
    // The minor is not zero-padded: major 1 and minor 5 give "1.5", which ApiNumber counts as 105.
    if (ApiMajor == 0 && ApiMinor == 0) return QStringLiteral("0");
    return QStringLiteral("%1.%2").arg(int(ApiMajor)).arg(int(ApiMinor));
}

QString TFcIdentity::VariantName() const {
    for (const TVariant& v : kVariants)
        if (VariantCode == QLatin1String(v.code)) return QLatin1String(v.name);
    return QStringLiteral("UnknownVariant");
}

QString TFcIdentity::VersionText() const {
    return QStringLiteral("%1.%2.%3").arg(int(VersionMajor)).arg(int(VersionMinor)).arg(int(VersionPatch));
}

QString TFcIdentity::Title() const {
    return VariantCode.isEmpty() ? QStringLiteral("FC MSP") : VariantCode + QStringLiteral(" MSP");
}

QString TFcIdentity::BoardTypeText() const {
    switch (BoardType) {
    case 0:
        return QStringLiteral("FC");
    case 1:
        return QStringLiteral("OSD");
    case 2:
        return QStringLiteral("FCwOSD");
    default:
        return QString::number(int(BoardType));
    }
}
