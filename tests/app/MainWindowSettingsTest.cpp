/*
 * Tests the main window's start-up and its settings. Each test gets an empty program folder from
 * TProgramFolderFixture, builds a TfrmOndrelSuiteMain, calls FirstIdle to finish the start and
 * then checks the ini files or the widgets. To test persistence, one window is closed in a block
 * and a second window is built over the same folder. Other tests hand the window hooks
 * (LoadFirmwareCatalogue, FilesDropped) in place of its own work, or emit the combo boxes' signals
 * as a user's choice would. The avrdude tests work on the program folder's files and on the
 * module's global programmer and favourite lists.
 */
#include "MainWindowTestSupport.h"
#include "support/CaseName.h"

#include "app/MainWindow.h"
#include "avrdude/AvrDudeHelper.h"
#include "core/base/IniFile.h"
#include "core/state/AppPaths.h"
#include "core/state/MainSettings.h"

#include "widgets/DropDownCombo.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QFile>
#include <QGroupBox>
#include <QTabWidget>

namespace {

// Adds nothing; the program folder from the base class is all these tests need.
class MainWindowSettings : public TProgramFolderFixture {};

TEST_F(MainWindowSettings, FirstStartWritesTheDefaultsOfEveryItem) {
    {
        // The window lives only in this block, so the file is read after the window has closed and
        // been destroyed.
        TfrmOndrelSuiteMain window;
        window.FirstIdle();
        window.close();
    }
    // The file is read as it stands on disk after the first start, with no settings file written
    // beforehand.
    const TIniFile ini(MainSettingsFile());
    const QString section = TMainSettings::Section();
    // Each key with the exact text it is stored as; check marks are stored as "1" or "0".
    const struct {
        const char* key;
        const char* value;
    } expected[] = {
        {"actShowSuccessMsg.Checked", "1"},  {"actExpertMode.Checked", "0"},
        {"actLogStayOnTop.Checked", "0"},    {"actLogOn.Checked", "0"},
        {"actMergeMotorDir.Checked", "0"},   {"actMergeThrottle.Checked", "1"},
        {"actMergeLED.Checked", "0"},        {"actMergeCurrentSenseCalibration.Checked", "0"},
        {"actMergeMusic.Checked", "0"},      {"Interface", "13"},
        {"LastTimeCheckedUpdate", "0"},      {"AutoCheckForUpdates", "24"},
        {"ShowNumeratorInMusicScript", "1"}, {"ShowSpacesInMusicScript", "1"},
        {"PlaybackMinusOneOctave", "1"},
    };
    // A key that was not written reads as "<missing>", which matches none of the expected values,
    // so the failing key shows up in the message.
    for (const auto& e : expected)
        EXPECT_EQ(ini.ReadString(section, QLatin1String(e.key), QStringLiteral("<missing>")),
                  QLatin1String(e.value))
            << e.key;
}

// No FirstIdle here: the check marks are already set once the window is constructed.
TEST_F(MainWindowSettings, WithoutASettingsFileOnlyThrottleSyncAndSuccessInfosAreChecked) {
    TfrmOndrelSuiteMain window;
    TMainWindowUi& ui = window.Ui();
    EXPECT_TRUE(ui.actShowSuccessMsg->isChecked());
    EXPECT_TRUE(ui.actMergeThrottle->isChecked());
    for (QAction* a : {ui.actExpertMode, ui.actLogOn, ui.actLogStayOnTop, ui.actMergeMotorDir, ui.actMergeLED,
                       ui.actMergeCurrentSenseCalibration, ui.actMergeMusic})
        EXPECT_FALSE(a->isChecked()) << a->objectName().toStdString();
}

// Each parameter pairs the Interface value written to the file with the kind the window must start
// on.
class StoredInterface : public TProgramFolderFixture,
                        public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(StoredInterface, StartsWithTheKindTheRuleGives) {
    // This must be written before the window is built, because the window reads the file while it
    // starts.
    WriteInterface(GetParam().first);
    TfrmOndrelSuiteMain window;
    window.FirstIdle();
    const quint8 kind = quint8(GetParam().second);
    EXPECT_EQ(window.InterfaceKind(), kind);
    // Exactly one of the three interface actions is checked, the one for the kind in use.
    for (quint8 k = 12; k <= 14; ++k)
        EXPECT_EQ(window.Ui().InterfaceAction(k)->isChecked(), k == kind) << int(k);
    // The motors page exists only for the flight controller.
    EXPECT_EQ(window.Ui().pgcMain->isTabVisible(window.Ui().pgcMain->indexOf(window.Ui().tbsCFMotors)),
              kind == 14);
}

// 12, 13 and 14 are kept as they are; every other stored value here (0, 11, 15, 16) starts on 13.
INSTANTIATE_TEST_SUITE_P(Values, StoredInterface,
                         ::testing::Values(std::pair{0, 13}, std::pair{11, 13}, std::pair{15, 13},
                                           std::pair{16, 13}, std::pair{12, 12}, std::pair{13, 13},
                                           std::pair{14, 14}),
                         CaseName());

// Each trigger flips the default from the first-start test: expert mode and LED merge go from off
// to on, throttle merge and success messages go from on to off.
TEST_F(MainWindowSettings, OptionsAndTheKindSurviveARestart) {
    {
        TfrmOndrelSuiteMain window;
        window.FirstIdle();
        TMainWindowUi& ui = window.Ui();
        ui.actExpertMode->trigger();
        ui.actMergeLED->trigger();
        ui.actMergeThrottle->trigger();
        ui.actShowSuccessMsg->trigger();
        // Triggering this action selects kind 14, which must also be saved along with the options.
        ui.act_M_Ondrel32_ODB_CF_Intf->trigger();
        EXPECT_EQ(window.InterfaceKind(), 14);
        window.close();
    }
    // A second window over the same program folder sees only what the first one saved.
    TfrmOndrelSuiteMain window;
    window.FirstIdle();
    TMainWindowUi& ui = window.Ui();
    EXPECT_TRUE(ui.actExpertMode->isChecked());
    EXPECT_TRUE(ui.actMergeLED->isChecked());
    EXPECT_FALSE(ui.actMergeThrottle->isChecked());
    EXPECT_FALSE(ui.actShowSuccessMsg->isChecked());
    EXPECT_EQ(window.InterfaceKind(), 14);
    // Expert mode offers every baud rate.
    EXPECT_GT(ui.cbxSerialBaudrate->count(), 10);
}

TEST_F(MainWindowSettings, PortBoxShowsTheLongestPortNameWhole) {
    TfrmOndrelSuiteMain window;
    TDropDownCombo* box = window.Ui().cbxComPorts;
    // As it is after its list was open once.
    emit box->DropDown();
    emit box->CloseUp();
    // The edit field's rect is asked of the style with the box's own options, the same way the box
    // lays out its text.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    const QRect text = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    // "COM 255" stands for the widest port name that the box shows.
    EXPECT_GE(text.width(), box->fontMetrics().horizontalAdvance(QStringLiteral("COM 255")))
        << "text field " << text.width() << " px of a box " << box->width() << " px";
}

TEST_F(MainWindowSettings, PortSettingsFollowTheKind) {
    // Each kind has its own section in this file: "FC-4wif" is read for kind 14 and
    // "Ondrel32_4wif" for kind 12.
    TIniFile ports(SettingsFolder() + QStringLiteral("SerialPortSettings.cfg"));
    ports.WriteInteger(QStringLiteral("FC-4wif"), QStringLiteral("ComPort"), 7);
    ports.WriteInteger(QStringLiteral("FC-4wif"), QStringLiteral("Baudrate"), 250000);
    ports.WriteInteger(QStringLiteral("Ondrel32_4wif"), QStringLiteral("ComPort"), 3);
    // The file must be on disk before the window is built, since the drivers take their port and
    // baud rate from it at start.
    ASSERT_TRUE(ports.UpdateFile());
    WriteInterface(14);
    TfrmOndrelSuiteMain window;
    window.FirstIdle();
    EXPECT_EQ(window.DriverOf(14)->PortNumber(), 7);
    EXPECT_EQ(window.DriverOf(14)->BaudRate(), 250000);
    // The port box's text is refreshed only on an idle pass, in the form "COM 7".
    window.EveryIdle();
    EXPECT_EQ(window.Ui().cbxComPorts->currentText(), QStringLiteral("COM 7"));
    EXPECT_TRUE(window.Ui().cbxSerialBaudrate->isEnabled());
    // Kind 12 has no stored baud rate, so it gets its default, and the baud rate box is disabled
    // for that kind.
    window.SelectInterface(12);
    EXPECT_EQ(window.DriverOf(12)->PortNumber(), 3);
    EXPECT_EQ(window.DriverOf(12)->BaudRate(), 38400); // default of the 4-way kind
    EXPECT_FALSE(window.Ui().cbxSerialBaudrate->isEnabled());
    EXPECT_TRUE(window.windowTitle().endsWith(QStringLiteral("[Ondrel32 Bootloader (4way-if) @COM3]")))
        << window.windowTitle().toStdString();
}

TEST_F(MainWindowSettings, AFailedCatalogueLoadLeavesNoKindAndALaterSelectionRetries) {
    TfrmOndrelSuiteMain window;
    int loads = 0;
    bool loadable = false;
    // Stands in for the real catalogue load; it counts the calls and fails until loadable is set.
    window.LoadFirmwareCatalogue = [&] {
        ++loads;
        return loadable;
    };
    window.FirstIdle();
    // A failed load leaves kind 15, which none of the three interface actions stands for.
    EXPECT_EQ(window.InterfaceKind(), 15);
    EXPECT_EQ(window.StatusText(), QStringLiteral("Loading ESC Data FAILED."));
    for (quint8 k = 12; k <= 14; ++k)
        EXPECT_FALSE(window.Ui().InterfaceAction(k)->isChecked());
    loadable = true;
    // Choosing a kind retries the load: this is the second call, and it succeeds.
    window.Ui().act_K_Ondrel32_ODB_4wif_Intf->trigger();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(window.InterfaceKind(), 12);
    EXPECT_EQ(window.StatusText(), QStringLiteral("ESC Data loaded."));
    // Selecting the selected kind changes nothing.
    window.Ui().act_K_Ondrel32_ODB_4wif_Intf->trigger();
    // Still two calls, so triggering the selected kind again did not load again.
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(window.Ui().act_K_Ondrel32_ODB_4wif_Intf->isChecked());
}

TEST_F(MainWindowSettings, DroppedFilesGoToTheSetupFileHandler) {
    TfrmOndrelSuiteMain window;
    QStringList received;
    // The hook replaces the window's own handling, so the list can be compared exactly as it
    // arrives.
    window.FilesDropped = [&](const QStringList& files) { received = files; };
    window.HandleDroppedFiles({QStringLiteral("/tmp/a.ini")});
    EXPECT_EQ(received, QStringList{QStringLiteral("/tmp/a.ini")});
}

// --- avrdude files

void WriteFile(const QString& name, const QByteArray& content) {
    // Parent folders are created first, so paths deep inside the empty program folder work. The
    // ASSERT returns from this void helper on failure.
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// The program folder is empty, so none of the avrdude files exist and the check fails after one
// error message.
TEST_F(MainWindowSettings, MissingAvrdudeEndsTheStartWithTheMessage) {
    TScriptedPrompt prompt;
    prompt.Answer("One or more AVRDude files not found!", mbOK);
    EXPECT_FALSE(TfrmOndrelSuiteMain::CheckAvrdudeInstallation());
    ASSERT_EQ(prompt.Records().size(), 1);
    EXPECT_EQ(prompt.Records()[0].Kind, TMsgKind::Error);
    EXPECT_EQ(prompt.Records()[0].Text,
              QStringLiteral(
                  "One or more AVRDude files not found!\r\nPlease unpack the whole OndrelSuite32 zip archive "
                  "and retry\r\n\r\nOperation aborted"));
}

TEST_F(MainWindowSettings, AvrdudeCheckNeedsExecutableConfigurationAndAProgrammer) {
    // An executable on its own is not enough: the configuration file is missing, so it is not yet
    // available.
    WriteFile(AvrdudeExecutable(), "#!/bin/sh\n");
    const auto runnable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    ASSERT_TRUE(QFile::setPermissions(AvrdudeExecutable(), runnable));
    EXPECT_FALSE(AvrdudeAvailable(false));
    WriteFile(AvrdudeConfig(), "# conf\n");
    EXPECT_TRUE(AvrdudeAvailable(false));
    // A file that cannot be run is no avrdude.
    ASSERT_TRUE(QFile::setPermissions(AvrdudeExecutable(), QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_FALSE(AvrdudeAvailable(false));
    ASSERT_TRUE(QFile::setPermissions(AvrdudeExecutable(), runnable));
    // A catalogue with no programmer section makes InitAvrdude fail even though avrdude itself is
    // there.
    WriteFile(AvrdudeCatalogueFile(), "; no programmer\n");
    EXPECT_FALSE(InitAvrdude(false));
    WriteFile(AvrdudeCatalogueFile(),
              "[arduino]\nname=arduino\nconnection=serial\nbaudrate=115200\nbitclock=0,5\n");
    // One section gives one programmer: "serial" is read as connection 2, and the decimal comma in
    // "0,5" becomes "0.5".
    EXPECT_TRUE(InitAvrdude(false));
    ASSERT_EQ(AvrdudeProgrammers().size(), 1);
    EXPECT_EQ(AvrdudeProgrammers()[0].Connection, 2);
    EXPECT_EQ(AvrdudeProgrammers()[0].Bitclock, QStringLiteral("0.5"));
    // DoneAvrdude empties the programmer list and writes the favourites to their file. The
    // favourites are global, so they are cleared afterwards to keep later tests from seeing them.
    AvrdudeFavourites() = QStringList{QStringLiteral("arduino")};
    DoneAvrdude();
    EXPECT_TRUE(AvrdudeProgrammers().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(AvrdudeFavouritesFile()));
    AvrdudeFavourites().clear();
}

// A plain TEST with no program folder: it reads the catalogue shipped in the repository's data
// folder, reached from the test data folder.
TEST(AvrdudeCatalogue, TheShippedCatalogueCoversTheCommonProgrammers) {
    const TAVRDudeProgArray list = LoadAvrdudeCatalogue(QDir::cleanPath(
        QStringLiteral(ONDREL_TEST_DATA_DIR "/../../data/Interfaces/AVRDude/AVRDudeProg.ini")));
    const struct {
        const char* id;
        quint8 connection;
    } wanted[] = {{"arduino", 2},  {"wiring", 2}, {"avr109", 2}, {"stk500v1", 2},
                  {"stk500v2", 2}, {"usbasp", 3}, {"avrisp", 2}};
    for (const auto& w : wanted) {
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const TAVRDudeProg& p) { return p.Id == QLatin1String(w.id); });
        ASSERT_NE(it, list.end()) << w.id;
        EXPECT_EQ(it->Name, QLatin1String(w.id));
        EXPECT_EQ(it->Connection, w.connection) << w.id;
        // A baud rate is required only for serial programmers (connection 2), not for usbasp's 3.
        if (w.connection == 2) {
            EXPECT_GE(it->Baudrate, 300) << w.id;
        }
    }
}

} // namespace

namespace {

TEST_F(MainWindowSettings, AChosenPortAndBaudRateReachTheDriver) {
    WriteInterface(14);
    TfrmOndrelSuiteMain window;
    window.FirstIdle();
    TMainWindowUi& ui = window.Ui();
    // The item's data, 9, is the port number. Its text is not used: after the idle pass the box
    // shows "COM 9".
    ui.cbxComPorts->addItem(QStringLiteral("COM9     /dev/ttyUSB7"), 9);
    // The activated signal is emitted directly, as a choice in the list would be; setting the
    // index alone would not reach the driver.
    emit ui.cbxComPorts->activated(ui.cbxComPorts->count() - 1);
    EXPECT_EQ(window.DriverOf(14)->PortNumber(), 9);
    window.EveryIdle();
    EXPECT_EQ(ui.cbxComPorts->currentText(), QStringLiteral("COM 9"));
    const int index = ui.cbxSerialBaudrate->findText(QStringLiteral("57600"));
    ASSERT_GE(index, 0);
    emit ui.cbxSerialBaudrate->activated(index);
    EXPECT_EQ(window.DriverOf(14)->BaudRate(), 57600);
    // The window title follows the driver's port.
    EXPECT_TRUE(window.windowTitle().endsWith(QStringLiteral("@COM9]")))
        << window.windowTitle().toStdString();
}

} // namespace

namespace {

// The port box shows a text the program sets; a click anywhere on it opens
// the list, and Enter (after a visit to another page, for example) never
// turns the shown text into a port without a number.
TEST_F(MainWindowSettings, ThePortBoxOpensOnAClickAndEnterKeepsTheChosenPort) {
    WriteInterface(12);
    TfrmOndrelSuiteMain window;
    window.show();
    window.FirstIdle();
    TMainWindowUi& ui = window.Ui();
    // The added item's data gives port 7, and the same choice path as above selects it.
    ui.cbxComPorts->addItem(QStringLiteral("COM7     /dev/ttyUSB3"), 7);
    emit ui.cbxComPorts->activated(ui.cbxComPorts->count() - 1);
    ASSERT_EQ(window.DriverOf(12)->PortNumber(), 7);
    window.EveryIdle();
    ASSERT_EQ(ui.cbxComPorts->currentText(), QStringLiteral("COM 7"));

    // A click on the text part, not only on the arrow, opens the list.
    QLineEdit* text = ui.cbxComPorts->lineEdit();
    // The press lands at (5, 5) inside the line edit, away from the drop-down arrow.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), text->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), text->mapToGlobal(QPointF(5, 5)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(text, &press);
    QApplication::sendEvent(text, &release);
    EXPECT_TRUE(ui.cbxComPorts->DroppedDown());
    ui.cbxComPorts->hidePopup();
    EXPECT_FALSE(ui.cbxComPorts->DroppedDown());

    // Every visible page is shown in turn before going back to the first, like the page visit in
    // the comment above.
    for (int page = 0; page < ui.pgcMain->count(); ++page)
        if (ui.pgcMain->isTabVisible(page)) ui.pgcMain->setCurrentIndex(page);
    ui.pgcMain->setCurrentIndex(0);
    const int items = ui.cbxComPorts->count();
    // Enter goes both to the line edit and to the combo itself, so neither path can turn the text
    // into a port.
    for (QObject* target : {static_cast<QObject*>(text), static_cast<QObject*>(ui.cbxComPorts)}) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
    }
    window.EveryIdle();
    // The item count is unchanged, so Enter added no item holding the shown text.
    EXPECT_EQ(ui.cbxComPorts->count(), items);
    EXPECT_EQ(window.DriverOf(12)->PortNumber(), 7);
    EXPECT_EQ(ui.cbxComPorts->currentText(), QStringLiteral("COM 7"));
}

} // namespace
