#pragma once

#include "core/firmware/FlashStage.h"

#include <QByteArray>
#include <QList>

class IFlashMemory;
class TOndrel;

// The order of a firmware flash, for every interface kind:
//   1. mark the stored settings "**FLASH*FAILED**" (read, then write the
//      marked block), so that an interrupted flash leaves an ESC that says so;
//   2. erase the code's first page, write the code, verify it;
//   3. write the image's own settings page last (which clears the mark).
// Each step's stage and progress weight sit side by side in one table.

// What differs between the drivers.
struct TFlashSequenceRules {
    // Progress weight of one page erase.
    int EraseWeight = 30;
    // No mark on an ESC whose settings are a prototype image (the bootloader
    // link; the 4-way box marks those too).
    bool SkipMarkerForPrototype = false;
};

enum class TFlashStep { MarkSettings, EraseCode, WriteCode, VerifyCode, WriteSettingsPage };

struct TFlashStepPlan {
    TFlashStep Step;
    TFlashStage Stage; // what a failure in this step leaves on the ESC
    int Weight;        // its share of the progress gauge
};

// Whether the flash marks the stored settings first: only a block that
// decoded (status 0) and carries no mark yet.
bool FlashMarkerWanted(const TOndrel& settings, const TFlashSequenceRules& rules);

// The steps of a flash of an image whose code is bodySize bytes, in order.
// verify counts the code's verify pass in the gauge (the pass runs always).
QList<TFlashStepPlan> PlanFlashSequence(int bodySize, int pageSize, bool markerWanted, bool verify,
                                        const TFlashSequenceRules& rules);
int FlashSequenceWeight(const QList<TFlashStepPlan>& plan);

// Runs the whole flash on memory's primitives with a progress window for
// its length (when none is open yet); stage follows the steps, so that it
// tells where a failed flash stopped. False when a step failed (after its
// own message; a failed settings page also shows "Error writing to the
// Flash!"). Throws std::runtime_error("Flash verify failed.") when the
// written code does not verify.
bool RunFlashSequence(IFlashMemory& memory, const QByteArray& image, const TOndrel& settings, bool verify,
                      const TFlashSequenceRules& rules, TFlashStage& stage);
