/*
 * Provides the program's message dialogs, input query, task dialog and open/save dialog on Qt
 * widgets. Each public dialog function first builds a TMsgBoxRequest and offers it to
 * AskMsgBoxAnswerHook. Only when that gives no answer does it build a widget dialog and run it
 * through ExecDialogUsr, which runs an installed dialog script, rejects at once on the offscreen
 * platform, or executes modally. TMessageFormUsr places its icon, wrapped label, optional extra
 * control and button row by hand in Arrange, scaled from 96-dpi units to the main window's dpi,
 * and repeats that on screen changes. InstallMsgBoxPresenter sends foundation message boxes to
 * PresentBox in the GUI thread, which turns system style bits into dialog buttons and the pressed
 * ordinal back into an answer id.
 */
#include "foundation/gui/UserMsgDlg.h"

#include "foundation/gui/uStrTools_Gui.h"
#include "foundation/uDpi.h"
#include "foundation/uOSInfo.h"
#include "foundation/uStrTools.h"
#include "platform/uDriveMap.h"
#include "platform/uWinFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

namespace cvn {

using enum TUsrMsgDlgBtn;

// Indexed by TUsrMsgDlgBtn ordinal; entry 0 is mbuNone and never becomes a button. Dialogs copy a
// caption when they create the button, so changing an entry affects only dialogs built afterwards.
// The task dialog reads entries 3, 1, 2, 6 and 11.
std::array<QString, 13> MsgDlgUsrBtnCaptions = {
    QString(),
    QStringLiteral("&Yes"),
    QStringLiteral("&No"),
    QStringLiteral("&OK"),
    QStringLiteral("&Abort"),
    QStringLiteral("&Skip"),
    QStringLiteral("&Retry"),
    QStringLiteral("&Ignore"),
    QStringLiteral("&All"),
    QStringLiteral("&No To All"),
    QStringLiteral("&Yes To All"),
    QStringLiteral("&Cancel"),
    QStringLiteral("&Help"),
};
// When true, Help first runs its handler and then ends the dialog with mbuHelp as the result.
// PresentBox clears this flag for the length of a system-style box and restores it afterwards.
bool MsgDlgUsrHelpCloses = false;
// Receives the dialog's help context when Help is pressed and the dialog has no help callback of
// its own. While empty, Help does nothing unless MsgDlgUsrHelpCloses is set.
std::function<void(std::uint32_t)> MsgDlgUsrHelpHandler;

namespace {

// A function-local static, so it is built on first use. It stays null until SetMsgDlgUsrIcon is
// called, and while null the application's window icon is used.
QIcon& DialogIcon()
{
    static QIcon icon;
    return icon;
}

// Guards g_script: SetDialogScript swaps under it and ExecDialogUsr copies under it.
std::mutex g_scriptLock;
TDialogScript g_script;

/// The application's main window: the dialogs follow its dpi and its monitor.
QWidget* MainWindow()
{
    // The first QMainWindow among the top-level widgets wins; without one, the active window is
    // used, which may be null.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w))
            return w;
    return QApplication::activeWindow();
}

std::uint32_t MainWindowDpi()
{
    return GetWindowDpi(reinterpret_cast<TWindowHandle>(MainWindow()));
}

QScreen* MainScreen()
{
    // Falls back to the primary screen when there is no main window or it has no screen yet.
    if (QWidget* w = MainWindow())
        if (QScreen* s = w->screen())
            return s;
    return QGuiApplication::primaryScreen();
}

QString ApplicationTitle()
{
    const QString display = QGuiApplication::applicationDisplayName();
    // An empty display name falls back to the application name.
    return display.isEmpty() ? QCoreApplication::applicationName() : display;
}

QIcon WindowIconForDialogs()
{
    // An icon set through SetMsgDlgUsrIcon takes precedence over the application's window icon.
    return DialogIcon().isNull() ? QApplication::windowIcon() : DialogIcon();
}

/// The stock icon of a dialog type (the system's resource ids: warning 32515, error 32513,
/// information 32516, confirmation 32514); 0 for custom.
int StockIconId(std::uint8_t dlgType)
{
    switch (dlgType) {
    case mtUsrWarning:
        return 32515;
    case mtUsrError:
        return 32513;
    case mtUsrInformation:
        return 32516;
    case mtUsrConfirmation:
        return 32514;
    default:
        return 0;
    }
}

// Maps the ids from StockIconId back to style pixmaps. Any other id, including the confirmation id
// and 0, gets the question pixmap.
QStyle::StandardPixmap StockPixmap(int id)
{
    switch (id) {
    case 32515:
        return QStyle::SP_MessageBoxWarning;
    case 32513:
        return QStyle::SP_MessageBoxCritical;
    case 32516:
        return QStyle::SP_MessageBoxInformation;
    default:
        return QStyle::SP_MessageBoxQuestion;
    }
}

/// The size of the system's stock icons at 96 dpi.
constexpr int kStockIconSize = 32;

} // namespace

// Read only in dialog constructors, so dialogs that already exist keep their icon.
void SetMsgDlgUsrIcon(const QIcon& icon)
{
    DialogIcon() = icon;
}

void SetMsgDlgUsrFont(const QFont& /*font*/)
{
    // The dialogs keep the system's message font, which follows the user's choice of size.
}

// Returns the script that was installed before, so a caller can restore it later, for example
// saved = SetDialogScript(s); ...; SetDialogScript(saved). An empty script turns scripting off.
TDialogScript SetDialogScript(TDialogScript script)
{
    std::lock_guard guard(g_scriptLock);
    std::swap(g_script, script);
    return script;
}

int ExecDialogUsr(QDialog& dialog)
{
    // The script is copied under the lock, and the lock is released before exec, so the modal loop
    // never runs while holding it.
    TDialogScript script;
    {
        std::lock_guard guard(g_scriptLock);
        script = g_script;
    }
    if (script) {
        QPointer<QDialog> target(&dialog);
        // A zero-delay timer fires only once exec has started its event loop, so the script sees a
        // shown, running dialog and may end it. If it does not, exec blocks as usual. The QPointer
        // skips the call if the dialog is already gone.
        QTimer::singleShot(0, &dialog, [target, script] {
            if (target)
                script(*target);
        });
        return dialog.exec();
    }
    // For TMessageFormUsr, reject yields the cancel-like button's ordinal. For a plain QDialog or
    // QFileDialog, it yields QDialog::Rejected.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        // Nobody can see or answer it: end it as its close button would.
        dialog.reject();
        return dialog.result();
    }
    return dialog.exec();
}

// --- TMessageFormUsr ----------------------------------------------------------------------------

TMessageFormUsr::TMessageFormUsr(const QString& message, std::uint8_t dlgType, TUsrMsgDlgBtns buttons, QWidget* parent)
    : QDialog(parent), m_messageText(message), m_dlgType(dlgType), m_buttons(buttons)
{
    // Gives a title bar with only a close button; the fixed-size hint matches the setFixedSize at
    // the end of Arrange.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(QApplication::font("QMessageBox"));
    setWindowIcon(WindowIconForDialogs());
    setWindowTitle(ApplicationTitle());
    // Captured once here; Arrange scales with this value, and only RescaleForDpi refreshes it.
    m_currentDpi = MainWindowDpi();

    // A custom type returns 0 here, so it gets no image label unless SetUserIcon adds one later.
    m_iconId = StockIconId(dlgType);
    if (m_iconId != 0) {
        m_image = new QLabel(this);
        m_image->setObjectName(QStringLiteral("Image"));
    }
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("Message"));
    m_label->setWordWrap(true);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Shown as the system's label shows it, and as it is measured: "&&" is "&", a lone "&" hidden.
    m_label->setText(StripHotkeyW(KeepDrivesWholeW(message)));

    // The default button is chosen in the order OK, Yes, Retry. If none of these is present,
    // m_default keeps its initial value and no button is made default. For example, Yes|No|Cancel
    // makes Yes the default.
    if (buttons.Has(mbuOK))
        m_default = mbuOK;
    else if (buttons.Has(mbuYes))
        m_default = mbuYes;
    else if (buttons.Has(mbuRetry))
        m_default = mbuRetry;
    // The cancel-like button is chosen in the order Cancel, No, OK; reject and Esc handling use
    // it. Yes|No gives No. Abort|Retry|Ignore matches none, so m_cancel keeps its initial value.
    if (buttons.Has(mbuCancel))
        m_cancel = mbuCancel;
    else if (buttons.Has(mbuNo))
        m_cancel = mbuNo;
    else if (buttons.Has(mbuOK))
        m_cancel = mbuOK;

    // mbuNone is never a button.
    for (unsigned i = 1; i <= 12; ++i) {
        // Buttons are created in ordinal order, and Arrange lays them out left to right in that
        // same order.
        const auto b = TUsrMsgDlgBtn(i);
        if (!buttons.Has(b))
            continue;
        auto* button = new QPushButton(MsgDlgUsrBtnCaptions[i], this);
        // The name is "Btn" plus the letter at 65 + ordinal, so ordinal 1 is "BtnB" and ordinal 11
        // is "BtnL".
        button->setObjectName(QStringLiteral("Btn") + QChar(char16_t(65 + i)));
        // With auto-default off, moving focus between buttons never changes which one Enter
        // presses; only m_default does.
        button->setAutoDefault(false);
        button->setDefault(b == m_default);
        connect(button, &QPushButton::clicked, this, [this, b] { ButtonClicked(b); });
        m_buttonWidgets[i] = button;
    }
    // Button returns null when there is no default, and then focus is left alone.
    if (QPushButton* def = Button(m_default))
        def->setFocus();
    // Runs once every widget exists. AddControl, TakeControl, SetUserIcon and RescaleForDpi run it
    // again.
    Arrange();
}

TMessageFormUsr::~TMessageFormUsr() = default;

void TMessageFormUsr::SetudFormStyle(TUsrDlgFormStyle style)
{
    m_formStyle = style;
    // The stay-on-top and splash bits are cleared first, so switching styles does not pile them
    // up; the splash style then replaces Qt::Dialog. Qt hides a visible widget when its flags
    // change, so this belongs before the dialog is shown.
    Qt::WindowFlags flags = windowFlags() & ~(Qt::WindowStaysOnTopHint | Qt::SplashScreen);
    flags |= Qt::Dialog;
    switch (style) {
    case TUsrDlgFormStyle::dfsStayOnTop:
    case TUsrDlgFormStyle::dfsSystemStayOnTop:
        flags |= Qt::WindowStaysOnTopHint;
        break;
    case TUsrDlgFormStyle::dfsSplash:
        flags = (flags & ~Qt::Dialog) | Qt::SplashScreen;
        break;
    default:
        break;
    }
    setWindowFlags(flags);
}

void TMessageFormUsr::SetDefaultButton(TUsrMsgDlgBtn button)
{
    // Ignores buttons this dialog does not have; otherwise it moves both the default mark and the
    // focus.
    if (!Button(button))
        return;
    if (QPushButton* old = Button(m_default))
        old->setDefault(false);
    m_default = button;
    Button(button)->setDefault(true);
    Button(button)->setFocus();
}

QPushButton* TMessageFormUsr::Button(TUsrMsgDlgBtn button) const
{
    const unsigned i = unsigned(button);
    // Gives null for ordinals above 12 and for buttons not in the set, because those slots of
    // m_buttonWidgets stay empty.
    return i <= 12 ? m_buttonWidgets[i] : nullptr;
}

void TMessageFormUsr::Arrange()
{
    // Converts 96-dpi design units to pixels at m_currentDpi; every offset below is in those
    // units.
    const auto S = [this](int v) { return ScaleDpi(m_currentDpi, v); };
    const QFontMetrics fm(font());
    // Without any screen, a 1024x768 rectangle stands in, and the work area equals it.
    const QRect screen = MainScreen() ? MainScreen()->geometry() : QRect(0, 0, 1024, 768);
    const QRect area = MainScreen() ? MainScreen()->availableGeometry() : screen;

    // 2. The icon (first: the room it takes is not the text's).
    int IW = 0, IH = 0;
    if (m_image) {
        IW = S(kStockIconSize);
        IH = S(kStockIconSize);
        m_image->setGeometry(S(8), S(8), IW, IH);
        // An icon set through SetUserIcon takes precedence over the type's stock icon.
        const QIcon icon = m_userIcon.isNull() ? style()->standardIcon(StockPixmap(m_iconId)) : m_userIcon;
        m_image->setPixmap(icon.pixmap(IW, IH));
    }

    // The box stays within the work area, with room for a window frame: the widest and highest text
    // that fits it, in the text's own pixels (the layout scales them).
    const auto Unscaled = [this, &S](int limit) {
        if (limit <= 0)
            return 0;
        // Inverts S: it starts from limit*96/dpi, with dpi at least 1 so there is no division by
        // zero. It then steps down while scaling overshoots and up while the next value still
        // fits. The result is the largest v with S(v) <= limit, whatever rounding ScaleDpi uses.
        int v = int(std::int64_t(limit) * 96 / std::max<std::uint32_t>(m_currentDpi, 1));
        while (v > 0 && S(v) > limit)
            --v;
        while (v < limit && S(v + 1) <= limit)
            ++v;
        return v;
    };
    // Leaves room for a window frame on top of the client area.
    const int frame = S(16);
    // The horizontal margins are the left margin, the icon, the gap before the text and the right
    // margin.
    const int maxTextWidth = Unscaled(area.width() - frame - (S(8) + IW + S(10) + S(8)));
    const int controlHeight = m_control ? m_control->sizeHint().height() + S(10) : 0;
    // The vertical margins are the top margin, the gap, the 25-unit button row and two 8-unit
    // margins, plus the extra control with its gap.
    const int maxTextHeight = Unscaled(area.height() - frame - (S(8) + S(10) + S(25) + S(8) + S(8)) - controlHeight);
    // A word wider than that (a long path) is broken across lines.
    const int wordWidth = maxTextWidth;

    // 1. The text, wrapped within a quarter of the screen's width.
    TRect bounds{0, 0, screen.width() / 4, screen.height() / 2};
    TRect measured;
    TSize size;
    const QString kept = KeepDrivesWholeW(m_messageText); // wrapped as the label wraps it
    // Resets bounds.Right on every call, because an earlier call may have widened it to a long
    // word.
    const auto Measure = [&](const QString& text) {
        bounds.Right = screen.width() / 4;
        CalcTextRectW(&fm, text, bounds, DT_CALCRECT | DT_WORDBREAK | DT_HIDEPREFIX, measured, size);
        if (size.cx > bounds.Right) {
            // A word wider than the bounds (a long path) widens the label, and the label wraps its
            // other lines at that width: measure them there, or the box keeps an empty band.
            bounds.Right = size.cx;
            CalcTextRectW(&fm, text, bounds, DT_CALCRECT | DT_WORDBREAK | DT_HIDEPREFIX, measured, size);
        }
    };
    // The first try only breaks words that are wider than the allowed text width.
    QString shown = BreakLongWordsW(fm, kept, wordWidth);
    Measure(shown);
    // The +10 is the same extra height that H adds, so the test matches the label that will be
    // placed.
    if (size.cy + 10 > maxTextHeight) {
        // Too high for the screen even so: the long words lose their middles, as little as lets
        // the text fit (at most down to a line each).
        int longest = 0;
        // The widest word bounds the search: no word needs more lines than its width divided by
        // wordWidth.
        for (const QString& word : kept.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
            longest = std::max(longest, fm.horizontalAdvance(word));
        const auto Shortened = [&](int lines) {
            return BreakLongWordsW(fm, ElideLongWordsW(fm, kept, lines * wordWidth), wordWidth);
        };
        // This is a binary search on how many lines each long word may keep: fitting is the
        // largest count known or assumed to fit, and over is the smallest count known or assumed
        // not to. For example, a widest word of 2500 px with wordWidth 600 gives over = 5, and the
        // first try is 3. If 3 fits, 4 is tried next; if 4 does not fit, the search ends at 3.
        int fitting = 1, over = std::max(2, longest / std::max(wordWidth, 1) + 1);
        while (over - fitting > 1) {
            const int lines = (fitting + over) / 2;
            Measure(Shortened(lines));
            (size.cy + 10 <= maxTextHeight ? fitting : over) = lines;
        }
        // The last Measure in the loop may have been a count that failed, so the chosen text is
        // measured again.
        shown = Shortened(fitting);
        Measure(shown);
    }
    // The hotkey marks are stripped only after measuring, because the measurement already hid them
    // with DT_HIDEPREFIX.
    m_label->setText(StripHotkeyW(shown));
    // Scales the measured size to the dialog's dpi; the height keeps the same 10-unit allowance
    // that the fit test used.
    const int W = S(size.cx);
    const int H = S(size.cy + 10);

    // 3. The label.
    m_label->setGeometry(S(8) + IW + S(10), S(8), W, H);

    // 4. The buttons: all as wide and as high as the largest one.
    int BW = 0, BH = 0, count = 0;
    // Every button gets the widest and highest size among all buttons. Each button counts as at
    // least 50x25 units, or just that minimum when its text cannot be measured.
    for (QPushButton* b : m_buttonWidgets) {
        if (!b)
            continue;
        int tw = 0, th = 0;
        if (GetTextSizeW(&fm, b->text(), tw, th)) {
            BW = std::max(BW, std::max(tw, S(50)));
            BH = std::max(BH, std::max(th, S(25)));
        } else {
            BW = std::max(BW, S(50));
            BH = std::max(BH, S(25));
        }
        ++count;
    }
    // The row is the button widths plus 10-unit gaps; for example, three 75-px buttons at 96 dpi
    // give 3*75 + 2*10 = 245.
    const int R = count * BW + std::max(0, count - 1) * S(10);

    // 5., 6. The client area (the minimum button height, as the design has it).
    const int clientWidth = S(8) + IW + S(10) + std::max(R, W) + S(8);
    // At 96 dpi with no icon and H = 40, this gives 40+8+10+25+8+8 = 99.
    int clientHeight = std::max(H, IH) + S(8) + S(10) + S(25) + S(8) + S(8);
    int buttonTop = S(8) + H + S(10);

    // The control goes under the label, stretches to the right margin, and pushes the buttons down
    // by its height and a gap.
    if (m_control) {
        const int left = m_label->x();
        const int top = m_label->y() + m_label->height() + S(10);
        const int height = m_control->sizeHint().height();
        m_control->setGeometry(left, top, clientWidth - left - S(8), height);
        buttonTop = top + height + S(10);
        clientHeight += height;
    }

    // 7. The row of buttons, centred.
    int left = (clientWidth - R) / 2;
    for (QPushButton* b : m_buttonWidgets) {
        if (!b)
            continue;
        b->setGeometry(left, buttonTop, BW, BH);
        left += BW + S(10);
    }
    // The size is fixed, so the user cannot resize the dialog, and each Arrange call recomputes
    // everything from scratch.
    setFixedSize(clientWidth, clientHeight);
}

void TMessageFormUsr::AddControl(QWidget* control)
{
    // The control becomes a child of the dialog and would be deleted with it, so a caller that
    // keeps owning it must call TakeControl first.
    m_control = control;
    control->setParent(this);
    control->show();
    Arrange();
}

void TMessageFormUsr::TakeControl()
{
    // Without a control this does nothing; otherwise it hides and detaches the control and lays
    // the dialog out again without it.
    if (!m_control)
        return;
    m_control->hide();
    m_control->setParent(nullptr);
    m_control = nullptr;
    Arrange();
}

void TMessageFormUsr::SetUserIcon(const QIcon& icon)
{
    // A null icon is ignored. A dialog whose type had no image label gets one here; it is shown
    // explicitly, because it may be created after the dialog is already visible.
    if (icon.isNull())
        return;
    m_userIcon = icon;
    if (!m_image) {
        m_image = new QLabel(this);
        m_image->setObjectName(QStringLiteral("Image"));
        m_image->show();
    }
    Arrange();
}

void TMessageFormUsr::RescaleForDpi()
{
    // Takes the main window's dpi, not the dpi of the screen the dialog itself is on.
    m_currentDpi = MainWindowDpi();
    Arrange();
}

void TMessageFormUsr::ButtonClicked(TUsrMsgDlgBtn button)
{
    // Any button other than Help ends the dialog, and its ordinal becomes the exec result.
    if (button != mbuHelp) {
        done(int(button));
        return;
    }
    // The dialog's own callback takes precedence. The global handler runs only with a nonzero help
    // context. The dialog stays open unless MsgDlgUsrHelpCloses is set.
    if (m_helpCallback)
        m_helpCallback();
    else if (m_helpContext != 0 && MsgDlgUsrHelpHandler)
        MsgDlgUsrHelpHandler(m_helpContext);
    if (MsgDlgUsrHelpCloses)
        done(int(mbuHelp));
}

void TMessageFormUsr::reject()
{
    // Esc and the offscreen path end the dialog with the cancel-like button, or with mbuCancel
    // when there is none.
    done(int(m_cancel != mbuNone ? m_cancel : mbuCancel));
}

void TMessageFormUsr::closeEvent(QCloseEvent* event)
{
    // Only a visible dialog is ended here, with Cancel if the set has it and otherwise No; this
    // choice does not use m_cancel.
    if (isVisible())
        done(int(m_buttons.Has(mbuCancel) ? mbuCancel : mbuNo));
    event->accept();
}

void TMessageFormUsr::keyPressEvent(QKeyEvent* event)
{
    // Esc presses the cancel button; a dialog without one keeps Esc from closing it.
    if (event->key() == Qt::Key_Escape && m_cancel == mbuNone) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TMessageFormUsr::showEvent(QShowEvent* event)
{
    // Every time it is shown, the dialog is centred on the main window's screen work area, not on
    // its parent.
    QDialog::showEvent(event);
    if (QScreen* s = MainScreen()) {
        const QRect area = s->availableGeometry();
        move(area.left() + area.width() / 2 - width() / 2, area.top() + area.height() / 2 - height() / 2);
    }
}

bool TMessageFormUsr::event(QEvent* event)
{
    // The base class handles the screen change first; the layout is then redone at the main
    // window's current dpi.
    if (event->type() == QEvent::ScreenChangeInternal) {
        const bool handled = QDialog::event(event);
        RescaleForDpi();
        return handled;
    }
    return QDialog::event(event);
}

// --- TUsrInputQueryForm -------------------------------------------------------------------------

TUsrInputQueryForm::TUsrInputQueryForm(const QByteArray& title, const QByteArray& prompt, const QByteArray& okCaption,
                                       const QByteArray& cancelCaption, const QByteArray& value, QWidget* parent)
    : QDialog(parent), m_title(title), m_prompt(prompt), m_okCaption(okCaption), m_cancelCaption(cancelCaption),
      m_value(value)
{
    // Unlike the message form, this dialog can be resized; FixSize pins its height and its minimum
    // width.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(title));
    setWindowIcon(WindowIconForDialogs());
    m_currentDpi = MainWindowDpi();

    m_label = new QLabel(QString::fromUtf8(prompt), this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_edit = new QLineEdit(QString::fromUtf8(value), this);
    m_edit->setObjectName(QStringLiteral("Edit1"));
    // The whole initial value is selected, so typing replaces it.
    m_edit->selectAll();
    m_label->setBuddy(m_edit); // "&" marks the prompt's shortcut to the edit, as it is measured
    m_btn1 = new QPushButton(QString::fromUtf8(okCaption), this);
    m_btn1->setObjectName(QStringLiteral("Btn1"));
    // OK is the default, so Enter accepts. Cancel has auto-default off, so focusing it does not
    // take over Enter.
    m_btn1->setDefault(true);
    m_btn2 = new QPushButton(QString::fromUtf8(cancelCaption), this);
    m_btn2->setObjectName(QStringLiteral("Btn2"));
    m_btn2->setAutoDefault(false);
    // These ordinals are what InputQueryUsr tests. Esc and the close button go through QDialog's
    // own reject, whose result 0 is mbuNone's ordinal and so never mbuOK.
    connect(m_btn1, &QPushButton::clicked, this, [this] { done(int(mbuOK)); });
    connect(m_btn2, &QPushButton::clicked, this, [this] { done(int(mbuCancel)); });
    m_edit->setFocus();
    FixSize();
}

void TUsrInputQueryForm::FixSize()
{
    const auto S = [this](int v) { return ScaleDpi(m_currentDpi, v); };
    // Clears the limits from an earlier FixSize, so the resizes below are not clamped to the old
    // size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // m_arranging stops resizeEvent from running Arrange during these resizes, so Arrange runs
    // only at the chosen points.
    m_arranging = true;
    resize(S(300), height());
    m_arranging = false;
    Arrange();
    int clientWidth = S(300);
    // Widens the dialog to fit the label with equal margins on both sides; for example, a label at
    // x 8 that is 400 px wide at 96 dpi gives 416, which exceeds 300.
    if (clientWidth < 2 * m_label->x() + m_label->width())
        clientWidth = 2 * m_label->x() + m_label->width();
    m_arranging = true;
    resize(clientWidth, height());
    m_arranging = false;
    Arrange();
    // The height ends 10 units below the Cancel button. Minimum size and maximum height pin it,
    // while the width can still grow.
    const int clientHeight = m_btn2->y() + m_btn2->height() + S(10);
    m_arranging = true;
    resize(clientWidth, clientHeight);
    setMinimumSize(clientWidth, clientHeight);
    setMaximumHeight(clientHeight);
    m_arranging = false;
}

void TUsrInputQueryForm::Arrange()
{
    // Reads the main window's dpi on every call, so a later FixSize picks up a dpi change.
    m_currentDpi = MainWindowDpi();
    const auto S = [this](int v) { return ScaleDpi(m_currentDpi, v); };
    const QFontMetrics fm(font());
    m_label->move(S(8), S(8));
    TRect measured;
    TSize size;
    int textHeight = m_label->height();
    // The prompt is measured as a single line with zero bounds. If the measurement fails, the
    // label falls back to its size hint, and textHeight keeps the label's earlier height.
    if (CalcTextRectW(&fm, QString::fromUtf8(m_prompt), TRect{0, 0, 0, 0}, DT_CALCRECT | DT_HIDEPREFIX, measured,
                      size)) {
        m_label->resize(size.cx, std::max(size.cy, m_label->sizeHint().height()));
        textHeight = size.cy;
    } else {
        m_label->resize(m_label->sizeHint());
    }
    const int editLeft = m_label->x();
    const int editTop = m_label->y() + textHeight + S(10);
    // The edit spans the width minus equal margins, so a user resize widens it.
    m_edit->setGeometry(editLeft, editTop, width() - 2 * editLeft, m_edit->sizeHint().height());
    const int buttonTop = m_edit->y() + m_edit->height() + S(10);
    const QSize b1 = m_btn1->sizeHint();
    const QSize b2 = m_btn2->sizeHint();
    // The pair is centred as if both buttons were as wide as OK, with a 4-unit gap between them.
    m_btn1->setGeometry((width() - (2 * b1.width() + S(4))) / 2, buttonTop, b1.width(), b1.height());
    m_btn2->setGeometry(m_btn1->x() + m_btn1->width() + S(4), buttonTop, b2.width(), b2.height());
}

void TUsrInputQueryForm::RescaleForDpi()
{
    FixSize();
}

void TUsrInputQueryForm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // After a user resize, the edit is widened and the buttons are centred again.
    if (!m_arranging)
        Arrange();
}

bool TUsrInputQueryForm::event(QEvent* event)
{
    if (event->type() == QEvent::ScreenChangeInternal) {
        const bool handled = QDialog::event(event);
        RescaleForDpi();
        return handled;
    }
    return QDialog::event(event);
}

// --- The dialog functions -----------------------------------------------------------------------

std::unique_ptr<TMessageFormUsr> CreateMessageDialogUsrW(const QString& message, std::uint8_t dlgType,
                                                         TUsrMsgDlgBtns buttons)
{
    // The dialog has no parent, and the caller owns it.
    return std::make_unique<TMessageFormUsr>(message, dlgType, buttons);
}

namespace {

TMsgBoxRequest DialogRequest(const QString& message, std::uint8_t dlgType, TUsrMsgDlgBtns buttons,
                             std::uint32_t helpContext)
{
    TMsgBoxRequest request;
    request.Kind = TMsgBoxKind::mkMessageDialog;
    request.Text = message;
    request.Caption = ApplicationTitle();
    request.Style = buttons.Word();
    request.HelpContext = helpContext;
    request.DialogType = dlgType;
    // PressHelp exists only for a nonzero context, and it looks up the global handler only when
    // Help is pressed.
    if (helpContext != 0)
        request.PressHelp = [helpContext] {
            if (MsgDlgUsrHelpHandler)
                MsgDlgUsrHelpHandler(helpContext);
        };
    return request;
}

} // namespace

int MessageDlgUsrW(const QString& message, std::uint8_t dlgType, TUsrMsgDlgBtns buttons, std::uint32_t helpContext)
{
    // A hook answer replaces the dialog entirely, and its Result is returned as is.
    if (std::optional<TMsgBoxAnswer> answer =
            AskMsgBoxAnswerHook(DialogRequest(message, dlgType, buttons, helpContext)))
        return answer->Result;
    auto dialog = CreateMessageDialogUsrW(message, dlgType, buttons);
    dialog->SetHelpContextUsr(helpContext);
    return ExecDialogUsr(*dialog);
}

int MessageDlgUsrCheckBoxW(const QString& message, const QString& checkBoxCaption, std::uint8_t dlgType,
                           TUsrMsgDlgBtns buttons, std::uint32_t helpContext, bool& state)
{
    TMsgBoxRequest request = DialogRequest(message, dlgType, buttons, helpContext);
    request.CheckBoxCaption = checkBoxCaption;
    request.CheckBoxState = state;
    // state changes only when the hook answer carries a checkbox state.
    if (std::optional<TMsgBoxAnswer> answer = AskMsgBoxAnswerHook(request)) {
        if (answer->CheckBoxState)
            state = *answer->CheckBoxState;
        return answer->Result;
    }
    auto checkBox = std::make_unique<QCheckBox>(checkBoxCaption);
    checkBox->setObjectName(QStringLiteral("CheckBox"));
    checkBox->setChecked(state);
    auto dialog = CreateMessageDialogUsrW(message, dlgType, buttons);
    dialog->AddControl(checkBox.get());
    dialog->SetHelpContextUsr(helpContext);
    const int result = ExecDialogUsr(*dialog);
    // Takes the checkbox back before the dialog is destroyed; otherwise the dialog would delete it
    // as its child while the unique_ptr still owns it.
    dialog->TakeControl();
    dialog.reset();
    // The checkbox outlives the dialog, so its final state can be read after the dialog is gone.
    state = checkBox->isChecked();
    return result;
}

bool InputQueryUsr(const QByteArray& title, const QByteArray& prompt, const QByteArray& okCaption,
                   const QByteArray& cancelCaption, QByteArray& value)
{
    TMsgBoxRequest request;
    request.Kind = TMsgBoxKind::mkInputQuery;
    request.Caption = QString::fromUtf8(title);
    request.Text = QString::fromUtf8(prompt);
    request.Value = QString::fromUtf8(value);
    if (std::optional<TMsgBoxAnswer> answer = AskMsgBoxAnswerHook(request)) {
        // Only an mbuOK answer counts. An OK answer without a value leaves value as it was and
        // still returns true.
        if (answer->Result != int(mbuOK))
            return false;
        if (answer->HasValue)
            value = answer->Value.toUtf8();
        return true;
    }
    TUsrInputQueryForm form(title, prompt, okCaption, cancelCaption, value, MainWindow());
    if (ExecDialogUsr(form) != int(mbuOK))
        return false;
    // Only on OK is value overwritten; on any other result it is left unchanged.
    value = form.Edit1()->text().toUtf8();
    return true;
}

bool InputQueryUsrW(const QString& title, const QString& prompt, const QString& okCaption, const QString& cancelCaption,
                    QString& value)
{
    // Goes through UTF-8 and back; on false, value is left untouched.
    QByteArray utf8 = value.toUtf8();
    if (!InputQueryUsr(title.toUtf8(), prompt.toUtf8(), okCaption.toUtf8(), cancelCaption.toUtf8(), utf8))
        return false;
    value = QString::fromUtf8(utf8);
    return true;
}

// --- Task dialog --------------------------------------------------------------------------------

namespace {

// Unlike TMessageFormUsr, this dialog is sized by Qt layouts rather than by hand.
class TTaskDialogUsr : public QDialog
{
public:
    TTaskDialogUsr(const QString& title, const QString& instruction, const QString& content, std::uint32_t buttons,
                   std::int32_t icon)
        : m_buttons(buttons)
    {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        setWindowTitle(title.isEmpty() ? ApplicationTitle() : title);
        setWindowIcon(WindowIconForDialogs());
        setFont(QApplication::font("QMessageBox"));
        const std::uint32_t dpi = MainWindowDpi();
        const auto S = [dpi](int v) { return ScaleDpi(dpi, v); };

        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(S(10), S(10), S(10), S(10));
        outer->setSpacing(S(10));
        auto* top = new QHBoxLayout;
        top->setSpacing(S(10));
        // Stays -1 for icon values other than the four handled, and then no image label is added.
        int pixmap = -1;
        switch (icon) {
        case TD_WARNING_ICON:
            pixmap = QStyle::SP_MessageBoxWarning;
            break;
        case TD_ERROR_ICON:
            pixmap = QStyle::SP_MessageBoxCritical;
            break;
        case TD_INFORMATION_ICON:
            pixmap = QStyle::SP_MessageBoxInformation;
            break;
        case TD_SHIELD_ICON:
            pixmap = QStyle::SP_VistaShield;
            break;
        default:
            break;
        }
        if (pixmap >= 0) {
            auto* image = new QLabel(this);
            image->setObjectName(QStringLiteral("Image"));
            image->setPixmap(style()->standardIcon(QStyle::StandardPixmap(pixmap)).pixmap(S(32), S(32)));
            image->setAlignment(Qt::AlignTop);
            top->addWidget(image);
        }
        auto* texts = new QVBoxLayout;
        if (!instruction.isEmpty()) {
            auto* main = new QLabel(instruction, this);
            main->setObjectName(QStringLiteral("Instruction"));
            QFont f = main->font();
            f.setPointSizeF(f.pointSizeF() * 1.25);
            main->setFont(f);
            main->setWordWrap(true);
            texts->addWidget(main);
        }
        if (!content.isEmpty()) {
            auto* text = new QLabel(content, this);
            text->setObjectName(QStringLiteral("Content"));
            text->setWordWrap(true);
            texts->addWidget(text);
        }
        top->addLayout(texts, 1);
        outer->addLayout(top);

        auto* row = new QHBoxLayout;
        row->addStretch(1);
        struct TBtn
        {
            std::uint32_t flag;
            int id;
            QString caption;
            const char* name;
        };
        // This table fixes the left-to-right order. The first present button becomes default and
        // takes focus, whatever order the caller's flags suggest; for example, Yes|No|Cancel makes
        // Yes the default.
        const TBtn order[] = {
            {TDCBF_OK_BUTTON, IDOK, MsgDlgUsrBtnCaptions[3], "BtnOK"},
            {TDCBF_YES_BUTTON, IDYES, MsgDlgUsrBtnCaptions[1], "BtnYes"},
            {TDCBF_NO_BUTTON, IDNO, MsgDlgUsrBtnCaptions[2], "BtnNo"},
            {TDCBF_RETRY_BUTTON, IDRETRY, MsgDlgUsrBtnCaptions[6], "BtnRetry"},
            {TDCBF_CANCEL_BUTTON, IDCANCEL, MsgDlgUsrBtnCaptions[11], "BtnCancel"},
            {TDCBF_CLOSE_BUTTON, IDCLOSE, QStringLiteral("&Close"), "BtnClose"},
        };
        // Flags with none of the bits in 63 show OK alone.
        const std::uint32_t shown = (buttons & 63u) ? buttons : TDCBF_OK_BUTTON;
        bool first = true;
        for (const TBtn& b : order) {
            if (!(shown & b.flag))
                continue;
            auto* button = new QPushButton(b.caption, this);
            button->setObjectName(QLatin1String(b.name));
            button->setMinimumSize(S(66), S(23));
            button->setDefault(first);
            if (first)
                button->setFocus();
            first = false;
            const int id = b.id;
            connect(button, &QPushButton::clicked, this, [this, id] { done(id); });
            row->addWidget(button);
        }
        outer->addLayout(row);
        // The width ranges from 320 units up to half the screen width, and the maximum is never
        // below 320 units.
        setMinimumWidth(S(320));
        setMaximumWidth(std::max(S(320), (MainScreen() ? MainScreen()->geometry().width() : 1024) / 2));
        // Stores the flags after the OK fallback, so reject sees the buttons that are actually
        // shown.
        m_buttons = shown;
    }

    void reject() override
    {
        // The result is chosen in the order Cancel, then Close, then IDOK when OK is the only
        // button, and otherwise IDCANCEL, even when no Cancel button exists (for example, Yes|No).
        if (m_buttons & TDCBF_CANCEL_BUTTON)
            done(IDCANCEL);
        else if (m_buttons & TDCBF_CLOSE_BUTTON)
            done(IDCLOSE);
        else if (m_buttons == TDCBF_OK_BUTTON)
            done(IDOK);
        else
            done(IDCANCEL);
    }

private:
    std::uint32_t m_buttons;
};

} // namespace

int TaskDialogUsrW(TWindowHandle owner, const QString& windowTitle, const QString& mainInstruction,
                   const QString& content, std::uint32_t commonButtons, std::int32_t icon)
{
    // Before version 6 a plain message box is used, with the content first, then a blank line,
    // then the instruction. Yes+No+Cancel is checked first and the fallback is MB_OK. The shield
    // icon becomes the information icon.
    if (WinMajorVersion < 6) {
        QString text = content.isEmpty() ? mainInstruction : content + QStringLiteral("\r\n\r\n") + mainInstruction;
        const bool yes = commonButtons & TDCBF_YES_BUTTON, no = commonButtons & TDCBF_NO_BUTTON;
        const bool ok = commonButtons & TDCBF_OK_BUTTON, cancel = commonButtons & TDCBF_CANCEL_BUTTON;
        const bool retry = commonButtons & TDCBF_RETRY_BUTTON;
        std::uint32_t style = MB_OK;
        if (yes && no && cancel)
            style = MB_YESNOCANCEL;
        else if (yes && no)
            style = MB_YESNO;
        else if (ok && cancel)
            style = MB_OKCANCEL;
        else if (retry && cancel)
            style = MB_RETRYCANCEL;
        if (icon == TD_WARNING_ICON)
            style |= MB_ICONWARNING;
        else if (icon == TD_ERROR_ICON)
            style |= MB_ICONERROR;
        else if (icon == TD_INFORMATION_ICON || icon == TD_SHIELD_ICON)
            style |= MB_ICONINFORMATION;
        return MsgBoxW(owner, text, windowTitle, style);
    }
    TMsgBoxRequest request;
    request.Kind = TMsgBoxKind::mkTaskDialog;
    request.Owner = owner;
    request.Caption = windowTitle;
    request.Instruction = mainInstruction;
    request.Text = content;
    request.Style = commonButtons;
    request.Icon = icon;
    if (std::optional<TMsgBoxAnswer> answer = AskMsgBoxAnswerHook(request))
        return answer->Result;
    // The Qt dialog is created without a parent; owner reaches only the hook request.
    TTaskDialogUsr dialog(windowTitle, mainInstruction, content, commonButtons, icon);
    return ExecDialogUsr(dialog);
}

// --- Open and save dialogs ----------------------------------------------------------------------

namespace {

QStringList NameFilters(const QString& filter)
{
    // Turns "Text|*.txt;*.log|All|*.*" into "Text (*.txt *.log)" and "All (*.*)". A trailing
    // description without a pattern is dropped.
    QStringList result;
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        result << parts[i] + QStringLiteral(" (") + patterns.simplified() + QLatin1Char(')');
    }
    return result;
}

} // namespace

bool OpenSaveFileDialogW(TWindowHandle owner, const QString& defaultExt, const QString& filter,
                         const QString& initialDir, const QString& title, QString& fileName, std::uint32_t flags,
                         bool open)
{
    // The initial name is cut to 260 characters, both for the hook and for the dialog.
    const QString initialName = fileName.left(260);
    TMsgBoxRequest request;
    request.Kind = TMsgBoxKind::mkFileDialog;
    request.Owner = owner;
    request.Caption = title;
    request.Text = filter;
    request.Value = initialName;
    request.Style = flags;
    request.OpenDialog = open;
    if (std::optional<TMsgBoxAnswer> answer = AskMsgBoxAnswerHook(request)) {
        // A hook answer of 0 or one without a value cancels, and fileName is left unchanged.
        if (answer->Result == 0 || !answer->HasValue)
            return false;
        fileName = answer->Value;
        return true;
    }

    QFileDialog dialog(MainWindow(), title);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // An existing file is required only when opening with OFN_FILEMUSTEXIST; without
    // OFN_OVERWRITEPROMPT, saving never asks before overwriting.
    dialog.setFileMode(open && (flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!(flags & OFN_OVERWRITEPROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = NameFilters(filter);
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    QString ext = defaultExt;
    if (ext.startsWith(QLatin1Char('.')))
        ext.remove(0, 1);
    if (!ext.isEmpty())
        dialog.setDefaultSuffix(ext);
    // If initialDir cannot be converted to a host path, the dialog keeps its own starting
    // directory.
    const QString hostDir = initialDir.isEmpty() ? QString() : WinPathToHostPath(initialDir);
    if (!hostDir.isEmpty())
        dialog.setDirectory(hostDir);
    if (!initialName.isEmpty()) {
        // If the name cannot be converted to a host path, only the part after the last backslash
        // or slash is preselected; for example, "C:\data\a.txt" gives "a.txt".
        const QString hostFile = WinPathToHostPath(initialName);
        if (!hostFile.isEmpty())
            dialog.selectFile(hostFile);
        else
            dialog.selectFile(initialName.mid(
                std::max(initialName.lastIndexOf(QLatin1Char('\\')), initialName.lastIndexOf(QLatin1Char('/'))) + 1));
    }
    // When the dialog is cancelled or returns no selection, fileName is left unchanged.
    if (ExecDialogUsr(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // The dialog gives a host path: only one on a drive of the machine may reach the Windows-path calls.
    QString chosen;
    QString why;
    // A chosen path that cannot be converted back is reported in an error box with the reason, and
    // the call then fails.
    if (!DialogPathToWinPath(QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath(), chosen, &why)) {
        MsgBoxW(owner, why, title, MB_ICONERROR);
        return false;
    }
    fileName = chosen;
    return true;
}

// --- The presenter of the foundation's message boxes ---------------------------------------------

namespace {

// Maps system box styles onto dialog buttons. ids turns a pressed ordinal into the system answer
// id; 0 means no answer, as for Help or a button the box does not have.
struct TBoxButtons
{
    TUsrMsgDlgBtns set;
    std::uint8_t ids[13] = {}; ///< answer by ordinal
};

TBoxButtons BoxButtons(std::uint32_t style)
{
    TBoxButtons b;
    auto add = [&b](TUsrMsgDlgBtn btn, int id) {
        // Adds the button by setting bit 1 << ordinal in the set's word, and records its answer id
        // under the same ordinal.
        b.set = TUsrMsgDlgBtns::FromWord(std::uint16_t(b.set.Word() | (1u << unsigned(btn))));
        b.ids[unsigned(btn)] = std::uint8_t(id);
    };
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        add(mbuOK, IDOK);
        add(mbuCancel, IDCANCEL);
        break;
    case MB_ABORTRETRYIGNORE:
        add(mbuAbort, IDABORT);
        add(mbuRetry, IDRETRY);
        add(mbuIgnore, IDIGNORE);
        break;
    case MB_YESNOCANCEL:
        add(mbuYes, IDYES);
        add(mbuNo, IDNO);
        add(mbuCancel, IDCANCEL);
        break;
    case MB_YESNO:
        add(mbuYes, IDYES);
        add(mbuNo, IDNO);
        break;
    case MB_RETRYCANCEL:
        add(mbuRetry, IDRETRY);
        add(mbuCancel, IDCANCEL);
        break;
    // This style reuses the Retry and Ignore buttons, with their captions, but answers IDTRYAGAIN
    // and IDCONTINUE.
    case MB_CANCELTRYCONTINUE:
        add(mbuCancel, IDCANCEL);
        add(mbuRetry, IDTRYAGAIN);
        add(mbuIgnore, IDCONTINUE);
        break;
    default:
        add(mbuOK, IDOK);
        break;
    }
    // Help gets answer id 0, so a dialog that Help ends falls through to the cancel-like answer.
    if (style & MB_HELP)
        add(mbuHelp, 0);
    return b;
}

std::uint8_t BoxDialogType(std::uint32_t style)
{
    // Icon bits not listed here give the custom type, which shows no icon.
    switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
        return mtUsrError;
    case MB_ICONQUESTION:
        return mtUsrConfirmation;
    case MB_ICONWARNING:
        return mtUsrWarning;
    case MB_ICONINFORMATION:
        return mtUsrInformation;
    default:
        return mtUsrCustom;
    }
}

TMsgBoxAnswer PresentBox(const TMsgBoxRequest& request)
{
    // Only plain message boxes get a widget here; every other request kind goes to
    // HeadlessMsgBoxAnswer.
    if (request.Kind != TMsgBoxKind::mkMessageBox)
        return HeadlessMsgBoxAnswer(request);
    const TBoxButtons buttons = BoxButtons(request.Style);
    TMessageFormUsr dialog(request.Text, BoxDialogType(request.Style), buttons.set, MainWindow());
    dialog.setWindowTitle(request.Caption);
    dialog.setObjectName(QStringLiteral("MessageBox"));
    // The system's box makes the first button the default unless told otherwise.
    std::vector<TUsrMsgDlgBtn> order;
    // The default index counts buttons by ordinal, with Help excluded; for Cancel/Try/Continue it
    // counts in the order Cancel, Retry, Ignore instead.
    for (unsigned i = 1; i <= 11; ++i)
        if (buttons.set.Has(TUsrMsgDlgBtn(i)))
            order.push_back(TUsrMsgDlgBtn(i));
    if ((request.Style & MB_TYPEMASK) == MB_CANCELTRYCONTINUE)
        order = {mbuCancel, mbuRetry, mbuIgnore};
    // An index past the last button keeps the constructor's default. For example, with a
    // second-button default on a box with two buttons, index 1 makes the second button in order
    // the default.
    const std::size_t def = (request.Style & MB_DEFMASK) >> 8;
    if (def < order.size())
        dialog.SetDefaultButton(order[def]);
    if ((request.Style & MB_USERICON) && !request.IconName.isEmpty()) {
        // The program's icons are its own resources; the application's icon stands in for others.
        const QIcon named(QStringLiteral(":/icons/") + request.IconName);
        // A resource under ":/icons/" with no available sizes is treated as missing, and the
        // application's window icon is used instead.
        dialog.SetUserIcon(named.availableSizes().isEmpty() ? QApplication::windowIcon() : named);
    }
    dialog.SetHelpContextUsr(request.HelpContext);
    if (request.PressHelp)
        dialog.SetHelpCallback(request.PressHelp);
    // The global flag is saved and forced off during exec, then restored, so a program-wide
    // setting does not leak into system-style boxes.
    const bool helpCloses = MsgDlgUsrHelpCloses;
    MsgDlgUsrHelpCloses = false; // the system's Help button never closes its box
    const int ordinal = ExecDialogUsr(dialog);
    MsgDlgUsrHelpCloses = helpCloses;
    // An ordinal outside 0..12, or one whose id is 0, such as Help, falls back to the cancel-like
    // answer.
    if (ordinal >= 0 && ordinal <= 12 && buttons.ids[ordinal] != 0)
        return int(buttons.ids[ordinal]);
    // Closed without a button of the box: the box's cancel-like answer.
    return MsgBoxCancelAnswer(request.Style);
}

} // namespace

void InstallMsgBoxPresenter()
{
    // Without a QApplication (no application, or a core-only one), every request is answered
    // headlessly.
    SetMsgBoxPresenter([](const TMsgBoxRequest& request) -> TMsgBoxAnswer {
        QCoreApplication* app = QCoreApplication::instance();
        if (!qobject_cast<QApplication*>(app))
            return HeadlessMsgBoxAnswer(request);
        // In the GUI thread the box is shown directly; a blocking queued call from this thread
        // would never return.
        if (QThread::currentThread() == app->thread())
            return PresentBox(request);
        // A box asked for from a worker (the bug report of a worker's exception) shows in the GUI thread.
        TMsgBoxAnswer answer;
        // The worker blocks until the GUI thread has filled in answer, so capturing the local
        // answer by reference stays valid for the whole call.
        QMetaObject::invokeMethod(
            app, [&] { answer = PresentBox(request); }, Qt::BlockingQueuedConnection);
        return answer;
    });
}

} // namespace cvn
