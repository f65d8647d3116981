// The flight-controller driver's MSP operations for the motor pages:
// configuration, status, motors and the motors-stopped check.
#include "devices/FlightCtrlIntf.h"

#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "core/protocol/MspCommands.h"
#include "core/state/AppPaths.h"

namespace {

// True only for motor numbers 1 to kMotorCount; every per-motor accessor checks this before
// indexing the zero-based arrays with motor - 1.
bool ValidMotor(int motor) {
    return motor >= 1 && motor <= TFlightCtrlIntf::kMotorCount;
}

// Formats the outputs space-separated for the log, e.g. 1000, 1000, 0, ... becomes "1000 1000 0
// ...".
QString Join(const TFcMspValues::TMotorOutputs& outputs) {
    QStringList values;
    for (quint16 v : outputs)
        values << QString::number(v);
    return values.join(QLatin1Char(' '));
}

} // namespace

// Both the transfer and the decode must succeed; only then is the mask logged.
bool TFlightCtrlIntf::ReadFeature() {
    QByteArray p;
    const bool ok = MspTransact(MSP_FEATURE, {}, &p) && m_values.DecodeFeature(p);
    // The mask is logged as eight upper-case hex digits, e.g. 1024 becomes "$00000400", followed
    // by the names of its set features.
    if (ok && LogActive())
        LogWriteLnBlack(
            QStringLiteral("Features: $%1 %2")
                .arg(QString::number(m_values.FeatureMask, 16).toUpper().rightJustified(8, QLatin1Char('0')))
                .arg(TFcMspValues::FeatureNames(m_values.FeatureMask).join(QLatin1Char(' '))));
    return ok;
}

bool TFlightCtrlIntf::ReadAdvancedConfig() {
    QByteArray p;
    const bool ok = MspTransact(MSP_ADVANCED_CONFIG, {}, &p) && m_values.DecodeAdvancedConfig(p);
    if (ok && LogActive())
        LogWriteLnBlack(QStringLiteral("Motor protocol: %1 (%2), PWM rate %3, digital idle %4")
                            .arg(int(m_values.MotorPwmProtocol))
                            .arg(TFcMspValues::MotorProtocolName(m_values.MotorPwmProtocol))
                            .arg(m_values.MotorPwmRate)
                            .arg(m_values.DigitalIdleOffset));
    return ok;
}

bool TFlightCtrlIntf::ReadStatus() {
    QByteArray p;
    // Armed() is read from the decoded status, so CheckMotorsStopped calls this first.
    const bool ok = MspTransact(MSP_STATUS, {}, &p) && m_values.DecodeStatus(p);
    if (ok && LogActive())
        LogWriteLnBlack(QStringLiteral("Status: cycle time %1, flags $%2, profile %3")
                            .arg(m_values.CycleTime)
                            .arg(m_values.StatusFlags, 8, 16, QLatin1Char('0'))
                            .arg(int(m_values.ProfileIndex)));
    return ok;
}

bool TFlightCtrlIntf::Read3D() {
    QByteArray p;
    const bool ok = MspTransact(MSP_3D, {}, &p) && m_values.Decode3D(p);
    if (ok && LogActive())
        LogWriteLnBlack(QStringLiteral("3D: deadband %1..%2, neutral %3, throttle deadband %4")
                            .arg(m_values.Deadband3dLow)
                            .arg(m_values.Deadband3dHigh)
                            .arg(m_values.Neutral3dSetting)
                            .arg(m_values.Deadband3dThrottle));
    return ok;
}

bool TFlightCtrlIntf::ReadMotorConfig() {
    QByteArray p;
    // The command follows the identified API, so Identify must have run; both branches fill the
    // same MinThrottle, MaxThrottle and MinCommand fields logged below.
    const bool ok = m_identity.UsesMotorConfig()
                        ? MspTransact(MSP_MOTOR_CONFIG, {}, &p) && m_values.DecodeMotorConfig(p)
                        : MspTransact(MSP_MISC, {}, &p) && m_values.DecodeMisc(p);
    if (ok && LogActive())
        LogWriteLnBlack(QStringLiteral("minthrottle %1, maxthrottle %2, mincommand %3")
                            .arg(m_values.MinThrottle)
                            .arg(m_values.MaxThrottle)
                            .arg(m_values.MinCommand));
    return ok;
}

bool TFlightCtrlIntf::ReadMotors() {
    // Both arrays are zeroed first, so a failed read leaves no stale motor values or outputs to
    // send.
    m_values.Motors.fill(0);
    m_outputs.fill(0);
    QByteArray p;
    if (!MspTransact(MSP_MOTOR, {}, &p) || !m_values.DecodeMotors(p)) {
        // Zeroed again after a failed decode, so nothing from a rejected reply remains.
        m_values.Motors.fill(0);
        return false;
    }
    // After a read, the outputs to send start as the values just read, so SendMotors resends the
    // current state until SetMotorOutput changes it.
    m_outputs = m_values.Motors;
    if (LogActive())
        for (int m = 1; m <= kMotorCount; ++m)
            LogWriteLnBlack(QStringLiteral("FC_MOTOR#%1 %2%3%4")
                                .arg(m)
                                .arg(MotorOutput(m))
                                .arg(MotorExists(m) ? QStringLiteral(" active") : QStringLiteral(" inactive"))
                                .arg(MotorRunning(m) ? QStringLiteral(" RUN") : QStringLiteral(" stop")));
    return true;
}

bool TFlightCtrlIntf::SendMotors() {
    if (LogActive()) LogWriteLnBlack(QStringLiteral("MSP_SET_MOTOR: ") + Join(m_outputs));
    // Sends all eight outputs; the result only says the board answered MSP_SET_MOTOR.
    return MspTransact(MSP_SET_MOTOR, TFcMspValues::EncodeMotors(m_outputs));
}

void TFlightCtrlIntf::SetMotorOutput(int motor, quint16 value) {
    if (ValidMotor(motor)) m_outputs[size_t(motor - 1)] = value;
}

void TFlightCtrlIntf::SetAllMotorOutputs(quint16 value) {
    // Limited by both the reported ESC count and the array size, e.g. MaxEscCount 4 changes motors
    // 1 to 4 only. Existence comes from the last ReadMotors, so an unread or failed read changes
    // nothing.
    const int count = qMin(MaxEscCount(), int(kMotorCount));
    for (int m = 1; m <= count; ++m)
        if (MotorExists(m)) SetMotorOutput(m, value);
}

quint16 TFlightCtrlIntf::MotorOutput(int motor) const {
    return ValidMotor(motor) ? m_values.Motors[size_t(motor - 1)] : 0;
}

bool TFlightCtrlIntf::MotorExists(int motor) const {
    return TFcMspValues::MotorExists(MotorOutput(motor));
}

bool TFlightCtrlIntf::MotorRunning(int motor) const {
    return m_values.MotorRunning(MotorOutput(motor));
}

int TFlightCtrlIntf::ExistingMotorCount() const {
    int n = 0;
    for (int m = 1; m <= kMotorCount; ++m)
        n += MotorExists(m) ? 1 : 0;
    return n;
}

int TFlightCtrlIntf::RunningMotorCount() const {
    int n = 0;
    for (int m = 1; m <= kMotorCount; ++m)
        n += MotorRunning(m) ? 1 : 0;
    return n;
}

quint16 TFlightCtrlIntf::MotorOutputToSend(int motor) const {
    return ValidMotor(motor) ? m_outputs[size_t(motor - 1)] : 0;
}

// The branches are checked in order: armed wins over running motors.
QString TFlightCtrlIntf::MotorsStoppedRefusal(bool armed, int running) const {
    if (armed)
        return FormatText(QStringLiteral(
            "Initialization of flight controller denied!\\nPlease check all motors are disarmed!"));
    // Reached only when not armed and no motor counted running, which for a refusal means status
    // or motors could not be read.
    if (running == 0)
        return FormatText(QStringLiteral("Initialization of flight controller denied!\\nPlease check all "
                                         "motors are stopped and disarmed!"));
    if (Is3D() && m_identity.ApiNumber() < 114)
        return FormatText(
            QStringLiteral("Initialization of flight controller denied!\\n\\nFound %s %s with API ver %s "
                           "in 3D mode which\\ndoes not support check of running motors with "
                           "%s\\nPlease update %s to a newer revision!"),
            {m_identity.VariantName(), m_identity.VersionText(), m_identity.ApiText(), ProgramProductName(),
             m_identity.VariantName()});
    return FormatText(
        QStringLiteral("Initialization of flight controller denied!\\nPlease check all motors are stopped!"));
}

// The return value and ok differ: the result says whether status and motors were both read, ok
// whether the craft may be used.
bool TFlightCtrlIntf::CheckMotorsStopped(bool showErrors, bool& ok) {
    TLogStep step(QStringLiteral("cmd_MSP_CheckMotorStopped"));
    ok = false;
    const bool statusRead = ReadStatus();
    const bool armed = statusRead && m_values.Armed();
    if (statusRead && LogActive())
        LogWriteLnBlack(QStringLiteral("Armed state: ") +
                        (armed ? QStringLiteral("ARMED") : QStringLiteral("disarmed")));
    // The 3D result is ignored, but the values it decodes feed Is3D in the refusal text.
    Read3D();
    // Short-circuit: when the motor configuration fails, the motors are not read at all and
    // running stays 0.
    const bool motorsRead = ReadMotorConfig() && ReadMotors();
    const int running = motorsRead ? RunningMotorCount() : 0;
    if (motorsRead && LogActive())
        LogWriteLnBlack(
            QStringLiteral("Motor state: ") +
            (running > 0 ? QStringLiteral("%1 motors RUNNING").arg(running) : QStringLiteral("all stopped")));
    const bool checked = statusRead && motorsRead;
    // For example, a disarmed craft with one motor at a running value gives checked true but ok
    // false.
    ok = checked && running == 0 && !armed;
    if (!ok) {
        const QString text = MotorsStoppedRefusal(armed, running);
        if (LogActive()) LogWriteLnRed(text.simplified());
        // The refusal is always logged when logging is active; a message box is shown only with
        // showErrors.
        if (showErrors) ShowError(text);
    }
    step.Succeeded(ok);
    return checked;
}
