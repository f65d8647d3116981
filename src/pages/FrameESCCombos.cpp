/*
 * Presents one ESC slot's parameters as boxes of scroll bars, value labels, LEDs and Undo/Default
 * buttons. User changes are written into the bound edit settings object, and the buttons compare
 * it against the slot's read copy. On the first bind, wireByNames tags each "grb_eep_" box and its
 * children with the parameter id, so every handler finds its parameter through tagOf. RefreshPage
 * rewrites all controls from the edit object with m_updating set, so the signals those writes
 * raise are not taken as user changes. Undo and Default mostly just move a control and let its own
 * signal apply the value; the music box runs the music editor callback instead.
 */
#include "pages/FrameESCCombos.h"

#include "core/base/ScopeExit.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/settings/Ondrel.h"
#include "pages/ColorLed.h"
#include "pages/EscSlotSource.h"
#include "widgets/UiHelpers.h"

#include <QCheckBox>
#include <QColor>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// Dynamic property names. The tag holds the parameter id, the hint holds the tooltip an enabled
// button shows, and the help context is copied from a box to its children.
const char* const TagProperty = "Tag";
const char* const HintProperty = "hint";
const char* const HelpContextProperty = "helpContext";

// The smallest gap kept between the min and max throttle positions, in the parameters' own value
// units.
constexpr int MinThrottleGap = 140;

const QColor GreyText(128, 128, 128);
const QColor BlueText(0, 0, 255);
const QColor NavyText(0, 0, 128);
const QColor RedText(255, 0, 0);
const QColor ActiveBackground(255, 137, 79);

// Colours of the LED capability codes (after LedColorForDisplay); code 0 is
// also the colour of every LED that is off.
const QColor LedColors[] = {
    QColor(128, 128, 128), QColor(255, 0, 0), QColor(0, 255, 0), QColor(81, 151, 255), QColor(255, 255, 0),
};

// Bootloader names by the slot's bootloader kind.
const char* const BootloaderNames[] = {"", "Ondrel32 Bootloader"};

// Kind 0 gives an empty name. Kinds past the table also give an empty name rather than reading out
// of bounds.
QString bootloaderName(quint8 kind) {
    return kind < std::size(BootloaderNames) ? QString::fromLatin1(BootloaderNames[kind]) : QString();
}

// A null or untagged control gives 0, which the handlers treat as "no parameter". The tag is cut
// to 8 bits.
quint8 tagOf(const QObject* control) {
    return control ? quint8(control->property(TagProperty).toUInt()) : 0;
}

void setTextLook(QLabel* label, const QColor& color, bool bold) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    QFont font = label->font();
    font.setBold(bold);
    label->setFont(font);
    // The resize matters because refreshDescription places the next label from this label's new
    // right edge.
    label->adjustSize();
}

// The value label of an active parameter has a grey rounded frame on an
// orange background; an inactive one blends into its box.
void setValueLook(QLabel* label, bool active) {
    label->setProperty("activeLook", active);
    // Both looks keep the same 1px border and 2px padding, so switching between them does not
    // shift the text.
    label->setStyleSheet(active ? QStringLiteral("QLabel { border: 1px solid rgb(128,128,128); border-radius: 4px; "
                                                 "background-color: rgb(%1,%2,%3); padding-left: 2px; }")
                                      .arg(ActiveBackground.red())
                                      .arg(ActiveBackground.green())
                                      .arg(ActiveBackground.blue())
                                : QStringLiteral("QLabel { border: 1px solid transparent; border-radius: 4px; "
                                                 "background: transparent; padding-left: 2px; }"));
}

} // namespace

TfraESCCombos::TfraESCCombos(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fraESCCombos"));
    createForm();
    // Only the off colour is set here; refreshLeds sets each on colour from the ESC's LED
    // capability codes.
    for (TColorLed* led : m_leds) led->SetOffColor(LedColors[0]);
    btnShowMusicEditor->setToolTip(QStringLiteral("Click to enter the Music Editor"));
    for (QLabel* label : {lblConfigAs, lblMotors, lblOndrel_header})
        setTextLook(label, palette().color(QPalette::WindowText), false);
    // These two connections do not depend on wiring by name, so they are made once at
    // construction.
    connect(cbx_Eep_Pgm_Enable_Throttle_Cal, &QCheckBox::toggled, this,
            [this] { cbx_Eep_Pgm_Enable_Throttle_CalClick(); });
    connect(btnShowMusicEditor, &QPushButton::clicked, this, [this] { btnShowMusicEditorClick(); });
}

bool TfraESCCombos::BindSettings(TOndrel* editSetup, const IEscSlotSource* slotSource, TMusicCallback editMusic,
                                 int escNumber) {
    m_editSetup = editSetup;
    m_slots = slotSource;
    m_editMusic = std::move(editMusic);
    // Slot numbers outside 1..8 fall back to 1; for example, 0 or 9 both become 1.
    m_escNumber = escNumber < 1 || escNumber > 8 ? 1 : escNumber;
    // Wiring runs only once, so rebinding adds no duplicate connections. The lambdas reach the new
    // objects through edit() and m_slots at call time.
    if (!m_wired) wireByNames();
    m_wired = true;
    return true;
}

void TfraESCCombos::wireByNames() {
    m_controls = {};
    for (QGroupBox* box : findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString boxName = box->objectName().toLower();
        // Names are matched case-insensitively. mid(4) drops the "grb_" prefix, so
        // "grb_Eep_Pgm_Direction" is looked up as "Eep_Pgm_Direction".
        if (!boxName.startsWith(QLatin1String("grb_eep_"))) continue;
        const quint8 id = ParamByName(box->objectName().mid(4));
        // Id 0 means the name matched no parameter. The name box is tagged by hand below because
        // it holds a line edit instead of a scroll bar.
        if (id == 0 || id == Eep_Name) continue;
        TParamControls& c = m_controls[id];
        box->setProperty(TagProperty, id);
        c.Box = box;
        // Only direct children are wired, and the name prefix decides each child's role; unmatched
        // children still get the tag and help context.
        for (QWidget* child : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            child->setProperty(TagProperty, id);
            child->setProperty(HelpContextProperty, box->property(HelpContextProperty));
            const QString name = child->objectName().toLower();
            if (name.startsWith(QLatin1String("scb_"))) {
                c.ScrollBar = qobject_cast<QScrollBar*>(child);
                if (c.ScrollBar)
                    connect(c.ScrollBar, &QScrollBar::valueChanged, this,
                            [this, child] { ApplyControlChange(child); });
            } else if (name.startsWith(QLatin1String("lbl_"))) {
                c.Label = qobject_cast<QLabel*>(child);
                if (c.Label) {
                    c.Label->installEventFilter(this); // takes over the box's clicks
                    setValueLook(c.Label, false);
                }
            } else if (name.startsWith(QLatin1String("sbtnundo"))) {
                c.Undo = qobject_cast<QToolButton*>(child);
                if (c.Undo) {
                    c.Undo->setProperty(HintProperty, QStringLiteral("Undo changes"));
                    connect(c.Undo, &QToolButton::clicked, this, [this, child] { sbtnUNDO_Click(child); });
                }
            } else if (name.startsWith(QLatin1String("sbtndefault"))) {
                c.Default = qobject_cast<QToolButton*>(child);
                if (c.Default) {
                    c.Default->setProperty(HintProperty, QStringLiteral(" Restore factory default value"));
                    connect(c.Default, &QToolButton::clicked, this, [this, child] { sbtnDEFAULT_Click(child); });
                }
            }
        }
        // Lets eventFilter see clicks on the box itself, which is how the music box opens the
        // editor.
        box->installEventFilter(this);
    }

    // The name and Misc groups do not follow the "grb_eep_" naming, so their controls are tagged
    // here. The whole Misc group carries the Eep_Enable_TX_Setup id.
    for (QWidget* w : {static_cast<QWidget*>(grb_Eep_Name), static_cast<QWidget*>(edt_Eep_Name),
                       static_cast<QWidget*>(sbtnUNDO_Eep_Name), static_cast<QWidget*>(sbtnDEFAULT_Eep_Name)})
        w->setProperty(TagProperty, int(Eep_Name));
    connect(edt_Eep_Name, &QLineEdit::textChanged, this, [this] { edt_Eep_NameChange(); });

    for (QWidget* w : {static_cast<QWidget*>(grb_Misc), static_cast<QWidget*>(cbx_Eep_Pgm_Enable_Throttle_Cal),
                       static_cast<QWidget*>(sbtnUNDO_Misc), static_cast<QWidget*>(sbtnDEFAULT_Misc)})
        w->setProperty(TagProperty, int(Eep_Enable_TX_Setup));
    sbtnUNDO_Eep_Name->setProperty(HintProperty, QStringLiteral("Undo changes"));
    sbtnDEFAULT_Eep_Name->setProperty(HintProperty, QStringLiteral("Restore factory default value"));
    sbtnUNDO_Misc->setProperty(HintProperty, QStringLiteral("Undo changes"));
    sbtnDEFAULT_Misc->setProperty(HintProperty, QStringLiteral("Restore factory default value"));
    for (QToolButton* b : {sbtnUNDO_Eep_Name, sbtnUNDO_Misc}) {
        connect(b, &QToolButton::clicked, this, [this, b] { sbtnUNDO_Click(b); });
    }
    for (QToolButton* b : {sbtnDEFAULT_Eep_Name, sbtnDEFAULT_Misc}) {
        connect(b, &QToolButton::clicked, this, [this, b] { sbtnDEFAULT_Click(b); });
    }

    // A click on an LED or a release on its label both go to ApplyControlChange. It then reads the
    // LED number from the last character of the object name.
    for (int n = 0; n < 4; ++n) {
        connect(m_leds[n], &TColorLed::clicked, this, [this, n] { ApplyControlChange(m_leds[n]); });
        m_ledLabels[n]->installEventFilter(this);
    }
}

void TfraESCCombos::SetEscNumber(int escNumber) {
    // Same clamp as in BindSettings, followed by a full redraw for the new slot.
    m_escNumber = escNumber < 1 || escNumber > 8 ? 1 : escNumber;
    RefreshPage();
}

TOndrel* TfraESCCombos::readCopy() const {
    TOndrel* read = m_slots ? m_slots->SlotSetup(m_escNumber) : nullptr;
    // Without a source, or when the slot has no settings, the edit object itself is returned.
    // Every Undo comparison then finds no difference.
    return read ? read : m_editSetup;
}

bool TfraESCCombos::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Only press, double-click and release events are handled; everything else passes through
    // unchanged.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease)
        return QWidget::eventFilter(watched, event);
    // An LED label toggles its LED on a left-button release only; the press and other buttons pass
    // on.
    if (auto* label = qobject_cast<QLabel*>(watched); label && m_ledLabels.cend() != std::find(m_ledLabels.cbegin(), m_ledLabels.cend(), label)) {
        if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            ApplyControlChange(label);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    // The music box and its value label open the music editor.
    if (tagOf(watched) == Eep_Note_Config && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (type == QEvent::MouseButtonPress) {
            grb_Eep_Note_ConfigClick();
            return true;
        }
        if (type == QEvent::MouseButtonDblClick) {
            grb_Eep_Note_ConfigDblClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- refresh

void TfraESCCombos::RefreshPage() {
    // Re-entry guard. While it is set, ApplyControlChange and the checkbox handler ignore the
    // signals raised by the control writes below. The rollback clears it on every return path.
    if (m_updating) return;
    QScopedValueRollback<bool> updating(m_updating, true);
    SuspendRedraw(this, true);
    // Drawing is resumed on every exit, including the early return just below.
    TScopeExit resume([this] { SuspendRedraw(this, false); });
    TOndrel* e = edit();
    if (!e) return;

    refreshDescription();
    placeBoxes();
    cbx_Eep_Pgm_Enable_Throttle_Cal->setText(ParamCaption(Eep_Enable_TX_Setup));

    // Boxes of parameters the ESC lacks are hidden. The page step is 10 when the range spans 100
    // or more, otherwise 1; for example, 0..255 steps by 10.
    for (quint8 id = 0; id < ParamCount; ++id) {
        const TParamControls& c = m_controls[id];
        if (!c.Box) continue;
        const bool visible = e->IsAvailable(id);
        c.Box->setVisible(visible);
        if (!visible) continue;
        c.Box->setTitle(ParamCaption(id));
        if (c.ScrollBar) {
            c.ScrollBar->setRange(e->MinValue(id), e->MaxValue(id));
            c.ScrollBar->setPageStep(e->MaxValue(id) - e->MinValue(id) >= 100 ? 10 : 1);
        }
        c.Box->setToolTip(e->HintText(id));
    }

    const bool txSetup = e->IsAvailable(Eep_Enable_TX_Setup);
    cbx_Eep_Pgm_Enable_Throttle_Cal->setVisible(txSetup);
    if (txSetup) cbx_Eep_Pgm_Enable_Throttle_Cal->setToolTip(e->HintText(Eep_Enable_TX_Setup));

    grb_Eep_Name->setTitle(FormatText(QStringLiteral("ESC# %d - Name"), {m_escNumber}));
    grb_Eep_Name->setToolTip(FormatText(
        QStringLiteral("ESC# %d - Name:\\nName of the individual ESC.\\nMay help to avoid confusion."), {m_escNumber}));
    // Naming is blocked while the setup is marked as a failed flash or as invalid.
    grb_Eep_Name->setEnabled(!e->IsFlashFailedMarked() && !e->IsInvalidMarked());

    // Only the first LedCount LEDs are shown. The value label is sized to them: 2 LEDs with
    // 20-pixel labels give 2 × (20 + 4) + 3 = 51.
    if (e->IsAvailable(Eep_Pgm_LED_Control)) {
        const int count = e->LedCount();
        for (int n = 1; n <= 4; ++n) {
            m_leds[n - 1]->setVisible(n <= count);
            m_ledLabels[n - 1]->setVisible(n <= count);
        }
        if (QLabel* label = m_controls[Eep_Pgm_LED_Control].Label)
            label->resize(count * (m_ledLabels[0]->width() + 4) + 3, label->height());
    }

    // Every parameter id from direction through auto telemetry mode is refreshed. The checkbox and
    // the LEDs have their own refresh steps.
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id)
        if (id != Eep_Enable_TX_Setup && id != Eep_Pgm_LED_Control) refreshParameter(id);
    if (txSetup) cbx_Eep_Pgm_Enable_Throttle_Cal->setChecked(e->GetValue(Eep_Enable_TX_Setup) != 0);
    refreshLeds();
    edt_Eep_Name->setText(e->NameText());

    // These steps depend on the box visibility set above, so they must come after it.
    fitToVisibleBoxes();
    updateActiveLook();
    updateChangeButtons();
    updateTabOrder();
}

void TfraESCCombos::refreshDescription() {
    const TOndrel* e = edit();
    const QString layout = e->LayoutName();
    grb_ESC_Description->setTitle(layout.isEmpty() ? QStringLiteral("Unknown ESC") : layout);
    lblOndrel_header->setText(QStringLiteral("Ondrel_32"));
    lblOndrel_header->adjustSize();
    QColor captionColor;
    // Any read status ordered after UnknownMcu shows placeholders, a grey caption and a hint
    // asking for a new read.
    if (e->ReadStatus() > TReadStatus::UnknownMcu) {
        lblESCMode->setText(QStringLiteral("???"));
        setTextLook(lblESCMode, GreyText, false);
        lblFirmwareRevision->setText(QStringLiteral("xx.x"));
        setTextLook(lblFirmwareRevision, GreyText, false);
        captionColor = GreyText;
        lblOndrel_Revsion->setText(QStringLiteral("Revision:"));
        setTextLook(lblOndrel_Revsion, palette().color(QPalette::WindowText), false);
        grb_ESC_Description->setToolTip(
            FormatText(QStringLiteral("Setup data still invalid.\\nPlease Read a valid ESC Setup")));
    } else {
        captionColor = BlueText;
        lblFirmwareRevision->setText(e->RevisionText());
        setTextLook(lblFirmwareRevision, NavyText, false);
        if (e->IsPrototype() || e->IsBeta()) {
            lblOndrel_Revsion->setText(e->IsPrototype() ? QStringLiteral("Proto:") : QStringLiteral("Beta:"));
            setTextLook(lblOndrel_Revsion, RedText, true);
        } else {
            lblOndrel_Revsion->setText(QStringLiteral("Revision:"));
            setTextLook(lblOndrel_Revsion, palette().color(QPalette::WindowText), false);
        }
        lblESCMode->setText(QStringLiteral("Multicopter"));
        setTextLook(lblESCMode, BlueText, false);
        grb_ESC_Description->setToolTip(descriptionHint());
    }
    QPalette boxPalette = grb_ESC_Description->palette();
    boxPalette.setColor(QPalette::WindowText, captionColor);
    boxPalette.setColor(QPalette::Text, captionColor);
    grb_ESC_Description->setPalette(boxPalette);

    // Each label is placed just right of the one before it; this works because setTextLook has
    // already resized them.
    lblMotors->move(lblESCMode->geometry().right() + 1 + 5, lblMotors->y());
    lblOndrel_Revsion->move(lblOndrel_header->geometry().right() + 1 + 3, lblOndrel_Revsion->y());
    lblFirmwareRevision->move(lblOndrel_Revsion->geometry().right() + 1 + 3, lblFirmwareRevision->y());
}

QString TfraESCCombos::descriptionHint() const {
    const TOndrel* e = edit();
    // A prototype never counts as a valid setup, even when everything else checks out.
    const bool valid =
        e->IsValid() && !e->IsFlashFailedMarked() && !e->IsInvalidMarked() && !e->IsPrototype();
    QString head = valid ? QStringLiteral("Valid ESC Setup loaded for ESC:") : QStringLiteral("Invalid ESC Setup loaded for ESC:");
    QString protocol;
    // The input protocol and frame counters appear only for layout revision 41 or later.
    if (e->LayoutRevision() >= 41) {
        protocol = FormatText(QStringLiteral("\\n       Input Protocol: %s"), {InputProtocolText(e->InputProtocol())}) +
                   FormatText(QStringLiteral("\\n       Input Frames Good: %u / Bad: %u"),
                              {e->InputFramesGood(), e->InputFramesBad()});
    }
    QString hardware = QStringLiteral("Special ESC hardware info:\\n- supports \"Damped\" mode");
    hardware += e->IsAvailable(Eep_Pgm_Nondamped_Mode) ? QStringLiteral(" (switchable to \"Non Damped Mode\")")
                                                       : QStringLiteral(" (always enabled)");
    if (e->IsNonDampedCapable()) hardware += QStringLiteral("\\n- supports \"Programmable brake force\"");
    if (e->IsAvailable(Eep_Pgm_LED_Control)) hardware += QStringLiteral("\\n- supports \"LED Control\"");
    if (e->IsAvailable(Eep_Pgm_Volt_Prot)) hardware += QStringLiteral("\\n- supports \"Low Voltage Protection\"");
    if (e->IsAvailable(Eep_Pgm_Curr_Prot))
        hardware += QStringLiteral("\\n- supports \"Current Protection\"");
    else if (e->HasFalseCurrentSensor())
        hardware += QStringLiteral("\\n- NOT supports \"Current Protection\"");

    // Without a slot source, the hint shows no bootloader name and a blank revision.
    const quint8 kind = m_slots ? m_slots->SlotBootloaderKind(m_escNumber) : 0;
    const QChar revision = m_slots ? m_slots->SlotBootloaderRevision(m_escNumber) : QLatin1Char(' ');
    return head + FormatText(QStringLiteral("\\n\\n       %s\\n\\n       with %s rev: %s\\n       (Eep_Layout_Rev "
                                            "%d)\\n       %s %s%s\\n\\n%s\\n\\n%s"),
                             {e->LayoutName(), QStringLiteral("Ondrel_32"), e->RevisionText(), int(e->LayoutRevision()),
                              bootloaderName(kind), QString(revision), protocol,
                              QStringLiteral("to be used for Multicopter motors"), ConvertLineBreaks(hardware)});
}

void TfraESCCombos::refreshParameter(quint8 id) {
    const TOndrel* e = edit();
    // Unknown ids and parameters the ESC lacks leave their controls untouched.
    if (!e || id >= ParamCount || !e->IsAvailable(id)) return;
    const TParamControls& c = m_controls[id];
    const quint16 value = e->GetValue(id);
    if (c.ScrollBar) c.ScrollBar->setValue(value);
    if (c.Label) c.Label->setText(e->ValueText(id, value));
}

void TfraESCCombos::refreshLeds() {
    const TOndrel* e = edit();
    if (!e) return;
    const int count = e->LedCount();
    const quint16 control = e->GetValue(Eep_Pgm_LED_Control);
    for (int n = 1; n <= count && n <= 4; ++n) {
        const int code = e->GetValue(quint8(Eep_Hw_LED_Capable_0 + n - 1));
        // Codes above 4 are not in the colour table, so such an LED keeps its previous on colour.
        if (code <= 4) m_leds[n - 1]->SetOnColor(LedColors[e->LedColorForDisplay(code)]);
        // LED n owns two bits at position 2(n−1) and is lit only when both are set. For n = 3 the
        // mask is 0x30: a value of 0x30 is lit, 0x10 is not. NoValue is never lit.
        const int mask = 3 << (2 * (n - 1));
        const bool lit = control != NoValue && (control & mask) == mask;
        m_leds[n - 1]->SetLit(lit);
        m_ledLabels[n - 1]->setText(lit ? QStringLiteral("On") : QStringLiteral("Off"));
    }
}

// --- change marking and active look

void TfraESCCombos::setButtonEnabled(QToolButton* button, bool enabled) {
    if (!button) return;
    button->setEnabled(enabled);
    // A disabled button shows no tooltip; enabling it restores the text stored in its hint
    // property.
    button->setToolTip(enabled ? button->property(HintProperty).toString() : QString());
}

void TfraESCCombos::updateChangeButtons() {
    const TOndrel* e = edit();
    const TOndrel* r = readCopy();
    if (!e || !r) return;
    setButtonEnabled(sbtnDEFAULT_Eep_Name, !e->NameText().isEmpty());
    setButtonEnabled(sbtnUNDO_Eep_Name, e->NameText() != r->NameText());
    const bool txShown = e->IsShown(Eep_Enable_TX_Setup);
    setButtonEnabled(sbtnUNDO_Misc, txShown && e->GetValue(Eep_Enable_TX_Setup) != r->GetValue(Eep_Enable_TX_Setup));
    setButtonEnabled(sbtnDEFAULT_Misc, txShown && !e->IsDefault(Eep_Enable_TX_Setup));
    for (quint8 id = Eep_Pgm_Direction; id <= Eep_Pgm_Auto_Tlm_Mode; ++id) {
        const TParamControls& c = m_controls[id];
        if (id == Eep_Enable_TX_Setup || !c.Box || !e->IsAvailable(id)) continue;
        bool undo, byDefault;
        // The music parameter counts as changed or non-default when either the note array or the
        // note configuration differs.
        if (id == Eep_Note_Config) {
            undo = e->NoteArray() != r->NoteArray() || e->GetValue(id) != r->GetValue(id);
            byDefault = !e->IsDefault(Eep_Note_Array) || !e->IsDefault(id);
        } else {
            undo = e->GetValue(id) != r->GetValue(id);
            byDefault = !e->IsDefault(id);
        }
        setButtonEnabled(c.Undo, undo);
        setButtonEnabled(c.Default, byDefault);
    }
}

void TfraESCCombos::updateActiveLook() {
    const TOndrel* e = edit();
    if (!e) return;
    const bool txShown = e->IsShown(Eep_Enable_TX_Setup);
    cbx_Eep_Pgm_Enable_Throttle_Cal->setEnabled(txShown);
    grb_Misc->setToolTip(
        txShown ? QString()
                : FormatText(QStringLiteral("Programming by TX is ignored when Motor Direction is set to Bidirectional.")));
    for (quint8 id = 0; id < ParamCount; ++id) {
        const TParamControls& c = m_controls[id];
        if (!c.Box || !c.Label || !e->IsAvailable(id)) continue;
        // A parameter looks active only when it is shown in the current setup and the hardware
        // supports it. An inactive scroll bar also loses its tooltip.
        const bool active = e->IsShown(id) && e->HardwareSupports(id);
        setValueLook(c.Label, active);
        if (!active && c.ScrollBar) c.ScrollBar->setToolTip(QString());
    }
}

// --- user changes

int TfraESCCombos::scrollPosition(quint8 id) const {
    const QScrollBar* bar = m_controls[id].ScrollBar;
    return bar ? bar->value() : 0;
}

void TfraESCCombos::ApplyControlChange(QObject* control) {
    if (m_updating) return;
    TOndrel* e = edit();
    if (!e) return;
    QScopedValueRollback<bool> updating(m_updating, true);
    // Untagged controls (id 0) and out-of-range ids are ignored. Controls other than scroll bars
    // start from value 0 and get their value in the switch below.
    const quint8 id = tagOf(control);
    if (id == 0 || id >= ParamCount) return;
    int value = 0;
    if (auto* bar = qobject_cast<QScrollBar*>(control)) value = bar->value();

    switch (id) {
    case Eep_Pgm_Ppm_Min_Throttle: {
        if (!validateMinMaxThrottle()) return;
        const int max = scrollPosition(Eep_Pgm_Ppm_Max_Throttle);
        // Min throttle is kept at least 140 below max. With max 1000, a requested min of 900
        // becomes 860. No clamp is applied when max itself is below 140.
        if (max - value < MinThrottleGap && max >= MinThrottleGap) value = max - MinThrottleGap;
        break;
    }
    case Eep_Pgm_Ppm_Center_Throttle: {
        if (!validateCenterThrottle()) return;
        const int min = scrollPosition(Eep_Pgm_Ppm_Min_Throttle);
        const int max = scrollPosition(Eep_Pgm_Ppm_Max_Throttle);
        // Centre throttle is kept strictly between the min and max positions. With min 100 and max
        // 400, a requested 100 becomes 101 and 400 becomes 399.
        if (value <= min) value = min + 1;
        if (value >= max) value = max - 1;
        break;
    }
    case Eep_Pgm_Ppm_Max_Throttle: {
        if (!validateMinMaxThrottle()) return;
        const int min = scrollPosition(Eep_Pgm_Ppm_Min_Throttle);
        // Max throttle is kept at least 140 above min. With min 200, a requested 300 becomes 340.
        if (value - min < MinThrottleGap) value = min + MinThrottleGap;
        break;
    }
    case Eep_Pgm_LED_Control: {
        const int n = control->objectName().right(1).toInt();
        if (n < 1 || n > 4) return;
        const int mask = 3 << (2 * (n - 1));
        const int current = e->GetValue(id);
        // A click toggles both bits of that LED together. With n = 2 (mask 0x0C), 0x0C becomes
        // 0x00; any other state gains 0x0C.
        value = (current & mask) == mask ? current & ~mask : current | mask;
        break;
    }
    case Eep_Name:
        // The name is stored trimmed of surrounding spaces.
        e->SetName(edt_Eep_Name->text().trimmed());
        break;
    default:
        break;
    }

    // The stored value is then shown again, which may be a clamped one. The scroll bar write
    // inside refreshParameter does not re-enter here because m_updating is set.
    if (id != Eep_Name) e->SetValue(id, quint16(value));
    if (id == Eep_Pgm_LED_Control)
        refreshLeds();
    else if (id != Eep_Name)
        refreshParameter(id);
    // These three parameters change which other parameters are shown, so the active look is
    // recomputed.
    if (id == Eep_Pgm_Direction || id == Eep_Pgm_Beacon_Strength || id == Eep_Pgm_Beacon_Delay) updateActiveLook();
    updateChangeButtons();
}

// The pair is accepted when max is above min, max is at least 140, and min leaves 140 below the
// max range. Otherwise both are reset to defaults, and false makes the caller drop the user's
// change; for example, min 1000 with max 900 fails.
bool TfraESCCombos::validateMinMaxThrottle() {
    TOndrel* e = edit();
    const int min = e->GetValue(Eep_Pgm_Ppm_Min_Throttle);
    const int max = e->GetValue(Eep_Pgm_Ppm_Max_Throttle);
    if (max > min && max >= MinThrottleGap && min <= e->MaxValue(Eep_Pgm_Ppm_Max_Throttle) - MinThrottleGap)
        return true;
    ShowWarning(FormatText(QStringLiteral("Invalid Min/Max Throttle parameter value combination was found\\n"
                                          "Parameters will be set to default.")));
    e->SetDefault(Eep_Pgm_Ppm_Min_Throttle);
    e->SetDefault(Eep_Pgm_Ppm_Max_Throttle);
    refreshParameter(Eep_Pgm_Ppm_Min_Throttle);
    refreshParameter(Eep_Pgm_Ppm_Max_Throttle);
    updateChangeButtons();
    return false;
}

bool TfraESCCombos::validateCenterThrottle() {
    TOndrel* e = edit();
    // An ESC without a centre throttle always passes this check.
    if (!e->IsAvailable(Eep_Pgm_Ppm_Center_Throttle)) return true;
    const int min = e->GetValue(Eep_Pgm_Ppm_Min_Throttle);
    const int centre = e->GetValue(Eep_Pgm_Ppm_Center_Throttle);
    const int max = e->GetValue(Eep_Pgm_Ppm_Max_Throttle);
    if (min < centre && centre < max) return true;
    ShowWarning(FormatText(
        QStringLiteral("Invalid PPM Center Throttle parameter value was found\\nParameter will be set to default.")));
    e->SetDefault(Eep_Pgm_Ppm_Center_Throttle);
    refreshParameter(Eep_Pgm_Ppm_Center_Throttle);
    updateChangeButtons();
    return false;
}

void TfraESCCombos::edt_Eep_NameChange() {
    ApplyControlChange(edt_Eep_Name);
}

// The checkbox writes 1 or 0 directly instead of going through ApplyControlChange.
void TfraESCCombos::cbx_Eep_Pgm_Enable_Throttle_CalClick() {
    if (m_updating) return;
    TOndrel* e = edit();
    if (!e) return;
    e->SetValue(Eep_Enable_TX_Setup, cbx_Eep_Pgm_Enable_Throttle_Cal->isChecked() ? 1 : 0);
    updateChangeButtons();
}

// --- Undo and Default

void TfraESCCombos::sbtnUNDO_Click(QObject* button) {
    // Mostly the control is set to the read value, and its own signal then stores it. The LED
    // control is stored directly, and the music parameter opens the editor.
    TOndrel* e = edit();
    const TOndrel* r = readCopy();
    const quint8 id = tagOf(button);
    if (!e || !r) return;
    if (id == Eep_Name) {
        edt_Eep_Name->setText(r->NameText());
    } else if (id == Eep_Enable_TX_Setup) {
        if (e->IsAvailable(id)) cbx_Eep_Pgm_Enable_Throttle_Cal->setChecked(r->GetValue(id) != 0);
    } else if (id == Eep_Pgm_LED_Control) {
        e->SetValue(id, r->GetValue(id));
        refreshLeds();
        updateChangeButtons();
    } else if (id == Eep_Note_Config) {
        runMusicEditor();
    } else if (id > 0 && id < ParamCount && m_controls[id].ScrollBar) {
        m_controls[id].ScrollBar->setValue(r->GetValue(id));
    } else {
        ShowError(QStringLiteral("Internal Error: sbtnUNDO_Click"));
    }
}

void TfraESCCombos::sbtnDEFAULT_Click(QObject* button) {
    TOndrel* e = edit();
    const TOndrel* r = readCopy();
    const quint8 id = tagOf(button);
    if (!e || !r) return;
    // Clearing the edit stores an empty name through its textChanged signal.
    if (id == Eep_Name) {
        edt_Eep_Name->clear();
    } else if (id == Eep_Enable_TX_Setup) {
        // The checkbox default comes from the read copy's default value.
        if (e->IsAvailable(id)) cbx_Eep_Pgm_Enable_Throttle_Cal->setChecked(r->DefaultValue(id) != 0);
    } else if (id == Eep_Pgm_LED_Control) {
        e->SetDefault(id);
        refreshLeds();
        updateChangeButtons();
    } else if (id == Eep_Note_Config) {
        runMusicEditor();
    } else if (id > 0 && id < ParamCount && m_controls[id].ScrollBar) {
        m_controls[id].ScrollBar->setValue(r->DefaultValue(id));
    } else {
        ShowError(QStringLiteral("Internal Error: sbtnDEFAULT_Click"));
    }
}

// --- music

void TfraESCCombos::grb_Eep_Note_ConfigClick() {
    runMusicEditor();
}

void TfraESCCombos::grb_Eep_Note_ConfigDblClick() {
    runMusicEditor();
}

void TfraESCCombos::btnShowMusicEditorClick() {
    runMusicEditor();
}

void TfraESCCombos::runMusicEditor() {
    // While the editor runs, the music box's Undo and Default buttons are hidden and its value
    // label looks inactive. The scope exit brings them back on every path.
    const TParamControls& c = m_controls[Eep_Note_Config];
    if (!c.Box) return;
    if (c.Undo) c.Undo->hide();
    if (c.Default) c.Default->hide();
    if (c.Label) setValueLook(c.Label, false);
    TScopeExit restore([this, &c] {
        if (c.Undo) c.Undo->show();
        if (c.Default) c.Default->show();
        updateActiveLook();
    });
    // Only a callback that returns true leads to the music value and the buttons being refreshed.
    if (m_editMusic && m_editMusic()) {
        refreshParameter(Eep_Note_Config);
        updateChangeButtons();
    }
}
