/*
 * Serialises the log tree into a flat binary layout and rebuilds a tree from it. Encode writes
 * each node in NodesInOrder order with its Level(). Decode reads the same fields through TReader,
 * which bounds-checks every read, and reattaches each node by comparing its level with a chain
 * holding the latest node per level. Save passes the bytes to WriteFileSafely. Load decodes twice,
 * first into a scratch model, so the caller's model is only cleared once the whole file has
 * parsed.
 */
#include "core/base/SafeFileWrite.h"
#include "core/log/LogFile.h"

#include <QFile>
#include <QtEndian>

#include <utility>
#include <vector>

namespace {

void putInt(QByteArray& out, qint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// The stored length is the byte count of the local 8-bit encoding, not the character count of the
// QString.
void putText(QByteArray& out, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    putInt(out, qint32(bytes.size()));
    out.append(bytes);
}

// Holds a reference to the data, so the data must outlive the reader. A failed read leaves the
// position unchanged.
class TReader {
public:
    explicit TReader(const QByteArray& data) : m_data(data) {}
    bool Int(qint32& value) {
        if (m_pos + 4 > m_data.size()) return false;
        value = qFromLittleEndian<qint32>(m_data.constData() + m_pos);
        m_pos += 4;
        return true;
    }
    bool Byte(quint8& value) {
        if (m_pos + 1 > m_data.size()) return false;
        value = quint8(m_data[m_pos++]);
        return true;
    }
    bool Text(QString& text) {
        qint32 length = 0;
        // A negative length, or one that runs past the end, fails. A length of 0 yields an empty
        // text.
        if (!Int(length) || length < 0 || m_pos + length > m_data.size()) return false;
        text = QString::fromLocal8Bit(m_data.constData() + m_pos, length);
        m_pos += length;
        return true;
    }

private:
    const QByteArray& m_data;
    qsizetype m_pos = 0;
};

} // namespace

QByteArray TLogFile::Encode(const TLogModel& model) {
    const std::vector<const TLogNode*> nodes = model.NodesInOrder();
    QByteArray out;
    putInt(out, qint32(nodes.size()));
    for (const TLogNode* node : nodes) {
        putInt(out, node->Level());
        putInt(out, node->ImageIndex);
        putText(out, node->Text);
        // One flag byte, 1 or 0; Decode treats any non-zero byte as set.
        out.append(char(node->HasSegments ? 1 : 0));
        if (!node->HasSegments) continue;
        putInt(out, qint32(node->Segments.size()));
        for (const TColStrRec& segment : node->Segments) {
            putInt(out, qint32(segment.Color));
            putText(out, segment.Text);
        }
    }
    return out;
}

bool TLogFile::Decode(TLogModel& model, const QByteArray& data, QString& error) {
    model.BeginUpdate();
    model.Clear();
    TReader in(data);
    qint32 count = 0;
    // A negative count fails at once; a count of 0 gives an empty model and success.
    bool ok = in.Int(count) && count >= 0;
    // The chain from the top level to the previous node, with the levels the
    // file gave them (64 bits wide: "level + 1" of any 32-bit level fits).
    std::vector<std::pair<qint64, TLogNode*>> chain;
    for (qint32 i = 0; ok && i < count; ++i) {
        qint32 level = 0, image = -1;
        QString text;
        quint8 hasSegments = 0;
        ok = in.Int(level) && in.Int(image) && in.Text(text) && in.Byte(hasSegments);
        QList<TColStrRec> segments;
        if (ok && hasSegments) {
            qint32 segmentCount = 0;
            ok = in.Int(segmentCount) && segmentCount >= 0;
            for (qint32 s = 0; ok && s < segmentCount; ++s) {
                qint32 color = 0;
                TColStrRec segment;
                ok = in.Int(color) && in.Text(segment.Text);
                segment.Color = quint32(color);
                segments.append(segment);
            }
        }
        // On failure, the nodes placed so far stay in the model and the partly read node is
        // dropped.
        if (!ok) break;

        TLogNode* parent = nullptr;
        // The first node goes to the top level whatever level the file gives it.
        if (chain.empty()) {
            parent = nullptr;
        } else if (level == chain.back().first) {
            parent = chain.back().second->Parent;
            chain.pop_back();
        } else if (level == chain.back().first + 1) {
            parent = chain.back().second;
        } else if (level > chain.back().first + 1) {
            // For example, levels 0 then 2: there is no level-1 node to hang it on. The chain
            // stays unchanged, so a following level-1 line becomes a child of the level-0 line.
            continue; // cannot be placed: skipped with its segments
        } else {
            // A shallower level: deeper entries are popped. For example, levels 0, 1, 2 then 1:
            // the 2 is popped, the 1 is found, and the new node becomes its sibling under the 0.
            while (!chain.empty() && chain.back().first > level)
                chain.pop_back();
            if (!chain.empty() && chain.back().first == level) {
                parent = chain.back().second->Parent;
                chain.pop_back();
            } else {
                // No entry at this level remains. For example, when the file's first node had
                // level 2, a later level-1 node pops it and also goes to the top level.
                parent = chain.empty() ? nullptr : chain.back().second;
            }
        }
        TLogNode* node = model.AddNode(parent);
        node->Text = text;
        node->ImageIndex = image;
        node->HasSegments = hasSegments != 0;
        node->Segments = segments;
        // Recorded with the level from the file, which can differ from the node's real depth when
        // the first node's level was not 0.
        chain.emplace_back(level, node);
    }
    // Runs on failure too, so observers still get their single Reset for the partial content.
    model.EndUpdate();
    if (!ok) error = QStringLiteral("The log file is damaged or shorter than its contents.");
    return ok;
}

bool TLogFile::Save(const TLogModel& model, const QString& fileName, QString& error) {
    QString why;
    if (WriteFileSafely(fileName, Encode(model), &why)) return true;
    error = QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, why);
    return false;
}

bool TLogFile::Load(TLogModel& model, const QString& fileName, QString& error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString());
        return false;
    }
    const QByteArray data = file.readAll();
    // Tried on a scratch model first: a file that is not a log (or a damaged
    // one) must not cost the lines the window holds.
    TLogModel scratch;
    if (!Decode(scratch, data, error)) {
        error = QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, error);
        return false;
    }
    // The same bytes are decoded again, this time into the caller's model, which Decode clears
    // first; its result is returned.
    return Decode(model, data, error);
}
