#include "core/firmware/FlashSequence.h"

#include "core/base/Progress.h"
#include "core/base/UserPrompt.h"
#include "core/firmware/FirmwareImageParts.h"
#include "core/base/FlashLayout.h"
#include "core/firmware/FlashMemory.h"
#include "core/settings/Ondrel.h"

#include <stdexcept>

bool FlashMarkerWanted(const TOndrel& settings, const TFlashSequenceRules& rules) {
    return settings.IsValid() && !settings.IsFlashFailedMarked() && !settings.IsInvalidMarked() &&
           !(rules.SkipMarkerForPrototype && settings.IsPrototype());
}

QList<TFlashStepPlan> PlanFlashSequence(int bodySize, int pageSize, bool markerWanted, bool verify,
                                        const TFlashSequenceRules& rules) {
    const int passes = verify ? 2 : 1;
    QList<TFlashStepPlan> plan;
    // The mark reads the block, writes it and verifies it: every driver
    // moves the gauge by the bytes of each.
    if (markerWanted)
        plan.append({TFlashStep::MarkSettings, TFlashStage::Marking, 3 * FlashLayout::SettingsBlockSize});
    plan.append({TFlashStep::EraseCode, TFlashStage::Code, rules.EraseWeight});
    plan.append({TFlashStep::WriteCode, TFlashStage::Code, bodySize});
    plan.append({TFlashStep::VerifyCode, TFlashStage::Code, verify ? bodySize : 0});
    plan.append({TFlashStep::WriteSettingsPage, TFlashStage::SettingsPage, pageSize * passes});
    return plan;
}

int FlashSequenceWeight(const QList<TFlashStepPlan>& plan) {
    int total = 0;
    for (const TFlashStepPlan& step : plan) total += step.Weight;
    return total;
}

namespace {

// One step on the ESC; false when it failed (after its own message). The
// stage is the step's own, but for the mark: reading the settings before
// it changes nothing yet.
bool runStep(IFlashMemory& memory, const TFlashStepPlan& step, const TFirmwareParts& parts, TFlashStage& stage) {
    if (step.Step != TFlashStep::MarkSettings) stage = step.Stage;
    switch (step.Step) {
    case TFlashStep::MarkSettings: {
        // Until the code is complete the ESC's stored name says that a flash
        // was interrupted.
        QByteArray stored;
        if (!memory.ReadSetup(stored)) return false;
        stage = step.Stage;
        return memory.WriteSetup(FlashFailedSetupBlock(stored), true);
    }
    case TFlashStep::EraseCode:
        return memory.ErasePage(FlashLayout::FirmwareAddress);
    case TFlashStep::WriteCode:
        return parts.body.isEmpty() || memory.WriteFlash(parts.body, FlashLayout::FirmwareAddress, false);
    case TFlashStep::VerifyCode:
        if (!parts.body.isEmpty() && !memory.VerifyFlash(parts.body, FlashLayout::FirmwareAddress, 0))
            throw std::runtime_error("Flash verify failed.");
        return true;
    case TFlashStep::WriteSettingsPage:
        return memory.WriteSetup(parts.settingsPage, true);
    }
    return false;
}

} // namespace

bool RunFlashSequence(IFlashMemory& memory, const QByteArray& image, const TOndrel& settings, bool verify,
                      const TFlashSequenceRules& rules, TFlashStage& stage) {
    stage = TFlashStage::NothingWritten;
    const int pageSize = memory.PageSize();
    if (pageSize <= 0) return false;
    const TFirmwareParts parts = SplitFirmwareImage(image, pageSize);
    const QList<TFlashStepPlan> plan = PlanFlashSequence(int(parts.body.size()), pageSize,
                                                         FlashMarkerWanted(settings, rules), verify, rules);
    const TFlashStepPlan* failed = nullptr;
    {
        TProgressGuard progress(FlashSequenceWeight(plan));
        for (const TFlashStepPlan& step : plan) {
            if (!runStep(memory, step, parts, stage)) {
                failed = &step;
                break;
            }
        }
    }
    if (!failed) {
        stage = TFlashStage::Done;
        return true;
    }
    // Shown once the progress window has closed.
    if (failed->Step == TFlashStep::WriteSettingsPage) ShowError(QStringLiteral("Error writing to the Flash!"));
    return false;
}
