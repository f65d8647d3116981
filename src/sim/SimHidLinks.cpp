/*
 * Simulates two HID adapters, each wrapping a byte-level protocol object: a four-way box for the
 * EagleTree Vector and a boot link for the FVT link. Each constructor installs a sender that
 * appends the object's output to m_reply instead of sending it at once. OnOutputReport strips the
 * report framing and passes the payload to the object. Replies are wrapped into input reports
 * through QueueInput, either right after a complete inbound frame or later from OnTick. The
 * EagleTree side needs an announce report before any data; the FVT side needs no order beyond the
 * CONN handshake.
 */
#include "sim/SimHidLinks.h"

namespace {

THidDeviceInfo MakeInfo(quint16 vendorId, quint16 productId, const QString& product, int length) {
    THidDeviceInfo info;
    info.VendorId = vendorId;
    info.ProductId = productId;
    info.Product = product;
    // The serial is "SIM" followed by the product id as four hex digits, so product 0x0006 gives
    // "SIM0006".
    info.Serial = QStringLiteral("SIM%1").arg(productId, 4, 16, QLatin1Char('0'));
    info.InputReportLength = length;
    info.OutputReportLength = length;
    return info;
}

} // namespace

// ---------------------------------------------------------------- EagleTree Vector

TSimEagleTreeVector::TSimEagleTreeVector(std::shared_ptr<TFourWayBox> box, bool micro, int reportLength)
    : TSimHidDevice(MakeInfo(0x0461, micro ? 0x0006 : 0x0005,
                             micro ? QStringLiteral("MicroVector") : QStringLiteral("Vector"), reportLength)),
      m_box(std::move(box)) {
    // The box's output is only collected here; SendReply sends it as reports once no inbound frame
    // is half received.
    m_box->SetSender([this](const QByteArray& bytes) { m_reply += bytes; });
}

void TSimEagleTreeVector::OnOutputReport(const QByteArray& report, bool controlPipe) {
    if (controlPipe) {
        Mistake(QStringLiteral("EagleTree: report through the control pipe"));
        return;
    }
    const int length = Info().OutputReportLength;
    // A wrong size is only recorded; the report is still processed if its id is right.
    if (report.size() != length)
        Mistake(QStringLiteral("EagleTree: output report of %1 bytes").arg(report.size()));
    // Every output report must begin with report id 0; anything else, or an empty report, is
    // refused and changes no state.
    if (report.isEmpty() || report[0] != 0) {
        Mistake(
            QStringLiteral("EagleTree: output report id %1").arg(report.isEmpty() ? -1 : quint8(report[0])));
        return;
    }
    // Ready report: byte 0 is report id 0, byte 1 is 0xF9, all other bytes zero.
    QByteArray ready(Info().InputReportLength, '\0');
    ready[1] = char(0xF9);
    // m_expect of 0 means no frame is in progress, so this report must be an announce. Bytes 2 and
    // 3 give the frame length low byte first, so 0x10 0x01 announces 272 bytes.
    if (m_expect == 0) {
        if (report.size() < 4 || quint8(report[1]) != 0xF9) {
            Mistake(QStringLiteral("EagleTree: data without an announce"));
            return;
        }
        m_expect = quint8(report[2]) | (quint8(report[3]) << 8);
        m_received = 0;
        // An announce of length 0 leaves the device idle and sends no ready report; the
        // withholdReady fault suppresses ready reports altogether.
        if (m_expect > 0 && !Faults().withholdReady) QueueInput(ready);
        return;
    }
    // Each data report carries up to length - 1 payload bytes after the report id, and the last
    // one is cut to what is still missing. With 65-byte reports, a 272-byte frame arrives as 64,
    // 64, 64, 64 and 16 bytes.
    const int chunk = qMin(m_expect - m_received, length - 1);
    m_box->OnReceive(report.mid(1, chunk));
    m_received += chunk;
    if (m_received < m_expect) {
        if (!Faults().withholdReady) QueueInput(ready);
        return;
    }
    // The reset has to come first so that the next output report is taken as a new announce and so
    // that SendReply is not held back.
    m_expect = 0;
    SendReply();
}

void TSimEagleTreeVector::OnTick(qint64 nowMs) {
    m_box->OnTick(nowMs);
    // Output the box produces on its own goes out only between frames, never in the middle of a
    // transfer.
    if (m_expect == 0) SendReply();
}

void TSimEagleTreeVector::SendReply() {
    if (m_reply.isEmpty()) return;
    // The buffer is taken and cleared before any report is queued, so each reply is sent once.
    const QByteArray reply = m_reply;
    m_reply.clear();
    const int length = Info().InputReportLength;
    QByteArray count(length, '\0');
    // The count report holds the reply length low byte first in bytes 1 and 2. A 130-byte reply
    // with 65-byte reports gives count 0x82 0x00, then data reports with 64, 64 and 2 bytes, the
    // last one zero padded.
    count[1] = char(reply.size() & 0xFF);
    count[2] = char(reply.size() >> 8);
    QueueInput(count);
    for (int at = 0; at < reply.size(); at += length - 1) {
        QByteArray data(length, '\0');
        const QByteArray piece = reply.mid(at, length - 1);
        data.replace(1, piece.size(), piece);
        QueueInput(data);
    }
}

// ---------------------------------------------------------------- FVT USB Link

TSimFvtLink::TSimFvtLink(std::shared_ptr<TBootLink> link, TConfig config)
    : TSimHidDevice(MakeInfo(0x10C4, 0x8468, QStringLiteral("FVT-USB-Link"), config.reportLength)),
      m_link(std::move(link)), m_config(std::move(config)) {
    // As with the EagleTree box, link output is buffered in m_reply and sent by SendData.
    m_link->SetSender([this](const QByteArray& bytes) { m_reply += bytes; });
}

void TSimFvtLink::OnOutputReport(const QByteArray& report, bool controlPipe) {
    if (report.isEmpty()) return;
    const quint8 id = quint8(report[0]);
    // Report 0xFD is the CONN handshake. If it arrives outside the control pipe, a mistake is
    // noted, but it is still answered.
    if (id == 0xFD) {
        if (!controlPipe) Mistake(QStringLiteral("FVT: CONN not through the control pipe"));
        if (report.mid(1, 4) != "CONN") {
            Mistake(QStringLiteral("FVT: unknown control report"));
            return;
        }
        if (!m_config.answerConn) return;
        QByteArray answer(8, '\0');
        answer[0] = char(m_config.connAnswer);
        // The version is padded with zero bytes to five, and answer bytes 2 and 4 stay zero. With
        // the defaults the answer is D7 01 00 02 00 12 03 09, cut to connAnswerLength bytes.
        const QByteArray v = m_config.version.leftJustified(5, '\0');
        answer[1] = v[0];
        answer[3] = v[1];
        answer[5] = v[2];
        answer[6] = v[3];
        answer[7] = v[4];
        SendData(answer.left(m_config.connAnswerLength));
        return;
    }
    if (id != 2) {
        Mistake(QStringLiteral("FVT: output report id %1").arg(id));
        return;
    }
    if (report.size() != Info().OutputReportLength)
        Mistake(QStringLiteral("FVT: output report of %1 bytes").arg(report.size()));
    // Byte 1 counts the payload bytes from byte 2 on. A count larger than the report holds is
    // refused before anything reaches the link.
    const int n = report.size() > 1 ? quint8(report[1]) : 0;
    if (n > report.size() - 2) {
        Mistake(QStringLiteral("FVT: count %1 beyond the report").arg(n));
        return;
    }
    m_link->OnReceive(report.mid(2, n));
    // Whatever the link answered to this payload is sent at once; an empty reply produces no
    // reports.
    SendData(m_reply);
    m_reply.clear();
}

void TSimFvtLink::OnTick(qint64 nowMs) {
    m_link->OnTick(nowMs);
    if (!m_reply.isEmpty()) {
        SendData(m_reply);
        m_reply.clear();
    }
}

void TSimFvtLink::SendData(const QByteArray& bytes) {
    const int length = Info().InputReportLength;
    // Each input report is id, count, then up to length - 2 bytes. With 64-byte reports, 100 bytes
    // go out as 62 and 38. With emptyReports, a zero-count report precedes each data report.
    for (int at = 0; at < bytes.size(); at += length - 2) {
        if (m_config.emptyReports) {
            QByteArray empty(length, '\0');
            empty[0] = char(m_config.inputReportId);
            QueueInput(empty);
        }
        const QByteArray piece = bytes.mid(at, length - 2);
        QByteArray report(length, '\0');
        report[0] = char(m_config.inputReportId);
        report[1] = char(piece.size());
        report.replace(2, piece.size(), piece);
        QueueInput(report);
    }
}
