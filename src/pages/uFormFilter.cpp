/*
 * Provides the filter window of a result page and its saved filter templates. TFormFilter::Build
 * creates the rows: a check box plus input for root key, key path, value name, value data,
 * category and risk level, then a read-only box and a transparency slider. It loads the engine's
 * current filter into those rows. From then on, while the engine shows the filter group view, each
 * box click or input change copies the inputs into the engine's filter and refills the entry view
 * through TFilterWindowOwner. Templates are filter_N sections of Filters.ini in the settings
 * folder. Placement, width and transparency go to the owner's settings under the configured
 * section; they are saved on close and read back in Build.
 */
#include "pages/uFormFilter.h"

#include "controls/uCanvas.h"
#include "engine/uRegFixClass.h"
#include "foundation/uDpi.h"
#include "foundation/uMsgBox.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"
#include "pagekit/intface_regfix.h"
#include "pages/uFloatingForm.h"
#include "pages/uFormFilter_Internal.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSlider>

#include <algorithm>

namespace cvn {

namespace {

constexpr int kGroupViewFilter = 3;

// Writes one template section: the On flags as booleans, texts as they stand, and root key,
// category and risk level as positions in their pick lists.
void WriteFilterSection(TNTSettingsStorageW& Storage, const QString& Section, const QString& Name,
                        const TFilterRecord& Filter)
{
    Storage.WriteString(Section, QStringLiteral("Name"), Name);
    Storage.WriteBool(Section, QStringLiteral("RootKeyON"), Filter.RootKeyON);
    Storage.WriteInteger(Section, QStringLiteral("RootKeyIndex"), RF_GetRootKeyIndex(Filter.RootKey));
    Storage.WriteBool(Section, QStringLiteral("KeyPathON"), Filter.KeyPathON);
    Storage.WriteString(Section, QStringLiteral("KeyPath"), Filter.KeyPath);
    Storage.WriteBool(Section, QStringLiteral("ValueNameON"), Filter.ValueNameON);
    Storage.WriteString(Section, QStringLiteral("ValueName"), Filter.ValueName);
    Storage.WriteBool(Section, QStringLiteral("ValueDataON"), Filter.ValueDataON);
    Storage.WriteString(Section, QStringLiteral("ValueData"), Filter.ValueData);
    Storage.WriteBool(Section, QStringLiteral("ErrorCategoryON"), Filter.ErrorCategoryON);
    // -1 for a category the pick list does not offer: read back, it selects no category.
    Storage.WriteInteger(Section, QStringLiteral("ErrorCategory"),
                         TRegFixClass::CategoryToListIndex(Filter.ErrorCategory));
    Storage.WriteBool(Section, QStringLiteral("RiskLevelON"), Filter.RiskLevelON);
    Storage.WriteInteger(Section, QStringLiteral("RiskLevel"), TRegFixClass::RiskLevelToListIndex(Filter.RiskLevel));
    Storage.WriteBool(Section, QStringLiteral("KeyReadOnlyON"), Filter.KeyReadOnlyON);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Templates

QString FilterButtonCaptionText(TCvnServices& services, bool Shown)
{
    // The filter button's caption: one language text while the window is shown, another otherwise.
    return RF_TextI(services, Shown ? 345 : 336);
}

QString FilterTemplatesFileName()
{
    return GetSettingsFolderW() + QStringLiteral("Filters.ini");
}

bool SaveFilterTemplate(const QString& Name, const TFilterRecord& Filter)
{
    TNTSettingsStorageW storage(FilterTemplatesFileName(), TStorageKind::skIniFile);
    storage.EnsureLoaded();
    // A random start from 0 to 999, then a step up past taken names: with filter_417 and
    // filter_418 taken and 417 drawn, the template goes to filter_419.
    int n = int(QRandomGenerator::global()->bounded(1000));
    while (storage.SectionExists(QStringLiteral("filter_") + QString::number(n)))
        ++n;
    WriteFilterSection(storage, QStringLiteral("filter_") + QString::number(n), Name, Filter);
    // The result is whether the file was written; the chosen section name is not returned.
    return storage.UpdateFile();
}

bool LoadFilterTemplate(TNTSettingsStorageW& Storage, const QString& Section, QString& Name, TFilterRecord& Filter)
{
    // An empty or unknown section loads nothing and leaves Name and Filter as they were.
    if (Section.isEmpty() || !Storage.SectionExists(Section))
        return false;
    // Each read falls back to Filter's present value, and Name to the section name, so keys
    // missing from the section keep what the caller passed in.
    Name = Storage.ReadString(Section, QStringLiteral("Name"), Section);
    const bool rootOn = Storage.ReadBool(Section, QStringLiteral("RootKeyON"), Filter.RootKeyON);
    const int rootIndex =
        Storage.ReadInteger(Section, QStringLiteral("RootKeyIndex"), RF_GetRootKeyIndex(Filter.RootKey));
    // The root key is stored as an index and turned back into a handle here.
    Filter.SetRootKey(rootOn, RF_GetRootKeyHandle(rootIndex));
    Filter.SetKeyPath(Storage.ReadBool(Section, QStringLiteral("KeyPathON"), Filter.KeyPathON),
                      Storage.ReadString(Section, QStringLiteral("KeyPath"), Filter.KeyPath));
    Filter.SetValueName(Storage.ReadBool(Section, QStringLiteral("ValueNameON"), Filter.ValueNameON),
                        Storage.ReadString(Section, QStringLiteral("ValueName"), Filter.ValueName));
    Filter.SetValueData(Storage.ReadBool(Section, QStringLiteral("ValueDataON"), Filter.ValueDataON),
                        Storage.ReadString(Section, QStringLiteral("ValueData"), Filter.ValueData));
    const bool catOn = Storage.ReadBool(Section, QStringLiteral("ErrorCategoryON"), Filter.ErrorCategoryON);
    // A position outside the pick list (-1 among them) gives a category the list does not offer.
    const int catIndex = Storage.ReadInteger(Section, QStringLiteral("ErrorCategory"),
                                             TRegFixClass::CategoryToListIndex(Filter.ErrorCategory));
    Filter.SetErrorCategory(catOn, TRegFixClass::ListIndexToCategory(catIndex));
    const bool riskOn = Storage.ReadBool(Section, QStringLiteral("RiskLevelON"), Filter.RiskLevelON);
    const int riskIndex =
        Storage.ReadInteger(Section, QStringLiteral("RiskLevel"), TRegFixClass::RiskLevelToListIndex(Filter.RiskLevel));
    Filter.SetRiskLevel(riskOn, TRegFixClass::ListIndexToRiskLevel(riskIndex));
    Filter.SetKeyReadOnly(Storage.ReadBool(Section, QStringLiteral("KeyReadOnlyON"), Filter.KeyReadOnlyON));
    return true;
}

bool LoadFilterTemplateDlg(TFilterWindowOwner& Owner, QString& Name, TFilterRecord& Filter)
{
    TNTSettingsStorageW storage(FilterTemplatesFileName(), TStorageKind::skIniFile);
    storage.EnsureLoaded();
    TWStrList sections;
    // names[i] is built as the display name of sections[i], so one index serves both lists.
    storage.ReadSections(&sections);
    TWStrList names;
    for (int i = 0; i < sections.GetCount(); ++i)
        names.Add(storage.ReadString(sections.Strings(i), QStringLiteral("Name"), sections.Strings(i)));
    std::int32_t index = -1;
    QString picked;
    // Marks and the choice are acted on only when the dialog reports success.
    if (Owner.ShowFilterDlgListToSelect(names, index)) {
        for (int i = 0; i < names.GetCount() && i < sections.GetCount(); ++i) {
            // Names the dialog left with object value 1 have their sections erased; if the erased
            // one was the choice, the choice is dropped.
            if (names.Objects(i) != reinterpret_cast<void*>(std::uintptr_t(1)))
                continue;
            (void)storage.EraseSection(sections.Strings(i));
            names.SetObjects(i, nullptr);
            if (i == index)
                index = -1;
        }
        if (index >= 0 && index < sections.GetCount())
            picked = sections.Strings(index);
    }
    // UpdateFile runs even when nothing was loaded, so erasures reach the file whether or not a
    // template was picked.
    const bool loaded = !picked.isEmpty() && LoadFilterTemplate(storage, picked, Name, Filter);
    (void)storage.UpdateFile();
    return loaded;
}

// ---------------------------------------------------------------------------------------------
// The window

TFormFilter::TFormFilter(TCvnServices& services, TFilterWindowOwner& Owner, const TFilterWindowConfig& Config)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      m_services(&services), m_owner(Owner), m_config(Config)
{
    // Esc goes through OnShortCutFormFilter, the same path as an Esc key press that reaches the
    // window.
    InitFloatingForm(*this, QStringLiteral("FormFilter"), [this] { (void)OnShortCutFormFilter(Qt::Key_Escape); });
    // Closing alone does not free the window; CloseFloatingForm and DestroyFormFilter do that.
    setAttribute(Qt::WA_DeleteOnClose, false);
}

TFormFilter::~TFormFilter() = default;

// Creates the controls, sizes the label column once the captions are known, fills the pick lists,
// loads the engine's filter and then places the window; CreateFormFilter runs it under
// BuildFloatingForm.
void TFormFilter::Build()
{
    TTraceScope trace("TFormFilter.Build");
    QWidget* page = m_owner.FilterPage();
    // From here on, m_dpi scales the window's fixed sizes.
    m_dpi = TakePageLook(*this, page, RF_TextI(Services(), 337));
    const int margin = ScaleDpi(m_dpi, 10);
    const int gap = ScaleDpi(m_dpi, 5);
    const int inputWidth = ScaleDpi(m_dpi, 300);

    int y = gap;
    // Lays out one row at height y: the check box at the left margin and the input to its right,
    // centred on the box's middle; y then moves below the taller of the two plus the gap.
    auto row = [&](QCheckBox*& box, QWidget* input, const char* name) {
        box = new QCheckBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->move(margin, y);
        box->adjustSize();
        connect(box, &QCheckBox::clicked, this, [this, b = box] { ChBoxFilterClick(b); });
        input->setParent(this);
        input->resize(inputWidth, input->sizeHint().height());
        const int mid = y + box->height() / 2;
        input->move(margin + box->width() + margin, mid - input->height() / 2);
        y = std::max(input->y() + input->height(), box->y() + box->height()) + gap;
    };
    auto combo = [this](QComboBox*& c, const char* name) {
        c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        c->setEditable(false);
        // Each combo and edit change goes to FilterControlChange, which does nothing until
        // bFilterReady is set.
        connect(c, &QComboBox::currentIndexChanged, this, [this] { FilterControlChange(); });
        return c;
    };
    auto edit = [this](QLineEdit*& e, const char* name) {
        e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        connect(e, &QLineEdit::textChanged, this, [this] { FilterControlChange(); });
        return e;
    };
    row(ChBoxFilterRootKey, combo(CBoxFilterRootKey, "CBoxFilterRootKey"), "ChBoxFilterRootKey");
    row(ChBoxFilterKeyPath, edit(EditFilterKeyPath, "EditFilterKeyPath"), "ChBoxFilterKeyPath");
    row(ChBoxFilterValueName, edit(EditFilterValueName, "EditFilterValueName"), "ChBoxFilterValueName");
    row(ChBoxFilterValueData, edit(EditFilterValueData, "EditFilterValueData"), "ChBoxFilterValueData");
    row(ChBoxFilterCategory, combo(CBoxFilterCategory, "CBoxFilterCategory"), "ChBoxFilterCategory");
    // Without a category row, the row is hidden and y goes back to its top, so the risk row takes
    // its place.
    if (!m_config.CategoryRow) {
        ChBoxFilterCategory->hide();
        CBoxFilterCategory->hide();
        y = ChBoxFilterCategory->y();
    }
    row(ChBoxFilterRiskLevel, combo(CBoxFilterRiskLevel, "CBoxFilterRiskLevel"), "ChBoxFilterRiskLevel");

    ChBoxFilterReadOnly = new QCheckBox(this);
    ChBoxFilterReadOnly->setObjectName(QStringLiteral("ChBoxFilterReadOnly"));
    ChBoxFilterReadOnly->move(margin, y);
    connect(ChBoxFilterReadOnly, &QCheckBox::clicked, this, [this] { ChBoxFilterClick(ChBoxFilterReadOnly); });
    // The read-only box has no input, so only its own height advances y.
    y += ChBoxFilterReadOnly->sizeHint().height() + gap;
    LabelFilterTransparency = new QLabel(this);
    LabelFilterTransparency->setObjectName(QStringLiteral("LabelFilterTransparency"));
    LabelFilterTransparency->move(margin, y);
    TrackBarFilterTransparency = new QSlider(Qt::Horizontal, this);
    TrackBarFilterTransparency->setObjectName(QStringLiteral("TrackBarFilterTransparency"));
    // Transparency is picked from 0 to 80 percent.
    TrackBarFilterTransparency->setRange(0, 80);
    TrackBarFilterTransparency->setTickPosition(QSlider::TicksBelow);
    TrackBarFilterTransparency->resize(inputWidth, TrackBarFilterTransparency->sizeHint().height());
    TrackBarFilterTransparency->move(margin, y);
    connect(TrackBarFilterTransparency, &QSlider::valueChanged, this, [this](int v) { TrackBarFilterChange(v); });
    y += std::max(TrackBarFilterTransparency->height(), LabelFilterTransparency->sizeHint().height()) + gap;

    BtnFilterLoad =
        MakeFilterButton(this, "BtnFilterLoad", m_owner.FilterButtonImages(), {81, 82, 82, 83}, ScaleDpi(m_dpi, 30));
    BtnFilterSave =
        MakeFilterButton(this, "BtnFilterSave", m_owner.FilterButtonImages(), {78, 79, 79, 80}, ScaleDpi(m_dpi, 30));
    // Both buttons start at the left margin; SetFormFilterCaptions then puts the save button to
    // the right of the load button once the load button's caption width is known.
    m_loadW = FilterButtonWidget(BtnFilterLoad);
    m_saveW = FilterButtonWidget(BtnFilterSave);
    m_loadW->move(margin, y);
    m_saveW->move(margin, y);
    connect(m_loadW, &QPushButton::clicked, this, [this] { BtnFilterLoadClick(); });
    connect(m_saveW, &QPushButton::clicked, this, [this] { BtnFilterSaveClick(); });

    // Tab order as the rows read.
    QWidget* order[] = {ChBoxFilterRootKey,
                        CBoxFilterRootKey,
                        ChBoxFilterKeyPath,
                        EditFilterKeyPath,
                        ChBoxFilterValueName,
                        EditFilterValueName,
                        ChBoxFilterValueData,
                        EditFilterValueData,
                        ChBoxFilterCategory,
                        CBoxFilterCategory,
                        ChBoxFilterRiskLevel,
                        CBoxFilterRiskLevel,
                        ChBoxFilterReadOnly,
                        TrackBarFilterTransparency,
                        m_loadW,
                        m_saveW};
    // Each neighbouring pair in the list sets one link of the tab chain.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    SetFormFilterCaptions();

    // Label column: the widest caption decides.
    const QFontMetrics fm(font());
    int labelWidth = 0;
    QWidget* labels[] = {ChBoxFilterRootKey,  ChBoxFilterKeyPath,   ChBoxFilterValueName, ChBoxFilterValueData,
                         ChBoxFilterCategory, ChBoxFilterRiskLevel, ChBoxFilterReadOnly};
    for (QWidget* w : labels)
        labelWidth = std::max<int>(labelWidth, fm.horizontalAdvance(static_cast<QCheckBox*>(w)->text()));
    // The transparency label is measured with 80, the slider's highest value, so the column fits
    // the widest percent text.
    labelWidth = std::max<int>(labelWidth, fm.horizontalAdvance(FormatWinW(RF_TextI(Services(), 485), {80})));
    labelWidth += ScaleDpi(m_dpi, 24);
    for (QWidget* w : labels)
        w->resize(labelWidth, w->sizeHint().height());
    LabelFilterTransparency->resize(labelWidth, LabelFilterTransparency->sizeHint().height());
    // Inputs placed by row() move to one common left edge once the column width is known.
    const int inputLeft = ChBoxFilterRootKey->x() + labelWidth + gap;
    for (QWidget* w :
         std::initializer_list<QWidget*>{CBoxFilterRootKey, EditFilterKeyPath, EditFilterValueName, EditFilterValueData,
                                         CBoxFilterCategory, CBoxFilterRiskLevel, TrackBarFilterTransparency})
        w->move(inputLeft, w->y());

    // Pick lists.
    for (int i = 0; i < RF_GetRootKeyCount(); ++i) {
        QString text;
        RF_GetRootKeyName(text, i);
        CBoxFilterRootKey->addItem(text);
    }
    for (int c = 0; c < EntryTypeCount; ++c)
        if (IsCategoryListed(TEntryType(c))) {
            QString text;
            RF_GetCategoryTitleW(Services(), text, TEntryType(c));
            CBoxFilterCategory->addItem(text);
        }
    int riskWidth = 0;
    for (TRiskLevel r : {TRiskLevel::rlLow, TRiskLevel::rlMedium, TRiskLevel::rlHigh}) {
        QString text;
        RF_GetRiskLevelCaptionW(Services(), text, r);
        CBoxFilterRiskLevel->addItem(text);
        riskWidth = std::max<int>(riskWidth, fm.horizontalAdvance(text));
    }
    // No item is selected, so an unused input shows empty.
    for (QComboBox* c : {CBoxFilterRootKey, CBoxFilterCategory, CBoxFilterRiskLevel})
        c->setCurrentIndex(-1);

    // The engine's filter into the inputs.
    const TFilterRecord& f = m_owner.FilterEngine().Filter;
    // bFilterReady stays false while the inputs are filled, so their change signals do not apply a
    // half-loaded filter.
    bFilterReady = false;
    ChBoxFilterRootKey->setChecked(f.RootKeyON);
    // A root key is shown when its condition is on or a root key is set at all; otherwise the list
    // stays empty.
    CBoxFilterRootKey->setCurrentIndex(f.RootKeyON || f.RootKey ? RF_GetRootKeyIndex(f.RootKey) : -1);
    ChBoxFilterKeyPath->setChecked(f.KeyPathON);
    EditFilterKeyPath->setText(f.KeyPath);
    ChBoxFilterValueName->setChecked(f.ValueNameON);
    EditFilterValueName->setText(f.ValueName);
    ChBoxFilterValueData->setChecked(f.ValueDataON);
    EditFilterValueData->setText(f.ValueData);
    // The category box is ticked only when the row exists.
    ChBoxFilterCategory->setChecked(m_config.CategoryRow && f.ErrorCategoryON);
    CBoxFilterCategory->setCurrentIndex(f.ErrorCategoryON ? TRegFixClass::CategoryToListIndex(f.ErrorCategory) : -1);
    ChBoxFilterRiskLevel->setChecked(f.RiskLevelON);
    CBoxFilterRiskLevel->setCurrentIndex(f.RiskLevelON ? TRegFixClass::RiskLevelToListIndex(f.RiskLevel) : -1);
    ChBoxFilterReadOnly->setChecked(f.KeyReadOnlyON);
    bFilterReady = true;

    // Size: the inputs decide the width, the buttons the height; that is also the least size.
    const int risk = std::max(riskWidth + ScaleDpi(m_dpi, 40), inputWidth);
    CBoxFilterRiskLevel->resize(risk, CBoxFilterRiskLevel->height());
    resize(CBoxFilterRiskLevel->x() + CBoxFilterRiskLevel->width() + gap,
           m_loadW->y() + m_loadW->height() + gap + ScaleDpi(m_dpi, 5));
    // The built size is also the smallest size the window can take.
    setMinimumSize(size());

    // Default place: the owner's left and the page's top on the screen; saved settings may
    // override it next.
    move(m_owner.GetFilterFormLeft(), page ? page->mapToGlobal(QPoint(0, 0)).y() : 0);
    LoadIniFilterSettings();
    // A place of the user's own stays; the default one, pulled onto the screen, leaves the group
    // list's captions readable.
    if (!m_owner.FilterSettings().ValueExists(m_config.Section, QStringLiteral("FormFilterLeft"))) {
        KeepClearOf(m_owner.FilterKeepVisible());
        m_owner.FitFormToMonitor(*this);
    }
    // Applies the transparency read from the settings and the enable rules for the loaded ticks.
    ApplyFilterTransparency();
    SetEnabledFilterOptions();
}

void TFormFilter::KeepClearOf(const QRect& Keep)
{
    // Nothing moves when there is no rectangle to keep clear or the window does not overlap it.
    if (Keep.isEmpty() || !frameGeometry().intersects(Keep))
        return;
    const QScreen* screen = QGuiApplication::screenAt(Keep.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen the work area is empty, and the window goes to the right of Keep.
    const QRect work = screen ? screen->availableGeometry() : QRect();
    const int gap = ScaleDpi(m_dpi, 8);
    const QRect frame = frameGeometry();
    // The offset between pos() and the frame's top-left is added back, because move() takes pos()
    // coordinates while the tests use the frame.
    const QPoint client = pos() - frame.topLeft();
    // Beside the captions when the window fits there on the screen, else below them.
    if (work.isEmpty() || Keep.right() + gap + frame.width() <= work.right())
        move(Keep.right() + 1 + gap + client.x(), y());
    else
        move(x(), Keep.bottom() + 1 + gap + client.y());
}

bool TFormFilter::IsFormFilterShown() const
{
    // A window inside its close event still reports visible; m_closing makes it count as not shown
    // already.
    return isVisible() && !m_closing;
}

void TFormFilter::SetFormFilterCaptions()
{
    TTraceScope trace("TFormFilter.SetFormFilterCaptions");
    TCvnServices& services = Services();
    setWindowTitle(FloatingFormTitle(RF_TextI(services, 337)));
    ChBoxFilterRootKey->setText((RF_TextI(services, 338)));
    ChBoxFilterKeyPath->setText((RF_TextI(services, 339)));
    ChBoxFilterValueName->setText((RF_TextI(services, 340)));
    ChBoxFilterValueData->setText((RF_TextI(services, 341)));
    ChBoxFilterCategory->setText((RF_TextI(services, 342)));
    ChBoxFilterRiskLevel->setText((RF_TextI(services, 343)));
    ChBoxFilterReadOnly->setText((RF_TextI(services, 344)));
    // adjustSize lets the read-only box, which has no input beside it, grow with its caption.
    ChBoxFilterReadOnly->adjustSize();
    SetFilterButtonCaption(BtnFilterLoad, RF_TextI(services, 494));
    SetFilterButtonCaption(BtnFilterSave, RF_TextI(services, 495));
    // The save button sits 8 scaled pixels right of the load button, whose width has just changed
    // with its caption.
    m_saveW->move(m_loadW->x() + m_loadW->width() + ScaleDpi(m_dpi, 8), m_loadW->y());
    LabelFilterTransparency->setText(FormatWinW(RF_TextI(services, 485), {iFilterTransparentPercent}));
}

void TFormFilter::SetEnabledFilterOptions()
{
    TTraceScope trace("TFormFilter.SetEnabledFilterOptions");
    auto list = [](QCheckBox* box, QComboBox* c) {
        // A box ticked while its list is disabled and empty gets the list's first item. Signals
        // are blocked, so the selection alone does not apply the filter; the click that ticked the
        // box applies it afterwards.
        if (box->isChecked() && !c->isEnabled() && c->currentIndex() < 0 && c->count() > 0) {
            const QSignalBlocker block(c);
            c->setCurrentIndex(0);
        }
        c->setEnabled(box->isChecked());
    };
    list(ChBoxFilterRootKey, CBoxFilterRootKey);
    EditFilterKeyPath->setEnabled(ChBoxFilterKeyPath->isChecked());
    EditFilterValueName->setEnabled(ChBoxFilterValueName->isChecked());
    EditFilterValueData->setEnabled(ChBoxFilterValueData->isChecked());
    // The category and risk boxes are enabled whatever their state.
    ChBoxFilterCategory->setEnabled(true);
    list(ChBoxFilterCategory, CBoxFilterCategory);
    ChBoxFilterRiskLevel->setEnabled(true);
    list(ChBoxFilterRiskLevel, CBoxFilterRiskLevel);
}

void TFormFilter::ChBoxFilterClick(QCheckBox* Sender)
{
    TTraceScope trace("TFormFilter.ChBoxFilterClick");
    // Clicks that arrive while Build is filling the inputs are ignored.
    if (!bFilterReady)
        return;
    SetEnabledFilterOptions();
    QWidget* input = nullptr;
    if (Sender == ChBoxFilterRootKey)
        input = CBoxFilterRootKey;
    else if (Sender == ChBoxFilterKeyPath)
        input = EditFilterKeyPath;
    else if (Sender == ChBoxFilterValueName)
        input = EditFilterValueName;
    else if (Sender == ChBoxFilterValueData)
        input = EditFilterValueData;
    else if (Sender == ChBoxFilterCategory)
        input = CBoxFilterCategory;
    else if (Sender == ChBoxFilterRiskLevel)
        input = CBoxFilterRiskLevel;
    // Focus moves to the row's input only when the tick enabled it; the read-only box has no
    // input.
    if (input && input->isEnabled())
        input->setFocus();
    ApplyRegViewFilter();
}

void TFormFilter::FilterControlChange()
{
    if (bFilterReady)
        ApplyRegViewFilter();
}

TFilterRecord TFormFilter::FilterFromInputs() const
{
    TFilterRecord f;
    // A filter built from the window always has the free-text condition off.
    f.SetAnyText(false, QString());
    f.SetRootKey(ChBoxFilterRootKey->isChecked(), RF_GetRootKeyHandle(CBoxFilterRootKey->currentIndex()));
    f.SetKeyPath(ChBoxFilterKeyPath->isChecked(), EditFilterKeyPath->text());
    f.SetValueName(ChBoxFilterValueName->isChecked(), EditFilterValueName->text());
    f.SetValueData(ChBoxFilterValueData->isChecked(), EditFilterValueData->text());
    // Without a category row, the condition is off and holds the category at list position 0.
    if (m_config.CategoryRow)
        f.SetErrorCategory(ChBoxFilterCategory->isChecked(),
                           TRegFixClass::ListIndexToCategory(CBoxFilterCategory->currentIndex()));
    else
        f.SetErrorCategory(false, TRegFixClass::ListIndexToCategory(0));
    f.SetRiskLevel(ChBoxFilterRiskLevel->isChecked(),
                   TRegFixClass::ListIndexToRiskLevel(CBoxFilterRiskLevel->currentIndex()));
    f.SetKeyReadOnly(ChBoxFilterReadOnly->isChecked());
    return f;
}

void TFormFilter::ApplyRegViewFilter()
{
    TTraceScope trace("TFormFilter.ApplyRegViewFilter");
    TRegFixClass& engine = m_owner.FilterEngine();
    // The window drives the engine only while the engine's group view is the filter view.
    if (!bFilterReady || engine.iGroupView != kGroupViewFilter)
        return;
    // When the window is not shown, the engine keeps its filter and only the group check states
    // are refreshed.
    if (IsFormFilterShown()) {
        const TFilterRecord f = FilterFromInputs();
        // The engine's record is updated through its setters, and the free-text condition is
        // switched off each time.
        engine.Filter.SetAnyText(false, QString());
        engine.Filter.SetRootKey(f.RootKeyON, f.RootKey);
        engine.Filter.SetKeyPath(f.KeyPathON, f.KeyPath);
        engine.Filter.SetValueName(f.ValueNameON, f.ValueName);
        engine.Filter.SetValueData(f.ValueDataON, f.ValueData);
        engine.Filter.SetErrorCategory(f.ErrorCategoryON, f.ErrorCategory);
        engine.Filter.SetRiskLevel(f.RiskLevelON, f.RiskLevel);
        engine.Filter.SetKeyReadOnly(f.KeyReadOnlyON);
        // All entries are filtered again with the new record, and the entry view is refilled from
        // the result.
        engine.FilterAllEntries(engine.Filter);
        m_owner.FillEntriesView();
    }
    m_owner.RefreshAllGroupCheckStates();
}

void TFormFilter::SetInputsFromFilter(const TFilterRecord& Filter)
{
    TTraceScope trace("TFormFilter.SetInputsFromFilter");
    // setChecked does not emit clicked, so each tick is followed by ChBoxFilterClick to update the
    // enables and apply the filter.
    ChBoxFilterRootKey->setChecked(Filter.RootKeyON);
    ChBoxFilterClick(ChBoxFilterRootKey);
    ChBoxFilterKeyPath->setChecked(Filter.KeyPathON);
    ChBoxFilterClick(ChBoxFilterKeyPath);
    ChBoxFilterValueName->setChecked(Filter.ValueNameON);
    ChBoxFilterClick(ChBoxFilterValueName);
    ChBoxFilterValueData->setChecked(Filter.ValueDataON);
    ChBoxFilterClick(ChBoxFilterValueData);
    if (m_config.CategoryRow) {
        ChBoxFilterCategory->setChecked(Filter.ErrorCategoryON);
        ChBoxFilterClick(ChBoxFilterCategory);
    }
    ChBoxFilterRiskLevel->setChecked(Filter.RiskLevelON);
    ChBoxFilterClick(ChBoxFilterRiskLevel);
    ChBoxFilterReadOnly->setChecked(Filter.KeyReadOnlyON);
    ChBoxFilterClick(ChBoxFilterReadOnly);
    // Lists and texts are set after the ticks, so their rows are already enabled; each change goes
    // through FilterControlChange and applies the filter again.
    CBoxFilterRootKey->setCurrentIndex(RF_GetRootKeyIndex(Filter.RootKey));
    if (m_config.CategoryRow)
        CBoxFilterCategory->setCurrentIndex(TRegFixClass::CategoryToListIndex(Filter.ErrorCategory));
    CBoxFilterRiskLevel->setCurrentIndex(TRegFixClass::RiskLevelToListIndex(Filter.RiskLevel));
    EditFilterKeyPath->setText(Filter.KeyPath);
    EditFilterValueName->setText(Filter.ValueName);
    EditFilterValueData->setText(Filter.ValueData);
}

void TFormFilter::TrackBarFilterChange(int Position)
{
    // Position comes from the slider, so it lies within 0..80.
    iFilterTransparentPercent = Position;
    ApplyFilterTransparency();
}

void TFormFilter::ApplyFilterTransparency()
{
    // Stored values outside 0..100 are brought into range; 0 means fully opaque.
    iFilterTransparentPercent = std::clamp(iFilterTransparentPercent, 0, 100);
    // Otherwise the opacity is rounded down to 255 steps: 30 percent gives int(0.7 * 255) = 178,
    // and 178 / 255 is about 0.698.
    if (iFilterTransparentPercent == 0)
        setWindowOpacity(1.0);
    else
        setWindowOpacity(double(int((1.0 - iFilterTransparentPercent / 100.0) * 255)) / 255.0);
    if (LabelFilterTransparency)
        LabelFilterTransparency->setText(FormatWinW(RF_TextI(Services(), 485), {iFilterTransparentPercent}));
}

void TFormFilter::LoadIniFilterSettings()
{
    TTraceScope trace("TFormFilter.LoadIniFilterSettings");
    TNTSettingsStorageW& s = m_owner.FilterSettings();
    const QString& sec = m_config.Section;
    // Missing keys keep the place that Build gave the window.
    const int left = s.ReadInteger(sec, QStringLiteral("FormFilterLeft"), x());
    const int top = s.ReadInteger(sec, QStringLiteral("FormFilterTop"), y());
    int width = this->width();
    // The width is stored unscaled; here it is scaled with this window's DPI and kept at least at
    // the minimum width. The height is not restored.
    if (s.ValueExists(sec, QStringLiteral("FormFilterWidth")))
        width = std::max(minimumWidth(), ScaleDpi(m_dpi, s.ReadInteger(sec, QStringLiteral("FormFilterWidth"), 0)));
    move(left, top);
    resize(width, height());
    // The slider's range decides the final value: a stored 95 is read back as 80.
    iFilterTransparentPercent = s.ReadInteger(sec, QStringLiteral("FormFilterTransparentPercent"), 0);
    // The track bar takes the value into its range, and its change event takes it back.
    TrackBarFilterTransparency->setValue(iFilterTransparentPercent);
    iFilterTransparentPercent = TrackBarFilterTransparency->value();
    // The owner brings the restored place back onto a monitor.
    m_owner.FitFormToMonitor(*this);
}

void TFormFilter::SaveIniFilterSettings()
{
    TTraceScope trace("TFormFilter.SaveIniFilterSettings");
    TNTSettingsStorageW& s = m_owner.FilterSettings();
    s.EnsureLoaded();
    const QString& sec = m_config.Section;
    s.WriteInteger(sec, QStringLiteral("FormFilterTransparentPercent"), iFilterTransparentPercent);
    s.WriteInteger(sec, QStringLiteral("FormFilterLeft"), x());
    s.WriteInteger(sec, QStringLiteral("FormFilterTop"), y());
    // The width is written unscaled and scaled again with the DPI at load time.
    s.WriteInteger(sec, QStringLiteral("FormFilterWidth"), UnscaleDpi(m_dpi, width()));
    (void)s.UpdateFile();
}

void TFormFilter::BtnFilterSaveClick()
{
    TTraceScope trace("TFormFilter.BtnFilterSaveClick");
    TCvnServices& services = Services();
    QString name;
    // Cancel at the prompt does nothing; an empty name is refused with a warning.
    if (!m_owner.AskText(QString(), RF_TextM(services, 143), name))
        return;
    if (name.isEmpty()) {
        m_owner.ShowMessage(RF_TextM(services, 143), MB_ICONWARNING);
        return;
    }
    // The template is what the inputs show now, not the engine's filter.
    if (SaveFilterTemplate(name, FilterFromInputs()))
        m_owner.SetStatusText1Only(FormatWinW(RF_TextM(services, 142), {name}));
    else
        m_owner.ShowMessage(FormatWinW(RF_TextM(services, 16), {GetSettingsFolderW()}), MB_ICONERROR);
}

void TFormFilter::BtnFilterLoadClick()
{
    TTraceScope trace("TFormFilter.BtnFilterLoadClick");
    QString name;
    // Starting from the inputs means keys missing from the template keep the window's current
    // values.
    TFilterRecord filter = FilterFromInputs();
    if (LoadFilterTemplateDlg(m_owner, name, filter)) {
        SetInputsFromFilter(filter);
        m_owner.SetStatusText1Only(FormatWinW(RF_TextM(Services(), 144), {name}));
    } else {
        m_owner.SetStatusText1Only(QString());
    }
}

void TFormFilter::OnCloseFormFilter()
{
    TTraceScope trace("TFormFilter.OnCloseFormFilter");
    // Set before the owner refreshes the button caption, so IsFormFilterShown already reads false.
    m_closing = true;
    m_owner.RefreshFilterButtonCaption();
    SaveIniFilterSettings();
}

void TFormFilter::OnShowFormFilter()
{
    m_closing = false;
    m_owner.RefreshFilterButtonCaption();
}

void TFormFilter::OnResizeFormFilter()
{
    // Resize events can arrive before Build has created the controls.
    if (!CBoxFilterRootKey)
        return;
    // Inputs stretch to the window's right edge less 8 scaled pixels.
    const int w = std::max(1, width() - CBoxFilterRootKey->x() - ScaleDpi(m_dpi, 8));
    for (QWidget* c :
         std::initializer_list<QWidget*>{CBoxFilterRootKey, CBoxFilterCategory, CBoxFilterRiskLevel, EditFilterKeyPath,
                                         EditFilterValueName, EditFilterValueData, TrackBarFilterTransparency})
        c->resize(w, c->height());
    // The buttons stay 10 scaled pixels above the bottom edge.
    m_loadW->move(m_loadW->x(), height() - ScaleDpi(m_dpi, 10) - m_loadW->height());
    m_saveW->move(m_saveW->x(), m_loadW->y());
    if (TrackBarFilterTransparency->width() > 0) {
        // About one tick per 20 pixels of slider: 300 pixels gives 15 steps, and lround(80 / 15) =
        // 5, so there is a tick every 5 percent.
        const int steps = std::max(1, TrackBarFilterTransparency->width() / 20);
        TrackBarFilterTransparency->setTickInterval(std::max(1, int(std::lround(80.0 / steps))));
    }
}

bool TFormFilter::OnShortCutFormFilter(int Key)
{
    TTraceScope trace("TFormFilter.OnShortCutFormFilter");
    if (Key != Qt::Key_Escape)
        return false;
    // Frees the window later; a QPointer to it then reads null.
    CloseFloatingForm(*this);
    return true;
}

void TFormFilter::closeEvent(QCloseEvent* Event)
{
    // The settings are saved before the base class handles the event.
    OnCloseFormFilter();
    QWidget::closeEvent(Event);
}

void TFormFilter::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    // Runs after the base class, so the window already counts as visible.
    OnShowFormFilter();
}

void TFormFilter::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    OnResizeFormFilter();
}

void TFormFilter::keyPressEvent(QKeyEvent* Event)
{
    // Esc is consumed here; all other keys go to the base class.
    if (OnShortCutFormFilter(Event->key())) {
        Event->accept();
        return;
    }
    QWidget::keyPressEvent(Event);
}

TFormFilter* CreateFormFilter(TCvnServices& services, TFilterWindowOwner& Owner, const TFilterWindowConfig& Config)
{
    auto* form = new TFormFilter(services, Owner, Config);
    // Null when Build threw; BuildFloatingForm has already freed the window in that case.
    return BuildFloatingForm(form, [form] { form->Build(); }) ? form : nullptr;
}

void DestroyFormFilter(QPointer<TFormFilter>& Form)
{
    // Closes a shown window, which stores its placement, then deletes it and clears the pointer; a
    // null pointer is ignored.
    DestroyFloatingForm(Form);
}

} // namespace cvn
