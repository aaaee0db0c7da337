#pragma once
// The options dialog "Opcje": the working folder, the capture and playback
// formats, the buffer sizes, the parallel port and the marker dead time,
// and the audio device lists. "&Zastosuj" and "&OK" assign the settings
// variables; the port choice goes to the turntable's port component at once.

#include <QDialog>

#include <cstdint>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TDirectoryEdit;
class TDLPrinterPortIO;
class TVolumeBar;
class MultiLineTabs;

// Bar position of a buffer size: log2(size / 512) rounded half to even,
// kept within 0 .. 7 (0 for a size that is 0 or less).
int BufferBarPosition(std::int64_t size);
// 512 * 2^position.
int BufferBarSize(int position);
// Points of a characteristic per full turn.
int PointsPerTurn(int sampleRate, int bytesPerSample, int blockBytes);
// A whole number with digit groups, as Polish texts write it ("8 192").
QString GroupedNumber(std::int64_t value);
// Upper-case hexadecimal, at least 3 digits, no prefix.
QString PortAddressText(std::uint16_t address);

class TFrmOpcje : public QDialog {
    Q_OBJECT
public:
    // Port is the turntable window's port component (FrmStolikKontrol's
    // LPTIO); without one the port list stays empty.
    explicit TFrmOpcje(QWidget *parent = nullptr, TDLPrinterPortIO *port = nullptr);
    ~TFrmOpcje() override;

    QPushButton *OKBtn;
    QPushButton *CancelBtn;
    QPushButton *ApplyBtn;
    QTabWidget *PageControl;
    // The page tabs, in rows.
    MultiLineTabs *PageTabs;

    QWidget *DirectoriesPage;
    QLabel *Label1;
    TDirectoryEdit *TempFolderEdit;

    QWidget *InputSignalPage;
    QLabel *Label5;
    QComboBox *CBInDevs;
    QLabel *Label6;
    QGroupBox *gbInSampleRate;
    QRadioButton *rbSR48IN;
    QRadioButton *rbSR44IN;
    QRadioButton *rbSR22IN;
    QRadioButton *rbSR11IN;
    QGroupBox *gbQuantIN;
    QRadioButton *rbQ16IN;
    QRadioButton *rbQ8IN;
    QLabel *Label2;
    TVolumeBar *RecBufTrackBar;
    QLabel *lblRecBuf;
    QLabel *Label7;
    TVolumeBar *RMSTrackBar;
    QLabel *lblRMSBuf;
    QLabel *lblLPkt;

    QWidget *OutputSignal;
    QLabel *Label8;
    QComboBox *CBOutDevs;
    QLabel *Label9;
    QGroupBox *GroupBox1;
    QRadioButton *rbSR48OUT;
    QRadioButton *rbSR44OUT;
    QRadioButton *rbSR22OUT;
    QRadioButton *rbSR11OUT;
    QGroupBox *GroupBox2;
    QRadioButton *rbQ16OUT;
    QRadioButton *rbQ8OUT;
    QLabel *Label10;
    TVolumeBar *PlayBufTrackBar;
    QLabel *lblPlayBuf;

    QWidget *LptPage;
    QLabel *Label11;
    QLabel *Label3;
    QComboBox *CBLPT;
    QLabel *Label4;
    QLineEdit *LPTAdresEdit;
    QLabel *Label12;
    TVolumeBar *vbCzasNieczu;
    QLabel *lblCzasNieczu;

private:
    void FormCreate();
    void ApplyBtnClick();
    void OKBtnClick();
    void CancelBtnClick();
    void RecBufTrackBarChange();
    void PlayBufTrackBarChange();
    void RMSTrackBarChange();
    void rbSR48INClick();
    void CBLPTChange();
    void vbCzasNieczuChange();
    void FillInputDevices();
    void FillOutputDevices();

    void buildDirectoriesPage();
    void buildInputPage();
    void buildOutputPage();
    void buildLptPage();

    TDLPrinterPortIO *m_port;
};
