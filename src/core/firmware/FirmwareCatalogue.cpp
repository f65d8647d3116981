/*
 * Builds the list of firmware files offered for flashing. It walks the firmware folders and
 * decodes each HEX image's settings block through one scratch TOndrel, keeping one entry per
 * revision number, layout name and mode. A later file with the same triple replaces the earlier
 * entry, so with listHexFiles' order a file in a subfolder, or in a later folder, wins over an
 * earlier one. After each Load or Add the list is stable-sorted by Before, which uses
 * NaturalCompare for layout names. One catalogue lives for the whole run, and the free functions
 * at the end forward to it.
 */
#include "core/firmware/FirmwareCatalogue.h"

#include "core/firmware/HexFile.h"
#include "core/log/MsgLog.h"
#include "core/settings/Ondrel.h"
#include "core/state/AppPaths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>

namespace {

// Files of a folder in name order, then its subfolders in name order: a copy
// deeper down is found after the one above it.
void listHexFiles(const QString& folder, QStringList& out) {
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.hex")}, QDir::Files | QDir::Hidden,
                                                  QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files)
        out.append(file.absoluteFilePath());
    const QFileInfoList subs =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // Symbolic links to folders are not followed, which also keeps a link loop from recursing
    // forever.
    for (const QFileInfo& sub : subs)
        if (!sub.isSymLink()) listHexFiles(sub.absoluteFilePath(), out);
}

struct TScanCounters {
    int found = 0;
    int skipped = 0;
    int replaced = 0;
};

} // namespace

// Example: "Rev9" against "Rev10": the letters match, then the digit runs "9" and "10" differ in
// length, so the answer is -1. "007" and "7" compare equal because leading zeros are skipped, and
// so do "abc" and "ABC".
int TFirmwareCatalogue::NaturalCompare(const QString& a, const QString& b) {
    int i = 0;
    int j = 0;
    while (i < a.size() && j < b.size()) {
        const QChar ca = a.at(i);
        const QChar cb = b.at(j);
        if (ca.isDigit() && cb.isDigit()) {
            int ei = i;
            int ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Compare by value without overflow: skip leading zeros, then
            // a longer run is larger, equal lengths compare digit by digit.
            int si = i;
            int sj = j;
            // Skipping stops one short of the run's end, so a run of zeros such as "000" keeps its
            // last digit and compares as 0 with length 1.
            while (si < ei - 1 && a.at(si) == QLatin1Char('0'))
                ++si;
            while (sj < ej - 1 && b.at(sj) == QLatin1Char('0'))
                ++sj;
            if (ei - si != ej - sj) return (ei - si) < (ej - sj) ? -1 : 1;
            for (int k = 0; k < ei - si; ++k)
                if (a.at(si + k) != b.at(sj + k)) return a.at(si + k) < b.at(sj + k) ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar la = ca.toLower();
        const QChar lb = cb.toLower();
        if (la != lb) return la < lb ? -1 : 1;
        ++i;
        ++j;
    }
    // When one string is a prefix of the other, the longer one comes after: "Rev" comes before
    // "Rev1".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool TFirmwareCatalogue::Before(const TOndrelResource& a, const TOndrelResource& b) {
    // Higher revision numbers come first, so 3210 comes before 3200. The path is the last
    // tie-breaker, which gives entries that are otherwise equal one fixed order.
    if (a.RevisionNumber != b.RevisionNumber) return a.RevisionNumber > b.RevisionNumber;
    const int layout = NaturalCompare(a.LayoutName, b.LayoutName);
    if (layout != 0) return layout < 0;
    if (a.ModeIndex != b.ModeIndex) return a.ModeIndex < b.ModeIndex;
    return QString::compare(a.FilePath, b.FilePath, Qt::CaseSensitive) < 0;
}

void TFirmwareCatalogue::sort() {
    // A stable sort keeps entries that Before ranks equal in their insertion order, and only
    // identical paths are ranked equal.
    std::stable_sort(m_entries.begin(), m_entries.end(), &TFirmwareCatalogue::Before);
}

void TFirmwareCatalogue::Clear() {
    m_entries.clear();
}

int TFirmwareCatalogue::Find(int revisionNumber, const QString& layoutName, int modeIndex) const {
    for (int i = 0; i < m_entries.size(); ++i) {
        const TOndrelResource& e = m_entries.at(i);
        if (e.RevisionNumber == revisionNumber && e.LayoutName == layoutName && e.ModeIndex == modeIndex)
            return i;
    }
    return -1;
}

void TFirmwareCatalogue::Add(const TOndrelResource& entry) {
    // Replacing in place keeps one entry per triple. The sort afterwards moves the new or replaced
    // entry to its place.
    const int same = Find(entry.RevisionNumber, entry.LayoutName, entry.ModeIndex);
    if (same >= 0)
        m_entries[same] = entry;
    else
        m_entries.append(entry);
    sort();
}

QByteArray TFirmwareCatalogue::Image(int index, int kind) const {
    if (index < 0 || index >= m_entries.size()) return {};
    const QFileInfo info(m_entries.at(index).FilePath);
    // completeBaseName drops only the last suffix, so "fw/Esc.v2.hex" with kind 1 becomes
    // "fw/Esc.v2.eep". Any kind other than 1 gives the ".hex" file.
    const QString path = info.path() + QLatin1Char('/') + info.completeBaseName() +
                         (kind == 1 ? QStringLiteral(".eep") : QStringLiteral(".hex"));
    if (!QFileInfo::exists(path)) return {};
    return LoadHexImage(path);
}

bool TFirmwareCatalogue::Load(const QString& folder) { return Load(QStringList{folder}); }

bool TFirmwareCatalogue::Load(const QStringList& folders) {
    // The catalogue is emptied first, so entries from an earlier load do not survive a reload.
    // Empty and missing folder names are dropped; with none left, the empty catalogue is the
    // result.
    Clear();
    QStringList present;
    for (const QString& folder : folders)
        if (!folder.isEmpty() && QDir(folder).exists()) present << folder;
    if (present.isEmpty()) return true;

    // Whether logging was on at the start decides whether the header and the summary are written,
    // so the indent added here is undone at most once.
    const bool logged = LogActive();
    QElapsedTimer timer;
    if (logged) {
        LogWriteLnBlack(QStringLiteral("Check Ondrel32 ext. Hex files: "));
        LogIndent(1);
        timer.start();
    }

    QStringList files;
    for (const QString& folder : present) listHexFiles(folder, files);

    TScanCounters counts;
    // Sorted and the log indent restored also when a damaged file ends the scan.
    struct TFinish {
        TFirmwareCatalogue* self;
        bool logged;
        QElapsedTimer* timer;
        TScanCounters* counts;
        ~TFinish() {
            self->sort();
            // If the log was switched off during the scan, both the summary and the outdent are
            // dropped.
            if (!logged || !LogActive()) return;
            LogWriteBlack(QStringLiteral("Time elapsed (ms): "));
            LogWriteLnBlue(QString::number(timer->elapsed()));
            LogWriteBlack(QStringLiteral("Found new: "));
            LogWriteLnGreen(QString::number(counts->found));
            if (counts->skipped > 0) {
                LogWriteBlack(QStringLiteral("Skipped: "));
                LogWriteLnRed(QString::number(counts->skipped));
            }
            if (counts->replaced > 0) {
                LogWriteBlack(QStringLiteral("Replaced: "));
                LogWriteLnBlue(QString::number(counts->replaced));
            }
            LogOutdent(1);
        }
    } finish{this, logged, &timer, &counts};

    // One TOndrel decodes every file in turn. The fields read below are taken right after that
    // file's LoadFromImage call.
    TOndrel scratch;
    for (const QString& path : files) {
        // The match is made on the upper-cased path, so "esc_boot.hex" and "ESC_BOOT.HEX" are both
        // passed over. A folder name containing "_BOOT." anywhere in the path matches as well.
        if (path.toUpper().contains(QStringLiteral("_BOOT."))) continue; // bootloader images

        QByteArray image;
        try {
            image = LoadHexImage(path);
        } catch (const EFOpenError& e) {
            // An unreadable file is passed over like one that does not decode.
            ++counts.skipped;
            if (LogActive()) LogWriteLnRed(e.message());
            continue;
        }
        // An empty image is neither counted nor added, but it still gets the per-file log line
        // below.
        if (!image.isEmpty()) {
            const TReadStatus status = scratch.LoadFromImage(image);
            if (status != TReadStatus::Valid) {
                ++counts.skipped;
                // Statuses without values have logged their own line.
                if (LogActive() && HoldsDecodedValues(status)) LogWriteLnRed(scratch.StatusText());
            } else if (scratch.IsPrototype()) {
                continue; // prototype firmware is never offered
            } else {
                TOndrelResource entry;
                // -1 marks an entry found on disk; the flash assistant shows such entries with a
                // trailing "~".
                entry.ResourceNumber = -1;
                entry.McuId = scratch.McuId();
                entry.ModeIndex = quint8(scratch.ModeIndex());
                entry.RevisionNumber = scratch.RevisionNumber();
                entry.LayoutRevision = scratch.LayoutRevision();
                entry.RevisionText = scratch.RevisionText();
                entry.LayoutName = scratch.LayoutName();
                entry.FilePath = path;
                // This follows the same rule as Add but without sorting after each file; the
                // destructor of finish sorts once at the end.
                const int same = Find(entry.RevisionNumber, entry.LayoutName, entry.ModeIndex);
                if (same >= 0) {
                    m_entries[same] = entry;
                    // The found and replaced counters only feed the log summary, so they are
                    // counted only while the log is active.
                    if (LogActive()) ++counts.replaced;
                } else {
                    m_entries.append(entry);
                    if (LogActive()) {
                        ++counts.found;
                        if (LogLevel() > 1) {
                            LogWriteBlack(QStringLiteral("Found: "));
                            LogWriteLnGreen(scratch.TitleWithName());
                        }
                    }
                }
            }
        }
        // This line is written for each file that was read, including files whose settings block
        // was rejected. Bootloader, unreadable and prototype files never reach it.
        if (LogActive() && LogLevel() > 1)
            LogWriteLnBlack(QStringLiteral("Found: ") + QDir::toNativeSeparators(path));
    }
    return true;
}

TFirmwareCatalogue& FirmwareCatalogue() {
    // A function-local static, created on first use and kept until the program ends.
    static TFirmwareCatalogue catalogue;
    return catalogue;
}

bool LoadFirmwareCatalogue() {
    // HexFilesFolders supplies the folder list; Load leaves out the folders that are missing.
    return FirmwareCatalogue().Load(HexFilesFolders());
}

void ClearFirmwareCatalogue() {
    FirmwareCatalogue().Clear();
}

int CatalogueCount() {
    return FirmwareCatalogue().Count();
}

const TOndrelResource& CatalogueEntry(int index) {
    return FirmwareCatalogue().Entry(index);
}

int FindCatalogueEntry(int revisionNumber, const QString& layoutName, int modeIndex) {
    return FirmwareCatalogue().Find(revisionNumber, layoutName, modeIndex);
}

QByteArray GetFirmwareImage(int index, int kind) {
    return FirmwareCatalogue().Image(index, kind);
}
