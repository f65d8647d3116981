#pragma once

#include <QChar>
#include <QColor>
#include <QString>

class TOndrel;

// What the setup page and the overview table need to know about the main
// window's ESC slots. The main window answers from its slot table; the pages
// ask anew at every use and never keep the answers.
class IEscSlotSource {
public:
    virtual ~IEscSlotSource() = default;
    // The settings of slot escNumber (1..8) as read from the ESC; nullptr
    // when there is no such slot.
    virtual TOndrel* SlotSetup(int escNumber) const = 0;
    // The caption and font colour of the slot's ESC button.
    virtual QString SlotButtonCaption(int escNumber) const = 0;
    virtual QColor SlotButtonColor(int escNumber) const = 0;
    // The hint of the slot (the ESC button's hint).
    virtual QString SlotHint(int escNumber) const = 0;
    // 0 none, 1 the Ondrel32 bootloader.
    virtual quint8 SlotBootloaderKind(int escNumber) const = 0;
    // A blank when the bootloader gave none.
    virtual QChar SlotBootloaderRevision(int escNumber) const = 0;
};
