#pragma once

#include "sim/BootLink.h"
#include "sim/FourWayBox.h"
#include "sim/SimHidHost.h"

#include <memory>

// An EagleTree Vector (or MicroVector) flight controller: the 4-way box of
// the bench behind its HID port. The PC announces a frame (0xF9, length low,
// length high), the device answers each chunk with a ready report (0xF9)
// until the frame is complete, and sends the box's reply as a count report
// and data reports. Report id 0.
class TSimEagleTreeVector : public TSimHidDevice {
public:
    TSimEagleTreeVector(std::shared_ptr<TFourWayBox> box, bool micro = false, int reportLength = 65);
    TFourWayBox& Box() { return *m_box; }
    void OnTick(qint64 nowMs) override;
    void OnOpened() override { m_box->OnPortOpened(); }
    void OnClosed() override { m_box->OnPortClosed(); }

protected:
    void OnOutputReport(const QByteArray& report, bool controlPipe) override;

private:
    void SendReply();

    std::shared_ptr<TFourWayBox> m_box;
    QByteArray m_reply;
    int m_expect = 0;
    int m_received = 0;
};

// The FVT USB Link tool on one ESC's signal line: the bench's bootloader
// link (without echo) behind its HID port. "CONN" through the control pipe
// (report 0xFD) brings an 8-byte answer 0xD7 with the version at positions
// 1, 3, 5, 6 and 7; data go out in reports with id 2 (count, bytes) and come
// back in input reports (id, count, bytes).
class TSimFvtLink : public TSimHidDevice {
public:
    struct TConfig {
        QByteArray version = QByteArray("\x01\x02\x12\x03\x09", 5);
        quint8 connAnswer = 0xD7; // first byte of the CONN answer
        int connAnswerLength = 8;
        bool answerConn = true;
        quint8 inputReportId = 1;
        int reportLength = 64;
        // Empty reports (count 0) sent before every data report.
        bool emptyReports = false;
    };
    TSimFvtLink(std::shared_ptr<TBootLink> link, TConfig config);
    explicit TSimFvtLink(std::shared_ptr<TBootLink> link) : TSimFvtLink(std::move(link), TConfig()) {}
    TBootLink& Link() { return *m_link; }
    TConfig& Config() { return m_config; }
    void OnTick(qint64 nowMs) override;
    void OnOpened() override { m_link->OnPortOpened(); }
    void OnClosed() override { m_link->OnPortClosed(); }

protected:
    void OnOutputReport(const QByteArray& report, bool controlPipe) override;

private:
    void SendData(const QByteArray& bytes);

    std::shared_ptr<TBootLink> m_link;
    TConfig m_config;
    QByteArray m_reply;
};
