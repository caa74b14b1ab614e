/*
 * Builds and runs the about box. TAboutGRDBoxDlg holds the label records, colours and icon, plus
 * either the system-information flag or a bottom picture. CreateForm builds a TAboutGRDBox and
 * copies each of the eleven records into its label's text, font and colour. It then fills or hides
 * the system block and lays the form out through FormShow. The form keeps a reference to the
 * holder and finds records through label pointers that CreateForm stores in them, so the holder
 * must outlive the form, and Execute clears those pointers once the form is gone. The form paints
 * the gradient background and the bottom picture itself, and a single event filter makes link
 * labels react to the mouse.
 */
#include "shell/ABOUTGRD.h"

#include "controls/GradFill.h"
#include "foundation/Fileman.h"
#include "foundation/gui/UserMsgDlg.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uProcLaunch.h"
#include "foundation/uStrTools.h"
#include "pagekit/uProcMain.h"
#include "platform/uEnvironment.h"
#include "shell/uProcAgent.h"

#include <QApplication>

#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include <cmath>

namespace cvn {

namespace {

// Gap in pixels that places the icon, the left-column comment rows and the system block's captions
// away from the box's edges.
constexpr int kMargin = 8;
// Narrowest width of the system block's captions; FormShow widens it to the widest caption's size
// hint.
constexpr int kCaptionWidth = 57;

/// The icon box: the form paints the dialog's icon on it.
class TIconBox : public QWidget
{
public:
    TIconBox(TAboutGRDBox* form, int size) : QWidget(form), m_form(form)
    {
        setFixedSize(size, size);
        // Translucent so the form's gradient shows around an icon with transparent parts.
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_form->PaintBoxIconPaint(p);
    }

private:
    TAboutGRDBox* m_form;
};

/// The separator: a sunken line three pixels high.
class TBevelLine : public QWidget
{
public:
    explicit TBevelLine(QWidget* parent) : QWidget(parent) { setFixedHeight(3); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // A grey line over a white one reads as an engraved groove against the gradient; the third
        // pixel row stays unpainted.
        p.setPen(QColor(128, 128, 128));
        p.drawLine(0, 0, width() - 1, 0);
        p.setPen(Qt::white);
        p.drawLine(0, 1, width() - 1, 1);
    }
};

QLabel* MakeLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAttribute(Qt::WA_TranslucentBackground);
    // Plain text shows the records' texts literally, never as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void SetFontColour(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, colour);
    // ButtonText is set as well because the same helper colours the OK button's caption.
    pal.setColor(QPalette::ButtonText, colour);
    w->setPalette(pal);
}

int HeightIfText(const QLabel* label)
{
    // An empty label takes no height, so FormShow collapses unused rows together with their gaps.
    return label->text().isEmpty() ? 0 : label->sizeHint().height();
}

} // namespace

QColor ColorFromBGR(TColor color)
{
    // The low byte is red, the next green, the third blue; bits above 24 are ignored. Example:
    // 0x0000FF gives pure red, 0xFF0000 pure blue.
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// ---------------------------------------------------------------------------------------------
// The system block.

QString AboutOSText()
{
    // Joins the system's name, its major.minor and build numbers in parentheses, and the
    // service-pack text, which arrives as Latin-1.
    return GetWinVersionNameW() +
           FormatWinW(QStringLiteral(" (%d.%d build %d) "),
                      {std::int64_t(WinMajorVersion), std::int64_t(WinMinorVersion), std::int64_t(WinBuildNumber)}) +
           QString::fromLatin1(GetServicePackTextA());
}

QString AboutCPUText()
{
    QString arch;
    // Only three architecture codes have names; any other code shows as unknown.
    switch (ProcessorArchitecture) {
    case 0:
        arch = QStringLiteral("x86");
        break;
    case 6:
        arch = QStringLiteral("IA64");
        break;
    case 9:
        arch = QStringLiteral("x64");
        break;
    default:
        arch = QStringLiteral("unknown");
        break;
    }
    // The count of logical processors times their architecture ("8 × x64"); the name alone when
    // the count is unknown.
    return ProcessorCount == 0 ? arch
                               : FormatWinW(QStringLiteral("%d \u00D7 %s"), {std::int64_t(ProcessorCount), arch});
}

QString AboutMemoryText(std::uint64_t totalBytes, std::uint64_t availBytes)
{
    // Rounds to the nearest megabyte: 1572864 bytes (1.5 MB) shows as 2, and 1048575 bytes as 1.
    const auto mb = [](std::uint64_t bytes) { return std::int64_t(std::llround(double(bytes) / 1048576.0)); };
    return FormatWinW(QStringLiteral("Total: %d MB    Available: %d MB"), {mb(totalBytes), mb(availBytes)});
}

void AboutDiskTexts(QString& first, QString& second)
{
    first.clear();
    second.clear();
    for (char letter = 'A'; letter <= 'I'; ++letter) {
        const QByteArray drive(1, letter);
        if (!IsFixedDriveA(drive))
            continue;
        // Free space is truncated, not rounded: 1234.9 MB shows as 1234.
        const double free = GetDiskFreeMBA(drive);
        const QString part = FormatWinW(QStringLiteral("%s: %d MB  "),
                                        {QString(QChar::fromLatin1(letter)), std::int64_t(std::floor(free))});
        (letter <= 'F' ? first : second) += part;
    }
}

// ---------------------------------------------------------------------------------------------
// TAboutGRDBoxDlg

TAboutGRDBoxDlg::TAboutGRDBoxDlg(TCvnServices& services, QWidget* owner) : m_services(&services), m_owner(owner)
{
    // The default font colour is the desktop's window-text colour, packed with red in the low
    // byte, the same order ColorFromBGR unpacks.
    const TColor text = [] {
        const QColor c = QApplication::palette().color(QPalette::WindowText);
        return TColor(c.red()) | (TColor(c.green()) << 8) | (TColor(c.blue()) << 16);
    }();
    for (TAboutLabelRec& r : Labels)
        r.colour = text;
}

TAboutGRDBoxDlg::~TAboutGRDBoxDlg() = default;

void TAboutGRDBoxDlg::SetbShowSysInfo(bool on)
{
    TTraceScope trace("TAboutGRDBoxDlg.SetbShowSysInfo");
    m_showSysInfo = on;
    if (on)
        m_bottomBmp = QImage();
}

void TAboutGRDBoxDlg::SetBottomBmp(const QImage& picture)
{
    TTraceScope trace("TAboutGRDBoxDlg.SetBottomBmp");
    m_bottomBmp = picture.copy();
    // A null picture leaves the system-block setting as it was; a real one replaces the block.
    if (!m_bottomBmp.isNull())
        m_showSysInfo = false;
}

TAboutGRDBox* TAboutGRDBoxDlg::CreateForm()
{
    TTraceScope trace("TAboutGRDBoxDlg.CreateForm");
    auto* form = new TAboutGRDBox(*this, m_owner);
    QLabel* slots[11] = {form->ProductName,   form->Version,       form->Copyright,    form->Comment[0],
                         form->Comment[1],    form->Comment[2],    form->Comment[3],   form->PreComment[0],
                         form->PreComment[1], form->PreComment[2], form->PreComment[3]};
    for (int i = 0; i < 11; ++i) {
        // Each record learns its label so SlotOf can map mouse events back to the record.
        TAboutLabelRec& r = Labels[size_t(i)];
        r.label = slots[i];
        QLabel* label = slots[i];
        label->setText(QString::fromUtf8(r.text));
        if (!r.hint.isEmpty())
            label->setToolTip(QString::fromUtf8(r.hint));
        QFont font = label->font();
        // A size of 0 or less keeps the label's inherited point size.
        if (r.fontSize >= 1)
            font.setPointSize(r.fontSize);
        font.setBold(r.bold);
        font.setItalic(r.italic);
        font.setUnderline(r.underline);
        font.setStrikeOut(r.strikeOut);
        label->setFont(font);
        // A label with a link ignores its own colour and starts in the highlight colour with a
        // hand cursor; the mouse handlers then switch it between ColorOnMouse and that colour.
        if (!r.link.isEmpty()) {
            SetFontColour(label, ColorFromBGR(ColorHightLight));
            label->setCursor(Qt::PointingHandCursor);
        } else {
            SetFontColour(label, ColorFromBGR(r.colour));
            label->unsetCursor();
        }
        // Every slot label is filtered, linked or not; eventFilter and the label handlers decide
        // whether it reacts.
        label->installEventFilter(form);
    }
    QLabel* system[9] = {form->Label1,  form->Label2, form->Label3,        form->Label4,        form->OSName,
                         form->CPUName, form->Memory, form->LabelDiskFree, form->LabelDiskFree1};
    // All nine system labels, captions and values alike, take FontColorBottom.
    for (QLabel* label : system)
        SetFontColour(label, ColorFromBGR(FontColorBottom));
    SetFontColour(form->BitBtnOK, ColorFromBGR(FontColorBtnOK));
    if (m_showSysInfo) {
        form->OSName->setText(AboutOSText());
        form->CPUName->setText(AboutCPUText());
        form->Memory->setText(AboutMemoryText(GetTotalPhysMemory(), GetAvailPhysMemory()));
        QString first, second;
        AboutDiskTexts(first, second);
        form->LabelDiskFree->setText(first);
        form->LabelDiskFree1->setText(second);
    } else {
        // When the block is off, FormShow never places these labels, so hiding them keeps them
        // from drawing at their default position.
        for (QLabel* label : system)
            label->hide();
    }
    // Only fsStayOnTop keeps the box above other windows; any other style leaves the flag off.
    form->setWindowFlag(Qt::WindowStaysOnTopHint, FormStyle == TAboutFormStyle::fsStayOnTop);
    // The product name doubles as the window title, replacing the placeholder that the form's
    // constructor sets.
    form->setWindowTitle(QString::fromUtf8(Labels[0].text));
    // Laid out now so that a form which is never shown still has its final size; showing it lays
    // it out again.
    form->FormShow();
    return form;
}

bool TAboutGRDBoxDlg::Execute()
{
    TTraceScope trace("TAboutGRDBoxDlg.Execute");
    // The form is destroyed when Execute returns, before the label pointers are cleared below.
    std::unique_ptr<TAboutGRDBox> form(CreateForm());
    // The OK button, Enter and Escape all close the form through close(), which leaves QDialog's
    // result at Rejected.
    const bool ok = ExecDialogUsr(*form) == QDialog::Accepted;
    // The pointers refer to labels of the destroyed form; clearing them keeps the records from
    // pointing at freed widgets.
    for (TAboutLabelRec& r : Labels)
        r.label = nullptr;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// TAboutGRDBox

TAboutGRDBox::TAboutGRDBox(TAboutGRDBoxDlg& dlg, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_dlg(dlg)
{
    setObjectName(QStringLiteral("AboutGRDBox"));
    setWindowTitle(QStringLiteral("About "));
    setMinimumSize(100, 100);
    // The box keeps the desktop's dialog font: a row asks for a size of its own only to be larger.
    PaintBoxIcon = new TIconBox(this, std::max(1, dlg.iIconSize));
    PaintBoxIcon->setObjectName(QStringLiteral("PaintBoxIcon"));
    ProductName = MakeLabel(this, "ProductName");
    Version = MakeLabel(this, "Version");
    Copyright = MakeLabel(this, "Copyright");
    // Object names count from 1 while the arrays count from 0.
    static const char* const comments[4] = {"Comment1", "Comment2", "Comment3", "Comment4"};
    static const char* const pres[4] = {"PreComment1", "PreComment2", "PreComment3", "PreComment4"};
    for (int i = 0; i < 4; ++i) {
        Comment[i] = MakeLabel(this, comments[i]);
        PreComment[i] = MakeLabel(this, pres[i]);
    }
    Bevel1 = new TBevelLine(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Label1 = MakeLabel(this, "Label1");
    Label1->setText(QStringLiteral("System:"));
    Label2 = MakeLabel(this, "Label2");
    Label2->setText(QStringLiteral("Processor:"));
    Label3 = MakeLabel(this, "Label3");
    Label3->setText(QStringLiteral("Memory:"));
    Label4 = MakeLabel(this, "Label4");
    Label4->setText(QStringLiteral("DiskFree:"));
    // Captions align right so their colons line up against the values.
    for (QLabel* l : {Label1, Label2, Label3, Label4})
        l->setAlignment(Qt::AlignRight | Qt::AlignTop);
    OSName = MakeLabel(this, "OSName");
    CPUName = MakeLabel(this, "CPUName");
    Memory = MakeLabel(this, "Memory");
    LabelDiskFree = MakeLabel(this, "LabelDiskFree");
    LabelDiskFree1 = MakeLabel(this, "LabelDiskFree1");
    BitBtnOK = new QPushButton(QStringLiteral("OK"), this);
    BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
    // Its two-state glyph: the OK glyph of the shared button images, and its disabled look.
    const QList<QIcon>& glyphs = hImageListBtn20(m_dlg.Services());
    // The glyph is used only when the list holds at least nine images and entry 6 is real; if
    // entry 8 is a placeholder, Qt derives the disabled look itself.
    if (glyphs.size() > 8 && !procmain_IconIsPlaceholder(glyphs[6])) {
        QIcon glyph;
        glyph.addPixmap(glyphs[6].pixmap(20, 20), QIcon::Normal);
        if (!procmain_IconIsPlaceholder(glyphs[8]))
            glyph.addPixmap(glyphs[8].pixmap(20, 20), QIcon::Disabled);
        BitBtnOK->setIcon(glyph);
        BitBtnOK->setIconSize(QSize(20, 20));
    }
    // Flat lets the gradient show behind the button.
    BitBtnOK->setFlat(true);
    BitBtnOK->setAutoDefault(false);
    connect(BitBtnOK, &QPushButton::clicked, this, &TAboutGRDBox::BitBtnOKClick);
}

void TAboutGRDBox::FormShow()
{
    TTraceScope trace("TAboutGRDBox.FormShow");
    // Labels are sized to their texts first, and every position below depends on these sizes, so
    // FormShow must run after texts and fonts are set.
    for (QLabel* l : findChildren<QLabel*>())
        l->adjustSize();
    const int icon = PaintBoxIcon->width();
    PaintBoxIcon->move(kMargin, kMargin);
    // Example: a 48-pixel icon puts the text column at 8 + 48 + 10 = 66.
    const int left = kMargin + icon + 10;
    ProductName->move(left, kMargin);
    // Version sits 10 pixels right of the product name, with both bottoms aligned even when their
    // fonts differ.
    Version->move(ProductName->geometry().right() + 1 + 10, kMargin + ProductName->height() - Version->height());
    int y = ProductName->geometry().bottom() + 1 + 5;
    Copyright->move(left, y);
    y = Copyright->geometry().bottom() + 1;
    // A row takes the height of its caption, else of its comment, else none.
    const auto rowHeight = [this](int i) {
        const int pre = HeightIfText(PreComment[i]);
        return pre ? pre : HeightIfText(Comment[i]);
    };
    const auto placeRow = [this](int i, int x, int top) {
        PreComment[i]->move(x, top);
        const int cx = PreComment[i]->text().isEmpty() ? x : PreComment[i]->geometry().right() + 1 + 5;
        Comment[i]->move(cx, top);
    };
    for (int i = 0; i < 2; ++i) {
        const int h = rowHeight(i);
        // An empty row adds neither height nor the 5-pixel gap, so rows 0 and 1 collapse when they
        // have no text.
        const int top = h ? y + 5 : y;
        placeRow(i, left, top);
        y = top + h;
    }
    // Rows 2 and 3 start at the left margin, below whichever is lower: the rows beside the icon or
    // the icon itself. Example: a 48-pixel icon ends at 56, so with y at 40 the row starts at
    // max(45, 61) = 61.
    int row3 = std::max(y + 5, PaintBoxIcon->geometry().bottom() + 1 + 5);
    placeRow(2, kMargin, row3);
    const int row4 = row3 + rowHeight(2) + (rowHeight(2) ? 5 : 0);
    placeRow(3, kMargin, row4);
    const int sepTop = row4 + rowHeight(3) + (rowHeight(3) ? 5 : 0);
    // The separator starts at the box's left edge; its width is set once the box width is known.
    Bevel1->move(0, sepTop);

    int width = 0;
    for (QWidget* w : {static_cast<QWidget*>(Version), static_cast<QWidget*>(Copyright)})
        width = std::max(width, w->geometry().right() + 1);
    for (QLabel* c : Comment)
        width = std::max(width, c->geometry().right() + 1);
    int bottom = sepTop + Bevel1->height();
    const int okHeight = BitBtnOK->sizeHint().height();
    if (m_dlg.bShowSysInfo()) {
        int top = bottom + 5;
        // The captions are 57 pixels wide unless a translation or a large font needs more.
        int captionWidth = kCaptionWidth;
        for (const QLabel* caption : {Label1, Label2, Label3, Label4})
            captionWidth = std::max(captionWidth, caption->sizeHint().width());
        // Values start 6 pixels right of the caption column; with the 57-pixel minimum that is 8 +
        // 57 + 6 = 71.
        const int valueLeft = kMargin + captionWidth + 6;
        const std::pair<QLabel*, QLabel*> rows[5] = {
            {Label1, OSName}, {Label2, CPUName}, {Label3, Memory}, {Label4, LabelDiskFree}, {nullptr, LabelDiskFree1}};
        for (const auto& [caption, value] : rows) {
            int h = value->sizeHint().height();
            if (caption) {
                caption->setGeometry(kMargin, top, captionWidth, caption->sizeHint().height());
                // A row is as tall as the taller of its caption and its value.
                h = std::max(h, caption->height());
            }
            value->move(valueLeft, top);
            // The values are part of the box: it is as wide as the longest of them.
            width = std::max(width, valueLeft + value->width());
            bottom = top + h;
            top = bottom + 5;
        }
    }
    m_bottomRect = QRect();
    if (!m_dlg.BottomBmp().isNull()) {
        width = std::max(width, m_dlg.BottomBmp().width());
        // The band starts 5 pixels below the separator and has the picture's size; the box is made
        // at least as wide as the picture.
        m_bottomRect = QRect(0, sepTop + Bevel1->height() + 5, m_dlg.BottomBmp().width(), m_dlg.BottomBmp().height());
        bottom = m_bottomRect.bottom() + 1;
    }
    // Adds 5 pixels of right padding and applies a 100 by 100 floor, matching the constructor's
    // minimum size.
    width = std::max(width + 5, 100);
    const int height = std::max(bottom + 5 + okHeight + 5, 100);
    Bevel1->setFixedWidth(width);
    const int okWidth = std::max(BitBtnOK->sizeHint().width(), 75);
    // The button is at least 75 pixels wide, centred, and 5 pixels above the bottom edge.
    BitBtnOK->setGeometry((width - okWidth) / 2, height - 5 - okHeight, okWidth, okHeight);
    // A fixed size keeps the user from resizing a layout that is computed only here.
    setFixedSize(width, height);
}

void TAboutGRDBox::showEvent(QShowEvent* event)
{
    // Laying out on every show picks up texts or fonts changed since CreateForm.
    FormShow();
    QDialog::showEvent(event);
}

void TAboutGRDBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The background band runs from its first colour at the top to its last at the bottom.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, ColorFromBGR(m_dlg.BeginColor));
    gradient.setColorAt(1, ColorFromBGR(m_dlg.EndColor));
    p.fillRect(rect(), gradient);
    if (!m_bottomRect.isNull()) {
        const QImage& picture = m_dlg.BottomBmp();
        // The band is first filled with the colour of the picture's bottom-left pixel, then the
        // picture is drawn centred horizontally over it.
        p.fillRect(m_bottomRect, picture.pixelColor(0, picture.height() - 1));
        p.drawImage((width() - picture.width()) / 2, m_bottomRect.top(), picture);
    }
}

void TAboutGRDBox::keyReleaseEvent(QKeyEvent* event)
{
    // A key that FormKeyUp handles is not passed on; all others get QDialog's default handling.
    if (FormKeyUp(event->key()))
        return;
    QDialog::keyReleaseEvent(event);
}

bool TAboutGRDBox::FormKeyUp(int key)
{
    TTraceScope trace("TAboutGRDBox.FormKeyUp");
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape)
        return false;
    close();
    return true;
}

void TAboutGRDBox::BitBtnOKClick()
{
    close();
}

void TAboutGRDBox::PaintBoxIconPaint(QPainter& canvas)
{
    if (m_dlg.hIcon.isNull())
        return;
    const int size = std::max(1, m_dlg.iIconSize);
    m_dlg.hIcon.paint(&canvas, QRect(0, 0, size, size));
}

TAboutLabelRec* TAboutGRDBox::SlotOf(QObject* label)
{
    // Linear search over the eleven records; any label outside the slots, such as those of the
    // system block, gives null.
    for (TAboutLabelRec& r : m_dlg.Labels) {
        if (r.label == label)
            return &r;
    }
    return nullptr;
}

void TAboutGRDBox::LabelMouseMove(QLabel* sender)
{
    if (const TAboutLabelRec* slot = SlotOf(sender); slot && !slot->link.isEmpty())
        SetFontColour(sender, ColorFromBGR(m_dlg.ColorOnMouse));
}

void TAboutGRDBox::LabelMouseLeave(QLabel* sender)
{
    if (const TAboutLabelRec* slot = SlotOf(sender); slot && !slot->link.isEmpty())
        SetFontColour(sender, ColorFromBGR(m_dlg.ColorHightLight));
}

bool TAboutGRDBox::LabelClick(QLabel* sender)
{
    TTraceScope trace("TAboutGRDBox.LabelClick");
    const TAboutLabelRec* slot = SlotOf(sender);
    if (!slot || slot->link.isEmpty())
        return false;
    const QString link = QString::fromUtf8(slot->link);
    // A caller-set OpenLink takes precedence; otherwise the URL goes to procagent_OpenURL, whose
    // result is ignored, so a click on a link is reported handled either way.
    if (m_dlg.OpenLink)
        m_dlg.OpenLink(link);
    else
        (void)procagent_OpenURL(m_dlg.Services(), link);
    return true;
}

bool TAboutGRDBox::eventFilter(QObject* watched, QEvent* event)
{
    auto* label = qobject_cast<QLabel*>(watched);
    // Only slot labels are handled here; the system labels and other watched objects pass straight
    // through.
    if (!label || !SlotOf(label))
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Enter:
    // Enter and every mouse move reapply the hover colour.
    case QEvent::MouseMove:
        LabelMouseMove(label);
        break;
    case QEvent::Leave:
        LabelMouseLeave(label);
        break;
    case QEvent::MouseButtonRelease:
        // A handled click is consumed, so the label does not also process the release.
        if (LabelClick(label))
            return true;
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------

void FillProgramAboutBox(TAboutGRDBoxDlg& dlg, const QIcon& icon, const QString& versionText, bool debugLog,
                         const QString& siteCaption, const QString& supportCaption)
{
    dlg.hIcon = icon;
    dlg.iIconSize = 48;
    dlg.EndColor = 0xE3EBFF;
    dlg.FontColorBottom = 0x000000;
    // Turning the system block on also drops any bottom picture set earlier.
    dlg.SetbShowSysInfo(true);
    dlg.FormStyle = TAboutFormStyle::fsNormal;
    // The rows are read at the desktop's own font size (0 keeps it); the product name stands out.
    for (TAboutLabelRec& r : dlg.Labels) {
        r.fontSize = 0;
        r.colour = 0x000000;
    }
    // The product name is 3 points above the application font and at least 12 points: 9 gives 12
    // and 11 gives 14; a pixel-sized font, whose pointSize is -1, gives 12.
    dlg.Labels[0].fontSize = std::max(QApplication::font().pointSize() + 3, 12);
    // Product name and version are bold and share one colour.
    for (int i : {0, 1}) {
        dlg.Labels[size_t(i)].bold = true;
        dlg.Labels[size_t(i)].colour = 0x000080;
    }
    // The site address serves as the text, link target and tooltip of record 3, the first comment
    // row, with record 7 as its caption.
    const QByteArray site = QString::fromUtf16(kWebSiteUrl).toUtf8();
    dlg.Labels[0].text = "Corvenna";
    dlg.Labels[1].text = (versionText + (debugLog ? QStringLiteral(" (DEBUG LOG)") : QString())).toUtf8();
    dlg.Labels[2].text = "Copyright \xC2\xA9 2026 Valcor Software. All rights reserved.";
    dlg.Labels[7].text = (StripHotkeyW(siteCaption) + u':').toUtf8();
    dlg.Labels[3].text = site;
    dlg.Labels[3].link = site;
    dlg.Labels[3].hint = site;
    // Support row: record 8 captions record 4, whose visible text is the support address while its
    // link is the support page.
    dlg.Labels[8].text = (StripHotkeyW(supportCaption) + u':').toUtf8();
    dlg.Labels[4].text = QString::fromUtf16(kSupportAddress).toUtf8();
    dlg.Labels[4].link = QString::fromUtf16(kSupportPageUrl).toUtf8();
    // Record 6 is the fourth comment row; its caption record 10 is not set here.
    dlg.Labels[6].text = "  (EULA/Terms Of Use)";
    dlg.Labels[6].link = QString::fromUtf16(kTermsOfUseUrl).toUtf8();
}

} // namespace cvn
