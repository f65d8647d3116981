/*
 * Tests the Arduino board table and the helpers that turn interface firmware file names into
 * option bits and texts. It also tests the dialog that picks an option and the page that flashes
 * interface firmware onto a simulated STK500 board. Table tests look boards up by display name
 * through BoardNamed. The page fixture adds a simulated board to the bench and publishes its link
 * as an extra port through an environment variable. It then shows the page on that port and drops
 * hex files into the folders the page searches. TScriptedPrompt answers the confirmations, and
 * reading the simulated board's flash back shows whether a flash took place.
 */
#include "MakerBench.h"

#include "avrdude/ArduinoBoards.h"
#include "maker/FormSelectInterfaceOptions.h"
#include "maker/FrameMakeInterfaces.h"
#include "sim/DemoFirmware.h"
#include "sim/Stk500Device.h"
#include "support/ScriptedPrompt.h"
#include "widgets/DropDownCombo.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Linear search by display name. On a miss it records a non-fatal failure and returns board 0, so
// the test can go on with a valid reference.
const TArduinoBoardInfo& BoardNamed(const char* name) {
    for (int i = 0; i < kArduinoBoardCount; ++i)
        if (ArduinoBoard(i)->NameText() == QLatin1String(name)) return *ArduinoBoard(i);
    ADD_FAILURE() << "no board " << name;
    return *ArduinoBoard(0);
}

TEST(ArduinoBoards, PatternsByProcessorAndClock) {
    const struct {
        const char* board;
        const char* pattern;
    } cases[] = {
        {"Nano w/ ATmega328", "Arduino_Nano*_16_*.hex"},
        {"Uno w/ ATmega328", "Arduino_m328p*_16_*.hex"},
        {"Fio w/ ATmega328", "Arduino_m328p*_8_*.hex"},
        {"Leonardo w/ ATmega32u4", "Arduino_m32u4*_16_*.hex"},
        {"NG or older w/ ATmega8", "Arduino_m8*_16_*.hex"},
    };
    // Patterns use the processor stem for most boards and "Nano" for the Nano, with the clock in
    // MHz between underscores: the 8 MHz Fio gives "_8_".
    for (const auto& c : cases)
        EXPECT_EQ(FourWayPattern(BoardNamed(c.board)), QLatin1String(c.pattern)) << c.board;
    EXPECT_EQ(ArduinoBoard(DefaultArduinoBoard())->NameText(), QStringLiteral("Nano w/ ATmega328"));
    // Valid indices run from 0 to kArduinoBoardCount - 1; the count itself gives null.
    EXPECT_EQ(ArduinoBoard(kArduinoBoardCount), nullptr);
    EXPECT_TRUE(OneWireFirmwareFile(BoardNamed("Mega 2560 or Mega ADK w/ ATmega2560"))
                    .endsWith(QStringLiteral("Interfaces/Arduino1Wire/Arduino1Wire_Mega_2560_ADK.hex")));
}

TEST(ArduinoBoards, OptionsFoundFromFileNames) {
    const QString stem = QStringLiteral("Arduino_m328p");
    // "4ws" is tested before "4w", "2s_" before "2_"; other boards' files do not count.
    const QStringList files{
        QStringLiteral("/x/4wsArduino_m328p_16_a.hex"), QStringLiteral("/x/sub/2s_ARDUINO_M328P_16_b.hex"),
        QStringLiteral("/x/4wArduino_m168_16_c.hex"), QStringLiteral("/x/B_Arduino_m328p_16_d.hex")};
    // The 4ws file gives bit 9, the 2s_ file bit 5 and the B_ file bit 1, so the result is 512 +
    // 32 + 2 = 546. The m168 file adds nothing, and the stem matches regardless of case or folder.
    EXPECT_EQ(AvailableInterfaceOptions(files, stem), (1 << 9) | (1 << 5) | (1 << 1));
    EXPECT_EQ(AvailableInterfaceOptions({}, stem), 0);
    EXPECT_EQ(InterfaceOptionDescription(3),
              QStringLiteral("[D] SILABS Ondrel Bootloader (4way-if) - SERVO direct"));
    EXPECT_EQ(
        InterfaceOptionDescription(8),
        QStringLiteral(
            "[K B D 2 3] ARM, SILABS and ATMEL switchable (for Ondrel32, C2, Ondrel or SK Bootloader)"));
    // Option 0 has no description and gives an empty string.
    EXPECT_EQ(InterfaceOptionDescription(0), QString());
}

// The demo interface files of the bench are where the page looks for them.
TEST(ArduinoBoards, DemoInterfaceFilesAreFoundForTheirBoards) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetProgramFolder(dir.path());
    QStringList written;
    ASSERT_TRUE(WriteDemoInterfaceFirmware(dir.path(), &written, nullptr));
    const struct {
        const char* board;
        int options;
    } cases[] = {
        {"Nano w/ ATmega328", 1 << 8},
        {"Uno w/ ATmega328", (1 << 9) | (1 << 8) | (1 << 4)},
        {"Mega 2560 or Mega ADK w/ ATmega2560", 1 << 8},
        {"Leonardo w/ ATmega32u4", 1 << 8},
    };
    for (const auto& c : cases) {
        const TArduinoBoardInfo& board = BoardNamed(c.board);
        // The leading "*" lets the pattern match files that start with an option prefix such as
        // "4w".
        const QStringList files =
            FindFirmwareFiles(FourWayFirmwareFolder(), QStringLiteral("*") + FourWayPattern(board));
        // Only the Uno's demo files carry bits 9, 8 and 4; the other boards offer option 8 alone.
        EXPECT_EQ(AvailableInterfaceOptions(files, FourWayNameStem(board)), c.options) << c.board;
        EXPECT_TRUE(QFileInfo::exists(OneWireFirmwareFile(board))) << c.board;
    }
    // Marked as demo images that do nothing on a board.
    const QByteArray image = LoadHexImage(OneWireFirmwareFile(BoardNamed("Uno w/ ATmega328")));
    EXPECT_TRUE(image.startsWith(QByteArray("\xFF\xCF", 2)));
    EXPECT_TRUE(image.contains("ONDREL DEMO INTERFACE IMAGE"));
    SetProgramFolder(QString());
}

TEST(InterfaceOptionsDialog, PreselectsTheOnlyOrTheSwitchableOption) {
    {
        // A single option gets one button and is preselected.
        TfrmInterfaceOptions dialog(1 << 4);
        ASSERT_EQ(dialog.Buttons().size(), 1);
        EXPECT_EQ(dialog.SelectedOption(), 4);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Interface Options"));
    }
    {
        TfrmInterfaceOptions dialog((1 << 9) | (1 << 8) | (1 << 2));
        ASSERT_EQ(dialog.Buttons().size(), 3);
        // Buttons are listed from the highest bit down, so bit 9 comes first.
        EXPECT_EQ(dialog.Buttons()[0]->property("tag").toInt(), 9); // from 9 down
        // Among several options, option 8 is preselected when it is present.
        EXPECT_EQ(dialog.SelectedOption(), 8);
    }
    {
        TScriptedPrompt prompt;
        prompt.Answer("Please select an option", mbOK);
        TfrmInterfaceOptions dialog((1 << 7) | (1 << 1));
        // With options 7 and 1 and no option 8, nothing is preselected and the result is -1.
        EXPECT_EQ(dialog.SelectedOption(), -1);
        dialog.open();
        dialog.accept(); // OK with nothing chosen: the dialog asks and stays
        ASSERT_EQ(prompt.Records().size(), 1);
        EXPECT_EQ(prompt.Records()[0].Text, QStringLiteral("Please select an option"));
        EXPECT_TRUE(dialog.isVisible());
        // Because buttons run from high to low, index 1 is option 1.
        dialog.Buttons()[1]->setChecked(true);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.SelectedOption(), 1);
    }
}

// Restores ONDREL_EXTRA_PORTS and clears the port cache in TearDown, so the board's port does not
// leak into later tests.
class MakeInterfacesPage : public TMakerBenchFixture {
protected:
    void SetUp() override {
        TMakerBenchFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_oldExtra = qgetenv("ONDREL_EXTRA_PORTS");
    }
    void TearDown() override {
        qputenv("ONDREL_EXTRA_PORTS", m_oldExtra);
        InvalidatePortCache();
        TMakerBenchFixture::TearDown();
    }

    // A board on the bench, listed in the page's port box and chosen there.
    TStk500Device& AddBoard(const char* part) {
        auto& board =
            bench.Add<TStk500Device>(QStringLiteral("board"), *TStk500Device::FindPart(QLatin1String(part)));
        // The board's link becomes the extra port, and the cache is cleared so the new value is
        // read when ports are listed.
        qputenv("ONDREL_EXTRA_PORTS", bench.Link(QStringLiteral("board")).toLocal8Bit());
        InvalidatePortCache();
        port = PortOf(QStringLiteral("board"));
        page.Show(&driver, {}, port);
        // The page must have picked the board's port from its list.
        EXPECT_EQ(page.ComPort(), port);
        return board;
    }
    void ChooseBoard(const char* name) { page.ccbArduinoBoards->setCurrentText(QLatin1String(name)); }
    // The name is appended straight to folder, so folder must end with a separator, as the "v1/"
    // and "old/" arguments do.
    void PutFile(const QString& folder, const QString& name, const QByteArray& image) {
        QDir().mkpath(folder);
        ASSERT_TRUE(SaveHexImage(image, 0, folder + name, false));
    }
    QByteArray FlashOf(TStk500Device& board) {
        QByteArray flash;
        // The flash is copied inside the bench server's WithDevice callback rather than read from
        // the board directly.
        bench.Server(QStringLiteral("board")).WithDevice([&](TSimDevice&) { flash = board.Flash(); });
        return flash;
    }

    QByteArray m_oldExtra;
    TAVRDude driver;
    TfraMakeInterfaces page;
    int port = 0;
};

TEST_F(MakeInterfacesPage, FourWayWithOneFileFlashesItWithoutAskingForAFile) {
    auto& board = AddBoard("m328p");
    ChooseBoard("Uno w/ ATmega328");
    EXPECT_EQ(page.ccbxArduinoBaudrates->currentText(), QStringLiteral("115200"));
    const QByteArray image = Pattern(2000, 4);
    PutFile(FourWayFirmwareFolder() + QStringLiteral("v1/"), QStringLiteral("4wArduino_m328p_16_x.hex"),
            image);
    int offered = -1;
    // Replaces the option dialog: records the offered bits and picks option 8.
    page.ChooseOption = [&](int available) {
        offered = available;
        return 8;
    };
    TScriptedPrompt prompt;
    // Each Answer names the start of an expected message and the button to press; the chain is
    // used in order.
    prompt.Answer("Do you want to flash your", mbYes)
        .Answer("Arduino flashed sucsessfully by Avrdude.", mbOK);
    page.MakeFourWayInterface();
    // The single file in the "v1/" subfolder is found, so the search goes into subfolders and
    // offers only option 8.
    EXPECT_EQ(offered, 1 << 8);
    ASSERT_EQ(prompt.Records().size(), 2);
    EXPECT_EQ(
        prompt.Records()[0].Text,
        QStringLiteral("Do you want to flash your\r\n\r\n\"Arduino Uno w/ ATmega328\" at COM%1 with:\r\n\r\n"
                       "4wArduino_m328p_16_x.hex?")
            .arg(port));
    EXPECT_EQ(prompt.Records()[1].Kind, TMsgKind::Information);
    EXPECT_TRUE(prompt.Records()[1].Text.startsWith(
        QStringLiteral("Arduino flashed sucsessfully by Avrdude.\r\n\r\n\"")));
    // With exactly one matching file, no file dialog is shown.
    EXPECT_TRUE(prompt.FileRecords().isEmpty());
    EXPECT_TRUE(FlashOf(board).left(image.size()) == image);
    // The page is enabled again once flashing ends.
    EXPECT_TRUE(page.isEnabled());
    // The driver takes the baud rate shown after choosing the Uno.
    EXPECT_EQ(driver.Baudrate(), 115200);
}

#ifdef ONDREL_FIRMWARE_DIR
// The 4-way firmware the build ships for the Nano: the page finds it under
// its own name, offers option 8 alone and flashes it onto the bench's board.
TEST_F(MakeInterfacesPage, ShippedNanoFirmwareIsFoundAndFlashed) {
    auto& board = AddBoard("m328p");
    ChooseBoard("Nano w/ ATmega328");
    // The shipped file name is built from the build's version macro.
    const QString name = QStringLiteral("4wArduino_Nano_16_" ONDREL_FOURWAY_FILE_VERSION ".hex");
    const QString shipped = QStringLiteral(ONDREL_FIRMWARE_DIR "/Arduino4w-if/") + name;
    QDir().mkpath(FourWayFirmwareFolder());
    // Copies the shipped firmware into the folder the page searches.
    ASSERT_TRUE(QFile::copy(shipped, FourWayFirmwareFolder() + name)) << qPrintable(shipped);
    const QByteArray image = LoadHexImage(shipped);
    ASSERT_GT(image.size(), 1000);
    int offered = -1;
    page.ChooseOption = [&](int available) {
        offered = available;
        return 8;
    };
    TScriptedPrompt prompt;
    prompt.Answer("Do you want to flash your", mbYes)
        .Answer("Arduino flashed sucsessfully by Avrdude.", mbOK);
    page.MakeFourWayInterface();
    EXPECT_EQ(offered, 1 << 8);
    ASSERT_EQ(prompt.Records().size(), 2);
    EXPECT_TRUE(prompt.Records()[0].Text.endsWith(name + QLatin1Char('?'))) << prompt.Records()[0].Text.toStdString();
    EXPECT_TRUE(prompt.Records()[1].Text.startsWith(QStringLiteral("Arduino flashed sucsessfully by Avrdude.")));
    EXPECT_TRUE(prompt.FileRecords().isEmpty());
    EXPECT_TRUE(FlashOf(board).left(image.size()) == image);
}
#endif

TEST_F(MakeInterfacesPage, FourWayWithTwoFilesLetsTheUserChoose) {
    auto& board = AddBoard("m328p");
    ChooseBoard("Uno w/ ATmega328");
    const QByteArray before = FlashOf(board);
    PutFile(FourWayFirmwareFolder(), QStringLiteral("4wArduino_m328p_16_a.hex"), Pattern(500, 1));
    PutFile(FourWayFirmwareFolder() + QStringLiteral("old/"), QStringLiteral("4wArduino_m328p_16_b.hex"),
            Pattern(500, 2));
    // Two matching files, one in "old/", make the page ask for a file instead of choosing one
    // itself.
    page.ChooseOption = [](int) { return 8; };
    TScriptedPrompt prompt;
    prompt.CancelFile();
    page.MakeFourWayInterface();
    ASSERT_EQ(prompt.FileRecords().size(), 1);
    const TFileDialogRequest& asked = prompt.FileRecords()[0].Request;
    EXPECT_EQ(asked.Title, QStringLiteral("Choose firmware file for Arduino Uno w/ ATmega328"));
    // The dialog proposes the search pattern as the file name.
    EXPECT_EQ(asked.FileName, QStringLiteral("4wArduino_m328p*_16_*.hex"));
    // Cancelling the file dialog ends the action with no message and leaves the flash as it was.
    EXPECT_TRUE(prompt.Records().isEmpty());
    EXPECT_TRUE(FlashOf(board) == before);
}

TEST_F(MakeInterfacesPage, NoFirmwareSaysWhatWasLookedForAndWhere) {
    AddBoard("m328p");
    ChooseBoard("Fio w/ ATmega328");
    // The Fio runs at 8 MHz, so this 16 MHz file does not match its pattern.
    PutFile(FourWayFirmwareFolder(), QStringLiteral("4wArduino_m328p_16_x.hex"),
            Pattern(100, 1)); // 16 MHz, not 8
    bool asked = false;
    page.ChooseOption = [&](int) {
        asked = true;
        return 8;
    };
    TScriptedPrompt prompt;
    prompt.Answer("No firmware file found for \"Arduino_m328p", mbOK)
        .Answer("Board is not supported yet - or missing File", mbOK);
    page.MakeFourWayInterface();
    // No file is found, so the option chooser is never called and only the warning appears.
    EXPECT_FALSE(asked);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Warning);
    EXPECT_TRUE(
        prompt.Records()[0].Text.startsWith(QStringLiteral("No firmware file found for \"Arduino_m328p\"")));
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("*Arduino_m328p*_8_*.hex")));
    EXPECT_TRUE(prompt.Records()[0].Text.contains(QStringLiteral("Interfaces/Arduino4w-if")));
    // The 1-wire file is missing too.
    page.MakeOneWireBridge();
    ASSERT_EQ(prompt.Records().size(), 2);
    // The missing one-wire file is reported with its full path under the one-wire folder.
    EXPECT_EQ(prompt.Records()[1].Text, QStringLiteral("Board is not supported yet - or missing File\r\n") +
                                            OneWireFirmwareFolder() + QStringLiteral("Arduino1Wire_Fio.hex"));
}

TEST_F(MakeInterfacesPage, OneWireOnABoardWithAnotherProcessorIsRefused) {
    // The simulated board carries an ATmega168 while the page is set to a Nano with an ATmega328.
    auto& board = AddBoard("m168");
    ChooseBoard("Nano w/ ATmega328");
    const QByteArray before = FlashOf(board);
    PutFile(OneWireFirmwareFolder(), QStringLiteral("Arduino1Wire_Nano_328.hex"), Pattern(800, 2));
    TScriptedPrompt prompt;
    prompt.Answer("Flash \"Arduino Nano w/ ATmega328", mbYes)
        .Answer("\"Arduino Nano w/ ATmega328\" should have a ATmega328P MCU on", mbOK);
    page.MakeOneWireBridge();
    ASSERT_EQ(prompt.Records().size(), 2);
    EXPECT_EQ(prompt.Records()[0].Text,
              QStringLiteral(
                  "Flash \"Arduino Nano w/ ATmega328\" \r\nat COM%1 for Ondrel Bootloader Interface usage?")
                  .arg(port));
    // The processor check fails after confirmation: the flash stays unchanged, the one-wire driver
    // knows no device and the page is enabled again.
    EXPECT_EQ(prompt.Records()[1].Text,
              QStringLiteral(
                  "\"Arduino Nano w/ ATmega328\" should have a ATmega328P MCU on board.\r\nAVRDude found "
                  "instead: ATmega168. Please check the settings!"));
    EXPECT_TRUE(FlashOf(board) == before);
    EXPECT_FALSE(page.OneWireDriver().DeviceKnown());
    EXPECT_TRUE(page.isEnabled());
}

TEST_F(MakeInterfacesPage, OneWireFlashesTheBridgeFirmware) {
    auto& board = AddBoard("m328p");
    ChooseBoard("Nano w/ ATmega328");
    const QByteArray image = Pattern(1500, 7);
    PutFile(OneWireFirmwareFolder(), QStringLiteral("Arduino1Wire_Nano_328.hex"), image);
    TScriptedPrompt prompt;
    prompt.Answer("Flash \"Arduino Nano w/ ATmega328", mbYes)
        .Answer("Arduino flashed sucsessfully by Avrdude.", mbOK)
        .Answer("Please select \"Ondrel32 Bootloader (USB/Com)\" Interface.", mbOK);
    page.MakeOneWireBridge();
    ASSERT_EQ(prompt.Records().size(), 3);
    EXPECT_TRUE(
        prompt.Records()[1].Text.startsWith(QStringLiteral("Arduino flashed sucsessfully by Avrdude.")));
    EXPECT_EQ(prompt.Records()[2].Text,
              QStringLiteral("Please select \"Ondrel32 Bootloader (USB/Com)\" Interface."));
    EXPECT_TRUE(FlashOf(board).left(image.size()) == image);
}

TEST_F(MakeInterfacesPage, NoPortAbortsWithTheMessage) {
    // Shows the page with port 0, then empties the port list, so no valid port is selected.
    page.Show(&driver, {}, 0);
    page.cbxComPorts->clear();
    page.SelectPort(0);
    TScriptedPrompt prompt;
    prompt.Answer("Please select a valid COM port first", mbOK);
    // The message gets "Operation aborted" appended, and the action ends with EAbortSilent rather
    // than returning.
    EXPECT_THROW(page.MakeFourWayInterface(), EAbortSilent);
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Text,
              QStringLiteral("Please select a valid COM port first\r\n\r\nOperation aborted"));
}

} // namespace
