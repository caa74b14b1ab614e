#pragma once
// The about box: product name, version, copyright, up to four rows of captioned comments that may
// be web links, and a block of system information (system, processor, memory, free disk space)
// on a gradient background, with an OK button. TAboutGRDBoxDlg holds the texts and colours and
// shows the box; TAboutGRDBox is the form, which lays itself out from the texts.
//
// Colours are blue-green-red values, as the program stores them everywhere.

#include "controls/uCanvas.h"

#include <QByteArray>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QLabel;
class QPainter;
class QPushButton;
class QWidget;

namespace cvn {

/// A blue-green-red colour as Qt takes it.
QColor ColorFromBGR(TColor color);

/// One label of the box.
struct TAboutLabelRec
{
    QByteArray text; ///< UTF-8
    QByteArray hint;
    QByteArray link;
    int fontSize = 0; ///< applied when at least 1
    bool bold = false, italic = false, underline = false, strikeOut = false;
    TColor colour = 0; ///< font colour of a label that is not a link (0 black)
    QLabel* label = nullptr;
};

class TAboutGRDBox;
class TCvnServices;

enum class TAboutFormStyle : std::uint8_t
{
    fsNormal = 0,
    fsStayOnTop = 3,
};

class TAboutGRDBoxDlg
{
public:
    /// The box works on `services` (the shared button images, the link opener).
    explicit TAboutGRDBoxDlg(TCvnServices& services, QWidget* owner = nullptr);
    ~TAboutGRDBoxDlg();
    TAboutGRDBoxDlg(const TAboutGRDBoxDlg&) = delete;
    TAboutGRDBoxDlg& operator=(const TAboutGRDBoxDlg&) = delete;

    /// The services object the box was handed.
    TCvnServices& Services() const noexcept { return *m_services; }

    TColor BeginColor = 0xFFFFFF;
    TColor EndColor = 0xFF0000;
    std::uint8_t NumberOfColors = 255;
    TColor ColorHightLight = 0xFF0000;
    TColor ColorOnMouse = 0x0000FF;
    TColor FontColorBottom = 0xFFFFFF;
    TColor FontColorBtnOK = 0x000000;
    TAboutFormStyle FormStyle = TAboutFormStyle::fsStayOnTop;
    std::array<TAboutLabelRec, 11> Labels;
    QIcon hIcon;
    int iIconSize = 32;

    bool bShowSysInfo() const noexcept { return m_showSysInfo; }
    /// True discards the bottom picture.
    void SetbShowSysInfo(bool on);
    const QImage& BottomBmp() const noexcept { return m_bottomBmp; }
    /// A picture below the separator in place of the system information (copied).
    void SetBottomBmp(const QImage& picture);

    /// Shows the box modally; true only when it ended with OK as modal result (its own button
    /// closes it without one).
    bool Execute();
    /// Builds the form filled as Execute fills it, without showing it (tests and pictures); the
    /// caller owns it.
    TAboutGRDBox* CreateForm();

    /// Opens a link (the shell's link opener); empty: the shell verb "open".
    std::function<bool(const QString&)> OpenLink;

private:
    TCvnServices* m_services;
    QWidget* m_owner;
    bool m_showSysInfo = true;
    QImage m_bottomBmp;
};

/// The form of the box.
class TAboutGRDBox : public QDialog
{
public:
    explicit TAboutGRDBox(TAboutGRDBoxDlg& dlg, QWidget* parent = nullptr);

    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* Comment[4] = {};
    QLabel* PreComment[4] = {};
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* OSName = nullptr;
    QLabel* CPUName = nullptr;
    QLabel* Memory = nullptr;
    QLabel* LabelDiskFree = nullptr;
    QLabel* LabelDiskFree1 = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QWidget* PaintBoxIcon = nullptr;
    QWidget* Bevel1 = nullptr;

    /// Lays the box out (also done when it is shown).
    void FormShow();
    /// A released key: Enter or Escape closes the box (true); any other key is left alone.
    bool FormKeyUp(int key);
    /// The OK button: closes the box without a modal result.
    void BitBtnOKClick();
    /// Paints the dialog's icon at 0, 0 in its icon size on the icon box's canvas; nothing without
    /// an icon.
    void PaintBoxIconPaint(QPainter& canvas);
    /// The mouse over a link label: its font takes the colour under the mouse. Labels without a
    /// link (or not of a slot) do not react.
    void LabelMouseMove(QLabel* sender);
    /// The mouse left a link label: its font takes the link colour again.
    void LabelMouseLeave(QLabel* sender);
    /// A click on a link label opens the slot's link; false (nothing done) for a label without one.
    bool LabelClick(QLabel* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TAboutGRDBoxDlg;
    TAboutLabelRec* SlotOf(QObject* label);
    TAboutGRDBoxDlg& m_dlg;
    QRect m_bottomRect;
};

/// The system block's texts, as the box shows them.
QString AboutOSText();
QString AboutCPUText();
QString AboutMemoryText(std::uint64_t totalBytes, std::uint64_t availBytes);
/// The fixed drives among A..I with their free megabytes: letters A..F in `first`, G..I in `second`.
void AboutDiskTexts(QString& first, QString& second);

/// Fills the box as the main window's about command does: icon, colours, the product name, the
/// version ("major.minor.release build N", with " (DEBUG LOG)" while the trace is on), the
/// copyright, the web site and support rows with their captions (`siteCaption` and
/// `supportCaption`, interface texts 57 and 158, shown without their accelerator marks) and the
/// terms-of-use link.
void FillProgramAboutBox(TAboutGRDBoxDlg& dlg, const QIcon& icon, const QString& versionText, bool debugLog,
                         const QString& siteCaption, const QString& supportCaption);

} // namespace cvn
