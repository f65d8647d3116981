/*
 * Flashes an Arduino board with interface firmware through avrdude. The constructor builds the
 * board, baud and port selectors, and BoardChanged keeps the baud default and the tooltips in step
 * with the chosen board. Show takes the main window's driver and ports, and m_comPort holds the
 * tag of the port the user last took. The 4-way flow looks for option-prefixed files in a folder
 * and asks for an option through ChooseOption. The 1-wire flow uses one fixed file per board and
 * the page's own driver. Both flows end in flashBoard.
 */
#include "maker/FrameMakeInterfaces.h"

#include "avrdude/ArduinoBoards.h"
#include "core/base/ScopeExit.h"
#include "core/base/TextFormat.h"
#include "core/base/UserPrompt.h"
#include "core/log/MsgLog.h"
#include "core/protocol/AVRInfo.h"
#include "maker/FormSelectInterfaceOptions.h"
#include "widgets/ActionDispatcher.h"
#include "widgets/DropDownCombo.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One boxed letter in a tag row, paired with the interface it stands for in its tooltip.
struct TLetterTag {
    const char* Letter;
    const char* Interface;
};

// Letters shown beside the 1-wire button.
constexpr TLetterTag kOneWireTags[] = {
    {"L", "Ondrel32 Bootloader (USB/Com)"},
    {"C", "SILABS Ondrel Bootloader (USB/Com)"},
    {"1", "ATMEL Ondrel Bootloader (USB/Com)"},
};
// Letters shown beside the 4-way button.
constexpr TLetterTag kFourWayTags[] = {
    {"K", "Ondrel32 Bootloader (4way-if)"},      {"B", "SILABS C2 (4way-if)"},
    {"D", "SILABS Ondrel Bootloader (4way-if)"}, {"2", "ATMEL Ondrel Bootloader (4way-if)"},
    {"3", "ATMEL SK Bootloader (4way-if)"},
};

// The array size is a template parameter, so the loop covers every entry. The row is made without
// a parent and gets one when the grid adds it. Tag K's tooltip has "[K] Ondrel32 Bootloader
// (4way-if)" filled into its %s.
template <size_t N> QWidget* TagRow(const TLetterTag (&tags)[N], const char* name) {
    auto* row = new QWidget;
    row->setObjectName(QLatin1String(name));
    row->setToolTip(QStringLiteral("Selectable interface options"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const TLetterTag& tag : tags) {
        auto* label = new QLabel(QString::fromLatin1(tag.Letter), row);
        label->setFrameShape(QFrame::Box);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(18);
        label->setToolTip(FormatText(
            QStringLiteral("Interface option selectable: \"%s\""),
            {QStringLiteral("[%1] %2").arg(QLatin1String(tag.Letter), QLatin1String(tag.Interface))}));
        layout->addWidget(label);
    }
    layout->addStretch();
    return row;
}

bool IsAtmega32u4(const TArduinoBoardInfo& board) {
    // The compare ignores case, so "ATmega32U4" also matches. It only selects the "not supported
    // yet" wording in both flows.
    return board.PartText().compare(QLatin1String("atmega32u4"), Qt::CaseInsensitive) == 0;
}

} // namespace

TfraMakeInterfaces::TfraMakeInterfaces(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fraMakeInterfaces"));
    // By default a modal TfrmInterfaceOptions parented to this page. Because it is a
    // std::function, it can be replaced.
    ChooseOption = [this](int available) { return TfrmInterfaceOptions::Execute(available, this); };

    auto* outer = new QVBoxLayout(this);
    grbMakeArduino = new QGroupBox(QStringLiteral("Make Arduino Interface Boards"), this);
    grbMakeArduino->setObjectName(QStringLiteral("grbMakeArduino"));
    outer->addWidget(grbMakeArduino);
    outer->addStretch();
    auto* grid = new QGridLayout(grbMakeArduino);

    ccbArduinoBoards = new QComboBox(grbMakeArduino);
    ccbArduinoBoards->setObjectName(QStringLiteral("ccbArduinoBoards"));
    ccbArduinoBoards->setToolTip(QStringLiteral("Choose the Arduino board to make..."));
    ccbxArduinoBaudrates = new QComboBox(grbMakeArduino);
    ccbxArduinoBaudrates->setObjectName(QStringLiteral("ccbxArduinoBaudrates"));
    btnArduino1Wire = new QPushButton(QStringLiteral("Arduino Ondrel Bootloader"), grbMakeArduino);
    btnArduino1Wire->setObjectName(QStringLiteral("btnArduino1Wire"));
    btnArduino4Way = new QPushButton(QStringLiteral("Arduino 4way-interface"), grbMakeArduino);
    btnArduino4Way->setObjectName(QStringLiteral("btnArduino4Way"));
    pnl1WireTags = TagRow(kOneWireTags, "pnl1WireTags");
    pnl4WayTags = TagRow(kFourWayTags, "pnl4WayTags");
    lblComPort = new QLabel(QStringLiteral("Port:"), grbMakeArduino);
    cbxComPorts = new TDropDownCombo(grbMakeArduino);
    cbxComPorts->setObjectName(QStringLiteral("cbxComPorts"));
    cbxComPorts->setToolTip(QStringLiteral("Select the appropriate COM port for the interface."));
    cbxComPorts->setMinimumWidth(260);
    cbxComPorts->setPlaceholderText(QStringLiteral("Choose the board's port"));

    grid->addWidget(new QLabel(QStringLiteral("Board:"), grbMakeArduino), 0, 0);
    grid->addWidget(ccbArduinoBoards, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Baud rate:"), grbMakeArduino), 1, 0);
    grid->addWidget(ccbxArduinoBaudrates, 1, 1);
    grid->addWidget(lblComPort, 2, 0);
    grid->addWidget(cbxComPorts, 2, 1, 1, 2);
    grid->addWidget(btnArduino1Wire, 3, 0, 1, 2);
    grid->addWidget(pnl1WireTags, 3, 2);
    grid->addWidget(btnArduino4Way, 4, 0, 1, 2);
    grid->addWidget(pnl4WayTags, 4, 2);

    // The combo index equals the board index, which ChosenBoard relies on when it calls
    // ArduinoBoard with the current index.
    for (int i = 0; i < kArduinoBoardCount; ++i)
        ccbArduinoBoards->addItem(ArduinoBoard(i)->NameText());
    for (const char* baud : {"115200", "57600", "19200"})
        ccbxArduinoBaudrates->addItem(QLatin1String(baud));
    ccbArduinoBoards->setCurrentIndex(DefaultArduinoBoard());
    // Index 1 is "57600", the fallback used here and in Show.
    ccbxArduinoBaudrates->setCurrentIndex(1);
    // The signal is connected only afterwards, so the setCurrentIndex calls above did not run
    // BoardChanged and it is called directly.
    BoardChanged();

    connect(ccbArduinoBoards, &QComboBox::currentIndexChanged, this, [this] { BoardChanged(); });
    connect(btnArduino4Way, &QPushButton::clicked, this,
            [this] { TActionDispatcher::Run([this] { MakeFourWayInterface(); }); });
    connect(btnArduino1Wire, &QPushButton::clicked, this,
            [this] { TActionDispatcher::Run([this] { MakeOneWireBridge(); }); });
    // Rebuilding on each drop-down lets ports plugged in after Show appear.
    connect(cbxComPorts, &TDropDownCombo::DropDown, this, [this] { RefreshPorts(); });
    connect(cbxComPorts, &TDropDownCombo::CloseUp, this, [this] {
        // Closing the list takes the shown entry's tag, or 0 when the box shows nothing.
        m_comPort = cbxComPorts->currentIndex() >= 0 ? cbxComPorts->currentData().toInt() : 0;
    });
    connect(cbxComPorts, &QComboBox::activated, this,
            [this](int index) { m_comPort = cbxComPorts->itemData(index).toInt(); });
}

void TfraMakeInterfaces::Show(TAVRDude* driver, const TPortEntries& ports, int selectedPort) {
    m_driver = driver;
    cbxComPorts->clear();
    for (const TPortEntry& e : ports)
        if (e.Tag != kHidPortTag) cbxComPorts->addItem(e.Text, e.Tag);
    // The caller's port is selected before RefreshPorts, so RefreshPorts keeps it when the system
    // list still has it.
    const int at = cbxComPorts->findData(selectedPort);
    cbxComPorts->setCurrentIndex(at);
    // Restores the defaults if either combo has lost its selection.
    if (ccbArduinoBoards->currentIndex() < 0) ccbArduinoBoards->setCurrentIndex(DefaultArduinoBoard());
    if (ccbxArduinoBaudrates->currentIndex() < 0) ccbxArduinoBaudrates->setCurrentIndex(1);
    BoardChanged();
    RefreshPorts();
    // A positive port goes through SelectPort and falls back to the first entry. Zero or less
    // blanks the box and sets m_comPort to 0, so CheckPort refuses both flows until the user
    // picks.
    if (selectedPort > 0) {
        SelectPort(selectedPort);
    } else {
        cbxComPorts->setCurrentIndex(-1);
        m_comPort = 0;
    }
}

void TfraMakeInterfaces::RefreshPorts() {
    // Keeps the shown entry's tag, or the last taken port when nothing is shown.
    const int keep = cbxComPorts->currentIndex() >= 0 ? cbxComPorts->currentData().toInt() : m_comPort;
    TPortEntries entries;
    ListSerialPorts(entries);
    // The blocker stops clear and setCurrentIndex from emitting the box's signals during the
    // rebuild, and is released at the end of the function.
    QSignalBlocker block(cbxComPorts);
    cbxComPorts->clear();
    for (const TPortEntry& e : entries)
        cbxComPorts->addItem(e.Text, e.Tag);
    // A port that has vanished gives -1 and an empty box. m_comPort is not touched here.
    cbxComPorts->setCurrentIndex(cbxComPorts->findData(keep));
}

void TfraMakeInterfaces::SelectPort(int port) {
    int index = cbxComPorts->findData(port);
    // For port 7 absent from a non-empty list, the first entry is chosen. An empty list gives -1
    // and m_comPort 0.
    if (index < 0) index = cbxComPorts->count() > 0 ? 0 : -1;
    cbxComPorts->setCurrentIndex(index);
    m_comPort = index >= 0 ? cbxComPorts->itemData(index).toInt() : 0;
}

const TArduinoBoardInfo* TfraMakeInterfaces::ChosenBoard() const {
    // With no selection the index is -1, and callers check the result for null.
    return ArduinoBoard(ccbArduinoBoards->currentIndex());
}

int TfraMakeInterfaces::ChosenBaudrate() const {
    // The text is parsed as a number, so "57600" gives 57600.
    return ccbxArduinoBaudrates->currentText().toInt();
}

void TfraMakeInterfaces::BoardChanged() {
    const TArduinoBoardInfo* board = ChosenBoard();
    if (!board) return;
    // Selects the board's own baud rate. A rate missing from the list gives -1 and leaves the box
    // empty.
    ccbxArduinoBaudrates->setCurrentIndex(ccbxArduinoBaudrates->findText(QString::number(board->Baud)));
    ccbxArduinoBaudrates->setToolTip(
        FormatText(QStringLiteral("Default baud rate for \"Arduino %s\" board is: %d"),
                   {board->NameText(), board->Baud}));
    btnArduino4Way->setToolTip(
        FormatText(QStringLiteral("Flash \"Arduino %s\" \\nwith "), {board->NameText()}) +
        FormatText(
            QStringLiteral("OndrelSuite 4way-interface firmware") + QStringLiteral(".\\n\\n") +
            QStringLiteral("Use to connect ESC over either:\\n- Ondrel32 bootloader\\n- SiLabs C2 "
                           "interface\\n- Atmel/SiLabs Ondrel bootloader\\n- Atmel SimonK bootloader")));
    btnArduino1Wire->setToolTip(
        FormatText(QStringLiteral("Flash \"Arduino %s\" \\nwith "), {board->NameText()}) +
        FormatText(
            QStringLiteral("USB/UART 1-Wire bridge firmware") + QStringLiteral(".\\n\\n") +
            QStringLiteral(
                "Use to connect ESC over:\\n- Ondrel32 bootloader\\n- Atmel/SiLabs Ondrel bootloader")));
}

bool TfraMakeInterfaces::CheckPort() {
    // Any positive tag counts as a chosen port. Otherwise the message goes to AbortWithError.
    if (m_comPort > 0) return true;
    AbortWithError(QStringLiteral("Please select a valid COM port first"));
}

void TfraMakeInterfaces::MakeFourWayInterface() {
    // The port check runs before any driver setting is touched.
    CheckPort();
    const TArduinoBoardInfo* board = ChosenBoard();
    // m_driver stays null until Show has supplied the main window's driver.
    if (!board || !m_driver) {
        ShowError(QStringLiteral("Internal Error"));
        return;
    }
    TAVRDude& driver = *m_driver;
    // Part, programmer and baud are set on the shared driver before any file is searched. A
    // rejected programmer ends the flow.
    driver.SetPart(board->PartText());
    if (!driver.SetProgrammer(board->ProgrammerText())) return;
    driver.SetBaudrate(ChosenBaudrate());

    const QString stem = FourWayNameStem(*board);
    QString pattern = FourWayPattern(*board);
    const QString description = QStringLiteral("Arduino ") + board->NameText();
    const QString folder = FourWayFirmwareFolder();
    // Gets a bit set of the options whose files match "*" plus the board pattern in the folder,
    // judged against the stem. Bit n stands for option n.
    const int available =
        AvailableInterfaceOptions(FindFirmwareFiles(folder, QStringLiteral("*") + pattern), stem);
    // No option found leads to a warning naming the pattern and the folder. atmega32u4 boards get
    // the "not supported yet" text instead.
    if (available == 0) {
        const QString where = FormatText(QStringLiteral("\\n\\nLooked for \"%s\" in\\n%s"),
                                         {QStringLiteral("*") + pattern, QDir::toNativeSeparators(folder)});
        if (!IsAtmega32u4(*board))
            ShowWarning(FormatText(QStringLiteral("No firmware file found for \"%s\""), {stem}) + where);
        else
            ShowWarning(
                FormatText(QStringLiteral("Boards with: %s are not supported yet."), {board->PartText()}) +
                where);
        return;
    }
    const int option = ChooseOption(available);
    // Cancel comes back as 0 and ends the flow, and so does any negative value.
    if (option <= 0) return;
    // The option's prefix narrows the pattern to that option's files only.
    pattern = InterfaceOptionPrefix(option) + pattern;
    if (!driver.CheckAvailable()) return;

    QString file;
    const QStringList matches = FindFirmwareFiles(folder, pattern);
    // Exactly one match is used directly. None or several open a file dialog preset to the folder,
    // with the pattern as both name and filter.
    if (matches.size() == 1) {
        file = matches.first();
    } else {
        TFileDialogRequest request;
        request.Title = FormatText(QStringLiteral("Choose firmware file for %s"), {description});
        request.InitialDir = folder;
        request.FileName = pattern;
        request.Filter = FormatText(QStringLiteral(" \"%s\" files"), {pattern}) + QLatin1Char('|') + pattern;
        request.FileMustExist = true;
        if (!PromptOpenFile(request)) return;
        file = request.FileName;
    }
    // A name that is not an existing file ends the flow without a message.
    if (!QFileInfo(file).isFile()) return;
    // The port is handed to the driver only now, just before the confirmation that names it.
    driver.SetComPort(m_comPort);
    // Only an explicit Yes goes on to flashing.
    if (ShowMessageDialog(
            FormatText(QStringLiteral("Do you want to flash your\\n\\n\"%s\" at COM%d with:\\n\\n%s?"),
                       {description, m_comPort, QFileInfo(file).fileName()}),
            TMsgKind::Confirmation, mbYes | mbNo) != mbYes)
        return;

    flashBoard(driver, *board, file);
}

// Connects to the board, checks that it carries the board's processor
// (firmware built for one must not reach another) and flashes file; says
// how it went.
bool TfraMakeInterfaces::flashBoard(TAVRDude& driver, const TArduinoBoardInfo& board, const QString& file) {
    // ok is captured by the exit handler, so the logged result reflects the flash outcome on every
    // return path.
    bool ok = false;
    // The page stays disabled while flashing, so neither button can start a second run.
    setEnabled(false);
    // The log state is read once, so the indent and the outdent always pair up.
    const bool logged = LogActive();
    if (logged) {
        LogWriteLnBlue(QStringLiteral("Flashing with AVRDude:"));
        LogIndent(1);
    }
    // The handler runs when the scope is left, whichever return is taken.
    const TScopeExit end([&] {
        if (logged) {
            LogOutdent(1);
            LogResult(ok);
        }
        setEnabled(true);
        // The next board on the port may carry another chip.
        driver.ForgetDevice();
    });
    if (!driver.Connect(true)) return false;
    const TAVRInfo& expected = AVRInfoByName(board.PartText());
    // The expected signature comes from the part name's table entry. A mismatch is reported with
    // the board, the expected part and the part avrdude read, and nothing is written.
    if (expected.Signature != quint32(driver.DeviceSignature())) {
        ShowError(FormatText(QStringLiteral("\"Arduino %s\" should have a %s MCU on board.\\nAVRDude found "
                                            "instead: %s. Please check the settings!"),
                             {board.NameText(), TAVRDude::LongPartName(board.PartText()), driver.Part()}));
        return false;
    }
    // The file is flashed with "-D" passed as an extra avrdude option.
    ok = driver.FlashFile(file, true, QStringLiteral("-D"));
    if (ok)
        ShowInfo(FormatText(QStringLiteral("Arduino flashed sucsessfully by Avrdude.") +
                                QStringLiteral("\\n\\n\"%s\""),
                            {driver.Output()}));
    return ok;
}

void TfraMakeInterfaces::MakeOneWireBridge() {
    CheckPort();
    const TArduinoBoardInfo* board = ChosenBoard();
    if (!board) {
        ShowError(QStringLiteral("Internal Error"));
        return;
    }
    // Uses the page's own driver, so this flow does not depend on the driver Show supplied.
    TAVRDude& driver = m_ownDriver;
    // Programmer, baud, part and port are all set before the firmware file is checked.
    if (!driver.SetProgrammer(board->ProgrammerText())) return;
    driver.SetBaudrate(ChosenBaudrate());
    driver.SetPart(board->PartText());
    driver.SetComPort(m_comPort);

    // Each board has one fixed bridge file. When it is missing, the error names the path, with the
    // atmega32u4 wording used for those boards.
    const QString file = OneWireFirmwareFile(*board);
    if (!QFileInfo::exists(file)) {
        if (!IsAtmega32u4(*board))
            ShowError(FormatText(QStringLiteral("Board is not supported yet - or missing File\\n%s"),
                                 {QDir::toNativeSeparators(file)}));
        else
            ShowWarning(
                FormatText(QStringLiteral("Boards with: %s are not supported yet."), {board->PartText()}) +
                FormatText(QStringLiteral("\\n\\nLooked for\\n%s"), {QDir::toNativeSeparators(file)}));
        return;
    }
    if (ShowMessageDialog(FormatText(QStringLiteral("Flash \"Arduino %s\" \\nat COM%d") +
                                         QStringLiteral(" for Ondrel Bootloader Interface usage?"),
                                     {board->NameText(), m_comPort}),
                          TMsgKind::Confirmation, mbYes | mbNo) != mbYes)
        return;

    // CheckAvailable short-circuits the flash. The closing hint appears only after a successful
    // flash.
    if (!driver.CheckAvailable() || !flashBoard(driver, *board, file)) return;
    ShowInfo(QStringLiteral("Please select \"Ondrel32 Bootloader (USB/Com)\" Interface."));
}
