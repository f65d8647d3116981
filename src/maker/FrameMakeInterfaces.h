#pragma once

#include "avrdude/AvrDude.h"
#include "devices/SerialPorts.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TDropDownCombo;
struct TArduinoBoardInfo;

// The page "Make interfaces": turns an Arduino board into a 4-way interface
// or a 1-wire bridge by flashing interface firmware from the folders below
// the program folder with avrdude.
class TfraMakeInterfaces : public QWidget {
    Q_OBJECT
public:
    explicit TfraMakeInterfaces(QWidget* parent = nullptr);

    // The page becomes visible: keeps the main window's avrdude driver (used
    // by the 4-way flow), takes over the port entries and fills the lists.
    // selectedPort 0 leaves the port box empty: the user picks the board.
    void Show(TAVRDude* driver, const TPortEntries& ports, int selectedPort);
    // Selects the entry tagged port, else the first one, and takes it.
    void SelectPort(int port);
    int ComPort() const { return m_comPort; }

    // The two flows (the buttons run them through the action dispatcher).
    void MakeFourWayInterface();
    void MakeOneWireBridge();

    // The option dialog; tests replace it. Gets the bit set of the options
    // found, returns the chosen option (0 for Cancel).
    std::function<int(int available)> ChooseOption;

    TAVRDude& OneWireDriver() { return m_ownDriver; }
    TAVRDude* FourWayDriver() const { return m_driver; }

    QGroupBox* grbMakeArduino = nullptr;
    QComboBox* ccbArduinoBoards = nullptr;
    QComboBox* ccbxArduinoBaudrates = nullptr;
    QPushButton* btnArduino1Wire = nullptr;
    QPushButton* btnArduino4Way = nullptr;
    QWidget* pnl1WireTags = nullptr;
    QWidget* pnl4WayTags = nullptr;
    QLabel* lblComPort = nullptr;
    TDropDownCombo* cbxComPorts = nullptr;

private:
    void BoardChanged();
    void RefreshPorts();
    const TArduinoBoardInfo* ChosenBoard() const;
    int ChosenBaudrate() const;
    bool CheckPort();
    bool flashBoard(TAVRDude& driver, const TArduinoBoardInfo& board, const QString& file);

    TAVRDude m_ownDriver;
    TAVRDude* m_driver = nullptr;
    int m_comPort = 0;
};
