// The form of the setup page: the boxes, their children and the grid they
// sit on. Behaviour lives in FrameESCCombos.cpp.

#include "pages/FrameESCCombos.h"
#include "pages/EscNameValidator.h"

#include "core/settings/Ondrel.h"
#include "pages/ColorLed.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace {

// Selects the builder that createForm calls for a grid entry. Param boxes get a value label, a
// scroll bar and Undo/Default; each other kind has its own builder.
enum class TBoxKind { Param, Name, Description, Misc, Led, Music };

// One cell of BoxGrid. It holds the box's object name, its home cell, its builder kind and the
// help context given to the box and to any child without one of its own.
struct TBoxPlace {
    const char* Name;
    // Column 0..3 and Row 0..6 of the home cell. placeBoxes may move the Sine Mode and Auto
    // Telemetry boxes away from it.
    int Column;
    int Row;
    TBoxKind Kind;
    int HelpContext;
};

// The grid of the page, column by column as the user sees it.
constexpr TBoxPlace BoxGrid[] = {
    {"grb_Eep_Name", 0, 0, TBoxKind::Name, 1010},
    {"grb_Eep_Pgm_Rampup_Pwr", 0, 1, TBoxKind::Param, 1120},
    {"grb_Eep_Pgm_Temp_Prot_Enable", 0, 2, TBoxKind::Param, 1320},
    {"grb_Eep_Pgm_Enable_Power_Prot", 0, 3, TBoxKind::Param, 1330},
    {"grb_Eep_Pgm_Volt_Prot", 0, 4, TBoxKind::Param, 1380},
    {"grb_Eep_Pgm_Curr_Prot", 0, 5, TBoxKind::Param, 1390},
    {"grb_Eep_Pgm_Sine_Mode", 0, 6, TBoxKind::Param, 1430},
    {"grb_ESC_Description", 1, 0, TBoxKind::Description, 1040},
    {"grb_Eep_Pgm_Direction", 1, 1, TBoxKind::Param, 1170},
    {"grb_Eep_Pgm_Demag_Comp", 1, 2, TBoxKind::Param, 1190},
    {"grb_Eep_Pgm_Comm_Timing", 1, 3, TBoxKind::Param, 1220},
    {"grb_Eep_Pgm_Max_Acceleration", 1, 4, TBoxKind::Param, 1400},
    {"grb_Eep_Pgm_Curr_Sense_Cal", 1, 5, TBoxKind::Param, 1420},
    {"grb_Eep_Pgm_Auto_Tlm_Mode", 1, 6, TBoxKind::Param, 1430},
    {"grb_Misc", 2, 0, TBoxKind::Misc, 1020},
    {"grb_Eep_Pgm_Ppm_Min_Throttle", 2, 1, TBoxKind::Param, 1240},
    {"grb_Eep_Pgm_Ppm_Max_Throttle", 2, 2, TBoxKind::Param, 1250},
    {"grb_Eep_Pgm_Ppm_Center_Throttle", 2, 3, TBoxKind::Param, 1300},
    {"grb_Eep_Pgm_Brake_On_Stop", 2, 4, TBoxKind::Param, 1360},
    {"grb_Eep_Pgm_Nondamped_Mode", 2, 5, TBoxKind::Param, 1410},
    {"grb_Eep_Pgm_LED_Control", 3, 0, TBoxKind::Led, 1370},
    {"grb_Eep_Pgm_Beep_Strength", 3, 1, TBoxKind::Param, 1260},
    {"grb_Eep_Pgm_Beacon_Strength", 3, 2, TBoxKind::Param, 1270},
    {"grb_Eep_Pgm_Beacon_Delay", 3, 3, TBoxKind::Param, 1280},
    {"grb_Eep_Pgm_Pwm_Freq", 3, 4, TBoxKind::Param, 1200},
    {"grb_Eep_Note_Config", 3, 5, TBoxKind::Music, 1430},
};

// Set on the throttle calibration check box before createForm spreads the box's context. The check
// box therefore keeps 1024 instead of the Misc box's 1020.
constexpr int ProgrammingByTxHelpContext = 1024;
constexpr int GridMargin = 5;
constexpr int ColumnGap = 5;
constexpr int RowGap = 3;

// Places inside a box (the box is BoxWidth x BoxHeight).
constexpr int InnerLeft = 6;
constexpr int ValueTop = 17;
constexpr int ValueWidth = 148;
constexpr int ValueHeight = 16;
constexpr int ScrollTop = 36;
constexpr int ScrollHeight = 14;
constexpr int ButtonSide = 20;
// 185 - 20 - 4 = 161. The Undo/Default buttons therefore sit right of the value label and scroll
// bar, which end at 6 + 148 = 154.
constexpr int ButtonLeft = TfraESCCombos::BoxWidth - ButtonSide - 4;
constexpr int UndoTop = 10;
constexpr int DefaultTop = 32;
constexpr int LedLabelWidth = 30;
constexpr int LedSide = 14;

// A dynamic property that HelpContext reads back; a widget that never got it reads as 0.
const char* const HelpContextProperty = "helpContext";

// adjustSize makes the label exactly as wide as its text. createDescriptionBox relies on that to
// place the mode label after "for".
QLabel* addLabel(QWidget* parent, const QString& name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace

// For column 2, row 3 this gives x = 5 + 2 * 190 = 385 and y = 5 + 3 * 59 = 182.
QPoint TfraESCCombos::GridPosition(int column, int row) {
    return QPoint(GridMargin + column * (BoxWidth + ColumnGap), GridMargin + row * (BoxHeight + RowGap));
}

int TfraESCCombos::HelpContext(const QWidget* control) {
    // An unset property yields an invalid QVariant whose toInt is 0, the same result as a null
    // control.
    return control ? control->property(HelpContextProperty).toInt() : 0;
}

void TfraESCCombos::createForm() {
    for (const TBoxPlace& place : BoxGrid) {
        QGroupBox* box = createBox(place.Name, place.HelpContext);
        // Drops the "grb_" prefix, so "grb_Eep_Pgm_Direction" yields "Eep_Pgm_Direction". This is
        // the suffix of the child names that the name wiring matches.
        const QString paramName = QString::fromLatin1(place.Name).mid(4);
        switch (place.Kind) {
        case TBoxKind::Param:
            createParamBox(box, paramName);
            break;
        case TBoxKind::Name:
            createNameBox(box);
            break;
        case TBoxKind::Description:
            createDescriptionBox(box);
            break;
        case TBoxKind::Misc:
            createMiscBox(box);
            break;
        case TBoxKind::Led:
            createLedBox(box);
            break;
        case TBoxKind::Music:
            createMusicBox(box);
            break;
        }
        // The recursive findChildren reaches every widget the builder made. Only widgets still
        // without a context are filled in, so the check box keeps its own.
        for (QWidget* child : box->findChildren<QWidget*>())
            if (!child->property(HelpContextProperty).isValid()) child->setProperty(HelpContextProperty, place.HelpContext);
    }
    // Runs after all builders. Placement must come before the size fit, which measures the placed
    // geometry.
    placeBoxes();
    fitToVisibleBoxes();
}

QGroupBox* TfraESCCombos::createBox(const char* name, int helpContext) {
    auto* box = new QGroupBox(this);
    box->setObjectName(QString::fromLatin1(name));
    box->resize(BoxWidth, BoxHeight);
    box->setProperty(HelpContextProperty, helpContext);
    // An id of 0 means the name after "grb_" is not a parameter, and the box stays untitled;
    // createMiscBox then sets its own title.
    const quint8 id = ParamByName(box->objectName().mid(4));
    box->setTitle(id != 0 ? ParamCaption(id) : QString());
    return box;
}

void TfraESCCombos::addUndoDefault(QGroupBox* box, const QString& suffix) {
    // Index 0 is Undo and index 1 is Default across the icons, prefixes and tops arrays.
    const QIcon icons[2] = {style()->standardIcon(QStyle::SP_ArrowBack),
                            style()->standardIcon(QStyle::SP_DialogResetButton)};
    const QString prefixes[2] = {QStringLiteral("sbtnUNDO_"), QStringLiteral("sbtnDEFAULT_")};
    const int tops[2] = {UndoTop, DefaultTop};
    for (int i = 0; i < 2; ++i) {
        auto* button = new QToolButton(box);
        button->setObjectName(prefixes[i] + suffix);
        button->setAutoRaise(true); // flat until the mouse is over it
        // Without focus the buttons stay out of the tab chain that updateTabOrder builds.
        button->setFocusPolicy(Qt::NoFocus);
        button->setIcon(icons[i]);
        button->setGeometry(ButtonLeft, tops[i], ButtonSide, ButtonSide);
        // Disabled from the start. No pointer is kept here, so callers find the buttons again by
        // object name.
        button->setEnabled(false);
    }
}

void TfraESCCombos::createParamBox(QGroupBox* box, const QString& paramName) {
    auto* label = new QLabel(box);
    label->setObjectName(QStringLiteral("lbl_") + paramName);
    // The label is ValueHeight + 1 = 17 px high, running from y 17 to 33 just above the scroll bar
    // at 36.
    label->setGeometry(InnerLeft, ValueTop, ValueWidth, ValueHeight + 1);
    auto* scrollBar = new QScrollBar(Qt::Horizontal, box);
    scrollBar->setObjectName(QStringLiteral("scb_") + paramName);
    scrollBar->setGeometry(InnerLeft, ScrollTop, ValueWidth, ScrollHeight);
    // Strong focus includes tab focus, so updateTabOrder puts every scroll bar in the chain.
    scrollBar->setFocusPolicy(Qt::StrongFocus);
    addUndoDefault(box, paramName);
}

void TfraESCCombos::createNameBox(QGroupBox* box) {
    grb_Eep_Name = box;
    edt_Eep_Name = new QLineEdit(box);
    edt_Eep_Name->setObjectName(QStringLiteral("edt_Eep_Name"));
    // setMaxLength caps the character count, while the validator set below limits which characters
    // are accepted.
    edt_Eep_Name->setMaxLength(NameFieldSize);
    edt_Eep_Name->setGeometry(InnerLeft, 22, ValueWidth, 24);
    // The limits show before anything is typed, and a refused character
    // says why at once.
    edt_Eep_Name->setValidator(new TEscNameValidator(edt_Eep_Name));
    edt_Eep_Name->setPlaceholderText(QStringLiteral("up to %1 characters").arg(NameFieldSize));
    edt_Eep_Name->setToolTip(NameLimitText());
    // Each rejected keystroke ends up in nameInputRejected, which explains the refusal.
    connect(edt_Eep_Name, &QLineEdit::inputRejected, this, [this] { nameInputRejected(); });
    addUndoDefault(box, QStringLiteral("Eep_Name"));
    // addUndoDefault keeps no pointers, so both buttons are looked up by the names it gave them.
    sbtnUNDO_Eep_Name = box->findChild<QToolButton*>(QStringLiteral("sbtnUNDO_Eep_Name"));
    sbtnDEFAULT_Eep_Name = box->findChild<QToolButton*>(QStringLiteral("sbtnDEFAULT_Eep_Name"));
}

QString TfraESCCombos::NameLimitText() {
    return QStringLiteral("The ESC stores up to %1 characters of the Latin-1 set (letters, digits and signs "
                          "such as \u00E4 \u00E9 \u00DF \u00B0); others, like \u20AC, cannot be stored.")
        .arg(NameFieldSize);
}

void TfraESCCombos::nameInputRejected() {
    const QString text = QStringLiteral("Not taken. ") + NameLimitText();
    // Maps the field's bottom-left corner to screen coordinates, so the tooltip appears just under
    // the field.
    QToolTip::showText(edt_Eep_Name->mapToGlobal(QPoint(0, edt_Eep_Name->height())), text, edt_Eep_Name);
    // Overwritten on every refusal; LastNameRefusal returns the latest one.
    m_lastNameRefusal = text;
}

void TfraESCCombos::createDescriptionBox(QGroupBox* box) {
    grb_ESC_Description = box;
    lblConfigAs = addLabel(box, QStringLiteral("lblConfigAs"), QStringLiteral("for"), 10, 17);
    lblESCMode = addLabel(box, QStringLiteral("lblESCMode"), QString(), 0, 17);
    lblMotors = addLabel(box, QStringLiteral("lblMotors"), QStringLiteral("Motors"), 0, 17);
    lblOndrel_header = addLabel(box, QStringLiteral("lblOndrel_header"), QStringLiteral("Ondrel_32"), 10, 35);
    lblOndrel_Revsion = addLabel(box, QStringLiteral("lblOndrel_Revsion"), QStringLiteral("Revision:"), 0, 35);
    lblFirmwareRevision = addLabel(box, QStringLiteral("lblFirmwareRevision"), QString(), 0, 35);
    // right() is the last pixel column of lblConfigAs, whose width adjustSize fitted to "for". The
    // mode text therefore starts 5 px after that word.
    lblESCMode->move(lblConfigAs->geometry().right() + 5, lblESCMode->y());
}

void TfraESCCombos::createMiscBox(QGroupBox* box) {
    grb_Misc = box;
    // Replaces the empty title that createBox left, since "Misc" is not a parameter name.
    box->setTitle(QStringLiteral("Misc"));
    cbx_Eep_Pgm_Enable_Throttle_Cal = new QCheckBox(QStringLiteral("Programming by TX"), box);
    cbx_Eep_Pgm_Enable_Throttle_Cal->setObjectName(QStringLiteral("cbx_Eep_Pgm_Enable_Throttle_Cal"));
    cbx_Eep_Pgm_Enable_Throttle_Cal->setGeometry(InnerLeft + 2, 24, ValueWidth, 20);
    cbx_Eep_Pgm_Enable_Throttle_Cal->setProperty(HelpContextProperty, ProgrammingByTxHelpContext);
    addUndoDefault(box, QStringLiteral("Misc"));
    sbtnUNDO_Misc = box->findChild<QToolButton*>(QStringLiteral("sbtnUNDO_Misc"));
    sbtnDEFAULT_Misc = box->findChild<QToolButton*>(QStringLiteral("sbtnDEFAULT_Misc"));
}

void TfraESCCombos::createLedBox(QGroupBox* box) {
    const QString name = QStringLiteral("Eep_Pgm_LED_Control");
    auto* label = new QLabel(box);
    label->setObjectName(QStringLiteral("lbl_") + name);
    // 4 * (30 + 4) + 3 = 139 px wide and 35 high, covering all four LED slots.
    label->setGeometry(InnerLeft, ValueTop, 4 * (LedLabelWidth + 4) + 3, 35);
    for (int n = 1; n <= 4; ++n) {
        // Slots are 34 px apart: n = 1 starts at 9, n = 4 at 111.
        const int left = InnerLeft + 3 + (n - 1) * (LedLabelWidth + 4);
        auto* led = new TColorLed(box);
        // LEDs and their labels use the lee_/lbe_ prefixes with an index 1..4, not the scb_/lbl_
        // prefixes of the name wiring.
        led->setObjectName(QStringLiteral("lee_%1_%2").arg(name).arg(n));
        // (30 - 14) / 2 = 8 centres the 14 px LED over its 30 px label, 3 px below ValueTop.
        led->setGeometry(left + (LedLabelWidth - LedSide) / 2, ValueTop + 3, LedSide, LedSide);
        led->setCursor(Qt::PointingHandCursor);
        auto* ledLabel = new QLabel(QStringLiteral("Off"), box);
        ledLabel->setObjectName(QStringLiteral("lbe_%1_%2").arg(name).arg(n));
        ledLabel->setGeometry(left, ValueTop + 18, LedLabelWidth, 15);
        ledLabel->setAlignment(Qt::AlignCenter);
        ledLabel->setToolTip(QStringLiteral("LED %1").arg(n));
        ledLabel->setCursor(Qt::PointingHandCursor);
        // The arrays are 0-based, while the names count from 1.
        m_leds[n - 1] = led;
        m_ledLabels[n - 1] = ledLabel;
    }
    addUndoDefault(box, name);
}

void TfraESCCombos::createMusicBox(QGroupBox* box) {
    const QString name = QStringLiteral("Eep_Note_Config");
    auto* label = new QLabel(box);
    label->setObjectName(QStringLiteral("lbl_") + name);
    label->setGeometry(InnerLeft, ValueTop, ValueWidth, ValueHeight + 1);
    btnShowMusicEditor = new QPushButton(QStringLiteral("Music Editor"), box);
    btnShowMusicEditor->setObjectName(QStringLiteral("btnShowMusicEditor"));
    // ScrollTop - 1 = 35 lines the button up with where a scroll bar would sit in a parameter box.
    btnShowMusicEditor->setGeometry(InnerLeft, ScrollTop - 1, 100, 19);
    addUndoDefault(box, name);
}

// Sine Mode and Auto Telemetry move up into the places of the protection
// boxes that an ESC without voltage or current sensing does not show.
void TfraESCCombos::placeBoxes() {
    // With no edit copy bound yet, every box keeps its home cell.
    const TOndrel* e = edit();
    const bool volt = e && e->IsAvailable(Eep_Pgm_Volt_Prot);
    const bool curr = e && e->IsAvailable(Eep_Pgm_Curr_Prot);
    for (const TBoxPlace& place : BoxGrid) {
        // Only direct children match, and a grid entry whose box is absent is skipped.
        QGroupBox* box = findChild<QGroupBox*>(QString::fromLatin1(place.Name), Qt::FindDirectChildrenOnly);
        if (!box) continue;
        QPoint cell(place.Column, place.Row);
        const quint8 id = ParamByName(box->objectName().mid(4));
        if (e && (id == Eep_Pgm_Sine_Mode || id == Eep_Pgm_Auto_Tlm_Mode)) {
            const bool sine = id == Eep_Pgm_Sine_Mode;
            // With neither sensing, Sine takes the Volt_Prot cell (0,4) and Auto Telemetry the
            // Curr_Prot cell (0,5). With voltage but no current, Sine takes (0,5) and Auto
            // Telemetry (1,5). When current is available, both stay home.
            if (!volt && !curr)
                cell = sine ? QPoint(0, 4) : QPoint(0, 5);
            else if (!curr)
                cell = sine ? QPoint(0, 5) : QPoint(1, 5);
        }
        box->move(GridPosition(cell.x(), cell.y()));
    }
}

void TfraESCCombos::fitToVisibleBoxes() {
    // The QRect starts null, and uniting with a null rect returns the other one, so the first
    // visible box sets the area.
    QRect area;
    for (QGroupBox* box : findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        if (!box->isHidden()) area = area.united(box->geometry());
    // right() and bottom() are inclusive, hence + 1. Boxes reaching column 3, row 6 give right 759
    // and bottom 414, so the size is 765 x 420. With no visible box both are -1, giving 5 x 5.
    const QSize size(area.right() + 1 + GridMargin, area.bottom() + 1 + GridMargin);
    setMinimumSize(size);
    resize(size);
}

// Column by column, top to bottom, over the visible boxes.
void TfraESCCombos::updateTabOrder() {
    QList<QGroupBox*> boxes;
    for (QGroupBox* box : findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        if (!box->isHidden()) boxes.append(box);
    std::sort(boxes.begin(), boxes.end(), [](const QGroupBox* a, const QGroupBox* b) {
        // Ordered by x, then by y, using the boxes' actual positions, so moved boxes are ordered
        // where they now sit.
        return a->x() != b->x() ? a->x() < b->x() : a->y() < b->y();
    });
    QWidget* previous = nullptr;
    for (QGroupBox* box : boxes) {
        for (QWidget* child : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // Hidden children and those without tab focus, such as labels and the Undo/Default
            // buttons, are skipped.
            if (child->isHidden() || !(child->focusPolicy() & Qt::TabFocus)) continue;
            // Each focusable child follows the previous one, carrying the chain across box
            // boundaries; the first one only starts it.
            if (previous) setTabOrder(previous, child);
            previous = child;
        }
    }
}
