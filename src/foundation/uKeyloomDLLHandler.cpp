/*
 * Wraps one owned TRegKeyTree behind handle-style calls that read and write registry trees, .reg
 * files and snapshot files and compare two keys. Most calls turn their outcome into 0 for success
 * and 1 for failure through `Result`, which keeps the failure text as the last error and clears it
 * on success. Before each long task, `Progress` builds a TRegTreeProgress from the callbacks set
 * for that task's slot (1 to 5) plus the lone step callback. The snapshot callbacks are shared by
 * the whole process behind a lock. Callers give Windows paths, which are turned into host paths,
 * and host paths in error texts are turned back into the caller's names.
 */
#include "foundation/uKeyloomDLLHandler.h"

#include "platform/uWinFiles.h"

#include <mutex>

namespace cvn {

namespace {

// Guards `SnapshotFormat`, which any thread may set while handlers read it.
std::mutex SnapshotFormatLock;
TKeyloomSnapshotFormat SnapshotFormat;

// Gives a copy, so that Save, Load and ReadComment run later without holding the lock.
TKeyloomSnapshotFormat CurrentSnapshotFormat()
{
    std::lock_guard lock(SnapshotFormatLock);
    return SnapshotFormat;
}

/// The host path of an existing Windows path; empty when it does not exist.
QString ExistingHostPath(const QString& winPath)
{
    // An empty path gives empty at once, without a conversion.
    return winPath.isEmpty() ? QString() : WinPathToHostPath(winPath);
}

/// The host path a new file at `winPath` gets: its folder must exist.
QString NewHostPath(const QString& winPath)
{
    // Only the folder must exist, so only it is converted. "C:\a\b.reg" splits at 4 into "C:\a"
    // and "b.reg"; a path without a backslash, one starting with it, or one ending with it gives
    // empty.
    const qsizetype slash = winPath.lastIndexOf(u'\\');
    if (slash <= 0 || slash + 1 >= winPath.size())
        return {};
    const QString folder = WinPathToHostPath(winPath.left(slash));
    return folder.isEmpty() ? QString() : folder + u'/' + winPath.mid(slash + 1);
}

} // namespace

void SetKeyloomSnapshotFormat(TKeyloomSnapshotFormat Format)
{
    std::lock_guard lock(SnapshotFormatLock);
    SnapshotFormat = std::move(Format);
}

TKeyloomHandler::TKeyloomHandler() : m_tree(std::make_unique<TRegKeyTree>()) {}

TKeyloomHandler::~TKeyloomHandler() = default;

TKeyloomKeyItem TKeyloomHandler::GetRootItem() const
{
    return m_tree->Container();
}

// Slots 1 to 5 map to indexes 0 to 4; any other slot is ignored.
void TKeyloomHandler::SetTotalCallback(int Pair, TKeyloomTotalProc Proc)
{
    if (Pair >= 1 && Pair <= 5)
        m_total[std::size_t(Pair - 1)] = Proc;
}

void TKeyloomHandler::SetStepCallback(int Pair, TKeyloomStepProc Proc, std::int32_t Interval)
{
    if (Pair < 1 || Pair > 5)
        return;
    m_step[std::size_t(Pair - 1)] = Proc;
    m_interval[std::size_t(Pair - 1)] = Interval;
}

// The lone step callback runs on every task, after the slot's own step callback.
void TKeyloomHandler::SetStepCallback(TKeyloomStepProc Proc, std::int32_t Interval)
{
    m_loneStep = Proc;
    m_loneInterval = Interval;
}

// Pair must be 1 to 5, as the callers pass. The callbacks and context are copied into the lambdas
// now, so later Set calls do not change a progress already built.
TRegTreeProgress TKeyloomHandler::Progress(int Pair)
{
    const std::size_t i = std::size_t(Pair - 1);
    TRegTreeProgress p;
    p.Stop = &m_stop;
    // The larger interval wins: a slot interval of 100 with a lone interval of 250 gives 250;
    // without a lone callback its interval counts as 0.
    p.Interval = std::max(m_interval[i], m_loneStep ? m_loneInterval : 0);
    void* context = m_context;
    if (TKeyloomTotalProc total = m_total[i])
        p.OnTotal = [total, context](int n) { total(context, n); };
    TKeyloomStepProc step = m_step[i];
    TKeyloomStepProc lone = m_loneStep;
    if (step || lone)
        p.OnStep = [step, lone, context](int n) {
            if (step)
                step(context, n);
            if (lone)
                lone(context, n);
        };
    return p;
}

std::int32_t TKeyloomHandler::Result(bool Ok, const QString& Why)
{
    m_lastError = Ok ? QString() : Why;
    return Ok ? 0 : 1;
}

TKeyloomKeyItem TKeyloomHandler::AddKeyItem(TKeyloomKeyItem Parent)
{
    // The new subkey has an empty name; a null parent gives null.
    return Parent ? Parent->AddSubKey(QString()) : nullptr;
}

bool TKeyloomHandler::ClearKeyItem(TKeyloomKeyItem Key)
{
    if (!Key)
        return false;
    // The root container clears the whole tree through the tree itself; any other key loses only
    // its children.
    if (Key == m_tree->Container())
        m_tree->Clear();
    else
        Key->ClearChildren();
    return true;
}

bool TKeyloomHandler::WriteKeyToRegistry(TKeyloomKeyItem Key)
{
    TRegTreeApplyResult result;
    return WriteKeyToRegistry(Key, result);
}

bool TKeyloomHandler::WriteKeyToRegistry(TKeyloomKeyItem Key, TRegTreeApplyResult& Result)
{
    if (!Key) {
        m_lastError = QStringLiteral("no key item");
        return false;
    }
    const TRegTreeProgress p = Progress(1);
    // Result may already hold errors from earlier writes; only those added by this write form the
    // error text, one per line.
    const int failedBefore = Result.Errors.size();
    const bool ok = TRegKeyTree::WriteKey(*Key, Result, &p);
    m_lastError = ok ? QString() : Result.Errors.mid(failedBefore).join(u'\n');
    // A stop that left no error text still sets a message, even when ok is true.
    if (Result.Stopped && m_lastError.isEmpty())
        m_lastError = QStringLiteral("the writing was stopped");
    return ok;
}

bool TKeyloomHandler::WriteValueToRegistry(TKeyloomValueItem Value)
{
    TRegTreeApplyResult result;
    return WriteValueToRegistry(Value, result);
}

bool TKeyloomHandler::WriteValueToRegistry(TKeyloomValueItem Value, TRegTreeApplyResult& Result)
{
    if (!Value) {
        m_lastError = QStringLiteral("no value item");
        return false;
    }
    const bool ok = TRegKeyTree::WriteItem(*Value, Result);
    // The newest error is the one this write added; `value` gives empty when the list is empty.
    m_lastError = ok ? QString() : Result.Errors.value(Result.Errors.size() - 1);
    return ok;
}

std::int32_t TKeyloomHandler::ReadRegistryKeyBuildUpTreeW(TKeyloomKeyItem Item, HKEY Root, const QString& KeyPath,
                                                          const QString& Filter, std::uint8_t Flags)
{
    // Any filter is refused before anything is read.
    if (!Filter.isEmpty())
        return Result(false, QStringLiteral("a filter is not supported"));
    const TRegTreeProgress p = Progress(2);
    QString why;
    // Subkeys are read only when the `_cb_READ_SUBKEYS` bit is set in Flags.
    const bool ok = m_tree->ReadRegistryInto(Item, Root, KeyPath, (Flags & _cb_READ_SUBKEYS) != 0, &p, &why);
    return Result(ok, why);
}

std::int32_t TKeyloomHandler::ReadRegFileW(TKeyloomKeyItem Item, const QString& FileName, std::int64_t* Out1,
                                           std::int64_t* Out2)
{
    // Outputs start at 0, so every failure leaves them 0.
    if (Out1)
        *Out1 = 0;
    if (Out2)
        *Out2 = 0;
    if (!Item)
        return Result(false, QStringLiteral("no key item"));
    const QString host = ExistingHostPath(FileName);
    if (host.isEmpty())
        return Result(false, QStringLiteral("%1: the file does not exist").arg(FileName));
    const TRegTreeProgress p = Progress(1);
    QString why;
    if (!m_tree->AddFile(host, Item, &p, &why))
        return Result(false, why.replace(host, FileName));
    // What the file added: its items are those of the newest source.
    const int source = m_tree->SourceCount() - 1;
    std::int64_t keys = 0;
    std::int64_t values = 0;
    // Only items from the newest source count: a file that added 3 keys and 10 values under Item
    // gives 3 and 10, whatever was there before.
    for (const TRegKeyTree::TOrderedItem& o : TRegKeyTree::ItemsInOrder(*Item))
        if (o.Item->Source == source)
            ++(o.Item->IsValueItem() ? values : keys);
    if (Out1)
        *Out1 = keys;
    if (Out2)
        *Out2 = values;
    return Result(true, {});
}

std::int32_t TKeyloomHandler::SaveRegFileW(TKeyloomKeyItem Key, const QString& FileName, std::uint8_t Format,
                                           std::uint8_t Kind)
{
    if (!Key)
        return Result(false, QStringLiteral("no key item"));
    // Format 1 writes the RegEdit4 form and 2 the RegEdit5 form; Kind 1 to 3 is cast straight to
    // the export kind.
    if (Format != 1 && Format != 2)
        return Result(false, QStringLiteral("unknown format %1").arg(Format));
    if (Kind < 1 || Kind > 3)
        return Result(false, QStringLiteral("unknown kind %1").arg(Kind));
    const QString host = NewHostPath(FileName);
    if (host.isEmpty())
        return Result(false, QStringLiteral("%1: no folder for the file").arg(FileName));
    const TRegTreeProgress p = Progress(5);
    QString why;
    const bool ok =
        RegTreeSaveRegFile(*Key, host, Format == 1 ? TRegTreeFormat::rtfRegEdit4 : TRegTreeFormat::rtfRegEdit5,
                           TRegTreeExportKind(Kind), &p, &why);
    return Result(ok, why.replace(host, FileName));
}

bool TKeyloomHandler::SaveSnapshot(TKeyloomKeyItem Key, const QString& FileName)
{
    const TKeyloomSnapshotFormat format = CurrentSnapshotFormat();
    // Comparing the code with 0 turns it into the bool result: true on success.
    if (!Key || !format.Save)
        return Result(false, QStringLiteral("snapshot files cannot be written")) == 0;
    const QString host = NewHostPath(FileName);
    QString why;
    // Save is called only when the folder was found.
    return Result(!host.isEmpty() && format.Save(*Key, m_comment, host, why), why) == 0;
}

bool TKeyloomHandler::LoadSnapshot(TKeyloomKeyItem Key, const QString& FileName)
{
    const TKeyloomSnapshotFormat format = CurrentSnapshotFormat();
    if (!Key || !format.Load)
        return Result(false, QStringLiteral("snapshot files cannot be read")) == 0;
    const QString host = ExistingHostPath(FileName);
    QString why;
    // Load gets the whole tree as well as the target key.
    return Result(!host.isEmpty() && format.Load(*m_tree, *Key, host, why), why) == 0;
}

bool TKeyloomHandler::ReadCommentFromBinFileW(const QString& FileName, QString& Comment)
{
    Comment.clear();
    const TKeyloomSnapshotFormat format = CurrentSnapshotFormat();
    if (!format.ReadComment)
        return Result(false, QStringLiteral("snapshot files cannot be read")) == 0;
    const QString host = ExistingHostPath(FileName);
    QString why;
    const bool ok = !host.isEmpty() && format.ReadComment(host, Comment, why);
    // A failed read leaves no partial comment behind.
    if (!ok)
        Comment.clear();
    return Result(ok, why) == 0;
}

std::int32_t TKeyloomHandler::CompareKeys(TKeyloomKeyItem A, TKeyloomKeyItem B, TKeyloomKeyItem Into)
{
    if (!A || !B || !Into)
        return Result(false, QStringLiteral("no key item"));
    const TRegTreeProgress p = Progress(4);
    const bool ok = RegTreeCompare(*A, *B, *m_tree, Into, &p);
    // A false result from the comparison is taken as a stop; the message is kept only then.
    return Result(ok, QStringLiteral("the comparison was stopped"));
}

// ---------------------------------------------------------------------------------------------
// Item routines

std::int32_t KeyloomGetSubKeyCount(TKeyloomKeyItem Key)
{
    // These item routines give 0, null or empty for a null item instead of dereferencing it.
    return Key ? Key->SubKeyCount() : 0;
}

std::int32_t KeyloomGetValueCount(TKeyloomKeyItem Key)
{
    return Key ? Key->ValueCount() : 0;
}

TKeyloomKeyItem KeyloomGetSubKey(TKeyloomKeyItem Key, std::int32_t Index)
{
    return Key ? Key->SubKey(Index) : nullptr;
}

TKeyloomValueItem KeyloomGetValue(TKeyloomKeyItem Key, std::int32_t Index)
{
    return Key ? Key->Value(Index) : nullptr;
}

HKEY KeyloomGetRootKey(TKeyloomKeyItem Key)
{
    return Key ? Key->RootHandle() : 0;
}

std::int32_t KeyloomGetKeyState(TKeyloomKeyItem Key)
{
    return Key ? Key->State() : 0;
}

std::int32_t KeyloomGetValueType(TKeyloomValueItem Value)
{
    return Value ? std::int32_t(Value->Type) : 0;
}

std::int32_t KeyloomGetValueState(TKeyloomValueItem Value)
{
    return Value ? Value->State : 0;
}

void GetKeyItemNameW(QString& Text, TKeyloomKeyItem Key)
{
    Text = Key ? Key->Path() : QString();
}

void GetKeyItemCaptionW(QString& Text, TKeyloomKeyItem Key)
{
    Text = Key ? Key->Caption() : QString();
}

void GetValueItemNameW(QString& Text, TKeyloomValueItem Value)
{
    Text = Value ? Value->ValueName : QString();
}

void GetValueItemDataW(QString& Text, TKeyloomValueItem Value, std::int32_t MaxChars)
{
    Text = Value ? RegTreeValueText(*Value, MaxChars) : QString();
}

} // namespace cvn
