/*
 * Adapts a TFlightCtrlIntf to the IFcMotorDriver seam by forwarding each call, with its arguments
 * and result unchanged, to one referenced flight-controller object. The adapter adds no state or
 * checks of its own.
 */
#pragma once

#include "devices/FlightCtrlIntf.h"
#include "motortest/FcMotorDriver.h"

// The flight-controller driver behind the motor pages' seam.
class TFlightCtrlMotorDriver : public IFcMotorDriver {
public:
    // Only a reference is kept, so the wrapped TFlightCtrlIntf must outlive this adapter and every
    // page holding it.
    explicit TFlightCtrlMotorDriver(TFlightCtrlIntf& fc) : m_fc(fc) {}

    // Gives callers the wrapped object for work the seam does not cover.
    TFlightCtrlIntf& Driver() { return m_fc; }

    bool ConnectMsp(bool showErrors) override { return m_fc.ConnectMsp(showErrors); }
    bool DisconnectInterface(bool leaveCommandLine) override {
        return m_fc.DisconnectInterface(leaveCommandLine);
    }
    bool FcConnected() const override { return m_fc.FcConnected(); }
    bool PassThrough() const override { return m_fc.PassThrough(); }
    bool CheckMotorsStopped(bool showErrors, bool& ok) override {
        return m_fc.CheckMotorsStopped(showErrors, ok);
    }
    bool ReadStatus() override { return m_fc.ReadStatus(); }
    bool Armed() const override { return m_fc.Armed(); }
    int CycleTime() const override { return m_fc.CycleTime(); }
    bool ReadMotors() override { return m_fc.ReadMotors(); }
    bool SendMotors() override { return m_fc.SendMotors(); }
    quint16 MotorOutput(int motor) const override { return m_fc.MotorOutput(motor); }
    bool MotorExists(int motor) const override { return m_fc.MotorExists(motor); }
    // TakeMotorOutputs and LoadMotorOutputs pass the eight-value array straight through, so index
    // 0 is motor 1 on both sides.
    TMotorValues TakeMotorOutputs() const override { return m_fc.TakeMotorOutputs(); }
    void LoadMotorOutputs(const TMotorValues& values) override { m_fc.LoadMotorOutputs(values); }
    int MaxEscCount() const override { return m_fc.MaxEscCount(); }
    quint16 MaxThrottle() const override { return m_fc.MaxThrottle(); }
    quint16 MinCommand() const override { return m_fc.MinCommand(); }
    bool Is3D() const override { return m_fc.Is3D(); }
    bool DigitalProtocol() const override { return m_fc.DigitalProtocol(); }
    void SetQuietErrors(bool quiet) override { m_fc.SetQuietErrors(quiet); }

private:
    TFlightCtrlIntf& m_fc;
};
