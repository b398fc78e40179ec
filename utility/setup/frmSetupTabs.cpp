/*
 * Edits, per axis, which fault sources abort motion, disable the motor or enable checking, plus
 * two bits of the controller-wide system word. Form_Load probes each axis's motor type, reads
 * every kConfig value per axis into the parameter cache, snapshots the words and shows them. A
 * ticked box on a fault page sets that page's bit in the word of the box's source, and choosing an
 * axis on one page moves the other two pages to it. Apply and OK write all of kConfig back for
 * every axis in table order; Cancel restores the snapshot and closes.
 */
#include "utility/setup/frmSetupTabs.h"

#include "library/link/IMotion.h"
#include "library/link/NumberText.h"
#include "utility/setup/AxisOptionRow.h"
#include "utility/shell/FormPlaces.h"
#include "utility/shell/ProgramState.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The values this window reads and writes, numbered for the read marks.
enum Field { ZZ, ZF, ZH, ZS, ZA, ZB, ZE, QM, SR, SL, QS, FR };

// Chooses the text form valueText gives a cached value when it is written back.
enum class Kind { Word, Integer, Double, Single };

// The field keys the read marks, the mnemonic builds the command, and the kind picks the number
// format; value reads and writes the cache.
struct ConfigValue {
    Field field;
    const char* mnemonic;
    Kind kind;
    SetupForm::CacheValue value;
};

// The configuration of one axis in the order the controller is asked and set; the system word
// comes first and carries no axis number.
const ConfigValue kConfig[] = {
    {ZZ, "ZZ", Kind::Word, SETUP_CACHE_VALUE(SystemConfiguration)},
    {ZF, "ZF", Kind::Word, SETUP_CACHE_VALUE(FollowingErrorConfig)},
    {ZH, "ZH", Kind::Word, SETUP_CACHE_VALUE(HardLimitConfig)},
    {ZS, "ZS", Kind::Word, SETUP_CACHE_VALUE(SoftLimitConfig)},
    {ZA, "ZA", Kind::Word, SETUP_CACHE_VALUE(AmpIOConfig)},
    {ZB, "ZB", Kind::Word, SETUP_CACHE_VALUE(FeedbackConfig)},
    {ZE, "ZE", Kind::Word, SETUP_CACHE_VALUE(EStopConfig)},
    {QM, "QM", Kind::Integer, SETUP_CACHE_VALUE(MotorType)},
    {SR, "SR", Kind::Double, SETUP_CACHE_VALUE(PosTravelLimit)},
    {SL, "SL", Kind::Double, SETUP_CACHE_VALUE(NegTravelLimit)},
    {QS, "QS", Kind::Integer, SETUP_CACHE_VALUE(Microstep)},
    {FR, "FR", Kind::Single, SETUP_CACHE_VALUE(Stepsize)},
};

// The fault sources, in the index order of every page's check boxes.
struct Source {
    const char* caption;
    Field field;
};
// Index k is the check box index on every page; the field names the word in which the box sets or
// clears the page's bit.
const Source kSources[frmSetupTabs::Sources] = {
    {"Following Error", ZF}, {"Amplifier Fault", ZA}, {"Emergency Stop", ZE},
    {"Feedback Fault", ZB},  {"Hardware Limit", ZH},  {"Software Limit", ZS},
};

// A linear search; it is called only with the sources' fields, and each of them appears in
// kConfig, so the dereference always finds an entry.
const ConfigValue& configOf(Field field)
{
    return *std::find_if(std::begin(kConfig), std::end(kConfig),
                         [field](const ConfigValue& c) { return c.field == field; });
}

// The fault pages, in tab order, and the bit a ticked box sets.
struct Page {
    const char* caption;
    const char* faultsFrame;
    const char* checkBoxes;
    const char* axisFrame;
    const char* axisOptions;
    int bit;
};
// The bit a page owns in each fault word: the Abort page's bit 2 is mask 0x4, so ticking Following
// Error there sets 0x4 in the ZF word.
const Page kPages[frmSetupTabs::Pages] = {
    {"Abort Motion", "FrameAbortEvents", "chkAbortEvents", "frameAbortAxis", "optAbortAxis", 2},
    {"Disable Motor", "frameDisMotorEvents", "chkDisMotorEvents", "frameDisAxis", "optDisMotor", 1},
    {"Enable Checking", "frameEnableCheckingEvents", "chkEnableChecking", "frameEnableChecking", "optEnableChecking",
     0},
};
// The index of each page in kPages, m_rows and m_checks.
enum { AbortPage, DisMotorPage, EnablePage };

// After an axis is chosen on a page, the two other pages follow in this order.
const int kOtherPages[frmSetupTabs::Pages][2] = {{DisMotorPage, EnablePage}, {AbortPage, EnablePage},
                                                 {DisMotorPage, AbortPage}};

// Bit 0 of the system word, set by "Enable" on the System tab.
constexpr int kInterlockBit = 0x1;
// Bit 8 of the system word, set by "Protect" on the System tab.
constexpr int kCriticalBit = 0x100;

// The cache hands every value over as a double; each kind narrows it first, so a word is truncated
// to 32 bits before it is formatted as hex.
QString valueText(Kind kind, double value)
{
    switch (kind) {
    case Kind::Word: return NumberText::hexWord(qint32(value));
    case Kind::Integer: return NumberText::integerText(qint64(value));
    case Kind::Double: return NumberText::doubleText(value);
    case Kind::Single: return NumberText::singleText(float(value));
    }
    // Not reached for the four kinds listed; an empty text.
    return QString();
}

QRadioButton* makeOption(QWidget* parent, const QString& name, const QString& caption)
{
    auto* option = new QRadioButton(caption, parent);
    option->setObjectName(name);
    return option;
}

} // namespace

// Each field is mapped to its cache property so reads and writes are marked per field; only the
// word values go into the snapshot that Cancel restores.
frmSetupTabs::frmSetupTabs()
    : SetupForm(QStringLiteral("frmSetupTabs"), QStringLiteral("Setup Faults"))
{
    // Cancel puts back only what the window's controls edit: the system word and the fault words.
    // The rest of the configuration goes out on Apply as read, and may be another window's edit.
    std::vector<CacheValue> values;
    for (const ConfigValue& c : kConfig) {
        mapCacheField(c.field, c.value.property);
        if (c.kind == Kind::Word)
            values.push_back(c.value);
    }
    setSnapshotValues(std::move(values));

    m_tabStrip = new QTabWidget(this);
    m_tabStrip->setObjectName(QStringLiteral("TabStrip1"));
    // Every tab in view: the window is as wide as its four captions.
    m_tabStrip->setUsesScrollButtons(false);
    // Each of the three fault pages gets a group of six source boxes and an axis group, and the
    // page index p is captured by both kinds of handlers.
    for (int p = 0; p < Pages; ++p) {
        const Page& page = kPages[p];
        auto* container = new QFrame();
        container->setObjectName(QStringLiteral("fraTabContainer_%1").arg(p));
        auto* faults = new QGroupBox(QStringLiteral("Faults"), container);
        faults->setObjectName(QLatin1String(page.faultsFrame));
        auto* faultsLayout = new QVBoxLayout(faults);
        for (int k = 0; k < Sources; ++k) {
            auto* box = new QCheckBox(QLatin1String(kSources[k].caption), faults);
            box->setObjectName(QStringLiteral("%1_%2").arg(QLatin1String(page.checkBoxes)).arg(k));
            connect(box, &QCheckBox::clicked, this, [this, p, k] { chkEvents_Click(p, k); });
            faultsLayout->addWidget(box);
            m_checks[p][k] = box;
        }
        auto* axes = new QGroupBox(QStringLiteral("Select Axis"), container);
        axes->setObjectName(QLatin1String(page.axisFrame));
        // Options captioned "1" to Options; index i stands for axis i + 1.
        auto* row = new AxisOptionRow(axes, QLatin1String(page.axisOptions), Options,
                                      [](int i) { return QString::number(i + 1); });
        row->setHandler([this, p](int index) { optAxis_Click(p, index); });
        auto* axesLayout = new QGridLayout(axes);
        // Three options per column: option 4 (axis 5) goes in row 1, column 1.
        for (int i = 0; i < Options; ++i)
            axesLayout->addWidget(row->option(i), i % 3, i / 3);
        m_rows[p] = row;

        auto* layout = new QHBoxLayout(container);
        // The faults group takes three parts of the width and the axis group two.
        layout->addWidget(faults, 3);
        layout->addWidget(axes, 2);
        m_tabStrip->addTab(container, QLatin1String(page.caption));
    }

    auto* system = new QFrame();
    system->setObjectName(QStringLiteral("fraTabContainer_3"));
    framInterlock = new QGroupBox(QStringLiteral("100 Pin Interlock Error Checking"), system);
    framInterlock->setObjectName(QStringLiteral("framInterlock"));
    optInterlock[1] = makeOption(framInterlock, QStringLiteral("optInterlock_1"), QStringLiteral("Enable"));
    optInterlock[0] = makeOption(framInterlock, QStringLiteral("optInterlock_0"), QStringLiteral("Disable"));
    framCritical = new QGroupBox(QStringLiteral("KVL System Critical Settings"), system);
    framCritical->setObjectName(QStringLiteral("framCritical"));
    optCritical[1] = makeOption(framCritical, QStringLiteral("optCritical_1"), QStringLiteral("Protect"));
    optCritical[0] = makeOption(framCritical, QStringLiteral("optCritical_0"), QStringLiteral("Unprotect"));
    // pair[1] is added first, so Enable and Protect sit above Disable and Unprotect.
    for (QGroupBox* frame : {framInterlock, framCritical}) {
        auto* l = new QVBoxLayout(frame);
        const auto& pair = frame == framInterlock ? optInterlock : optCritical;
        l->addWidget(pair[1]);
        l->addWidget(pair[0]);
    }
    for (int i = 0; i < 2; ++i) {
        // Option 1 ("Enable", "Protect") sets the bit, option 0 clears it.
        connect(optInterlock[i], &QRadioButton::clicked, this, [this, i] { setSystemBit(kInterlockBit, i == 1); });
        connect(optCritical[i], &QRadioButton::clicked, this, [this, i] { setSystemBit(kCriticalBit, i == 1); });
    }
    auto* systemLayout = new QVBoxLayout(system);
    systemLayout->addWidget(framInterlock);
    systemLayout->addWidget(framCritical);
    systemLayout->addStretch(1);
    m_tabStrip->addTab(system, QStringLiteral("System"));

    btnApplyConfig = addButton(QStringLiteral("btnApplyConfig"), QStringLiteral("&Apply"), [this] { btnApplyConfig_Click(); });
    btnTabsOK = addButton(QStringLiteral("btnTabsOK"), QStringLiteral("&OK"), [this] { btnTabsOK_Click(); });
    cmdCancel = addButton(QStringLiteral("cmdCancel"), QStringLiteral("&Cancel"), [this] { cmdCancel_Click(); });
    // Makes cmdCancel the window's cancel button.
    setCancelButton(cmdCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnApplyConfig);
    buttons->addWidget(btnTabsOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabStrip);
    layout->addLayout(buttons);
}

// gMaxAxes clamped to what the read marks can hold: with gMaxAxes 10 and Axes 8 this gives 8, and
// a negative count gives 0, so the read and write loops do nothing.
int frmSetupTabs::configAxes()
{
    return std::clamp<int>(KvlXGlobal::gMaxAxes, 0, ReadMarks::Axes);
}

void frmSetupTabs::Form_Load()
{
    // The rows follow the GUI state with false, and mobjguistate_AxisChange moves them in its own
    // order.
    bindLink();
    // The window orders its pages' answers to AxisChange itself.
    for (AxisOptionRow* row : m_rows)
        row->follow(guiState(), false);
    // Holds a non-writing Exchange for the rest of the load, including its early returns.
    Exchange exchange(*this, false);
    // Kept so the Abort page can select this axis once the reads are done; it is 1 without a GUI
    // state.
    m_openingAxis = guiState() ? guiState()->CurrentAxis() : 1;
    KvlXGlobal::RestoreFormPosition(this);
    m_tabStrip->setCurrentIndex(0);

    IMotion* m = motion();
    const int axes = configAxes();
    // The probe ends at once when there is no motion object; for axis 2 it sends "2QM?\r".
    for (short a = 1; a <= axes && m; ++a) {
        // Only a motor type read as 0 takes the axis out: a probe that failed concludes nothing.
        QString reply;
        const int status = KVLComm1().SendReadAscii(QString::number(a) + QStringLiteral("QM?\r"), reply);
        // Stops the load when pump() fails, leaving later axes unprobed and nothing read.
        if (!pump())
            return;
        double type = 0;
        // In demo mode the empty reply reads 0, as every value there does.
        const bool answered =
            ReadMarks::replyValue(status, reply, ReadMarks::Reply::MarkedHex, NumberText::Target::I16, type)
            || !tracksReads();
        if (answered && type == 0) {
            for (AxisOptionRow* row : m_rows)
                row->setAxisEnabled(a, false);
        }
    }
    // Reading stops at the first axis whose read reports Gone, and the window is then neither
    // snapshotted nor shown.
    for (short a = 1; a <= axes; ++a) {
        if (!readConfigs(a))
            return;
    }
    // Taken after every read, so Cancel puts back the words as read.
    takeSnapshot();
    ShowSystemConfig();
    m_rows[AbortPage]->selectAxis(m_openingAxis);
    // An opening axis without an option shows no axis: nothing to tick until one is chosen.
    for (int page = 0; page < Pages; ++page) {
        if (m_rows[page]->shownAxis() == 0)
            showPage(page);
    }

    // Options from the last one down to index maxAxes are disabled: with 8 options and maxAxes 4,
    // axes 5 to 8; without a GUI state maxAxes is 0 and every option is disabled.
    const int maxAxes = guiState() ? guiState()->MaxAxes() : 0;
    for (int i = Options - 1; i >= maxAxes && i >= 0; --i) {
        for (AxisOptionRow* row : m_rows)
            row->setAxisEnabled(i + 1, false);
    }
    // The interlock choice can be changed only on the KVL7100 model.
    framInterlock->setEnabled(KvlXGlobal::gModel == QLatin1String("KVL7100"));
}

// Reads every kConfig value for one axis, e.g. "2ZF?" for axis 2, while ZZ goes as "ZZ?" and is
// re-read on each axis call, kept under axis 1. Returns false only when a read reports Gone, and
// true when there is no motion object.
bool frmSetupTabs::readConfigs(short axis)
{
    IMotion* m = motion();
    if (!m)
        return true;
    const QString axisText = NumberText::integerText(axis);
    for (const ConfigValue& c : kConfig) {
        // The controller-wide word is asked without an axis and kept with axis 1.
        const bool system = c.field == ZZ;
        const short recordAxis = system ? 1 : axis;
        const QString line = (system ? QString() : axisText) + QLatin1String(c.mnemonic) + QLatin1Char('?');
        if (readValue(recordAxis, c.field, line, ReadMarks::Reply::MarkedHex) == Read::Gone)
            return false;
    }
    return true;
}

// Sends each value as mnemonic plus its formatted cache value, e.g. "2ZF" followed by the hex
// word, with ZZ sent once per axis from axis 1's record. Returns false on the first write that
// fails.
bool frmSetupTabs::writeConfigs()
{
    IMotion* m = motion();
    if (!m)
        return true;
    for (short axis = 1; axis <= configAxes(); ++axis) {
        const QString axisText = NumberText::integerText(axis);
        for (const ConfigValue& c : kConfig) {
            const bool system = c.field == ZZ;
            const short recordAxis = system ? 1 : axis;
            const QString line = (system ? QString() : axisText) + QLatin1String(c.mnemonic) +
                                 valueText(c.kind, c.value.get(*m, recordAxis));
            if (!writeValue(recordAxis, c.field, QLatin1String(c.mnemonic), line, system))
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Axis selection and the fault pages

void frmSetupTabs::mobjguistate_AxisChange(short NewAxis, short)
{
    // Moves all three pages' rows to the new axis, Abort first and Disable Motor last.
    for (int page : {AbortPage, EnablePage, DisMotorPage})
        m_rows[page]->selectAxis(NewAxis);
}

// Redraws every fault page and the System tab from the cache.
void frmSetupTabs::showRecord()
{
    for (int page = 0; page < Pages; ++page)
        showPage(page);
    ShowSystemConfig();
}

// kOtherPages lists the other two pages: a click on index 2 of the Abort page moves Disable Motor
// and Enable Checking to axis 3, then the Abort page is redrawn.
void frmSetupTabs::optAxis_Click(int page, int Index)
{
    // The row has made Index + 1 the current axis; the other pages follow it.
    const int axis = Index + 1;
    for (int other : kOtherPages[page])
        m_rows[other]->selectAxis(axis);
    showPage(page);
}

// A page showing no axis, or a window without a motion object, shows every box unticked and
// disabled.
void frmSetupTabs::showPage(int page)
{
    const int axis = m_rows[page]->shownAxis();
    IMotion* m = motion();
    for (int k = 0; k < Sources; ++k) {
        QCheckBox* box = m_checks[page][k];
        const ConfigValue& c = configOf(kSources[k].field);
        if (axis == 0 || !m) {
            box->setChecked(false);
            box->setEnabled(false);
            continue;
        }
        const int word = int(c.value.get(*m, short(axis)));
        // A word never read shows no tick and cannot take one bit: writing it would put guesses
        // into the others.
        const bool known = isKnown(short(axis), c.field);
        // On the Disable Motor page (mask 0x2), a ZA word of 0x6 shows Amplifier Fault ticked.
        showTick(box, known, (word & (1 << kPages[page].bit)) != 0);
        box->setEnabled(known);
    }
}

// Sets or clears the page's bit in the source's cached word; when the word cannot be edited, the
// page is redrawn, which takes back the click.
void frmSetupTabs::chkEvents_Click(int page, int source)
{
    QCheckBox* box = m_checks[page][source];
    const int axis = m_rows[page]->shownAxis();
    IMotion* m = motion();
    const ConfigValue& c = configOf(kSources[source].field);
    if (axis == 0 || !m || !isKnown(short(axis), c.field)) {
        showPage(page);
        return;
    }
    const int bit = 1 << kPages[page].bit;
    int word = int(c.value.get(*m, short(axis)));
    // On the Enable Checking page (mask 0x1) a word of 0x4 becomes 0x5 when ticked and stays 0x4
    // when unticked.
    word = box->isChecked() ? (word | bit) : (word & ~bit);
    c.value.set(*m, short(axis), word);
}

// ---------------------------------------------------------------------------------------------
// The system page

void frmSetupTabs::ShowSystemConfig()
{
    // The cached system word picks one option of each pair.
    IMotion* m = motion();
    if (!m || !isKnown(1, ZZ)) {
        // A word never read picks neither option.
        showNoChoice(optInterlock[0]);
        showNoChoice(optCritical[0]);
    } else {
        const int word = m->SystemConfiguration(1);
        // A word of 0x101 picks Enable and Protect; 0x100 picks Disable and Protect.
        optInterlock[(word & kInterlockBit) ? 1 : 0]->setChecked(true);
        optCritical[(word & kCriticalBit) ? 1 : 0]->setChecked(true);
    }
    enableSystemOptions();
}

// Both option pairs can be changed only once the system word has been read.
void frmSetupTabs::enableSystemOptions()
{
    const bool known = isKnown(1, ZZ);
    for (int i = 0; i < 2; ++i) {
        optInterlock[i]->setEnabled(known);
        optCritical[i]->setEnabled(known);
    }
}

// Edits only the cached word: clearing the interlock bit in 0x101 gives 0x100, and setting the
// critical bit in 0x1 gives 0x101. Nothing happens while the word is unread.
void frmSetupTabs::setSystemBit(int bit, bool on)
{
    IMotion* m = motion();
    if (!m || !isKnown(1, ZZ))
        return;
    const int word = m->SystemConfiguration(1);
    m->setSystemConfiguration(1, on ? (word | bit) : (word & ~bit));
}

// ---------------------------------------------------------------------------------------------
// Buttons

void frmSetupTabs::btnApplyConfig_Click()
{
    // The inner block closes the Exchange before reportUnwritten runs; stayed remains false when
    // the Exchange does not open or a write fails, and nothing is then reported.
    bool stayed = false;
    {
        Exchange exchange(*this, true);
        if (!exchange)
            return;
        stayed = writeConfigs();
    }
    if (stayed)
        reportUnwritten();
}

void frmSetupTabs::btnTabsOK_Click()
{
    {
        // The window closes only when the Exchange opens and every write succeeds; otherwise it
        // stays open.
        Exchange exchange(*this, true, false);
        if (!exchange)
            return;
        if (!writeConfigs())
            return;
    }
    reportUnwritten();
    unloadSelf();
}

void frmSetupTabs::cmdCancel_Click()
{
    // Puts back only the snapshot values (the system word and the axis words), then closes without
    // writing.
    restoreSnapshot();
    unloadSelf();
}
